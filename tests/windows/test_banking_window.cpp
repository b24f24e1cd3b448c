// Banking and the entry dialogs through the windows: a bank account made and
// used, accounts, the company profile.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QLabel>
#include <QtTest/QTest>

#include "src/windows/dialogs/account_dialog.hpp"
#include "src/windows/dialogs/bank_account_dialog.hpp"
#include "src/windows/dialogs/bank_line_dialog.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "src/windows/dialogs/company_dialog.hpp"
#include "src/windows/dialogs/rate_dialog.hpp"
#include "src/windows/dialogs/reconcile_dialog.hpp"
#include "src/windows/dialogs/statement_import_dialog.hpp"
#include "shared/bank/reconciliation.hpp"
#include <QListWidget>
#include <QPushButton>
#include "src/windows/models/report_model.hpp"
#include "src/windows/dialogs/bank_rules_dialog.hpp"
#include "shared/bank/bank_rules.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "src/windows/pages/accounts_page.hpp"
#include "src/windows/pages/banking_page.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

TEST_F(BooksWindows, ABankAccountIsMadeAndUsed) {
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<BankAccountDialog&>(d);
        dialog.name->setText("Business Current");
        dialog.bank->setText("Harbour Bank");
        dialog.currency->setCurrentText("GBP");
        dialog.accept();
    });
    page<BankingPage>().newBankAccount();
    ASSERT_EQ(list("bankAccountsView")->rowCount(), 1);
    EXPECT_EQ(cell("bankAccountsView", 0, 0), "Business Current");
    EXPECT_EQ(cell("bankAccountsView", 0, 4), "5005");  // a new Bank & Cash account

    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<BankLineDialog&>(d);
        dialog.date->lineEdit()->clear();
        QTest::keyClicks(dialog.date->lineEdit(), "2025-05-01");
        dialog.description->setText("Card sale");
        QTest::keyClicks(dialog.money_in, "1,250.00");
        dialog.nominal->setCode("1000");
        dialog.accept();
    });
    page<BankingPage>().newBankLine();
    ASSERT_EQ(list("bankLinesView")->rowCount(), 1);
    EXPECT_EQ(cell("bankLinesView", 0, 0), "2025-05-01");
    EXPECT_EQ(cell("bankLinesView", 0, 2), "1,250.00");
    EXPECT_EQ(cell("bankLinesView", 0, 5), "1,250.00");
    EXPECT_EQ(window->store()->get_account_balance("5005", "2025-12-31"), 1250.0);
    EXPECT_TRUE(dashboard().contains("Business Current"));
    // The chart lists the new account; one with lines stays.
    EXPECT_GE(row("accountsView", "5005"), 0);
    page<BankingPage>().deleteBankAccount();
    EXPECT_EQ(list("bankAccountsView")->rowCount(), 1);

    // A line with a VAT code: the nominal account takes the net, the list
    // shows the VAT.
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<BankLineDialog&>(d);
        dialog.date->lineEdit()->clear();
        QTest::keyClicks(dialog.date->lineEdit(), "2025-05-02");
        dialog.description->setText("Office chairs");
        QTest::keyClicks(dialog.money_out, "240.00");
        dialog.nominal->setCode("2000");
        dialog.vat_code->setCode("S");
        dialog.accept();
    });
    page<BankingPage>().newBankLine();
    const int chairs = row("bankLinesView", "2025-05-02");
    ASSERT_GE(chairs, 0);
    EXPECT_EQ(cell("bankLinesView", chairs, static_cast<int>(BankingPage::LineColumn::vat)), "S 40.00");
    EXPECT_EQ(window->store()->get_account_balance("2000", "2025-12-31"), 200.0);
    EXPECT_EQ(window->store()->get_account_balance("5560", "2025-12-31"), 40.0);
}

