// The books' lock dates (an administrator's to move): the lock date, which
// only administrators pass, and the earlier hard lock date, which no one
// passes; with the record of who moved them.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class QCheckBox;
class QLabel;

class LockDatesDialog : public EntryDialog {
    Q_OBJECT

public:
    LockDatesDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QCheckBox* locked;
    DateField* lock_date;
    QCheckBox* hard_locked;
    DateField* hard_lock_date;
    QLabel* changes;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
