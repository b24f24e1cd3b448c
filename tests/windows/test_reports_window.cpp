// Reports and the dashboard through the windows, on new books and on the
// sample company's books.
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/recurring/recurring.hpp"
#include "src/windows/dialogs/postings_dialog.hpp"
#include "src/windows/pages/dashboard_page.hpp"
#include "src/windows/widgets/charts.hpp"
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include "src/windows/pages/reports_page.hpp"
#include "src/windows/pages/year_end_page.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using reports::ReportKind;
namespace fs = std::filesystem;

namespace {

class ReportsWindow : public BooksWindows {
protected:
    void run(ReportKind kind, const QDate& from, const QDate& to) {
        page<ReportsPage>().setPeriod(from, to);
        page<ReportsPage>().choose(kind);
        page<ReportsPage>().run();
    }
    QString note() { return window->findChild<QLabel*>("reportNote")->text(); }
    // Opens the sample company's books as the demo books.
    void openSampleBooks() {
        const fs::path demo = database::_get_demo_db_path();
        fs::create_directories(demo.parent_path());
        fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / database::DEMO_TEMPLATE_NAME, demo,
                      fs::copy_options::overwrite_existing);
        window->openDemoBooks();
    }
};

TEST_F(ReportsWindow, EachReportAsTheCoreMakesIt) {
    ASSERT_TRUE(ledger::post_journal(*window->store(), 
        {"2024-03-01", "INV-1", "First sale", {{"5500", 120, 0, "Invoice"}, {"1000", 0, 100, "Sales"}, {"6040", 0, 20, "VAT"}}})
                    .success);
    window->refresh();
    run(ReportKind::trial_balance, QDate(2024, 1, 1), QDate(2024, 12, 31));
    const int debtors = row("reportView", "5500");
    ASSERT_GE(debtors, 0);
    EXPECT_EQ(cell("reportView", debtors, 1), "Trade Debtors");
    EXPECT_EQ(cell("reportView", debtors, 2), "120.00");
    EXPECT_EQ(cell("reportView", row("reportView", "Total"), 3), "120.00");
    EXPECT_TRUE(note().startsWith("Debits equal credits.")) << note().toStdString();

    // One account's ledger: brought forward, postings with their journal's
    // reference, carried forward.
    window->findChild<AccountBox*>("reportAccount")->setCode("5500");
    run(ReportKind::general_ledger, QDate(2024, 4, 1), QDate(2024, 12, 31));
    ASSERT_EQ(list("reportView")->rowCount(), 3);  // no postings after March
    EXPECT_EQ(cell("reportView", 1, 3), "Balance brought forward");
    EXPECT_EQ(cell("reportView", 1, 6), "120.00");
    run(ReportKind::general_ledger, QDate(2024, 1, 1), QDate(2024, 12, 31));
    ASSERT_EQ(list("reportView")->rowCount(), 4);
    EXPECT_EQ(cell("reportView", 2, 2), "INV-1");
    EXPECT_EQ(cell("reportView", 2, 3), "Invoice");

    run(ReportKind::profit_and_loss, QDate(2024, 1, 1), QDate(2024, 12, 31));
    EXPECT_EQ(cell("reportView", row("reportView", "Net Profit", 1), 2), "100.00");
    run(ReportKind::balance_sheet, QDate(2024, 1, 1), QDate(2024, 12, 31));
    EXPECT_TRUE(note().startsWith("The balance sheet balances")) << note().toStdString();
    EXPECT_FALSE(window->findChild<DateField*>("reportFrom")->isVisibleTo(window.get()));

    // The files are the core's renderings; a name without its extension gets one.
    page<ReportsPage>().exportCsv(QString::fromStdString((tmp / "report").string()));
    EXPECT_EQ(read_file(tmp / "report.csv"), reports::to_csv(reports::balance_sheet(*window->store(), "2024-12-31")));
    page<ReportsPage>().exportPdf(QString::fromStdString((tmp / "report.pdf").string()));
    EXPECT_TRUE(read_file(tmp / "report.pdf").starts_with("%PDF"));
    // Upright for the balance sheet; on its side for the general ledger's seven columns.
    const auto page_size = [&](const char* name) {
        return run_process("pdfinfo '" + (tmp / name).string() + "'").out;
    };
    EXPECT_NE(page_size("report.pdf").find("595"), std::string::npos);
    EXPECT_LT(page_size("report.pdf").find("595"), page_size("report.pdf").find("842"));
    run(ReportKind::general_ledger, QDate(2024, 1, 1), QDate(2024, 12, 31));
    page<ReportsPage>().exportPdf(QString::fromStdString((tmp / "ledger.pdf").string()));
    EXPECT_LT(page_size("ledger.pdf").find("842"), page_size("ledger.pdf").find("595")) << page_size("ledger.pdf");
}