TEST_F(BooksWindows, ALongAccountIsReadAPageAtATimeAndSearchedInTheBooks) {
    const auto bank = ledger::save_bank_account(*window->store(), {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt);
    ASSERT_TRUE(bank.success) << bank.error.value_or("");
    for (int i = 0; i < 450; ++i) {
        const std::string day = "2025-" + std::string(i < 225 ? "03" : "04") + "-" + (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28);
        const bool rent = i % 50 == 7;
        ASSERT_TRUE(ledger::add_bank_line(*window->store(), {*bank.record_id, day, rent ? "Rent" : "Sale",
                                                              rent ? -500.0 : 10.01, rent ? "2000" : "1000"})
                        .success);
    }
    const auto all = listing::list_bank_lines(*window->store(), *bank.record_id);
    page<BankingPage>().refresh();
    // Newest first, a page read: the latest line carries the account's balance.
    QAbstractItemModel* lines = list("bankLinesView");
    ASSERT_EQ(lines->rowCount(), 200);
    EXPECT_EQ(cell("bankLinesView", 0, 0), QString::fromStdString(all.back().date));
    EXPECT_EQ(cell("bankLinesView", 0, 5), "-85.59");  // 441 sales of 10.01 less 9 rents of 500
    lines->fetchMore({});
    EXPECT_EQ(lines->rowCount(), 400);
    // The date's heading turns the order round; another heading leaves it.
    auto* view = window->findChild<QTableView*>("bankLinesView");
    view->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(cell("bankLinesView", 0, 0), QString::fromStdString(all.back().date));
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(cell("bankLinesView", 0, 0), QString::fromStdString(all.front().date));
    EXPECT_EQ(cell("bankLinesView", 0, 5), "10.01");
    // A search is made in the books: each line found keeps its balance in the account.
    auto* search = window->findChild<QLineEdit*>("bankLinesSearch");
    search->setText("rent");
    QTRY_COMPARE(lines->rowCount(), 9);
    EXPECT_EQ(cell("bankLinesView", 0, 1), "Rent");
    const auto first_rent = std::find_if(all.begin(), all.end(), [](const auto& l) { return l.description == "Rent"; });
    EXPECT_EQ(cell("bankLinesView", 0, 5), QString::number(first_rent->running_balance, 'f', 2));
    search->setText("500.00");
    QTRY_COMPARE(lines->rowCount(), 9);
    search->clear();
    QTRY_COMPARE(lines->rowCount(), 200);
}

// A statement read into a preview, a line left out by its tick, imported,
// listed, and undone from the list of imports.
TEST_F(BooksWindows, AStatementIsPreviewedImportedAndUndone) {
    const auto bank = ledger::save_bank_account(*window->store(), {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt);
    ASSERT_TRUE(bank.success);
    ASSERT_TRUE(ledger::add_bank_line(*window->store(), {*bank.record_id, "2025-01-14", "Acme Ltd", 1200.0, "1000"}).success);
    const fs::path file = tmp / "january.qif";
    write_file(file, "!Type:Bank\nD03/01/2025\nT-45.50\nPCoffee Shop\n^\nD15/01/2025\nT1,200.00\nPAcme Ltd\n^\n"
                     "D20/01/2025\nT-9.99\nPStreaming\n^\n");
    page<BankingPage>().refresh();
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<StatementImportDialog&>(d);
        dialog.file->setText(QString::fromStdString(file.string()));
        dialog.otherwise->setCode("2230");
        ASSERT_TRUE(dialog.readFile());
        EXPECT_EQ(dialog.preview->rowCount(), 3);
        EXPECT_EQ(dialog.preview->item(1, 4)->text(), "Likely in the books (96 of 100)");
        EXPECT_EQ(dialog.preview->item(1, 0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog.summary->text(), "3 lines: 2 to add, 0 paying documents, 0 already in the books, 1 likely in "
                                          "the books (ticked lines are imported).");
        EXPECT_EQ(dialog.preview->item(0, 5)->text(), "2230");
        dialog.show->setCurrentIndex(4);  // the likely lines alone
        EXPECT_TRUE(dialog.preview->isRowHidden(0));
        EXPECT_FALSE(dialog.preview->isRowHidden(1));
        dialog.show->setCurrentIndex(0);
        dialog.preview->item(2, 0)->setCheckState(Qt::Unchecked);  // not this one
        EXPECT_TRUE(dialog.summary->text().startsWith("3 lines: 1 to add")) << dialog.summary->text().toStdString();
        dialog.accept();
    });
    page<BankingPage>().importStatement();
    ASSERT_EQ(list("bankLinesView")->rowCount(), 2);
    EXPECT_EQ(cell("bankLinesView", 0, 1), "Acme Ltd");
    EXPECT_EQ(cell("bankLinesView", 1, 1), "Coffee Shop");
    EXPECT_EQ(window->store()->get_account_balance("2230", "2025-12-31"), 45.5);

    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<StatementImportsDialog&>(d);
        auto* imports = dialog.view->model();
        ASSERT_EQ(imports->rowCount(), 1);
        EXPECT_EQ(imports->index(0, 4).data().toString(), "january.qif (qif)");
        EXPECT_EQ(imports->index(0, 5).data().toString(), "1");
        dialog.undoChosen(false);
        EXPECT_EQ(imports->rowCount(), 0);
        dialog.reject();
    });
    page<BankingPage>().showImports();
    ASSERT_EQ(list("bankLinesView")->rowCount(), 1);
    EXPECT_EQ(window->store()->get_account_balance("2230", "2025-12-31"), 0.0);
}

