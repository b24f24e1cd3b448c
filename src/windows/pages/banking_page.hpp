// Bank accounts (add, edit, remove one without lines), the chosen account's
// lines with the running balance (add, edit, delete), and exchange rates.
#pragma once

#include <QWidget>

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class ListView;

class BankingPage : public QWidget {
    Q_OBJECT

public:
    BankingPage(BooksSession& session, QWidget* parent = nullptr);
    enum class LineColumn { date, description, money_in, money_out, nominal, balance };

public slots:
    void refresh();
    void newBankAccount();
    void editBankAccount();
    void deleteBankAccount();
    void newBankLine();
    void editBankLine();
    void deleteBankLine();
    void newExchangeRate();
    void deleteExchangeRate();

private:
    void showLines();
    BooksSession& session_;
    RecordModel<tamsadle::database::BankAccountListing>* accounts_;
    RecordModel<tamsadle::database::BankLineListing>* lines_;
    RecordModel<tamsadle::database::RateListing>* rates_;
    ListView* accountsView_;
    ListView* linesView_;
    ListView* ratesView_;
};