TEST_F(ReportsWindow, SwitchesToTheDemoBooksAndBack) {
    window->openDemoBooks();
    EXPECT_TRUE(window->showingDemo());
    EXPECT_TRUE(window->windowTitle().endsWith("Demo books"));
    EXPECT_NE(window->store()->db_path.string().find("bookkeeping_demo.db"), std::string::npos);
    window->openLiveBooks();
    EXPECT_FALSE(window->showingDemo());
    EXPECT_TRUE(window->windowTitle().endsWith("Live books"));
    EXPECT_GT(list("accountsView")->rowCount(), 100);
    // The window fits a 1366x768 screen with room to spare.
    EXPECT_LE(window->minimumSizeHint().width(), 1024);
    EXPECT_LE(window->minimumSizeHint().height(), 700);
    // New books say where to begin.
    EXPECT_TRUE(dashboard().contains("Where to begin"));
}

// The development build's demo books start as the sample books it wrote.
TEST_F(ReportsWindow, TheDevelopmentBuildsDemoBooksAreTheSampleCompany) {
    window->openDemoBooks();
    EXPECT_EQ(window->windowTitle(), "Tamsadle - Harbour & Pine Trading Ltd - Demo books");
}

// The sample company's books fill every page, with the figures the generator
// recorded for them, and every screen shows the same profit and bank balances.
TEST_F(ReportsWindow, SampleBooksAgreeOnEveryPage) {
    nlohmann::json totals;
    std::ifstream(fs::path(TAMSADLE_PUBLICATION) / "sample_books_totals.json") >> totals;
    openSampleBooks();
    EXPECT_EQ(window->windowTitle(), "Tamsadle - Harbour & Pine Trading Ltd - Demo books");

    // The books end in 2025, so the dashboard shows 2025, not an empty year.
    const QString board = dashboard();
    EXPECT_TRUE(board.contains("Financial year 2025-01-01 to 2025-12-31")) << board.toStdString();
    EXPECT_TRUE(board.contains("The latest year with entries"));
    const auto figure = [](const nlohmann::json& v) { return QString::fromStdString(money::format_amount(v.get<double>())); };
    EXPECT_TRUE(board.contains(figure(totals["2025"]["revenue"]) + " GBP")) << board.toStdString();
    EXPECT_FALSE(board.contains("Where to begin"));

    EXPECT_EQ(list("accountsView")->rowCount(), 138);
    // The first page of more than a thousand, newest first.
    EXPECT_EQ(list("journalsView")->rowCount(), 200);
    EXPECT_TRUE(list("journalsView")->canFetchMore({}));
    EXPECT_GE(cell("journalsView", 0, 1), cell("journalsView", list("journalsView")->rowCount() - 1, 1));
    EXPECT_EQ(list("bankAccountsView")->rowCount(), 3);
    EXPECT_GT(list("bankLinesView")->rowCount(), 100);
    // Newest first; the newest line's running balance is the account's balance, to the penny.
    const auto first_bank = listing::list_bank_accounts(*window->store()).front();
    EXPECT_EQ(cell("bankAccountsView", 0, 0), QString::fromStdString(first_bank.name));
    EXPECT_EQ(cell("bankLinesView", 0, 5),
              QString::fromStdString(money::format_amount(
                  reports::bank_balances(*window->store(), "9999-12-31").front().own_balance)));
    EXPECT_GT(list("ratesView")->rowCount(), 1000);  // every rate, not the newest only
    ASSERT_EQ(list("closingsView")->rowCount(), 1);
    EXPECT_EQ(cell("closingsView", 0, 0), "2024-12-31");
    EXPECT_EQ(window->findChild<DateField*>("yearEndDate")->date(), QDate(2025, 12, 31));

    // Every report has rows for 2025; the trial balance and the balance sheet balance.
    EXPECT_EQ(window->findChild<DateField*>("reportFrom")->date(), QDate(2025, 1, 1));
    for (const auto kind : reports::ALL_REPORT_KINDS) {
        run(kind, QDate(2025, 1, 1), QDate(2025, 12, 31));
        EXPECT_GT(list("reportView")->rowCount(), 1) << reports::report_name(kind);
        EXPECT_TRUE(page<ReportsPage>().table().balanced.value_or(true)) << reports::report_name(kind);
    }
    // The profit of 2025 is the same on the dashboard, the profit and loss and
    // the closing's preview; the closing records it with the exchange differences.
    const QString profit = figure(totals["2025"]["net_income"]);
    EXPECT_TRUE(board.contains(profit + " GBP")) << board.toStdString();
    run(ReportKind::profit_and_loss, QDate(2025, 1, 1), QDate(2025, 12, 31));
    EXPECT_EQ(cell("reportView", row("reportView", "Net Profit", 1), 2), profit);
    const auto preview = window->store()->preview_year_end_closing("2025-12-31");
    EXPECT_EQ(QString::fromStdString(money::format_amount(preview->profit_and_loss)), profit);
    // The balance sheet shows the bank accounts as the dashboard does.
    run(ReportKind::balance_sheet, QDate(2025, 1, 1), QDate(2025, 12, 31));
    for (const auto& bank : reports::bank_balances(*window->store(), "2025-12-31")) {
        const QString booked = QString::fromStdString(money::format_amount(*bank.booked));
        EXPECT_EQ(cell("reportView", row("reportView", QString::fromStdString(*bank.coa_code)), 2), booked) << bank.name;
        EXPECT_TRUE(board.contains(booked + " GBP")) << bank.name;
    }
    page<YearEndPage>().closeYear(false);
    ASSERT_EQ(list("closingsView")->rowCount(), 2);
    EXPECT_EQ(cell("closingsView", 0, 0), "2025-12-31");
    EXPECT_EQ(list("closingsView")->index(0, 2).data(roles::Sort).toDouble(), preview->net_profit);
    EXPECT_EQ(preview->net_profit, preview->profit_and_loss + preview->exchange_difference);
}