// A line that names an open invoice is offered as its receipt; posted to an
// account instead, then paying it again, and imported as the receipt.
TEST_F(BooksWindows, AStatementLinePaysTheInvoiceItNames) {
    auto& store = *window->store();
    ASSERT_TRUE(trade::set_books_vat_code(store, "").success);
    const auto bank = ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt);
    const auto acme = trade::save_party(store, database::PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt);
    const auto invoice = trade::save_document(
        store, database::DocumentKind::invoice,
        {*acme.record_id, "2025-01-10", "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 1000.0, "1000"}}}, std::nullopt);
    ASSERT_TRUE(trade::issue_document(store, database::DocumentKind::invoice, *invoice.record_id).success);
    const fs::path file = tmp / "february.qif";
    write_file(file, "!Type:Bank\nD2025-02-01\nT400.00\nPACME LTD INV-0001\n^\n");
    page<BankingPage>().refresh();
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<StatementImportDialog&>(d);
        dialog.file->setText(QString::fromStdString(file.string()));
        ASSERT_TRUE(dialog.readFile());
        const QString receipt = "Receipt from C001 Acme Ltd for INV-0001 (400.00 of 1,000.00)";
        EXPECT_EQ(dialog.preview->item(0, 4)->text(), receipt);
        EXPECT_EQ(dialog.preview->item(0, 5)->text(), "");
        dialog.preview->selectRow(0);
        dialog.postChosenLines();
        EXPECT_EQ(dialog.problem(), "Choose above the account the lines post to.");
        dialog.otherwise->setCode("2230");
        dialog.postChosenLines();
        EXPECT_EQ(dialog.preview->item(0, 4)->text(), "New");
        EXPECT_EQ(dialog.preview->item(0, 5)->text(), "2230");
        dialog.payChosenLines();
        EXPECT_EQ(dialog.preview->item(0, 4)->text(), receipt);
        dialog.accept();
    });
    page<BankingPage>().importStatement();
    EXPECT_EQ(trade::outstanding(store, database::DocumentKind::invoice, *invoice.record_id), 600.0);
    EXPECT_EQ(store.get_account_balance("2230", "2025-12-31"), 0.0);
    EXPECT_EQ(cell("bankLinesView", 0, 1), "Receipt RCP-0001 INV-0001");
}

