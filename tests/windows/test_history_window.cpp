// The History page and a record's history, File > Back Up Now, Restore from
// Backup and Verify Books, on the offscreen platform.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "shared/backup/backup.hpp"
#include "shared/ledger/entries.hpp"
#include "src/windows/background.hpp"
#include "src/windows/dialogs/history_dialog.hpp"
#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/pages/history_page.hpp"
#include "src/windows/pages/journals_page.hpp"
#include "tests/support/raw_sql.hpp"
#include "tests/windows/window_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// These tests change the books and then follow the change through the windows: first through the
// history page and a record's versions, then through a backup, its restored copy and a check of
// that copy. Both start from a journal posted by the helper below. Backup and verification run in
// the background, so a test waits for them before it reads the status bar.
class HistoryWindows : public BooksWindows {
protected:
    std::int64_t journal(double amount, const std::string& description) {
        // The same amount is debited to 2100 and credited to 6020, so the journal balances
        // whatever is passed. The id is taken without a check, so the posting must succeed.
        return *ledger::post_journal(*window->store(), {QDate::currentDate().toString(Qt::ISODate).toStdString(), "J",
                                                        description, {{"2100", amount, 0, ""}, {"6020", 0, amount, ""}}})
                    .journal_entry_id;
    }
};

TEST_F(HistoryWindows, AChangeIsListedAndItsRecordRestored) {
    auto& store = *window->store();
    const auto j = journal(100, "Insurance");
    // Both the description and the amount change, from 100 to 120, so a later restore can be
    // checked by the figures as well as by the text.
    ASSERT_TRUE(ledger::replace_journal(store, j, {QDate::currentDate().toString(Qt::ISODate).toStdString(), "J",
                                                   "Insurance for the year", {{"2100", 120, 0, ""}, {"6020", 0, 120, ""}}})
                    .success);
    auto& history = page<HistoryPage>();
    history.refresh();
    // Finds the row by its record and its action together, since the record alone could match a
    // row for another action. It gives -1 when there is none, which the assertion below catches
    // before the row is used.
    const auto row = [&](const QString& record) {
        for (int r = 0; r < list("historyView")->rowCount(); ++r) {
            if (cell("historyView", r, 3) == record && cell("historyView", r, 4) == "changed") return r;
        }
        return -1;
    };
    const int changed = row(QStringLiteral("journal %1").arg(j));
    ASSERT_GE(changed, 0);
    EXPECT_EQ(cell("historyView", changed, 5), "description: Insurance \u2192 Insurance for the year");
    EXPECT_EQ(cell("historyView", changed, 1), "Owner");

    // The record's history, and its first version brought back.
    HistoryDialog dialog(window->session(), "journal", j, window.get());
    // One version is the journal as posted and the other is its replacement.
    ASSERT_EQ(dialog.versions().size(), 2u);
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("versionDetail")->toPlainText().contains("Insurance for the year"), true);
    // Restoring adds a third version, marked as a restore, and keeps the two before it.
    ASSERT_TRUE(dialog.restoreVersion(1, false));
    ASSERT_EQ(dialog.versions().size(), 3u);
    EXPECT_TRUE(dialog.versions().back().entry.restores.has_value());
    // The sum counts only this journal's debits, 100 and 0, so 100 shows that the amount came back
    // from 120.
    EXPECT_EQ(*sql_rows(store, "SELECT SUM(debit) AS d FROM journal_entry_lines WHERE journal_entry_id = ?", {j})
                   .front()
                   .real("d"),
              100.0);

    // The journal's own dialog offers its history.
    bool offered = false;
    // Set before exec, which blocks until the dialog closes. The handler only notes whether the
    // button exists and then rejects, leaving the journal as it is.
    answerNextDialog([&offered](QDialog& d) {
        offered = d.findChild<QPushButton*>("recordHistory") != nullptr;
        d.reject();
    });
    JournalDialog edit(store, window.get(), j);
    edit.exec();
    EXPECT_TRUE(offered);
}

TEST_F(HistoryWindows, BackUpNowRestoreAndVerify) {
    journal(100, "Insurance");
    window->backUpNow();
    // The message naming the archive is there to read only once the background work has finished.
    window->background().waitForAll();
    const QString said = window->statusBar()->currentMessage();
    ASSERT_TRUE(said.startsWith("Backed up to ")) << said.toStdString();
    // What follows the fixed words is the archive's path, which the restore below takes as it
    // stands.
    const QString archive = said.mid(QStringLiteral("Backed up to ").size());
    EXPECT_TRUE(fs::exists(archive.toStdString()));

    // Restored as new books, which then open.
    const QString copy = QString::fromStdString((tmp / "restored" / "copy.db").string());
    window->restoreFromBackup(archive, copy);
    ASSERT_TRUE(window->session().file().has_value());
    EXPECT_EQ(window->session().file()->string(), copy.toStdString());
    // The window now has the copy open, so this counts in the restored books, where the journal
    // must appear exactly once.
    EXPECT_EQ(sql_rows(*window->store(), "SELECT COUNT(*) AS n FROM journal_entries WHERE description = 'Insurance'")
                  .front()
                  .integer("n"),
              1);

    // Other software changes an amount: Verify Books says which journal.
    window->background().waitForAll();  // the check made as the books opened
    {
        // A second connection writes past the ledger code, as another program would. The block
        // closes it before the books are verified, and the timeout lets it wait up to five seconds
        // for a lock.
        SQLite::Database shell(copy.toStdString(), SQLite::OPEN_READWRITE);
        shell.setBusyTimeout(5000);
        // Only the debit line holds 100 in that column, so it becomes 1000 while the credit stays
        // at 100.
        shell.exec("UPDATE journal_entry_lines SET debit = 1000 WHERE debit = 100");
    }
    window->verifyBooks(true);
    window->background().waitForAll();
    const QString warning = window->statusBar()->currentMessage();
    EXPECT_TRUE(warning.contains("was changed outside the program")) << warning.toStdString();
}

}  // namespace