// The profit and loss by month on the sample books, its year's total the
// year's profit; an amount opens the postings behind it, which add up to it.
TEST_F(ReportsWindow, ColumnsAndThePostingsBehindAnAmount) {
    openSampleBooks();
    auto& reports = page<ReportsPage>();
    reports.setLayout({.step = reports::ColumnStep::month});
    run(ReportKind::profit_and_loss, QDate(2025, 1, 1), QDate(2025, 12, 31));
    auto* header = list("reportView");
    ASSERT_EQ(header->columnCount(), 15);
    EXPECT_EQ(header->headerData(2, Qt::Horizontal).toString(), "Jan 2025");
    EXPECT_EQ(header->headerData(14, Qt::Horizontal).toString(), "Total");
    EXPECT_EQ(cell("reportView", row("reportView", "Net Profit or Loss", 1), 14), "16,868.75");
    EXPECT_TRUE(window->findChild<QWidget*>("reportColumns")->isVisibleTo(window.get()));

    const int sales = row("reportView", "1000");
    ASSERT_GE(sales, 0);
    const QString march = cell("reportView", sales, 4);
    EXPECT_FALSE(reports.drillDown(row("reportView", "Total Income", 1), 4));  // a total is no one account's
    ASSERT_TRUE(reports.drillDown(sales, 4));
    auto* postings = window->findChild<PostingsDialog*>();
    ASSERT_TRUE(postings);
    const auto& ledger = postings->table();
    EXPECT_EQ(ledger.period, "2025-03-01 to 2025-03-31, account 1000 Sales - Goods UK");
    const auto carried = ledger.row(ledger.row_count() - 1);
    EXPECT_EQ(QString::fromStdString(money::format_amount(std::get<double>(carried.cells[5]) -
                                                          (std::get_if<double>(&carried.cells[4]) ? std::get<double>(carried.cells[4]) : 0.0))),
              march);
    EXPECT_TRUE(ledger.entry(2).has_value());  // the first posting opens its entry
    postings->close();
    // A box of the VAT return opens the entries behind the boxes.
    reports.setLayout({});
    run(ReportKind::vat_return, QDate(2025, 10, 1), QDate(2025, 12, 31));
    ASSERT_TRUE(reports.drillDown(row("reportView", "1"), 2));
    auto* detail = window->findChildren<PostingsDialog*>().back();
    EXPECT_EQ(detail->table().kind, ReportKind::vat_detail);
    EXPECT_GT(detail->table().row_count(), 10u);
    detail->close();

    // Beside the same quarter a year before, with the difference.
    reports.setLayout({.compare = {reports::Comparison::last_year}});
    run(ReportKind::profit_and_loss, QDate(2025, 10, 1), QDate(2025, 12, 31));
    EXPECT_EQ(list("reportView")->headerData(3, Qt::Horizontal).toString(), "Oct-Dec 2024");
    EXPECT_EQ(list("reportView")->headerData(5, Qt::Horizontal).toString(), "%");
    // The balance sheet by quarter takes the period's first day.
    reports.setLayout({.step = reports::ColumnStep::quarter});
    run(ReportKind::balance_sheet, QDate(2025, 1, 1), QDate(2025, 12, 31));
    EXPECT_TRUE(window->findChild<DateField*>("reportFrom")->isVisibleTo(window.get()));
    EXPECT_EQ(cell("reportView", row("reportView", "Total Assets", 1), 5), "453,202.49");
    reports.setLayout({});
}

