// Adding or editing an account of the chart.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;

class AccountDialog : public EntryDialog {
    Q_OBJECT

public:
    // With an existing code the account is edited, else a new one is added.
    AccountDialog(tamsadle::database::DatabaseService& store, const QString& code, QWidget* parent = nullptr);
    QLineEdit* code;
    QLineEdit* name;
    QComboBox* category;
    QCheckBox* active;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    bool is_new_;
};
