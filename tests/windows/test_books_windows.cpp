// The views of the books through their real paths: journals entered in the
// dialog, reports, the year end and the switch to the demo books.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QLineEdit>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "src/windows/journal_dialog.hpp"
#include "src/windows/main_window.hpp"
#include "src/windows/rows_model.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using platform::RunMode;
namespace fs = std::filesystem;

namespace {

// Runs the main window over books in a temporary directory, with no mocks between the widgets and
// the store. Each test enters data through a dialog, the store or the window's own methods, then
// reads the outcome back from named child widgets and from the store. The window is told to
// refresh where a dialog or the test itself wrote to the store behind its back. The report helpers
// set the date and kind widgets, run the report and read the table's displayed text, so the
// comparisons cover formatting as well as figures. The demo test also compares the window with
// figures recorded beside the sample books.
class BooksWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform has to be current before the window is constructed, because the window has
        // its books open as soon as it exists. With the data directory placed under the temporary
        // one, paths looked up from then on stay inside the test's own directory.
        auto p = make_platform(tmp.path(), "Linux", RunMode::development, {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
        // Detection on the running machine supplies the project root alone; the data directory
        // given above remains the temporary one.
        p.project_root = platform::detect(RunMode::development).project_root;
        platform::set_current(p);
        window = std::make_unique<MainWindow>();
    }
    RowsModel* model(const char* view) {
        // The name must be that of an existing table view, since the result of findChild is used
        // at once. The cast gives null for a view whose model is of another class, so views of
        // that kind are read through the base model class instead.
        return qobject_cast<RowsModel*>(window->findChild<QTableView*>(view)->model());
    }
    QAbstractItemModel* reportModel() { return window->findChild<QTableView*>("reportView")->model(); }
    // The kind is found by the enum value stored with each entry, so the order of the box does not
    // matter. The account box is left as it stands: a general ledger is run for whatever account
    // was chosen there before the call.
    void runReport(reports::ReportKind kind, const QDate& from, const QDate& to) {
        window->findChild<QDateEdit*>("reportFrom")->setDate(from);
        window->findChild<QDateEdit*>("reportTo")->setDate(to);
        auto* kinds = window->findChild<QComboBox*>("reportKind");
        kinds->setCurrentIndex(kinds->findData(static_cast<int>(kind)));
        window->runReport();
    }
    // The report row with this text in the column.
    int reportRow(const QString& text, int column = 0) {
        // Gives the first row whose displayed text matches exactly, or -1 when there is none. The
        // column matters: account codes are looked up in column 0, while "Net Profit" stands in
        // column 1 of the profit and loss.
        auto* m = reportModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->data(m->index(r, column)).toString() == text) return r;
        }
        return -1;
    }
    QString reportCell(int row, int column) { return reportModel()->data(reportModel()->index(row, column)).toString(); }
    QString reportNote() { return window->findChild<QLabel*>("reportNote")->text(); }

    // Members are destroyed in reverse order, so the window goes first, while the platform guard
    // and the temporary directory it works in still exist. Moving the window above them would turn
    // that round.
    TempDir tmp;
    PlatformGuard guard;
    std::unique_ptr<MainWindow> window;
};

