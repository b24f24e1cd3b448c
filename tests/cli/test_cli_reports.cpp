// tamsadle-cli report on the sample books, compared with the checked-in
// output in tests/golden: a change of any figure of the sample books' reports
// is seen here. After a deliberate change, write the files again with
// TAMSADLE_WRITE_GOLDEN=1.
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
    ProcessResult run(const std::string& args) {
        return run_process(std::string(TAMSADLE_CLI) + " --db '" + (tmp / "books.db").string() + "' " + args,
                           {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    }
    TempDir tmp;
};

TEST_P(CliReports, SampleBooksMatchTheirGoldenFiles) {
    for (const char* format : {"table", "csv"}) {
        const auto r = run(std::string("--format ") + format + " report " + GetParam().args);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path golden = fs::path(TAMSADLE_GOLDEN) / (std::string(GetParam().name) + "." + format + ".txt");
        if (std::getenv("TAMSADLE_WRITE_GOLDEN")) write_file(golden, r.out);
        EXPECT_EQ(r.out, read_file(golden)) << golden;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, CliReports,
    ::testing::Values(GoldenReport{"trial_balance_2025", "trial-balance --from 2025-01-01 --to 2025-12-31"},
                      GoldenReport{"cumulative_trial_balance_2025", "cumulative-trial-balance --to 2025-12-31"},
                      GoldenReport{"profit_and_loss_2025", "profit-and-loss --from 2025-01-01 --to 2025-12-31"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliReportUsage, NamesAndDatesAreChecked) {
    TempDir tmp;
    const std::string cli = std::string(TAMSADLE_CLI) + " --db '" + (tmp / "b.db").string() + "' ";
    ASSERT_EQ(run_process(cli + "open").status, 0);
    EXPECT_EQ(run_process(cli + "report balance-sheet --to 2025-12-31").status, 2);
    EXPECT_EQ(run_process(cli + "report trial-balance --to 2025-12-31").status, 2);  // needs --from
    EXPECT_EQ(run_process(cli + "report profit-and-loss --from 2025-01-01 --to 2025-13-01").status, 2);
}

}  // namespace