// A statement agreed in its window: started, lines ticked with the
// difference kept up to date, the finder, finished; the lines marked, the
// reconciliation's report, and the latest undone.
TEST_F(BooksWindows, AStatementIsReconciledInItsWindow) {
    auto& store = *window->store();
    const auto bank = *ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    ASSERT_TRUE(ledger::add_bank_line(store, {bank, "2025-01-02", "Deposit", 500.0, "1400"}).success);
    ASSERT_TRUE(ledger::add_bank_line(store, {bank, "2025-01-05", "Refund", 50.0, "1400"}).success);  // paid out, in truth
    page<BankingPage>().refresh();
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<ReconcileDialog&>(d);
        dialog.date->setDate(QDate(2025, 1, 31));
        dialog.balance->setAmount(450.0);
        ASSERT_TRUE(dialog.start());
        EXPECT_FALSE(dialog.startButton->isVisible());
        ASSERT_EQ(dialog.lines->model()->rowCount(), 2);
        EXPECT_TRUE(dialog.tick(0, true));
        EXPECT_TRUE(dialog.tickToTheDate());  // the other one
        EXPECT_EQ(dialog.figures->text(), "Opening balance 0.00 + cleared lines 550.00 = 550.00. The statement's closing "
                                          "balance 450.00. Difference -100.00.");
        EXPECT_FALSE(dialog.finishButton->isEnabled());
        dialog.findDifference();
        ASSERT_GE(dialog.hints->count(), 1);
        EXPECT_TRUE(dialog.hints->item(0)->text().contains("wrong sign")) << dialog.hints->item(0)->text().toStdString();
        const auto refund = bank::reconciling_lines(store, bank)[1].id;
        ASSERT_TRUE(ledger::replace_bank_line(store, refund, {bank, "2025-01-05", "Refund", -50.0, "1400"}).success);
        EXPECT_TRUE(dialog.tick(1, false));
        EXPECT_TRUE(dialog.tick(1, true));
        EXPECT_TRUE(dialog.figures->text().endsWith("Difference 0.00.")) << dialog.figures->text().toStdString();
        EXPECT_TRUE(dialog.finish());
    });
    page<BankingPage>().reconcile();
    ASSERT_EQ(bank::list_reconciliations(store, bank).size(), 1u);
    EXPECT_TRUE(bank::list_reconciliations(store, bank)[0].finished());
    EXPECT_EQ(cell("bankLinesView", 0, 6), "2025-01-31");

    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<ReconciliationsDialog&>(d);
        ASSERT_EQ(dialog.view->model()->rowCount(), 1);
        EXPECT_EQ(dialog.report->table().title, "Bank Reconciliation: Current");
        const fs::path pdf = tmp / "reconciliation.pdf";
        dialog.saveReportPdf(QString::fromStdString(pdf.string()));
        EXPECT_NE(pdf_text(pdf).find("Balance at the bank"), std::string::npos);
        dialog.undoLatest(false);
        EXPECT_EQ(dialog.view->model()->index(0, 5).data().toString(), "In progress");
        dialog.reject();
    });
    page<BankingPage>().showReconciliations();
    EXPECT_EQ(cell("bankLinesView", 0, 6), "");
}

// Bank rules kept from their window: made, moved in the order, removed.
TEST_F(BooksWindows, BankRulesAreMadeOrderedAndRemoved) {
    page<BankingPage>().refresh();
    answerNextDialog([&](QDialog& d) {
        auto& rules = dynamic_cast<BankRulesDialog&>(d);
        for (const char* name : {"Coffee", "Rent"}) {
            answerNextDialog([name](QDialog& r) {
                auto& rule = dynamic_cast<BankRuleDialog&>(r);
                rule.name->setText(name);
                rule.text->setText(QString(name).toLower());
                rule.account->setCode("2160");
                rule.accept();
            });
            rules.newRule();
        }
        auto* list = rules.view->model();
        ASSERT_EQ(list->rowCount(), 2);
        EXPECT_EQ(list->index(0, 1).data().toString(), "Coffee");
        EXPECT_EQ(list->index(0, 2).data().toString(), "contains \"coffee\"");
        rules.view->selectId(QVariant::fromValue<qlonglong>(bank::find_bank_rule(*window->store(), "Rent")->id));
        rules.moveChosen(-1);
        EXPECT_EQ(list->index(0, 1).data().toString(), "Rent");
        rules.removeChosen();
        EXPECT_EQ(list->rowCount(), 1);
        rules.reject();
    });
    page<BankingPage>().showBankRules();
    const auto kept = bank::list_bank_rules(*window->store());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "Coffee");
    EXPECT_EQ(kept[0].position, 1);
}

