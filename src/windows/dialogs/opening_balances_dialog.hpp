// Opening balances of new books, in one form: the day the books start, each
// bank account's balance in its own currency, the invoices and bills still
// owed then, and every other balance; saving shows what is left on the
// opening balances account (nothing, when they balance).
#pragma once

#include "src/windows/dialogs/books_dialog.hpp"

#include "shared/database.hpp"

class DateField;
class QLabel;
class QTableWidget;

class OpeningBalancesDialog : public BooksDialog {
    Q_OBJECT

public:
    OpeningBalancesDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);

    enum class BankColumn { account, currency, balance };
    enum class ItemColumn { kind, party, number, date, due, amount, currency, rate };
    enum class LineColumn { account, description, debit, credit };

    DateField* startDate() const { return start_; }
    QTableWidget* banks() const { return banks_; }
    QTableWidget* items() const { return items_; }
    QTableWidget* lines() const { return lines_; }
    // Rows for what is entered next.
    void addItemRow();
    void addLineRow();
    // Saves what the form holds; the problem, or empty.
    QString save();
    QString balanceText() const;

private:
    void load();
    tamsadle::database::DatabaseService& store_;
    DateField* start_;
    QTableWidget* banks_;
    QTableWidget* items_;
    QTableWidget* lines_;
    QLabel* balance_;
    QLabel* problem_;
    int saved_items_ = 0;  // the rows of items already in the books, which stay as they are
};
