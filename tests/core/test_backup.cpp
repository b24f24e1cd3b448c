// Backups: a whole, checked copy of the books and their attachments in one
// archive, consistent while another program writes; the rotation; and
// restoring, which refuses an archive that is not a whole backup of books.
#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <thread>

#include "shared/backup/backup.hpp"
#include "shared/books/error.hpp"
#include "shared/ledger/entries.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Takes books through backup, listing and restore, and checks what comes out against what went in.
// The fixture opens books holding one bank account and one statement line, and puts an attachment
// in the folder beside the database file. make_backup works from the file's path while the store
// is still open; a restore over the books themselves needs the store closed first and opened again
// afterwards. The rotation test touches no files and works on a made-up list.
class Backups : public StoreTest {
protected:
    void SetUp() override {
        // This override hides the one in StoreTest, so the base set-up has to be called, and
        // before open().
        StoreTest::SetUp();
        store = open();
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
        // This line gives the trial balance something to show, so that comparing two of them later
        // means something.
        ledger::add_bank_line(*store, {bank, "2025-05-01", "Fees", -12.5, "2100"});
        fs::create_directories(folder() / "attachments");
        write_file(folder() / "attachments" / "receipt1.pdf", "%PDF-1.4 a receipt");
    }
    fs::path backups() const { return tmp / "backups"; }
    // Gives the message of a books::Error, or an empty string when the work went through. Other
    // exceptions pass on and fail the test.
    std::string books_error(const std::function<void()>& work) {
        try {
            work();
        } catch (const books::Error& e) {
            return e.what();
        }
        return "";
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t bank = 0;
};

TEST_F(Backups, ABackupRestoredIsTheBooksAsTheyWere) {
    const auto made = backup::make_backup(file(), backups(), "by hand", {});
    EXPECT_EQ(made.file.parent_path(), backups());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // on a match, npos otherwise.
    EXPECT_EQ(made.file.filename().string().rfind("bookkeeping-", 0), 0u);
    const auto listed = backup::list_backups(backups(), "bookkeeping.db");
    // Stops here if the list is empty, as listed[0] is read next.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].reason, "by hand");
    EXPECT_EQ(listed[0].made_at, made.made_at);

    // Into new books elsewhere: the same rows, the attachment beside them.
    const fs::path copy = tmp / "elsewhere" / "copy.db";
    const auto restored = backup::restore_backup(made.file, copy);
    // There were no books at the target, so nothing had to be put aside.
    EXPECT_FALSE(restored.kept_aside);
    EXPECT_EQ(read_file(copy.parent_path() / "attachments" / "receipt1.pdf"), "%PDF-1.4 a receipt");
    const auto tb = store->get_trial_balance("2025-01-01", "2025-12-31");
    auto reopened = std::make_unique<database::DatabaseService>("copy.db", copy.parent_path());
    const auto tb_copy = reopened->get_trial_balance("2025-01-01", "2025-12-31");
    EXPECT_TRUE(tb_copy == tb);
    // Two empty trial balances would also be equal; this rules that out.
    EXPECT_GT(tb.size(), 0u);
    EXPECT_EQ(count(*reopened, "bank_transactions"), count(*store, "bank_transactions"));
    reopened.reset();

    // Over the books: the books there are kept aside first.
    ledger::add_bank_line(*store, {bank, "2025-05-02", "After the backup", -1, "2100"});
    // Closes the books before their file is replaced.
    store.reset();
    const auto over = backup::restore_backup(made.file, file());
    ASSERT_TRUE(over.kept_aside);
    EXPECT_NE(over.kept_aside->filename().string().find("bookkeeping before restore "), std::string::npos);
    store = open();
    // The line added after the backup tells the two files apart: the restored books have 0 of it,
    // the ones kept aside have 1.
    EXPECT_EQ(count(*store, "bank_transactions WHERE description = 'After the backup'"), 0);
    auto aside = std::make_unique<database::DatabaseService>(over.kept_aside->filename().string(), folder());
    EXPECT_EQ(count(*aside, "bank_transactions WHERE description = 'After the backup'"), 1);
}

// The newest few, then one a day and one a month, counted back from today.
TEST_F(Backups, TheRotationKeepsTheNewestTheDailyAndTheMonthly) {
    std::vector<backup::BackupInfo> all;
    for (const char* at : {"2026-12-18 10:00:00", "2026-12-18 09:00:00", "2026-12-18 08:00:00", "2026-12-17 18:00:00",
                           "2026-12-17 09:00:00", "2026-12-15 09:00:00", "2026-11-20 09:00:00", "2026-11-02 09:00:00",
                           "2026-06-30 09:00:00", "2025-06-30 09:00:00"}) {
        // The time doubles as the path, so the paths that rotated_out returns can be read as
        // times.
        all.push_back({fs::path(at), "b.db", at, "", 0});
    }
    struct Case {
        backup::Rotation keep;
        std::vector<std::string> removed;
    };
    // The three numbers are the newest, the days and the months to keep. With {1, 3, 12}, the 18th
    // at 10:00 stays as the newest, the 17th at 18:00 as the last of its day, and 20 November and
    // 30 June 2026 as the last of their months. 30 June 2025 is more than twelve months back and
    // goes.
    const std::vector<Case> cases = {
        {{10, 0, 0}, {}},
        {{2, 0, 0}, {"2026-12-18 08:00:00", "2026-12-17 18:00:00", "2026-12-17 09:00:00", "2026-12-15 09:00:00",
                     "2026-11-20 09:00:00", "2026-11-02 09:00:00", "2026-06-30 09:00:00", "2025-06-30 09:00:00"}},
        // One a day for the last three days (the 16th had none), one a month for a year.
        {{1, 3, 12}, {"2026-12-18 09:00:00", "2026-12-18 08:00:00", "2026-12-17 09:00:00", "2026-12-15 09:00:00",
                      "2026-11-02 09:00:00", "2025-06-30 09:00:00"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> removed;
        // Today is passed in, so the result does not depend on the clock. The order of the removed
        // paths is compared as well.
        for (const auto& p : backup::rotated_out(all, c.keep, "2026-12-18")) removed.push_back(p.string());
        EXPECT_EQ(removed, c.removed);
    }
}

// A backup made while another connection writes is a consistent copy: its
// journals balance and the file is whole.
TEST_F(Backups, ABackupTakenWhileAnotherProgramWritesIsConsistent) {
    // Written by this thread and read by the writer, hence atomic.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        SQLite::Database db(file().string(), SQLite::OPEN_READWRITE);
        // Waits up to ten seconds for a lock instead of failing at once; an exception leaving the
        // thread function would end the whole program.
        db.setBusyTimeout(10000);
        for (int n = 0; !stop; ++n) {
            // The entry and its two lines of 7.5 commit together, so a consistent copy holds all
            // three rows or none.
            SQLite::Transaction tx(db);
            db.exec("INSERT INTO journal_entries (entry_date, reference, description) VALUES ('2025-06-01', 'W', 'w')");
            // Read before the lines are inserted, since each insert changes the last row id.
            const auto id = std::to_string(db.getLastInsertRowid());
            db.exec("INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES (" + id +
                    ", '2100', 7.5, 0)");
            db.exec("INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES (" + id +
                    ", '6020', 0, 7.5)");
            tx.commit();
        }
    });
    std::vector<fs::path> made;
    for (int i = 0; i < 5; ++i) made.push_back(backup::make_backup(file(), backups(), "by hand", {}).file);
    // Must come before join, which would otherwise wait forever for the writer's loop.
    stop = true;
    writer.join();
    for (const auto& archive : made) {
        const fs::path copy = tmp / "check" / (archive.stem().string() + ".db");
        // Clears a copy left by an archive of the same stem, so that each restore starts with no
        // books at its target. Removing a missing file is no error.
        fs::remove(copy);
        backup::restore_backup(archive, copy);
        SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(db.execAndGet("SELECT round(SUM(debit) - SUM(credit), 2) FROM journal_entry_lines").getDouble(), 0.0);
        // An entry with exactly one line would mean the copy was taken in the middle of the
        // writer's transaction.
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM journal_entries j WHERE (SELECT COUNT(*) FROM journal_entry_lines l "
                                "WHERE l.journal_entry_id = j.id) = 1")
                      .getInt(),
                  0);
    }
}