TEST_F(BooksWindows, JournalFromTheDialogReachesTheReports) {
    JournalDialog dialog(*window->store());
    dialog.setEntry(QDate(2024, 3, 1), "INV-1", "First sale");
    dialog.addLine("5500", 120, 0, "Invoice");
    dialog.addLine("1000", 0, 100, "Sales");
    dialog.addLine("6040", 0, 20, "VAT");
    // The button is enabled because the lines balance: 120 debited against 100 + 20 credited.
    EXPECT_TRUE(dialog.findChild<QPushButton*>("saveJournal")->isEnabled());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_GT(dialog.savedJournalId(), 0);
    // The dialog was handed the store and not the window, so the window is told to read the books
    // again before its reports are run.
    window->refresh();

    using reports::ReportKind;
    runReport(ReportKind::trial_balance, QDate(2024, 1, 1), QDate(2024, 12, 31));
    const int row = reportRow("5500");
    ASSERT_GE(row, 0);
    EXPECT_EQ(reportCell(row, 1), "Trade Debtors");
    EXPECT_EQ(reportCell(row, 2), "120.00");
    EXPECT_EQ(reportModel()->data(reportModel()->index(row, 2), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    // Column 2 holds debits and column 3 credits. The three postings meet in the total row as
    // 120.00 on both sides, the credit side being 100 of sales and 20 of VAT.
    const int total = reportRow("Total");
    EXPECT_EQ(reportCell(total, 2), "120.00");
    EXPECT_EQ(reportCell(total, 3), "120.00");
    EXPECT_TRUE(reportNote().startsWith("Debits equal credits.")) << reportNote().toStdString();

    // One account's ledger: its balance brought forward from before the
    // period, the postings with their journal's reference, the balance
    // carried forward.
    auto* account = window->findChild<QComboBox*>("reportAccount");
    account->setCurrentIndex(account->findData("5500"));
    // The journal of 1 March lies before this period, so its 120.00 arrives as the balance brought
    // forward in row 1 and is followed directly by the balance carried forward in row 2. Run from
    // January instead, the same ledger has four rows, with the posting itself in row 2 between the
    // two balances.
    runReport(ReportKind::general_ledger, QDate(2024, 4, 1), QDate(2024, 12, 31));
    EXPECT_TRUE(account->isEnabled());
    ASSERT_EQ(reportModel()->rowCount(), 3);  // no postings after March
    EXPECT_EQ(reportCell(1, 3), "Balance brought forward");
    EXPECT_EQ(reportCell(1, 6), "120.00");
    EXPECT_EQ(reportCell(2, 3), "Balance carried forward");
    runReport(ReportKind::general_ledger, QDate(2024, 1, 1), QDate(2024, 12, 31));
    ASSERT_EQ(reportModel()->rowCount(), 4);
    EXPECT_EQ(reportCell(2, 2), "INV-1");
    EXPECT_EQ(reportCell(2, 3), "Invoice");
    EXPECT_EQ(reportCell(2, 4), "120.00");
    // Puts the account choice back to the first entry, so the selection of 5500 does not carry
    // over into the reports that follow.
    account->setCurrentIndex(0);

    runReport(ReportKind::profit_and_loss, QDate(2024, 1, 1), QDate(2024, 12, 31));
    // The profit is 100.00 and not 120.00: the 20 credited to 6040 is VAT and no part of the
    // income.
    EXPECT_EQ(reportCell(reportRow("Net Profit", 1), 2), "100.00");
    runReport(ReportKind::balance_sheet, QDate(2024, 1, 1), QDate(2024, 12, 31));
    EXPECT_TRUE(reportNote().startsWith("The balance sheet balances")) << reportNote().toStdString();
    // The fixture never shows the window, so isVisible would be false for any widget. isVisibleTo
    // asks whether the field would appear if the window did, which tells whether the balance sheet
    // hides it.
    EXPECT_FALSE(window->findChild<QDateEdit*>("reportFrom")->isVisibleTo(window.get()));

    // The files are the core's renderings of the report shown.
    const fs::path csv = tmp / "report.csv";
    window->exportReportCsv(QString::fromStdString(csv.string()));
    // The export follows the report run last, here the balance sheet. Of the two dates set for it
    // just the end date reaches the core's function, as a balance sheet is drawn up at a day and
    // not over a period.
    EXPECT_EQ(read_file(csv), reports::to_csv(reports::balance_sheet(*window->store(), "2024-12-31")));
    const fs::path pdf = tmp / "report.pdf";
    window->exportReportPdf(QString::fromStdString(pdf.string()));
    EXPECT_TRUE(read_file(pdf).starts_with("%PDF"));
}

TEST_F(BooksWindows, UnbalancedJournalCannotBeSaved) {
    JournalDialog dialog(*window->store());
    dialog.setEntry(QDate(2024, 3, 1), "J-1", "Out by a penny");
    dialog.addLine("5500", 100.01, 0);
    dialog.addLine("1000", 0, 100);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("saveJournal")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("journalProblem")->text(), "Debits and credits differ by 0.01.");
    // Calling accept directly goes round the disabled button, so this shows that the dialog itself
    // refuses a journal that is out by 100.01 - 100 = 0.01.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    JournalDialog unknown(*window->store());
    unknown.setEntry(QDate(2024, 3, 1), "J-2", "No such account");
    // These lines balance at 10 each, so the check on the totals has nothing to object to and the
    // refusal must come from the account. The message counts lines from 1.
    unknown.addLine("9999", 10, 0);
    unknown.addLine("1000", 0, 10);
    unknown.accept();
    EXPECT_EQ(unknown.findChild<QLabel*>("journalProblem")->text(), "Line 1: there is no account 9999.");
    // Covers both dialogs: neither refusal left a journal behind.
    EXPECT_TRUE(window->store()->query("SELECT 1 FROM journal_entries").empty());
}

TEST_F(BooksWindows, ClosingAYearListsItAndLocksItsDates) {
    JournalDialog sale(*window->store());
    sale.setEntry(QDate(2024, 6, 1), "INV-2", "Sale");
    sale.addLine("5500", 50, 0);
    sale.addLine("1000", 0, 50);
    sale.accept();
    window->findChild<QDateEdit*>("yearEndDate")->setDate(QDate(2024, 12, 31));
    window->closeYear(false);
    auto* closings = model("closingsView");
    ASSERT_EQ(closings->rowCount(), 1);
    EXPECT_EQ(closings->data(closings->index(0, 0)).toString(), "2024-12-31");
    // The year's one sale of 50 is its whole profit, which the closing records in column 2.
    EXPECT_EQ(closings->data(closings->index(0, 2)).toString(), "50.00");
    EXPECT_TRUE(window->store()->is_period_locked("2024-06-01"));

    // This journal balances and uses known accounts; its date is the one thing wrong with it. 1
    // November falls on or before the closing date of 31 December 2024, so the dialog refuses it
    // with the reason.
    JournalDialog late(*window->store());
    late.setEntry(QDate(2024, 11, 1), "J-3", "Too late");
    late.addLine("5500", 5, 0);
    late.addLine("1000", 0, 5);
    late.accept();
    EXPECT_EQ(late.findChild<QLabel*>("journalProblem")->text(), "The date 2024-11-01 lies in a closed financial year.");

    // Reversing takes the closing off the list and also lifts the lock, so the June date tested
    // above is open again. The model is looked up afresh instead of through the earlier pointer.
    window->reverseLatestClosing(false);
    EXPECT_EQ(model("closingsView")->rowCount(), 0);
    EXPECT_FALSE(window->store()->is_period_locked("2024-06-01"));
}

TEST_F(BooksWindows, SwitchesToTheDemoBooksAndBack) {
    window->openDemoBooks();
    EXPECT_TRUE(window->showingDemo());
    EXPECT_TRUE(window->windowTitle().endsWith("Demo books"));
    EXPECT_NE(window->store()->db_path.string().find("bookkeeping_demo.db"), std::string::npos);
    window->openLiveBooks();
    EXPECT_FALSE(window->showingDemo());
    EXPECT_TRUE(window->windowTitle().endsWith("Live books"));
    // The accounts view must have been filled again from the live books, which hold the default
    // chart of more than 100 accounts.
    EXPECT_GT(window->findChild<QTableView*>("accountsView")->model()->rowCount(), 100);
}

}  // namespace

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "src/windows/entry_dialogs.hpp"