TEST_F(BooksWindows, EntryDialogsSayWhatIsWrongAndSave) {
    AccountDialog account(*window->store(), {});
    account.code->setText("1600");
    account.name->setText("Freight income");
    account.category->setCurrentIndex(account.category->findData("Income"));
    account.accept();
    EXPECT_NE(account.result(), QDialog::Accepted);
    EXPECT_EQ(account.problem(), "Accounts of Income take codes from 1000 to 1499.");
    account.code->setText("1495");
    account.accept();
    EXPECT_EQ(account.result(), QDialog::Accepted);

    // The year end is entered as every other date; the profile keeps it DD/MM/YYYY.
    CompanyDialog company(*window->store());
    company.business_name->setText("Acme Ltd");
    company.year_end->lineEdit()->setText("31-03-2026");
    company.accept();
    EXPECT_EQ(company.problem(), "Write the financial year end as YYYY-MM-DD, for example 2025-12-31.");
    company.year_end->lineEdit()->setText("2026-03-31");
    company.invoice_logo_width->setValue(180);
    company.accept();
    EXPECT_EQ(company.result(), QDialog::Accepted) << company.problem().toStdString();
    const auto profile = window->store()->get_company_settings();
    EXPECT_EQ(profile->text("business_name"), "Acme Ltd");
    EXPECT_EQ(profile->text("year_end"), "31/03/2026");
    EXPECT_EQ(profile->integer("invoice_logo_width"), 180);
    window->refresh();
    EXPECT_EQ(window->windowTitle(), "Tamsadle - Acme Ltd - Live books");

    RateDialog rate(*window->store());
    EXPECT_TRUE(rate.rate->text().isEmpty());
    rate.currency->setCurrentText("EUR");
    rate.rate->setText("0.8547");
    rate.accept();
    EXPECT_EQ(rate.result(), QDialog::Accepted) << rate.problem().toStdString();
    EXPECT_EQ(window->store()->get_exchange_rate_to_default("EUR", QDate::currentDate().toString(Qt::ISODate).toStdString()),
              0.8547);
}

TEST_F(BooksWindows, NewDefaultCurrencyRestatesTheRatesUntilTheBooksHavePostings) {
    auto& store = *window->store();
    ASSERT_TRUE(ledger::set_exchange_rate(store, "EUR", "2025-01-01", 0.8).success);
    ASSERT_TRUE(ledger::set_exchange_rate(store, "USD", "2025-01-01", 0.75).success);
    CompanyDialog to_euro(store);
    to_euro.default_currency->setCurrentText("EUR");
    to_euro.accept();
    ASSERT_EQ(to_euro.result(), QDialog::Accepted) << to_euro.problem().toStdString();
    EXPECT_EQ(store.get_company_settings()->text("default_currency"), "EUR");
    EXPECT_EQ(store.get_exchange_rate_to_default("GBP", "2025-06-01"), 1.0 / 0.8);
    EXPECT_EQ(store.get_exchange_rate_to_default("USD", "2025-06-01"), 0.75 / 0.8);
    RateDialog rate(store);
    EXPECT_EQ(rate.currency->findText("EUR"), -1);  // no rate for the currency of the books
    EXPECT_NE(rate.currency->findText("GBP"), -1);

    // Once the books hold postings the currency is no longer offered.
    ASSERT_TRUE(ledger::post_journal(store, {"2025-03-01", "J1", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}}).success);
    CompanyDialog back(store);
    EXPECT_FALSE(back.default_currency->isEnabled());
    back.business_name->setText("Renamed Ltd");
    back.accept();
    EXPECT_EQ(back.result(), QDialog::Accepted) << back.problem().toStdString();
    EXPECT_EQ(store.get_company_settings()->text("default_currency"), "EUR");
    EXPECT_EQ(store.get_company_settings()->text("business_name"), "Renamed Ltd");
}

TEST_F(BooksWindows, ChartOfAccountsSearchesAndDeactivates) {
    auto* view = onItsPage(window->findChild<QTableView*>("accountsView"));
    window->findChild<QLineEdit*>("accountSearch")->setText("advertis");
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "2150");
    view->setCurrentIndex(view->model()->index(0, 0));
    page<AccountsPage>().toggleSelected();
    EXPECT_EQ(listing::find_account(*window->store(), "2150")->active, false);
    EXPECT_EQ(cell("accountsView", 0, 4), "No");

    // The accounts the books rely on stay active.
    window->findChild<QLineEdit*>("accountSearch")->setText("Trade Debtors");
    ASSERT_EQ(view->model()->rowCount(), 1);
    view->setCurrentIndex(view->model()->index(0, 0));
    page<AccountsPage>().toggleSelected();
    EXPECT_TRUE(listing::find_account(*window->store(), "5500")->active);
    EXPECT_EQ(window->statusBar()->currentMessage(), "The account 5500 is one the books rely on and stays active.");
}

}  // namespace
