// tamsadle-cli as a process: its shape, paths and deploy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

// Starts the tool without making any books and checks which folders it reports, that deploy in a
// development run does nothing, and that wrong arguments end with status 2 and a message on
// standard error only. Tests that compare or look for folders point XDG_DATA_HOME into a temporary
// one, so the user's own data folder plays no part in them.
std::string cli() { return TAMSADLE_CLI; }


TEST(CliLocations, PathsAsJson) {
    TempDir tmp;
    // The two variables name different folders, which shows that XDG_DATA_HOME wins over HOME.
    auto r = run_process(cli() + " --format json paths",
                         {{"HOME", (tmp / "home").string()}, {"XDG_DATA_HOME", (tmp / "xdg").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = json_of(r);
    EXPECT_EQ(j["run_mode"], "development");
    EXPECT_EQ(j["app_data_dir"], (tmp / "xdg").string());
    EXPECT_EQ(j["data_root"], (tmp / "xdg" / "Tamsadle").string());
    EXPECT_EQ(j["exe_data_root"], (tmp / "xdg" / "Tamsadle" / "EXE").string());
    EXPECT_EQ(j["live_db_path"], (tmp / "xdg" / "Tamsadle" / "Live Data" / "bookkeeping.db").string());
    EXPECT_EQ(j["demo_db_path"], (tmp / "xdg" / "Tamsadle" / "Demo Data" / "bookkeeping_demo.db").string());
    EXPECT_TRUE(j["bundle_dir"].is_null());
    EXPECT_TRUE(j["assets_dir"].get<std::string>().ends_with("/Assets"));
    EXPECT_FALSE(j["executable_dir"].get<std::string>().empty());
}

TEST(CliLocations, PathsAsTableAndCsv) {
    auto table = run_process(cli() + " paths");
    ASSERT_EQ(table.status, 0);
    // The key column is 16 wide, the 14 characters of executable_dir and a gap of two, so eight
    // spaces follow run_mode.
    EXPECT_NE(table.out.find("run_mode        development"), std::string::npos) << table.out;
    auto csv = run_process(cli() + " --format csv paths");
    ASSERT_EQ(csv.status, 0);
    EXPECT_TRUE(csv.out.starts_with("key,value\r\nrun_mode,development\r\n")) << csv.out;
}

TEST(CliLocations, DeployInDevelopmentModeIsNull) {
    TempDir tmp;
    auto r = run_process(cli() + " --format json deploy", {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(json_of(r).is_null());
    // Nothing created this folder beforehand, so finding it would mean that deploy had written
    // something.
    EXPECT_FALSE(fs::exists(tmp / "xdg"));
}

TEST(CliLocations, UsageErrorsExitWithTwo) {
    // The last case names the books twice, by --db and by --demo, which exclude each other.
    for (const std::string args : {"", "no-such-command", "--format yaml paths", "--nope paths",
                                   "--db x.db --demo paths"}) {
        auto r = run_process(cli() + " " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

}  // namespace
