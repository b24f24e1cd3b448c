// Where the books' backups go and how many are kept: the newest few, one a
// day for some days, one a month for some months; and whether closing the
// books backs them up.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class BackupSettingsDialog : public EntryDialog {
    Q_OBJECT

public:
    BackupSettingsDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QLineEdit* folder;
    QSpinBox* last;
    QSpinBox* daily;
    QSpinBox* monthly;
    QCheckBox* when_closing;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
