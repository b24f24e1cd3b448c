// Journals through the windows: entered in the dialog as a user types them,
// checked as typed, and reaching every page through the session.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

#include "shared/reports/reports.hpp"
#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/pages/journals_page.hpp"
#include "src/windows/pages/reports_page.hpp"
#include "src/windows/pages/year_end_page.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

QString problem(const JournalDialog& dialog) { return dialog.findChild<QLabel*>("journalProblem")->text(); }
int at(JournalDialog::Column c) { return static_cast<int>(c); }
bool can_save(const JournalDialog& dialog) { return dialog.findChild<QPushButton*>("saveJournal")->isEnabled(); }
void type_into(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

TEST_F(BooksWindows, AJournalEnteredReachesEveryPage) {
    // The user enters the journal through Journals > New Journal.
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<JournalDialog&>(d);
        type_into(dialog.findChild<DateField*>("journalDate")->lineEdit(), "2025-06-30");
        dialog.findChild<QLineEdit*>("reference")->setText("INV-1");
        dialog.addLine("5500", 1200, 0, "Invoice");
        dialog.addLine("1000", 0, 1000, "Sales");
        dialog.addLine("6040", 0, 200, "VAT");
        dialog.accept();
    });
    page<JournalsPage>().setPeriod(QDate(2025, 1, 1), QDate(2025, 12, 31));
    page<JournalsPage>().newJournal();

    // The journal is dated as typed, and every page shows it.
    ASSERT_EQ(list("journalsView")->rowCount(), 1);
    EXPECT_EQ(cell("journalsView", 0, 1), "2025-06-30");
    EXPECT_EQ(cell("journalsView", 0, 4), "1,200.00");
    EXPECT_EQ(list("journalsView")->index(0, 4).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    // What is typed in the search box is looked for in the books.
    auto* search = window->findChild<QLineEdit*>("journalSearch");
    search->setText("no such journal");
    QTRY_COMPARE(list("journalsView")->rowCount(), 0);
    search->setText("1,200.00");  // an amount as the list writes it
    QTRY_COMPARE(list("journalsView")->rowCount(), 1);
    search->clear();
    QTRY_COMPARE(list("journalsView")->rowCount(), 1);
    page<ReportsPage>().setPeriod(QDate(2025, 1, 1), QDate(2025, 12, 31));
    page<ReportsPage>().choose(reports::ReportKind::trial_balance);
    EXPECT_EQ(cell("reportView", row("reportView", "5500"), 2), "1,200.00");
    const QString board = dashboard();
    EXPECT_TRUE(board.contains("1,000.00 GBP")) << board.toStdString();
    // The chart of accounts shows each account's balance today, on its side.
    EXPECT_EQ(cell("accountsView", row("accountsView", "5500"), 6), "1,200.00");
    EXPECT_EQ(cell("accountsView", row("accountsView", "5500"), 7), "");
    EXPECT_EQ(cell("accountsView", row("accountsView", "1000"), 6), "");
    EXPECT_EQ(cell("accountsView", row("accountsView", "1000"), 7), "1,000.00");
}

// A bookkeeper enters a journal of five lines without the mouse: Tab from
// the date goes on to the reference (not to the calendar), Tab from the last
// cell adds a line, and Enter saves once the journal balances.
TEST_F(BooksWindows, AFiveLineJournalIsEnteredByKeyboardAlone) {
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), k, m);
    };
    // Each key goes where the focus is then (the first key of a cell opens
    // its editor, which takes the rest).
    const auto type = [&](const QString& text) {
        for (const QChar c : text) {
            ASSERT_NE(focused(), nullptr);
            QTest::keyClicks(focused(), QString(c));
        }
    };
    bool saved = false;
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<JournalDialog&>(d);
        dialog.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(focused() != nullptr, 2000);
        EXPECT_EQ(focused(), dialog.findChild<DateField*>("journalDate")->lineEdit());
        key(Qt::Key_A, Qt::ControlModifier);
        type("2025-03-01");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), dialog.findChild<QLineEdit*>("reference"));
        type("J-5");
        key(Qt::Key_Tab);
        type("Wages of March");
        key(Qt::Key_Tab);
        const struct {
            const char* account;
            const char* debit;
            const char* credit;
        } lines[] = {{"2000", "100", ""}, {"2000", "250.50", ""}, {"2100", "49.50", ""}, {"2000", "100", ""},
                     {"1000", "", "500"}};
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            type(lines[i].account);
            key(Qt::Key_Tab);
            type(QStringLiteral("Line %1").arg(i + 1));
            key(Qt::Key_Tab);
            type(lines[i].debit);
            key(Qt::Key_Tab);
            type(lines[i].credit);
            if (i + 1 < std::size(lines)) {
                key(Qt::Key_Tab);  // the VAT code and the VAT, left blank
                key(Qt::Key_Tab);
                key(Qt::Key_Tab);
            }
        }
        key(Qt::Key_Return);  // the last amount entered
        QCoreApplication::processEvents();  // the grid takes what the editor holds
        EXPECT_EQ(problem(dialog), "") << problem(dialog).toStdString();
        key(Qt::Key_Return);  // saves
        saved = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    page<JournalsPage>().setPeriod(QDate(2025, 1, 1), QDate(2025, 12, 31));
    page<JournalsPage>().newJournal();
    EXPECT_TRUE(saved);
    const auto journals = listing::list_journals(*window->store(), "2025-03-01", "2025-03-01");
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals.front().reference, "J-5");
    EXPECT_EQ(journals.front().debits, 500.0);
    const auto entered = listing::list_journal_lines(*window->store(), journals.front().id);
    ASSERT_EQ(entered.size(), 5u);
    EXPECT_EQ(entered[1].account_code, "2000");
    EXPECT_EQ(entered[1].debit, 250.5);
    EXPECT_EQ(entered[2].account_code, "2100");
    EXPECT_EQ(entered[4].credit, 500.0);
}