namespace {

TEST_F(BooksWindows, EntryDialogsSayWhatIsWrongAndSave) {
    AccountDialog account(*window->store(), {});
    account.code->setText("1600");
    account.name->setText("Freight income");
    // The code 1600 lies above the range 1000 to 1499 that the category Income allows, so the
    // first accept fails. The same dialog then goes through with 1495, which shows that a refusal
    // keeps it usable with its other fields intact.
    account.category->setCurrentIndex(account.category->findData("Income"));
    account.accept();
    EXPECT_NE(account.result(), QDialog::Accepted);
    EXPECT_EQ(account.problem(), "Accounts of Income take codes from 1000 to 1499.");
    account.code->setText("1495");
    account.accept();
    EXPECT_EQ(account.result(), QDialog::Accepted);

    CompanyDialog company(*window->store());
    company.business_name->setText("Acme Ltd");
    // The year end is free text with the day first, so an ISO date is refused with an example of
    // the right form. The corrected value is stored as typed, 31/03/2026.
    company.year_end->setText("2025-12-31");
    company.accept();
    EXPECT_EQ(company.problem(), "Write the year end as DD/MM/YYYY, for example 31/12/2025.");
    company.year_end->setText("31/03/2026");
    company.invoice_logo_width->setValue(180);
    company.accept();
    EXPECT_EQ(company.result(), QDialog::Accepted);
    const auto profile = window->store()->get_company_settings();
    EXPECT_EQ(profile->text("business_name"), "Acme Ltd");
    EXPECT_EQ(profile->text("year_end"), "31/03/2026");
    EXPECT_EQ(profile->integer("invoice_logo_width"), 180);
    window->refresh();
    EXPECT_EQ(window->windowTitle(), "Tamsadle - Acme Ltd - Live books");

    // The bank account is the first in these new books, so the dialog below can refer to it as id
    // 1. Its ledger account is 5001, where the 40 of money in is expected as a positive balance.
    window->store()->execute("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    BankLineDialog line(*window->store(), 1);
    line.date->setDate(QDate(2025, 5, 1));
    line.description->setText("Card sale");
    line.money_in->setValue(40);
    line.nominal->setCurrentIndex(line.nominal->findData("1000"));
    line.accept();
    EXPECT_EQ(line.result(), QDialog::Accepted) << line.problem().toStdString();
    EXPECT_EQ(window->store()->get_account_balance("5001", "2025-12-31"), 40.0);
}

}  // namespace

namespace {

TEST_F(BooksWindows, EditingAJournalInTheDialog) {
    const auto posted = window->store()->post_journal(
        {"2025-03-01", "INV-9", "Sale", {{"5500", 30, 0, "Invoice"}, {"1000", 0, 30, "Sales"}}});
    ASSERT_TRUE(posted.success);
    // Given a journal's id, the dialog opens on the posted entry with its two lines already
    // loaded, and addLine appends to those.
    JournalDialog dialog(*window->store(), nullptr, *posted.journal_entry_id);
    EXPECT_TRUE(dialog.findChild<QPushButton*>("saveJournal")->isEnabled());  // loaded balanced
    dialog.addLine("5500", 5, 0, "More");
    dialog.addLine("1000", 0, 5, "More sales");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.findChild<QLabel*>("journalProblem")->text().toStdString();
    // Balances are debits less credits, so the sales account stands at -(30 + 5) = -35. The count
    // of one that follows shows that the edit did not leave a second journal beside the first.
    EXPECT_EQ(window->store()->get_account_balance("1000", "2025-12-31"), -35.0);
    EXPECT_EQ(window->store()->query("SELECT COUNT(*) AS n FROM journal_entries")[0].integer("n"), 1);
}


TEST_F(BooksWindows, NewDefaultCurrencyRestatesTheRatesUntilTheBooksHavePostings) {
    auto& store = *window->store();
    // With pounds as the default, a euro is worth 0.8 and a dollar 0.75. Once the books are stated
    // in euros these become 1 / 0.8 = 1.25 for the pound and 0.75 / 0.8 = 0.9375 for the dollar.
    // Asking in June for rates dated January also shows that an earlier rate stays in force.
    ASSERT_TRUE(store.set_exchange_rate("EUR", "2025-01-01", 0.8).success);
    ASSERT_TRUE(store.set_exchange_rate("USD", "2025-01-01", 0.75).success);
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

    // A single posting is enough to fix the default currency. The dialog that tries to change it
    // back also carries a new business name, and that must not be saved either: a refused dialog
    // writes none of its fields.
    ASSERT_TRUE(store.post_journal({"2025-03-01", "J1", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}}).success);
    CompanyDialog back(store);
    back.default_currency->setCurrentText("GBP");
    back.business_name->setText("Renamed Ltd");
    back.accept();
    EXPECT_NE(back.result(), QDialog::Accepted);
    EXPECT_EQ(back.problem(),
              "The books already hold journals or bank lines stated in EUR, so their default currency can no longer "
              "change.");
    EXPECT_EQ(store.get_company_settings()->text("default_currency"), "EUR");
    EXPECT_EQ(store.get_company_settings()->text("business_name"), "My Company");
}


// The sample company's books fill every tab, with the figures the generator
// recorded for them.
TEST_F(BooksWindows, DemoBooksFillEveryTab) {
    // The template has to be in place at the demo path before openDemoBooks is called, since that
    // is where the window finds the demo books.
    const fs::path demo = database::_get_demo_db_path();
    fs::create_directories(demo.parent_path());
    fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / database::DEMO_TEMPLATE_NAME, demo,
                  fs::copy_options::overwrite_existing);
    nlohmann::json totals;
    std::ifstream(fs::path(TAMSADLE_PUBLICATION) / "sample_books_totals.json") >> totals;
    window->openDemoBooks();
    EXPECT_EQ(window->windowTitle(), "Tamsadle - Harbour & Pine Trading Ltd - Demo books");