// A repeating entry due when the books are opened is made then, once.
TEST_F(ReportsWindow, RepeatingEntriesDueAreMadeAsTheBooksOpen) {
    auto& store = *window->store();
    const auto rent = ledger::post_journal(store, {"2025-01-31", "RENT", "Rent", {{"2050", 500, 0, ""}, {"5001", 0, 500, ""}}});
    ASSERT_TRUE(rent.success);
    auto entry = recurring::template_of(store, {recurring::EntryKind::journal, std::to_string(*rent.journal_entry_id)});
    ASSERT_TRUE(recurring::add_recurring(store, {"Rent", recurring::EntryKind::journal,
                                                 std::get<recurring::Template>(entry),
                                                 {recurring::Frequency::monthly, std::nullopt, true, "2025-02-28",
                                                  std::nullopt, 3}})
                    .success);
    const QString file = QString::fromStdString(store.db_path.string());
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(window->openBooksFile(file));
        EXPECT_EQ(listing::journal_titles(*window->store(), "2025-01-01", "2025-12-31").size(), 4u);
    }
    EXPECT_EQ(recurring::find_recurring(*window->store(), "Rent")->last_made, "2025-04-30");
}

// How many pixels of an image are of a colour (to within a little).
int pixels_of(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 12) {
                ++n;
            }
        }
    }
    return n;
}