// An archive that is not a whole backup of books is refused and nothing is
// touched: not a backup, a name that climbs out of the folder, damaged books.
TEST_F(Backups, AnArchiveThatIsNotAWholeBackupIsRefused) {
    const auto made = backup::make_backup(file(), backups(), "by hand", {});
    const fs::path work = tmp / "crafted";
    fs::create_directories(work / "attachments");
    write_file(work / "backup.json", R"({"books": "bookkeeping.db", "made_at": "2026-01-01 00:00:00"})");
    fs::copy_file(file(), work / "bookkeeping.db");
    write_file(work / "evil.txt", "x");
    // The members text goes into the command as it stands, so a case can pass tar options along
    // with file names. With -C the names are stored relative to the work folder.
    const auto pack = [&](const std::string& name, const std::string& members) {
        const fs::path out = tmp / name;
        run_process("tar -czf '" + out.string() + "' -C '" + work.string() + "' " + members, {});
        return out;
    };
    write_file(tmp / "plain.tar.gz", "not an archive");
    struct Case {
        fs::path archive;
        const char* message;
    };
    // Each archive fails for its own reason: plain text, a member that --transform renames to
    // ../evil.txt, and a backup.json without the books it names. Unpacked in the target folder,
    // ../evil.txt would land directly in tmp, which is where the loop looks for it.
    const std::vector<Case> cases = {
        {tmp / "plain.tar.gz", "is not a backup of this program's books"},
        {pack("climbs.tar.gz", "backup.json bookkeeping.db --transform 's,evil.txt,../evil.txt,' evil.txt"),
         "which no backup of this program holds"},
        {pack("nobooks.tar.gz", "backup.json"), "holds no books"},
    };
    const auto size = fs::file_size(file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.string());
        const std::string message = books_error([&] { backup::restore_backup(c.archive, tmp / "target" / "new.db"); });
        // An empty message, meaning nothing was thrown, fails here too.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(tmp / "target" / "new.db"));
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
    }
    // Damaged books inside: refused before the books there are touched.
    write_file(work / "bookkeeping.db", std::string(8192, 'x'));
    // The books are now 8192 bytes of "x" under the right name, next to a valid backup.json, so
    // the refusal has to come from checking the database itself.
    const auto damaged = pack("damaged.tar.gz", "backup.json bookkeeping.db");
    store.reset();
    EXPECT_NE(books_error([&] { backup::restore_backup(damaged, file()); }).find("not sound"), std::string::npos);
    // The size was taken before any of the refused restores, so it shows that the file at the
    // target was not swapped for the damaged one.
    EXPECT_EQ(fs::file_size(file()), size);
    EXPECT_TRUE(fs::exists(made.file));
}

}  // namespace