    // The books end in 2025, so the dashboard shows 2025, not an empty year.
    const QString dashboard = window->findChild<QLabel*>("dashboard")->text();
    EXPECT_TRUE(dashboard.contains("Financial year 2025-01-01 to 2025-12-31")) << dashboard.toStdString();
    EXPECT_TRUE(dashboard.contains("The latest year with entries"));
    // Expected figures pass through the same formatter as the displayed ones, so they are compared
    // as text.
    const auto figure = [](const nlohmann::json& v) {
        return QString::fromStdString(money::format_amount(v.get<double>()));
    };
    EXPECT_TRUE(dashboard.contains(figure(totals["2025"]["revenue"]))) << dashboard.toStdString();
    EXPECT_TRUE(dashboard.contains(figure(totals["2025"]["net_income"])));
    for (const char* bank : {"Current Account", "Euro Account", "US Dollar Account"}) {
        EXPECT_TRUE(dashboard.contains(bank)) << bank;
    }

    auto rows = [&](const char* view) { return window->findChild<QTableView*>(view)->model()->rowCount(); };
    EXPECT_EQ(rows("accountsView"), 138);
    EXPECT_GT(rows("journalsView"), 1000);
    EXPECT_EQ(rows("bankAccountsView"), 3);
    EXPECT_GT(rows("bankLinesView"), 100);
    EXPECT_GT(rows("ratesView"), 1000);  // every rate, not the newest only
    // The running balance ends on the account's balance, to the penny.
    auto* lines = window->findChild<QTableView*>("bankLinesView")->model();
    // The last line's running balance, in column 5, is checked against the plain sum of the
    // account's bank lines. Adding many doubles can leave a tiny remainder, so the sum is rounded
    // to pennies before it is formatted.
    const auto sum = window->store()->query(
        "SELECT SUM(amount) AS total FROM bank_transactions WHERE bank_account_id = 1")[0].real("total");
    EXPECT_EQ(lines->index(lines->rowCount() - 1, 5).data().toString(),
              QString::fromStdString(money::format_2f(money::round2(*sum))));
    ASSERT_EQ(rows("closingsView"), 1);
    EXPECT_EQ(model("closingsView")->data(model("closingsView")->index(0, 0)).toString(), "2024-12-31");
    // With 2024 closed, the window proposes the end of the next year as the date to close.
    EXPECT_EQ(window->findChild<QDateEdit*>("yearEndDate")->date(), QDate(2025, 12, 31));