// The dashboard's charts drawn on the offscreen platform: saved as PNG, the
// bars of the figures are there in their colours, in proportion; a report
// by quarter has its chart, saved and drawn into its PDF.
TEST_F(ReportsWindow, ChartsShowTheFigures) {
    openSampleBooks();
    auto& board = page<DashboardPage>();
    for (const auto which : {DashboardPage::Chart::income_and_expenses, DashboardPage::Chart::cash,
                             DashboardPage::Chart::debtors}) {
        ASSERT_TRUE(board.chartView(which)->chart());
        EXPECT_FALSE(board.chartView(which)->chart()->series().isEmpty());
    }
    // Twelve months of the year before, each its own category.
    const auto* months = qobject_cast<QtCharts::QBarCategoryAxis*>(
        board.chartView(DashboardPage::Chart::income_and_expenses)->chart()->axes(Qt::Horizontal).front());
    ASSERT_TRUE(months);
    EXPECT_EQ(months->count(), 12);
    const fs::path png = tmp / "debtors.png";
    ASSERT_EQ(board.saveChart(DashboardPage::Chart::debtors, QString::fromStdString(png.string())), QString());
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    EXPECT_EQ(image.size(), QSize(1200, 600));
    // The bars are drawn in the set's colour, as tall as the amounts owed in each band.
    const auto charts = reports::dashboard_charts(*window->store(), QDate::currentDate().toString(Qt::ISODate).toStdString());
    std::unique_ptr<QtCharts::QChart> chart(debtorsChart(charts));
    const QColor bar = qobject_cast<QtCharts::QBarSeries*>(chart->series().front())->barSets().front()->color();
    const int coloured = pixels_of(image, bar);
    double owed = 0.0;
    for (double band : charts.debtors) owed += band;
    EXPECT_EQ(money::round2(owed), 46731.96);
    EXPECT_GT(coloured, 2000);
    // The same chart of half the amounts has bars about half as tall.
    auto half = charts;
    for (double& band : half.debtors) band /= 2;
    std::unique_ptr<QtCharts::QChart> halved(debtorsChart(half));
    halved->axes(Qt::Vertical).front()->setRange(chart->axes(Qt::Vertical).front()->property("min"),
                                                 chart->axes(Qt::Vertical).front()->property("max"));
    const int half_coloured = pixels_of(chartImage(halved.get(), QSize(1200, 600)), bar);
    EXPECT_NEAR(static_cast<double>(half_coloured) / coloured, 0.5, 0.1);
    // Without any entries, no bars.
    reports::DashboardCharts none;
    std::unique_ptr<QtCharts::QChart> empty(debtorsChart(none));
    EXPECT_EQ(pixels_of(chartImage(empty.get(), QSize(600, 300)), bar), 0);

    auto& reports = page<ReportsPage>();
    reports.setLayout({.step = reports::ColumnStep::quarter});
    run(ReportKind::profit_and_loss, QDate(2025, 1, 1), QDate(2025, 12, 31));
    EXPECT_TRUE(window->findChild<QtCharts::QChartView*>("reportChart")->isVisibleTo(window.get()));
    ASSERT_EQ(reports.saveChart(QString::fromStdString((tmp / "quarters").string())), QString());
    EXPECT_TRUE(image.load(QString::fromStdString((tmp / "quarters.png").string())));
    reports.exportPdf(QString::fromStdString((tmp / "quarters.pdf").string()));
    const auto images = run_process("pdfimages -list '" + (tmp / "quarters.pdf").string() + "'");
    EXPECT_NE(images.out.find("image"), std::string::npos) << images.out << images.err;
    EXPECT_GE(std::count(images.out.begin(), images.out.end(), '\n'), 3) << images.out;  // two header lines and the chart
    reports.setLayout({});
    run(ReportKind::trial_balance, QDate(2025, 1, 1), QDate(2025, 12, 31));
    EXPECT_FALSE(window->findChild<QtCharts::QChartView*>("reportChart")->isVisibleTo(window.get()));
}

}  // namespace
