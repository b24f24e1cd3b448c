// tamsadle-cli history, restore-version, verify and the backups, run as a
// process on books in a temporary folder, with the sqlite3 shell standing in
// for other software that edits the file.
#include <gtest/gtest.h>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;

namespace {

// Checks that the tool keeps the versions of a journal, notices edits made outside it, and makes
// archives that can be restored, whether by hand, before larger work or when killed halfway.
// Journals are added through the tool, then changed either through it or through the sqlite3
// shell; only the second kind should make verify fail. Archives land under the temporary folder,
// and tests that start the tool directly set XDG_DATA_HOME themselves to reach it.
class CliHistory : public CliBooksTest {
protected:
    // Returns the id the tool reports for a balanced two-line journal. Each call overwrites
    // journal.json, std::to_string writes 100 as 100.000000, and the reference goes into the JSON
    // unescaped, so it must hold no quotes.
    std::int64_t add_journal(double amount, const std::string& reference = "RENT") {
        const auto file = tmp / "journal.json";
        const std::string a = std::to_string(amount);
        write_file(file, R"({"date":"2025-05-02","reference":")" + reference +
                             R"(","description":"Rent","amounts_include_vat":false,"lines":[)"
                             R"({"account":"2100","debit":)" + a + R"(,"credit":0,"description":"Rent"},)"
                             R"({"account":"6020","debit":0,"credit":)" + a + R"(,"description":"Owed"}]})");
        const auto r = run("--format json journals add --json '" + file.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return json_of(r)["id"].get<std::int64_t>();
    }
    // The statement sits inside double quotes for the shell, so it must hold no double quote,
    // dollar sign or backtick; SQL text takes single quotes.
    ProcessResult shell(const std::string& sql) {
        return run_process("sqlite3 '" + books().string() + "' \"" + sql + "\"");
    }
    fs::path backups() const { return tmp / "xdg" / "Tamsadle Backups"; }
};

TEST_F(CliHistory, HistoryRestoreAndVerify) {
    const auto j = add_journal(100);
    const auto id = std::to_string(j);
    const auto file = tmp / "edit.json";
    write_file(file, R"({"date":"2025-05-02","reference":"RENT","description":"Rent for May","amounts_include_vat":false,)"
                     R"("lines":[{"account":"2100","debit":120,"credit":0,"description":"Rent"},)"
                     R"({"account":"6020","debit":0,"credit":120,"description":"Owed"}]})");
    ASSERT_EQ(run("journals edit " + id + " --json '" + file.string() + "'").status, 0);

    const auto versions = json_of(run("--format json history --record journal " + id));
    // Oldest first: index 0 is the journal as added, index 1 the edit.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1]["action"], "changed");
    EXPECT_EQ(versions[1]["program"], "tool");
    EXPECT_EQ(versions[1]["before"]["description"], "Rent");
    EXPECT_EQ(versions[1]["after"]["description"], "Rent for May");
    const auto table = run("history --kind journal");
    EXPECT_NE(table.out.find("description: Rent -> Rent for May"), std::string::npos) << table.out;

    // Version 1 is the journal as added, so the description and the amount, 120 back to 100, must
    // both return.
    ASSERT_EQ(run("restore-version journal " + id + " 1").status, 0);
    const auto shown = json_of(run("--format json journals show " + id));
    EXPECT_EQ(shown["description"], "Rent");
    EXPECT_EQ(shown["lines"][0]["debit"], 100.0);
    const auto refused = run("restore-version invoice 1 1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is not restored from the history"), std::string::npos) << refused.err;

    // Other software changes an amount: verify names the journal, and exits 1.
    ASSERT_EQ(run("verify").status, 0);
    // Only the debit line matches, since the 6020 line has debit 0; its 100 becomes 1000 without
    // the tool taking part.
    ASSERT_EQ(shell("UPDATE journal_entry_lines SET debit = 1000 WHERE journal_entry_id = " + id + " AND debit > 0").status, 0);
    const auto v = run("verify");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find("The journal " + id + " was changed outside the program."), std::string::npos) << v.err;
}

TEST_F(CliHistory, BackupsMadeByHandAndBeforeWorkThatChangesMuch) {
    add_journal(100);
    const auto made = json_of(run("--format json backup"));
    const fs::path archive = made["file"].get<std::string>();
    EXPECT_EQ(archive.parent_path(), backups());
    ASSERT_EQ(run("close-year 2025-12-31").status, 0);
    auto listed = json_of(run("--format json backups"));
    // Newest first: close-year made its own archive after the one made by hand.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["reason"], "before closing the year");
    EXPECT_EQ(listed[1]["reason"], "by hand");

    // Restored as new books: the year is open there, as it was.
    const auto restored = run("restore-backup '" + archive.string() + "' --as '" + (tmp / "restored.db").string() + "'");
    ASSERT_EQ(restored.status, 0) << restored.err;
    const auto latest = run_process(std::string(TAMSADLE_CLI) + " --db '" + (tmp / "restored.db").string() +
                                        "' --format json latest-closing",
                                    {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    EXPECT_EQ(latest.out.find("2025-12-31"), std::string::npos) << latest.out;

    // Books of an earlier shape are backed up before they are upgraded.
    ASSERT_EQ(shell("DROP TABLE record_seals").status, 0);
    ASSERT_EQ(run("accounts").status, 0);
    listed = json_of(run("--format json backups"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["reason"], "before upgrading the books");
}

// A backup killed at any moment leaves the books whole and no archive that
// lists as a backup but is not one.
TEST_F(CliHistory, ABackupKilledLeavesTheBooksAndNoHalfArchive) {
    // Random bytes hardly compress, so 12 MB of them give the backup enough work for a kill to
    // land inside it.
    ASSERT_EQ(shell("CREATE TABLE ballast (b BLOB); INSERT INTO ballast VALUES (randomblob(12000000));").status, 0);
    for (const char* after : {"0.05", "0.15", "0.4"}) {
        SCOPED_TRACE(after);
        // The exit status is left unchecked: the backup may be killed or may finish first, and the
        // checks below must hold either way.
        run_process(std::string("timeout -s KILL ") + after + " " + TAMSADLE_CLI + " --db '" + books().string() +
                        "' backup",
                    {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
        EXPECT_EQ(shell("PRAGMA integrity_check").out, "ok\n");
        const auto listed = json_of(run("--format json backups"));
        for (const auto& b : listed) {
            const fs::path copy = tmp / "check.db";
            fs::remove(copy);
            const auto r = run("restore-backup '" + b["file"].get<std::string>() + "' --as '" + copy.string() + "'");
            EXPECT_EQ(r.status, 0) << r.err;
        }
        // The kill may come before the folder is made, and directory_iterator throws on a missing
        // folder.
        if (fs::exists(backups())) {
            for (const auto& entry : fs::directory_iterator(backups())) {
                const std::string name = entry.path().filename().string();
                // The suffix is seven characters long; the size test comes first because size() -
                // 7 would wrap round on a shorter name.
                const bool whole = name.size() > 7 && name.substr(name.size() - 7) == ".tar.gz";
                EXPECT_TRUE(whole || name.find(".partial") != std::string::npos) << name;
            }
        }
    }
}

}  // namespace
