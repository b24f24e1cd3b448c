// The packaged program in a portable folder, started as a user would start it,
// in a home and data folders of its own.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__, and the
// library test below looks at both. The two conditions stay nested because a preprocessor without
// __has_feature cannot parse the call to it.
#define TAMSADLE_SANITIZED 1
#endif
#endif

namespace {


// Read-only, so that counting neither creates nor changes a file: a missing database throws and
// fails the test.
long long accounts_in(const fs::path& db) {
    SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
    return d.execAndGet("SELECT COUNT(*) FROM chart_of_accounts").getInt64();
}

// Builds a fresh portable folder for each test and starts its processes with home and data folders
// under the same tmp, so no test sees books another one left behind.
class PackagedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // This also makes app() itself, which the copies after it need, since copy_file does not
        // create parent folders.
        fs::create_directories(app() / "bundle");
        fs::copy_file(TAMSADLE_CLI_EXE, app() / "tamsadle-cli");
        fs::copy_file(TAMSADLE_GUI_EXE, app() / "tamsadle");
        fs::create_directories(app() / "lib");
        fs::copy_file(TAMSADLE_PDF_MODULE, app() / "lib" / "libtamsadle_pdf.so");
        for (const char* name : {"bookkeeping_demo_default.db", "bookkeeping_live_default.db"}) {
            fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / name, app() / "bundle" / name);
        }
        // Without the recursive option only the files directly in Assets would be copied, not its
        // subfolders.
        fs::copy(TAMSADLE_ASSETS, app() / "Assets", fs::copy_options::recursive);
    }
    fs::path app() const { return tmp / "Tamsadle"; }
    fs::path exe_root() const { return tmp / "xdg" / "Tamsadle" / "EXE"; }
    // The live books are looked for under the folder env() gives as XDG_DATA_HOME, the protected
    // demo under the one it gives as APPDATA. A change to either variable has to be made in these
    // paths too.
    fs::path live() const { return exe_root() / "Live Data" / "bookkeeping.db"; }
    fs::path protected_demo() const { return tmp / "appdata" / "Tamsadle" / "EXE" / "Demo Data" / "bookkeeping_demo.db"; }
    std::map<std::string, std::string> env() const {
        // The offscreen platform lets the Qt program start on a machine without a display.
        return {{"HOME", (tmp / "home").string()},
                {"XDG_DATA_HOME", (tmp / "xdg").string()},
                {"APPDATA", (tmp / "appdata").string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }
    // The program's path is quoted but args is pasted in as it stands, so it splits into words at
    // its spaces.
    ProcessResult cli(const std::string& args) { return run_process("'" + (app() / "tamsadle-cli").string() + "' " + args, env()); }

    TempDir tmp;
};

TEST_F(PackagedProgram, FirstAndSecondStart) {
    auto r = cli("--format json deploy");
    ASSERT_EQ(r.status, 0) << r.err;
    // Json is ordered_json, whose comparison takes the order of keys into account, so this pins
    // the order of the fields as well as their values.
    EXPECT_EQ(json_of(r), Json({{"had_existing_demo", false}, {"had_existing_live", false}, {"deployed_demo", true},
                                {"deployed_live", true}}));
    EXPECT_TRUE(fs::exists(exe_root() / "OriginalDBs" / "bookkeeping_demo_default.db"));
    EXPECT_TRUE(fs::exists(exe_root() / "OriginalDBs" / "bookkeeping_live_default.db"));
    // The live template in the publication folder has the same 138 accounts, as SampleBooks
    // checks.
    EXPECT_EQ(accounts_in(live()), 138);
    EXPECT_EQ(json_of(cli("--format json paths"))["run_mode"], "exe");

    // The demo books: restored into the protected place and read-only afterwards.
    r = cli("--demo --format json open");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("✓ Protected demo database restored from bundle"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(protected_demo()));
    // Read permission for owner, group and others, with no write bit for anyone. The mask keeps
    // the special bits too, so those must also be clear.
    EXPECT_EQ(fs::status(protected_demo()).permissions() & fs::perms::mask, fs::perms(0444));

    // Both ledgers now exist from the first deploy, so this one has to find them and leave them
    // alone.
    r = cli("--format json deploy");
    EXPECT_EQ(json_of(r), Json({{"had_existing_demo", true}, {"had_existing_live", true}, {"deployed_demo", false},
                                {"deployed_live", false}}));

    // The program itself starts and stays up until it is closed.
    const auto gui = run_process("timeout 5 '" + (app() / "tamsadle").string() + "'", env());
    // timeout exits with 124 when it had to stop the program itself. A program that crashed or
    // quit within the five seconds would give another status.
    EXPECT_EQ(gui.status, 124) << gui.err;
}

TEST_F(PackagedProgram, SmallLiveBooksAreReplacedButRealOnesNeverAre) {
    ASSERT_EQ(cli("deploy").status, 0);
    {
        // The inner block closes this connection before the tool opens the same file.
        SQLite::Database db(live().string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA foreign_keys = OFF");
        // At most five accounts remain, which the next deploy must treat as books to be replaced.
        db.exec("DELETE FROM chart_of_accounts WHERE rowid > 5");
    }
    EXPECT_EQ(json_of(cli("--format json deploy"))["deployed_live"], true);
    EXPECT_EQ(accounts_in(live()), 138);

    // Books with real data stay exactly as they are.
    {
        SQLite::Database db(live().string(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO journal_entries (entry_date, reference) VALUES ('2025-05-05', 'MINE')");
    }
    // Taken once the connection above is closed. Comparing the whole content catches a rewrite
    // that a count of rows would miss.
    const std::string before = read_file(live());
    const auto r = cli("--format json deploy");
    EXPECT_EQ(json_of(r)["had_existing_live"], true);
    EXPECT_EQ(read_file(live()), before);
    EXPECT_EQ(cli("--format json open").status, 0);
    SQLite::Database db(live().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM journal_entries WHERE reference = 'MINE'").getInt64(), 1);
}

TEST_F(PackagedProgram, DemoBooksBalanceAndShowTheSampleProfit) {
    ASSERT_EQ(cli("deploy").status, 0);
    Json totals;
    // The stream is a temporary, and parsing throws if the file is missing or is not JSON.
    std::ifstream(fs::path(TAMSADLE_PUBLICATION) / "sample_books_totals.json") >> totals;

    const Json tb = json_of(cli("--demo --format json trial-balance --from 2024-01-01 --to 2025-12-31 --cumulative"));
    double debit = 0, credit = 0;
    for (const auto& [code, t] : tb.items()) {
        debit += t["debit"].get<double>();
        credit += t["credit"].get<double>();
    }
    // An empty trial balance would add up to 0 on both sides and pass the next check, so a minimum
    // number of accounts is asked for first.
    EXPECT_GT(tb.size(), 20u);
    // Sums of doubles are seldom exact, so the two sides may differ by less than half a cent.
    EXPECT_NEAR(debit, credit, 0.005);

    // The year is a std::string so that it can be joined into the command line, and it is also the
    // key into totals: 2024 asks for 2024-01-01 to 2024-12-31.
    for (const std::string year : {"2024", "2025"}) {
        const Json ni = json_of(cli("--demo --format json net-income --from " + year + "-01-01 --to " + year + "-12-31"));
        EXPECT_NEAR(ni["net_income"].get<double>(), totals[year]["net_income"].get<double>(), 0.005) << year;
        EXPECT_NEAR(ni["total_revenue"].get<double>(), totals[year]["revenue"].get<double>(), 0.005) << year;
    }
    // The closing of 2024 moved the same profit, and the exchange differences
    // it posted at the year end, to retained earnings.
    const Json closing = json_of(cli("--demo --format json latest-closing"));
    EXPECT_EQ(closing["year_end_date"], "2024-12-31");
    EXPECT_NEAR(closing["net_profit_loss"].get<double>(),
                totals["2024"]["net_income"].get<double>() + totals["closing_exchange_difference"].get<double>(),
                0.005);
    EXPECT_EQ(json_of(cli("--demo --format json company"))["business_name"], "Harbour & Pine Trading Ltd");
}

TEST(SampleBooks, DemoTemplateIsARestoreSource) {
    const fs::path demo = fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db";
    // 1048576 bytes is one mebibyte.
    EXPECT_GE(fs::file_size(demo), 1048576u);
    EXPECT_GE(accounts_in(demo), 50);
    SQLite::Database db(demo.string(), SQLite::OPEN_READONLY);
    for (const char* table : {"customers", "suppliers", "sales_invoices", "sales_invoice_lines", "sales_receipts",
                              "sales_estimates", "sales_credit_notes", "purchase_bills", "purchase_payments",
                              "purchase_orders", "purchase_debit_notes", "inventory_items", "bank_accounts",
                              "bank_transactions", "exchange_rates", "branding_assets", "year_end_closings"}) {
        // A table name cannot be a bound parameter in SQL, so it is joined into the text from the
        // fixed list above.
        EXPECT_GT(db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64(), 0) << table;
    }
    const fs::path live = fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_live_default.db";
    SQLite::Database l(live.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(l.execAndGet("SELECT COUNT(*) FROM chart_of_accounts").getInt64(), 138);
    EXPECT_EQ(l.execAndGet("SELECT COUNT(*) FROM journal_entries").getInt64(), 0);
}

// The folder carries every library the program needs beyond a desktop's base
// system, and the program, started elsewhere, loads them from it.
TEST_F(PackagedProgram, TheFolderRunsOnTheLibrariesItCarries) {
#if defined(__SANITIZE_ADDRESS__) || defined(TAMSADLE_SANITIZED)
    // GTEST_SKIP returns from the test, so nothing below it runs in such a build.
    GTEST_SKIP() << "the sanitizers' runtime changes the libraries the program loads";
#endif
    const std::string tools = std::string(TAMSADLE_SOURCE) + "/tools/";
    auto r = run_process("bash '" + tools + "bundle_libraries.sh' '" + app().string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(app() / "lib" / "libQt5Core.so.5"));
    EXPECT_TRUE(fs::exists(app() / "lib" / "libsqlite3.so.0"));
    EXPECT_TRUE(fs::exists(app() / "lib" / "libtamsadle_pdf.so"));
    EXPECT_TRUE(fs::exists(app() / "lib" / "libcurl.so.4"));
    EXPECT_TRUE(fs::exists(app() / "lib" / "libofx.so.7"));
    EXPECT_TRUE(fs::exists(app() / "lib" / "libxml2.so.2"));
    EXPECT_TRUE(fs::exists(app() / "share" / "libofx" / "dtd" / "opensp.dcl"));
    EXPECT_TRUE(fs::exists(app() / "plugins" / "platforms" / "libqxcb.so"));
    // The C library has to match the dynamic loader of the system the program runs on, so it must
    // stay out of the folder.
    EXPECT_FALSE(fs::exists(app() / "lib" / "libc.so.6"));

    // Moved after bundling, as a user unpacks it anywhere.
    fs::rename(app(), tmp / "Moved");
    // Nothing is left at the old path after the rename, so a library reached through an absolute
    // path recorded while bundling would not be found.
    r = run_process("bash '" + tools + "check_portable.sh' '" + (tmp / "Moved").string() + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("runs on what it carries"), std::string::npos) << r.out;
}

}  // namespace
