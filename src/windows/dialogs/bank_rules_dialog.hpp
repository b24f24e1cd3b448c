// Banking > Bank Rules: the rules that give a statement's lines their
// accounts, in the order they are tried, each added, changed, removed or
// moved; and the dialog of one rule (also made from a line of a preview).
#pragma once

#include <QDialog>
#include <optional>

#include "shared/bank/bank_rules.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"
#include "src/windows/models/record_model.hpp"

class AccountBox;
class VatCodeBox;
class BooksSession;
class ListView;
class MoneyField;
class QComboBox;
class QLineEdit;

class BankRuleDialog : public EntryDialog {
    Q_OBJECT

public:
    // A new rule, filled from `rule` (its id 0), or the rule of that id changed.
    BankRuleDialog(tamsadle::database::DatabaseService& store, const tamsadle::bank::BankRule& rule, QWidget* parent);
    QLineEdit* name;
    QComboBox* match;
    QLineEdit* text;
    QComboBox* direction;
    MoneyField* least;
    MoneyField* most;
    AccountBox* account;
    VatCodeBox* vat_code;
    QLineEdit* description;
    QLineEdit* party;  // the customer's or supplier's code, for a rule of money in or out

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    std::int64_t id_;
};

class BankRulesDialog : public QDialog {
    Q_OBJECT

public:
    BankRulesDialog(BooksSession& session, QWidget* parent);
    ListView* view;
    void newRule();
    void editChosen();
    void removeChosen();
    // Moves the chosen rule one place earlier (-1) or later (+1).
    void moveChosen(int by);

private:
    void load();
    BooksSession& session_;
    RecordModel<tamsadle::bank::BankRule>* rules_;
};