    // Every report has rows for 2025, each as the core makes it; the trial
    // balance and the balance sheet balance.
    EXPECT_EQ(window->findChild<QDateEdit*>("reportFrom")->date(), QDate(2025, 1, 1));
    for (const auto kind : reports::ALL_REPORT_KINDS) {
        runReport(kind, QDate(2025, 1, 1), QDate(2025, 12, 31));
        EXPECT_GT(reportModel()->rowCount(), 1) << reports::report_name(kind);
        // The note is tested for two kinds of report: the trial balance and the balance sheet must
        // say that they balance, in either wording. For the other kinds the middle condition is
        // true and the note may say anything.
        EXPECT_TRUE(reportNote().contains("balances") || (kind != reports::ReportKind::trial_balance &&
                                                            kind != reports::ReportKind::balance_sheet) ||
                    reportNote().contains("Debits equal credits"))
            << reportNote().toStdString();
    }
    // The profit of 2025 is the same on the dashboard, the profit and loss,
    // the closing's preview and, once closed, the closing record.
    const QString profit = QString::fromStdString(money::format_amount(totals["2025"]["net_income"].get<double>()));
    EXPECT_TRUE(dashboard.contains(profit + " GBP")) << dashboard.toStdString();
    runReport(reports::ReportKind::profit_and_loss, QDate(2025, 1, 1), QDate(2025, 12, 31));
    EXPECT_EQ(reportCell(reportRow("Net Profit", 1), 2), profit);
    // The preview is taken while 2025 is still open and kept, so that the record written by the
    // closing below can be compared with what was promised.
    const auto preview = window->store()->preview_year_end_closing("2025-12-31");
    EXPECT_EQ(money::format_amount(preview->profit_and_loss), profit.toStdString());
    // The balance sheet shows the bank accounts as the dashboard does.
    runReport(reports::ReportKind::balance_sheet, QDate(2025, 1, 1), QDate(2025, 12, 31));
    for (const auto& bank : reports::bank_balances(*window->store(), "2025-12-31")) {
        const QString booked = QString::fromStdString(money::format_amount(*bank.booked));
        EXPECT_EQ(reportCell(reportRow(QString::fromStdString(*bank.coa_code)), 2), booked) << bank.name;
        EXPECT_TRUE(dashboard.contains(booked + " GBP")) << bank.name;
    }
    // Closing 2025 records the profit and loss plus the exchange differences
    // the preview showed.
    window->findChild<QDateEdit*>("yearEndDate")->setDate(QDate(2025, 12, 31));
    window->closeYear(false);
    auto* closings = model("closingsView");
    ASSERT_EQ(closings->rowCount(), 2);
    EXPECT_EQ(closings->data(closings->index(0, 0)).toString(), "2025-12-31");
    // Reads the model's stored value instead of its displayed text, so the comparison is exact and
    // not limited to two decimals.
    EXPECT_EQ(closings->row(0)[2].toDouble(), preview->net_profit);
    EXPECT_EQ(preview->net_profit, preview->profit_and_loss + preview->exchange_difference);
}