TEST_F(BooksWindows, PagesReadTheBooksOnlyWhenShown) {
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    ASSERT_TRUE(ledger::post_journal(*window->store(), {today, "INV-9", "Sale", {{"5500", 60, 0, ""}, {"1000", 0, 60, ""}}}).success);
    window->refresh();
    // Before the window shows, no page has read the books.
    auto* journals = window->findChild<QTableView*>("journalsView");
    auto* board = window->findChild<QLabel*>("dashboard");
    EXPECT_TRUE(board->text().isEmpty());
    EXPECT_EQ(journals->model()->rowCount(), 0);

    // The window appears, then the page in front reads the books; the
    // others wait until they are chosen.
    window->show();
    EXPECT_TRUE(board->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return board->text().contains("60.00 GBP"); }));
    EXPECT_EQ(journals->model()->rowCount(), 0);
    window->findChild<QTabWidget*>("tabs")->setCurrentWidget(window->findChild<JournalsPage*>());
    EXPECT_TRUE(QTest::qWaitFor([&] { return journals->model()->rowCount() == 1; }));

    // A change on the page in front shows there at once.
    ASSERT_TRUE(ledger::post_journal(*window->store(), {today, "INV-10", "Sale", {{"5500", 5, 0, ""}, {"1000", 0, 5, ""}}}).success);
    window->session().refreshAll();
    EXPECT_EQ(journals->model()->rowCount(), 2);
    window->hide();
}

TEST_F(BooksWindows, AJournalIsCheckedAsItIsTyped) {
    JournalDialog dialog(*window->store());
    auto* date = dialog.findChild<DateField*>("journalDate");
    auto* grid = dialog.findChild<QTableWidget*>("journalLines");
    dialog.addLine("5500", 0, 0);
    dialog.addLine("1000", 0, 0);
    // Typed dates stay as typed; a text that is no date is said to be one.
    type_into(date->lineEdit(), "2025-07-02");
    EXPECT_EQ(date->date(), QDate(2025, 7, 2));
    type_into(date->lineEdit(), "2025-13-02");
    EXPECT_FALSE(date->date().isValid());
    EXPECT_EQ(problem(dialog), "Write the date as YYYY-MM-DD.");
    type_into(date->lineEdit(), "2025-03-01");

    grid->item(0, 2)->setText("1,000.00");  // as typed, with the thousands separator
    grid->item(1, 3)->setText("999.99");
    EXPECT_EQ(problem(dialog), "Debits (1,000.00) and credits (999.99) do not balance.");
    EXPECT_FALSE(can_save(dialog));
    grid->item(1, 3)->setText("1000");
    EXPECT_EQ(problem(dialog), "");
    EXPECT_TRUE(can_save(dialog));
    grid->item(1, 3)->setText("-1,000.00");
    grid->item(0, 2)->setText("-1,000.00");
    EXPECT_EQ(problem(dialog), "Line 1: amounts cannot be negative.");
    grid->item(0, 2)->setText("ten");
    EXPECT_EQ(problem(dialog), "Line 1: type the amount as a number, such as 1,000.00.");
    grid->item(0, 2)->setText("1,000.00");
    grid->item(1, 3)->setText("1,000.00");
    // A code typed that the chart does not have.
    grid->item(0, 0)->setData(Qt::UserRole, QString());
    grid->item(0, 0)->setText("9999");
    EXPECT_EQ(problem(dialog), "Line 1: there is no account 9999.");
    grid->item(0, 0)->setText("5500  Trade Debtors");
    // Accounts show with their names.
    EXPECT_EQ(grid->item(1, 0)->text(), "1000  Sales - Goods UK");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << problem(dialog).toStdString();
    EXPECT_EQ(window->store()->get_account_balance("1000", "2025-12-31"), -1000.0);
}

