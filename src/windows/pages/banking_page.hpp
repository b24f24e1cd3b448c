// Bank accounts (add, edit, remove one without lines), the chosen account's
// lines with the running balance, a page at a time, newest or oldest first,
// searched in the books (add, edit, delete), and exchange rates.
#pragma once

#include <map>
#include <memory>

#include "shared/database.hpp"
#include "src/windows/models/paged_model.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;
class QLineEdit;
class QTimer;

class BankingPage : public Page {
    Q_OBJECT

public:
    BankingPage(BooksSession& session, QWidget* parent = nullptr);
    enum class LineColumn { date, description, money_in, money_out, nominal, balance, reconciled, vat };

public slots:
    void newBankAccount();
    void editBankAccount();
    void deleteBankAccount();
    void newBankLine();
    void editBankLine();
    void deleteBankLine();
    // A bank's statement file into the chosen account; the imports, with undo.
    void importStatement();
    void showImports();
    void showBankRules();
    // The chosen account agreed with its statement; its reconciliations.
    void reconcile();
    void showReconciliations();
    void newExchangeRate();
    void deleteExchangeRate();

protected:
    void load() override;

private:
    void showLines();
    RecordModel<tamsadle::database::BankAccountListing>* accounts_;
    std::map<std::int64_t, double> bankBalances_;  // today's, each in its own currency
    PagedModel<tamsadle::database::BankLineListing>* lines_;
    // The statement date of the reconciliation holding each line, by the line's key.
    std::shared_ptr<std::map<std::int64_t, std::string>> reconciled_ =
        std::make_shared<std::map<std::int64_t, std::string>>();
    QLineEdit* search_;
    QTimer* typing_;
    RecordModel<tamsadle::database::RateListing>* rates_;
    ListView* accountsView_;
    ListView* linesView_;
    ListView* ratesView_;
};
