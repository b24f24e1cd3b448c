// Recording money received from a customer or paid to a supplier, as the
// bank made it: set against one or several of the party's open invoices or
// bills, what is left kept on account, net of the bank's charge, with a
// settlement discount written off; and money or a note on account set
// against a document later.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class MoneyField;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class MoneyDialog : public EntryDialog {
    Q_OBJECT

public:
    // With a document id the dialog opens on that invoice or bill, its party
    // and what is owed on it.
    MoneyDialog(tamsadle::database::DatabaseService& store, tamsadle::database::MoneyKind kind, QWidget* parent = nullptr,
                std::optional<std::int64_t> document = std::nullopt);
    enum class Column { number, date, due, outstanding, pay };
    QComboBox* party;
    QComboBox* bank;
    DateField* date;
    MoneyField* amount;
    // The party's open documents, with what this money pays on each.
    QTableWidget* settles;
    MoneyField* charge;
    MoneyField* discount;
    QLineEdit* method;
    QLineEdit* reference;
    // What is set against documents and what is left on account.
    QString summary() const;
    // Sets the document's row to pay the amount given.
    void pay(std::int64_t document, double amount);
    // Spreads the amount over the open documents, oldest first.
    void payOldestFirst();

protected:
    QString save() override;

private:
    void partyChosen();
    void rowEdited(int row, int column);
    void update();
    std::optional<double> rowAmount(int row) const;
    tamsadle::database::DatabaseService& store_;
    tamsadle::database::MoneyKind kind_;
    std::vector<tamsadle::database::Document> open_;
    std::vector<const tamsadle::database::Document*> shown_;  // the table's rows
    QLabel* summary_;
    bool filling_ = false;
};

// Money left on account (a receipt's or payment's rest, or an issued credit
// or debit note) set against one of the party's open documents.
class AllocateDialog : public EntryDialog {
    Q_OBJECT

public:
    AllocateDialog(tamsadle::database::DatabaseService& store, const tamsadle::database::MoneyRecord& money,
                   QWidget* parent = nullptr);
    AllocateDialog(tamsadle::database::DatabaseService& store, const tamsadle::database::Document& note,
                   QWidget* parent = nullptr);
    QLabel* held;          // what is on account
    QComboBox* document;   // the party's open documents in the same currency
    MoneyField* amount;
    DateField* date;

protected:
    QString save() override;

private:
    AllocateDialog(tamsadle::database::DatabaseService& store, bool sales, std::int64_t party, const std::string& currency,
                   const std::string& number, const std::string& day, double rest, QWidget* parent);
    void documentChosen();
    tamsadle::database::DatabaseService& store_;
    std::optional<tamsadle::database::MoneyKind> money_;     // a receipt's or payment's rest,
    std::optional<tamsadle::database::DocumentKind> note_;  // or a note's
    std::int64_t id_ = 0;
    double rest_ = 0.0;
    std::vector<tamsadle::database::Document> open_;
};