// A line with a VAT code: its VAT counted in the totals as it will be
// posted, split off the amount or added to it, and read back as entered.
TEST_F(BooksWindows, AJournalLineCarriesItsVat) {
    JournalDialog dialog(*window->store());
    auto* grid = dialog.findChild<QTableWidget*>("journalLines");
    type_into(dialog.findChild<DateField*>("journalDate")->lineEdit(), "2025-05-02");
    dialog.addLine("2260", 120, 0, "Hire", "S");
    dialog.addLine("6020", 0, 120, "Accrual");
    EXPECT_EQ(problem(dialog), "Debits (144.00) and credits (120.00) do not balance.");
    EXPECT_EQ(dialog.findChild<QLabel*>("journalTotals")->text(), "Debits 144.00   Credits 120.00");
    dialog.findChild<QCheckBox*>("amountsIncludeVat")->setChecked(true);
    EXPECT_EQ(problem(dialog), "");
    EXPECT_EQ(dialog.findChild<QLabel*>("journalTotals")->text(), "Debits 120.00   Credits 120.00");
    grid->item(0, at(JournalDialog::Column::vat))->setText("abc");
    EXPECT_EQ(problem(dialog), "Line 1: type the VAT as a number, such as 20.00.");
    grid->item(0, at(JournalDialog::Column::vat))->setText("");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << problem(dialog).toStdString();
    EXPECT_EQ(window->store()->get_account_balance("2260", "2025-12-31"), 100.0);
    EXPECT_EQ(window->store()->get_account_balance("5560", "2025-12-31"), 20.0);

    // Opened again: the line's net and code; its VAT line is part of it.
    JournalDialog again(*window->store(), nullptr, dialog.savedJournalId());
    auto* lines = again.findChild<QTableWidget*>("journalLines");
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->item(0, at(JournalDialog::Column::debit))->text(), "100.00");
    EXPECT_EQ(lines->item(0, at(JournalDialog::Column::vat_code))->text(), "S");
    EXPECT_EQ(lines->item(0, at(JournalDialog::Column::vat))->text(), "");  // at the code's rate
    EXPECT_EQ(again.findChild<QLabel*>("journalTotals")->text(), "Debits 120.00   Credits 120.00");
}

TEST_F(BooksWindows, AClosedYearIsShownNotChanged) {
    const auto posted = ledger::post_journal(*window->store(), 
        {"2024-06-01", "INV-2", "Sale", {{"5500", 50, 0, ""}, {"1000", 0, 50, ""}}});
    ASSERT_TRUE(posted.success);
    page<YearEndPage>().setYearEnd(QDate(2024, 12, 31));
    page<YearEndPage>().closeYear(false);
    ASSERT_EQ(list("closingsView")->rowCount(), 1);
    EXPECT_EQ(cell("closingsView", 0, 0), "2024-12-31");
    EXPECT_EQ(cell("closingsView", 0, 2), "50.00");

    JournalDialog old(*window->store(), nullptr, *posted.journal_entry_id);
    EXPECT_TRUE(old.isReadOnly());
    EXPECT_FALSE(can_save(old));
    EXPECT_EQ(problem(old), "The date 2024-06-01 lies in a closed financial year.");

    JournalDialog late(*window->store());
    type_into(late.findChild<DateField*>("journalDate")->lineEdit(), "2024-11-01");
    late.addLine("5500", 5, 0);
    late.addLine("1000", 0, 5);
    EXPECT_EQ(problem(late), "The date 2024-11-01 lies in a closed financial year.");
    EXPECT_FALSE(can_save(late));

    page<YearEndPage>().reverseLatestClosing(false);
    EXPECT_EQ(list("closingsView")->rowCount(), 0);
    EXPECT_FALSE(window->store()->is_period_locked("2024-06-01"));
}

TEST_F(BooksWindows, LeavingAFilledJournalAsksFirst) {
    JournalDialog dialog(*window->store());
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit*>("reference"), "INV-3");
    answerNextDialog([](QDialog& box) { dynamic_cast<QMessageBox&>(box).button(QMessageBox::Cancel)->click(); });
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    answerNextDialog([](QDialog& box) { dynamic_cast<QMessageBox&>(box).button(QMessageBox::Discard)->click(); });
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
