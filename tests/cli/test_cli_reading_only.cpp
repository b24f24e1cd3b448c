// Books that are only read: opening current books writes nothing to the
// file, and a copy that cannot be written is reported on and refuses changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

fs::path sample_books() { return fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db"; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(CliReadingOnly, OpeningAndReportingOnCurrentBooksLeavesTheFileAsItWas) {
    TempDir tmp;
    const fs::path books = tmp / "books.db";
    fs::copy_file(sample_books(), books);
    const std::string cli = std::string(TAMSADLE_CLI) + " --db " + quoted(books) + " ";
    ASSERT_EQ(run_process(cli + "open").status, 0);  // brings the copy up to date, if it is behind

    // A time in the past, so that any write would show in the modification time.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(books, stamp);
    const std::string before = read_file(books);
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (tmp / "xdg").string()}};
    for (const std::string command :
         {"open", "--format json trial-balance --from 2025-01-01 --to 2025-12-31", "fx-revaluation --as-of 2025-12-31",
          "net-income --from 2025-01-01 --to 2025-12-31", "gl --from 2025-01-01 --to 2025-03-31",
          "report balance-sheet --as-of 2025-12-31", "customers list", "doc invoice list", "email settings"}) {
        const auto r = run_process(cli + command, env);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_TRUE(read_file(books) == before) << command << " changed the file";
        EXPECT_EQ(fs::last_write_time(books), stamp) << command << " wrote to the file";
    }
    EXPECT_FALSE(fs::exists(tmp / "books.db-journal"));
    EXPECT_FALSE(fs::exists(tmp / "books.db-wal"));
}

// The tool run by someone who may read the books but not write them: the
// file and its folder belong to another user (as root, the tool is run as
// "nobody" on a copy of itself, since root may write anywhere).
TEST(CliReadingOnly, ACopyThatCannotBeWrittenGivesItsTrialBalanceAndRefusesChanges) {
    TempDir tmp;
    const fs::path folder = tmp / "shared";
    fs::create_directories(folder);
    const fs::path writable = tmp / "writable.db";
    const fs::path books = folder / "books.db";
    fs::copy_file(sample_books(), writable);
    fs::copy_file(sample_books(), books);
    ASSERT_EQ(run_process(std::string(TAMSADLE_CLI) + " --db " + quoted(books) + " open").status, 0);

    std::string as_reader;
    if (geteuid() == 0) {
        const fs::path tool = tmp / "tamsadle-cli";
        fs::copy_file(TAMSADLE_CLI, tool);
        for (const fs::path& p : {tmp.path(), folder, tool}) ::chmod(p.c_str(), 0755);
        ::chmod(books.c_str(), 0644);
        as_reader = "setpriv --reuid=65534 --regid=65534 --clear-groups " + quoted(tool);
    } else {
        ::chmod(books.c_str(), 0444);
        ::chmod(folder.c_str(), 0555);
        as_reader = std::string(TAMSADLE_CLI);
    }
    const std::map<std::string, std::string> env{{"HOME", tmp.path().string()},
                                                 {"XDG_DATA_HOME", (tmp / "xdg").string()}};
    const std::string before = read_file(books);

    const std::string tb = " --format json trial-balance --from 2025-01-01 --to 2025-12-31";
    const auto read = run_process(as_reader + " --db " + quoted(books) + tb, env);
    ASSERT_EQ(read.status, 0) << read.err;
    const auto expected = run_process(std::string(TAMSADLE_CLI) + " --db " + quoted(writable) + tb);
    ASSERT_EQ(expected.status, 0) << expected.err;
    EXPECT_EQ(json_of(read), json_of(expected));
    EXPECT_FALSE(json_of(read).empty());

    const auto change = run_process(as_reader + " --db " + quoted(books) + " customers add RO1 --name 'Reader Ltd'", env);
    EXPECT_EQ(change.status, 1);
    EXPECT_NE(change.err.find("The books at " + books.string() + " can only be read"), std::string::npos) << change.err;
    EXPECT_NE(change.err.find("nothing was changed"), std::string::npos) << change.err;

    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(read_file(books) == before);
}

}  // namespace