TEST_F(BooksWindows, ChartOfAccountsSearchesAndDeactivates) {
    auto* view = window->findChild<QTableView*>("accountsView");
    // The row count is read straight after the text is set, so this search must filter at once,
    // without a delay.
    window->findChild<QLineEdit*>("accountSearch")->setText("advertis");
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "2150");
    // The toggle acts on the view's current row, so a row has to be made current after each search
    // has changed the list.
    view->setCurrentIndex(view->model()->index(0, 0));
    window->toggleSelectedAccount();
    EXPECT_EQ(window->store()->query("SELECT is_active FROM chart_of_accounts WHERE code = '2150'")[0].integer("is_active"), 0);
    EXPECT_EQ(view->model()->index(0, 4).data().toString(), "No");

    // The accounts the books rely on stay active.
    window->findChild<QLineEdit*>("accountSearch")->setText("Trade Debtors");
    ASSERT_EQ(view->model()->rowCount(), 1);
    view->setCurrentIndex(view->model()->index(0, 0));
    // The refusal shows in two ways: the account's flag in the store stays at 1, and the status
    // bar holds a message for the user.
    window->toggleSelectedAccount();
    EXPECT_EQ(window->store()->query("SELECT is_active FROM chart_of_accounts WHERE code = '5500'")[0].integer("is_active"), 1);
    EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());
}

}  // namespace
