// tamsadle-cli report on the sample books, and the pages of one of their
// invoices and one of their bills, compared with the checked-in output in
// tests/golden: a change of any figure of the sample books' reports, or of
// what a customer or supplier receives, is seen here. After a deliberate
// change, write the files again with TAMSADLE_WRITE_GOLDEN=1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;

namespace {

struct GoldenReport {
    const char* name;  // file name in tests/golden, without the format
    const char* args;
};

class CliReports : public ::testing::TestWithParam<GoldenReport> {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db", tmp / "books.db");
    }
    ProcessResult run(const std::string& args, const std::string& books = "books.db") {
        return run_process(std::string(TAMSADLE_CLI) + " --db '" + (tmp / books).string() + "' " + args,
                           {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    }
    void compare_reports() {
        for (const char* format : {"table", "csv"}) {
            const auto r = run(std::string("--format ") + format + " report " + GetParam().args);
            ASSERT_EQ(r.status, 0) << r.err;
            const fs::path golden = fs::path(TAMSADLE_GOLDEN) / (std::string(GetParam().name) + "." + format + ".txt");
            if (std::getenv("TAMSADLE_WRITE_GOLDEN")) write_file(golden, r.out);
            EXPECT_EQ(r.out, read_file(golden)) << golden;
        }
    }
    void compare_page() {
        const auto r = run(std::string("doc ") + GetParam().args);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path golden = fs::path(TAMSADLE_GOLDEN) / (std::string(GetParam().name) + ".html.txt");
        if (std::getenv("TAMSADLE_WRITE_GOLDEN")) write_file(golden, r.out);
        EXPECT_EQ(r.out, read_file(golden)) << golden;
    }
    TempDir tmp;
};

// The same books backed up and restored as new books.
class CliReportsFromBackup : public CliReports {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db", tmp / "original.db");
        const auto made = run("--format json backup --to '" + (tmp / "backups").string() + "'", "original.db");
        ASSERT_EQ(made.status, 0) << made.err;
        const auto archive = json_of(made)["file"].get<std::string>();
        const auto restored = run("restore-backup '" + archive + "' --as '" + (tmp / "books.db").string() + "'");
        ASSERT_EQ(restored.status, 0) << restored.err;
    }
};

TEST_P(CliReports, SampleBooksMatchTheirGoldenFiles) { compare_reports(); }
TEST_P(CliReportsFromBackup, SampleBooksMatchTheirGoldenFiles) { compare_reports(); }

const auto GOLDEN_REPORTS =
    ::testing::Values(GoldenReport{"trial_balance_2025", "trial-balance --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"cumulative_trial_balance_2025", "cumulative-trial-balance --to 2025-12-31"},
                      GoldenReport{"profit_and_loss_2025", "profit-and-loss --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"balance_sheet_2025", "balance-sheet --as-of 2025-12-31"},
                      GoldenReport{"exchange_differences_2025", "exchange-differences --as-of 2025-12-31"},
                      GoldenReport{"general_ledger_2044_2024_2025",
                                   "general-ledger --from 2024-01-01 --to 2025-12-31 --account 2044"},
                      // The sales and purchase ledgers' reports.
                      GoldenReport{"aged_debtors_2025", "aged-debtors --as-of 2025-12-31"},
                      GoldenReport{"aged_creditors_2025", "aged-creditors --as-of 2025-12-31"},
                      GoldenReport{"customer_statement_C1001_2024_2025",
                                   "customer-statement --party C1001 --from 2023-12-01 --to 2025-12-31"},
                      GoldenReport{"supplier_statement_S2001_2025", "supplier-statement --party S2001 --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"sales_by_customer_2025", "sales-by-customer --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"purchases_by_supplier_2025", "purchases-by-supplier --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"vat_return_2025_q4", "vat-return --from 2025-10-01 --to 2025-12-31"},
                      // In columns, beside other periods, and the cash.
                      GoldenReport{"profit_and_loss_2025_by_quarter",
                                   "profit-and-loss --from 2025-01-01 --to 2025-12-31 --columns quarter --ytd"},
                      GoldenReport{"profit_and_loss_2025_q4_compared",
                                   "profit-and-loss --from 2025-10-01 --to 2025-12-31 --compare previous --compare last-year"},
                      GoldenReport{"balance_sheet_2025_by_quarter",
                                   "balance-sheet --from 2025-01-01 --to 2025-12-31 --columns quarter"},
                      GoldenReport{"trial_balance_2025_h2_by_month",
                                   "trial-balance --from 2025-07-01 --to 2025-12-31 --columns month"},
                      GoldenReport{"cash_flow_2025", "cash-flow --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"cash_forecast_2025", "cash-forecast --as-of 2025-12-31"});
const auto GOLDEN_NAME = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Reports, CliReports, GOLDEN_REPORTS, GOLDEN_NAME);
INSTANTIATE_TEST_SUITE_P(Reports, CliReportsFromBackup, GOLDEN_REPORTS, GOLDEN_NAME);

// A document as its party receives it: the HTML page `doc KIND html` writes,
// from which its PDF is made. Every date on it is the document's own; the
// company's logo is named in it, not embedded (the renderer supplies the
// image), so the page is the same on every machine and every day.
class CliDocumentPages : public CliReports {};
class CliDocumentPagesFromBackup : public CliReportsFromBackup {};

TEST_P(CliDocumentPages, SampleBooksMatchTheirGoldenFiles) { compare_page(); }
TEST_P(CliDocumentPagesFromBackup, SampleBooksMatchTheirGoldenFiles) { compare_page(); }

// An invoice in euros of several lines, partly paid; a bill with VAT, partly paid.
const auto GOLDEN_PAGES = ::testing::Values(GoldenReport{"sales_invoice_INV_1526", "invoice html INV-1526"},
                                            GoldenReport{"purchase_bill_BILL_0576", "bill html BILL-0576"});
INSTANTIATE_TEST_SUITE_P(Documents, CliDocumentPages, GOLDEN_PAGES, GOLDEN_NAME);
INSTANTIATE_TEST_SUITE_P(Documents, CliDocumentPagesFromBackup, GOLDEN_PAGES, GOLDEN_NAME);

// The sample books the build makes are sealed as they stand: opened, they
// pass the check that the windows run as books open.
TEST(CliSampleBooks, AreSealedAsShipped) {
    TempDir tmp;
    fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db", tmp / "books.db");
    const auto r = run_process(std::string(TAMSADLE_CLI) + " --db '" + (tmp / "books.db").string() + "' --format json verify",
                               {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(json_of(r)["ok"].get<bool>());
}

TEST(CliReportUsage, NamesAndDatesAreChecked) {
    TempDir tmp;
    const std::string cli = std::string(TAMSADLE_CLI) + " --db '" + (tmp / "b.db").string() + "' ";
    ASSERT_EQ(run_process(cli + "open").status, 0);
    EXPECT_EQ(run_process(cli + "report balance-sheet --to 2025-12-31").status, 2);
    EXPECT_EQ(run_process(cli + "report trial-balance --to 2025-12-31").status, 2);  // needs --from
    EXPECT_EQ(run_process(cli + "report profit-and-loss --from 2025-01-01 --to 2025-13-01").status, 2);
    EXPECT_EQ(run_process(cli + "report trial-balance --from 2025-01-01 --to 2025-12-31 --account 1000").status, 2);
    EXPECT_EQ(run_process(cli + "report exchange-differences --from 2025-01-01 --as-of 2025-12-31").status, 2);
    const auto unknown = run_process(cli + "report general-ledger --from 2025-01-01 --to 2025-12-31 --account 9999");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "tamsadle-cli: There is no account 9999 in the chart of accounts.\n");
    const auto backwards = run_process(cli + "report trial-balance --from 2025-12-31 --to 2025-01-01");
    EXPECT_EQ(backwards.status, 1);
    EXPECT_EQ(backwards.err, "tamsadle-cli: The period from 2025-12-31 to 2025-01-01 ends before it starts.\n");
    // Columns: a step the tool knows, a range it can lay out.
    EXPECT_EQ(run_process(cli + "report profit-and-loss --from 2025-01-01 --to 2025-12-31 --columns week").status, 2);
    EXPECT_EQ(run_process(cli + "report profit-and-loss --from 2025-01-01 --to 2025-12-31 --compare next").status, 2);
    EXPECT_EQ(run_process(cli + "report balance-sheet --to 2025-12-31 --columns month").status, 2);  // needs --from
    const auto long_range = run_process(cli + "report profit-and-loss --from 1900-01-01 --to 2025-12-31 --columns year");
    EXPECT_EQ(long_range.status, 1);
    EXPECT_EQ(long_range.err, "tamsadle-cli: The period from 1900-01-01 to 2025-12-31 spans more than fifty years; "
                              "choose a shorter one.\n");
    const auto general_ledger = run_process(cli + "report general-ledger --from 2025-01-01 --to 2025-12-31 --columns month");
    EXPECT_EQ(general_ledger.status, 1);
    EXPECT_NE(general_ledger.err.find("Columns are for the profit and loss"), std::string::npos);
}

}  // namespace
