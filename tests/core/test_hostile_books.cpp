// Books that are damaged, or shaped in ways the program never writes itself:
// the engine answers from their rows, or refuses, and never crashes.
#include <gtest/gtest.h>

#include <fstream>

#include "shared/dates.hpp"
#include "shared/file_utils.hpp"
#include "shared/text_utils.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DatabaseService;

namespace {

class HostileBooks : public StoreTest {};

std::vector<std::pair<std::string, database::AccountTotals>> entries_of(const database::TrialBalance& tb) {
    return tb.entries();
}

// Journal ids far beyond the number of journals (a file edited by hand) cost
// what their rows cost: the figures are those of the same books numbered 1, 2.
TEST_F(HostileBooks, HugeJournalIdsGiveTheSameFigures) {
    auto store = open();
    LedgerBuilder books(*store);
    books.journal("2025-03-01", "J-1", {{"1000", std::nullopt, 120.0}, {"5500", 120.0, std::nullopt}});
    books.journal("2025-04-01", "J-2", {{"1000", std::nullopt, 80.5}, {"5500", 80.5, std::nullopt}});
    const auto expected = entries_of(store->get_trial_balance("2025-01-01", "2025-12-31"));
    ASSERT_EQ(expected.size(), 2u);

    for (const long long id : {20'000'000LL, 2'000'000'000LL, 9'223'372'036'854'775'807LL}) {
        SCOPED_TRACE(id);
        sql_run(*store, "PRAGMA foreign_keys = OFF");
        sql_run(*store, "UPDATE journal_entry_lines SET journal_entry_id = ? WHERE journal_entry_id = "
                       "(SELECT MAX(id) FROM journal_entries)",
                       {id});
        sql_run(*store, "UPDATE journal_entries SET id = ? WHERE id = (SELECT MAX(id) FROM journal_entries)", {id});
        sql_run(*store, "PRAGMA foreign_keys = ON");
        EXPECT_EQ(entries_of(store->get_trial_balance("2025-01-01", "2025-12-31")), expected);
        const auto postings = store->get_gl_postings("2025-01-01", "2025-12-31");
        ASSERT_EQ(postings.size(), 4u);
        EXPECT_EQ(postings.back().source_id, id);
        EXPECT_EQ(postings.back().description, "J-2");
        EXPECT_EQ(store->calculate_net_income("2025-01-01", "2025-12-31").total_revenue, 200.5);
    }
}

// A damaged file whose journal table holds ids that are not whole numbers,
// and negative ones: only lines that join to a whole-number id count.
TEST_F(HostileBooks, JournalIdsThatAreNotWholeNumbersAreLeftOut) {
    auto store = open();
    sql_run(*store, "PRAGMA foreign_keys = OFF");
    sql_run(*store, "DROP TABLE journal_entry_lines");
    sql_run(*store, "DROP TABLE journal_entries");
    sql_run(*store, "CREATE TABLE journal_entries (id, entry_date TEXT, reference TEXT, description TEXT, "
                   "is_year_end BOOLEAN DEFAULT 0)");
    sql_run(*store, "CREATE TABLE journal_entry_lines (id INTEGER PRIMARY KEY, journal_entry_id, account_code TEXT, "
                   "debit REAL, credit REAL, description TEXT)");
    const std::vector<database::Value> ids{"zzz", 7, 2.5, -3, 9, nullptr};
    for (const auto& id : ids) {
        sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference) VALUES (?, '2025-05-05', 'R')", {id});
        sql_run(*store, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) "
                       "VALUES (?, '1200', 10, 0)",
                       {id});
    }
    const auto tb = store->get_trial_balance("2025-01-01", "2025-12-31");
    // 7, 9 and -3 are whole numbers; text, a fraction and null join nothing.
    EXPECT_EQ(tb.totals("1200").debit, 30.0);
    EXPECT_EQ(store->get_gl_postings("2025-01-01", "2025-12-31").size(), 3u);
}

// An unreadable ledger that cannot be moved aside is left alone, as a file in
// use is: a template copied over it would destroy what it holds.
TEST_F(HostileBooks, UnreadableLedgerThatCannotBeMovedAsideIsLeftAlone) {
    use(platform::RunMode::exe);
    make_ledger(tmp / "app" / "bundle" / "bookkeeping_live_default.db", 20, 0, false);
    // Its name leaves no room for the name it would be moved aside to.
    const std::string name = std::string(240, 'l') + ".db";
    write_file(folder() / name, std::string(5000, 'x'));

    testing::internal::CaptureStdout();
    EXPECT_THROW(DatabaseService(name, folder()), SQLite::Exception);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(folder() / name), std::string(5000, 'x'));
}

TEST(Dates, TheCalendarStartsAtTheBeginningOfTheBooks) {
    EXPECT_TRUE(dates::parse_iso("0001-01-01"));
    EXPECT_FALSE(dates::parse_iso("0000-01-01"));
    EXPECT_FALSE(dates::parse_iso("0000-12-31"));
    EXPECT_TRUE(dates::parse_day_month_year("29/02/2024"));
    EXPECT_FALSE(dates::parse_day_month_year("29/02/2025"));
    EXPECT_FALSE(dates::parse_day_month_year("not a date"));
    EXPECT_FALSE(dates::parse_day_month_year("2025-12-31"));
}

TEST(Text, BytesThatAreNotUtf8AreReplaced) {
    EXPECT_EQ(text::to_valid_utf8("plain £ text"), "plain £ text");
    EXPECT_EQ(text::to_valid_utf8("k\xff"), "k\xEF\xBF\xBD");
    EXPECT_EQ(text::to_valid_utf8("\xC3"), "\xEF\xBF\xBD");          // cut short
    EXPECT_EQ(text::to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_TRUE(text::is_valid_utf8(text::to_valid_utf8("\xC0\xAF\xF5\x80")));
}

}  // namespace

namespace {

// A file written by the program is made afresh beside its final name: a
// link planted under that partial name is neither followed nor written
// through, and what it points at stays as it was.
TEST(Files, APlantedLinkAtThePartialNameIsNotFollowed) {
    TempDir tmp;
    const fs::path victim = tmp.path() / "victim.txt";
    const fs::path out = tmp.path() / "report.pdf";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, out.string() + ".partial");
    files::write_file(out, "the report");
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    std::ifstream written(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "the report");
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
}

}  // namespace
