// Dialogs that enter or change one thing in the books: an account, a bank
// line, an exchange rate, the company profile. Each checks through the core
// and says what is wrong in its own window instead of closing.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "shared/database.hpp"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

// A form with Save and Cancel; save() returns the problem, empty when done.
class EntryDialog : public QDialog {
    Q_OBJECT

public:
    EntryDialog(const QString& title, QWidget* parent);
    QString problem() const;

public slots:
    void accept() override;

protected:
    virtual QString save() = 0;
    QFormLayout* form_;

private:
    QLabel* problem_;
};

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

class BankLineDialog : public EntryDialog {
    Q_OBJECT

public:
    // With a line id the dialog edits that bank line, else it enters a new one.
    BankLineDialog(tamsadle::database::DatabaseService& store, std::int64_t bank_account_id, QWidget* parent = nullptr,
                   std::int64_t line_id = 0);
    QDateEdit* date;
    QLineEdit* description;
    QDoubleSpinBox* money_in;
    QDoubleSpinBox* money_out;
    QComboBox* nominal;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    std::int64_t bank_account_id_;
    std::int64_t line_id_;
};

class RateDialog : public EntryDialog {
    Q_OBJECT

public:
    RateDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QComboBox* currency;
    QDateEdit* date;
    QDoubleSpinBox* rate;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};

class CompanyDialog : public EntryDialog {
    Q_OBJECT

public:
    CompanyDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QLineEdit* business_name;
    QLineEdit* year_end;
    QComboBox* default_currency;
    QLineEdit* address;
    QLineEdit* email;
    QLineEdit* website;
    QLineEdit* logo_file;
    QCheckBox* show_logo;
    QSpinBox* header_logo_size;
    QSpinBox* invoice_logo_height;
    QSpinBox* invoice_logo_width;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
