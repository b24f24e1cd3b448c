// tamsadle-cli: protect-demo, demo-writable, demo-readonly, hash, build-dbs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {


TEST(CliProtection, DevelopmentModeCommands) {
    TempDir tmp;
    const std::map<std::string, std::string> env{{"HOME", (tmp / "home").string()},
                                                 {"XDG_DATA_HOME", (tmp / "xdg").string()}};
    auto r = run_process(std::string(TAMSADLE_CLI) + " --format json protect-demo", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"ok", true}, {"message", "Protection only active in EXE mode"}}));

    r = run_process(std::string(TAMSADLE_CLI) + " --format json demo-writable", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"ok", true}, {"path", nullptr}}));

    r = run_process(std::string(TAMSADLE_CLI) + " --format json demo-readonly", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"path", nullptr}}));
}

TEST(CliProtection, Hash) {
    TempDir tmp;
    write_file(tmp / "abc.txt", "abc");
    auto r = run_process(std::string(TAMSADLE_CLI) + " --format json hash '" + (tmp / "abc.txt").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    r = run_process(std::string(TAMSADLE_CLI) + " hash '" + (tmp / "missing").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing exists at"), std::string::npos);
    EXPECT_EQ(run_process(std::string(TAMSADLE_CLI) + " hash").status, 2);
}

TEST(CliProtection, BuildDbs) {
    TempDir tmp;
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (tmp / "xdg").string()}};
    write_file(tmp / "project" / "publication" / "bookkeeping_live_default.db", std::string(100, 'x'));
    write_file(tmp / "project" / "publication" / "bookkeeping_demo_default.db", "");
    const std::string root = " --project-root '" + (tmp / "project").string() + "'";

    auto r = run_process(std::string(TAMSADLE_CLI) + " --format json build-dbs" + root, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"live", nullptr},
                                {"demo", (tmp / "project" / "publication" / "bookkeeping_demo_default.db").string()}}));

    r = run_process(std::string(TAMSADLE_CLI) + " --format json build-dbs --min-size 100" + root, env);
    EXPECT_EQ(json_of(r)["live"], (tmp / "project" / "publication" / "bookkeeping_live_default.db").string());

    r = run_process(std::string(TAMSADLE_CLI) + " --format json build-dbs", env);
    EXPECT_EQ(json_of(r), Json({{"live", nullptr}, {"demo", nullptr}}));

    EXPECT_EQ(run_process(std::string(TAMSADLE_CLI) + " build-dbs --min-size lots", env).status, 2);
}

}  // namespace
