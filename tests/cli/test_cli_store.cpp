// tamsadle-cli: open and accounts.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {


std::string cli(const std::string& args) { return std::string(TAMSADLE_CLI) + " " + args; }

TEST(CliStore, OpenCreatesThenReopens) {
    TempDir tmp;
    const std::string db = "--db '" + (tmp / "books.db").string() + "'";
    auto r = run_process(cli(db + " --format json open"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Loaded default chart of accounts from"), std::string::npos);  // the core's line comes first
    EXPECT_EQ(json_of(r), Json({{"db_path", (tmp / "books.db").string()}, {"accounts", 138}}));

    r = run_process(cli(db + " --format json open"));
    EXPECT_EQ(r.out, "{\"db_path\":\"" + (tmp / "books.db").string() + "\",\"accounts\":138}\n");

    r = run_process(cli(db + " --format json accounts"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json accounts = json_of(r);
    ASSERT_EQ(accounts.size(), 138u);
    EXPECT_EQ(accounts[0]["code"], "1000");
    EXPECT_EQ(accounts[0]["name"], "Sales - Goods UK");
    EXPECT_EQ(accounts[137]["code"], "7100");
    EXPECT_TRUE(accounts[0]["parent_code"].is_null());

    r = run_process(cli(db + " --format csv accounts"));
    EXPECT_TRUE(r.out.starts_with("code,name,type,category,parent_code,is_active,is_locked,is_system\r\n"
                                  "1000,Sales - Goods UK,Income,Income,,1,0,1\r\n"))
        << r.out;
}

TEST(CliStore, RefusesWhatIsNotALedger) {
    TempDir tmp;
    write_file(tmp / "notes.txt", "shopping list");
    {
        SQLite::Database other((tmp / "other.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE recipes (id INTEGER PRIMARY KEY, name TEXT)");
    }
    const auto before = read_file(tmp / "other.db");
    for (const std::string file : {"notes.txt", "other.db"}) {
        auto r = run_process(cli("--db '" + (tmp / file).string() + "' open"));
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find("is not a Tamsadle ledger"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(read_file(tmp / "other.db"), before);
    EXPECT_EQ(read_file(tmp / "notes.txt"), "shopping list");

    auto r = run_process(cli("--db '" + (tmp / "missing.db").string() + "' accounts"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no ledger at"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "missing.db"));
}

}  // namespace
