// The tool killed (SIGKILL) at random moments while it changes the books:
// before it touches the file, in the middle of its transaction, and after.
// Whatever moment the kill lands on, the file must be sound, the change all
// there or all absent, and the figures those from before or after the change;
// an upgrade cut short must complete on the next open as if never cut.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <iostream>

#include "tests/robustness/attack_support.hpp"

using namespace tamsadle::test;
using namespace tamsadle::test::attack;

namespace {

enum class Books {
    shipped,    // the sample books as the build writes them (rollback journal)
    wal,        // the same in WAL mode, as any settings change leaves them
    old_shape,  // a ledger of an earlier shape, which opening upgrades
};

struct CrashCase {
    const char* name;
    Books books;
    std::vector<std::string> args;
    const char* input = "";   // what the tool reads on standard input (a new password)
    bool whole_file = false;  // the change is in rows beyond the ledger (users): the whole file is compared
};
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

// A reference in the sample books with journals of its own, in 2025.
constexpr const char* DELETED_REFERENCE = "WAGES-2025-06";
// An invoice of the sample books' last day, with nothing set against it.
constexpr const char* VOIDED_INVOICE = "INV-1553";

// A ledger from before most columns, with an exchange-rate table of the old
// pairwise shape and journals to carry through the upgrade.
void write_old_shape(const fs::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(R"(
        CREATE TABLE company_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT, year_end TEXT,
                                       default_currency TEXT DEFAULT 'GBP');
        INSERT INTO company_settings (business_name, year_end, default_currency)
            VALUES ('Old Firm', '31/03/2020', 'GBP');
        CREATE TABLE coa_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
                                     range_from INTEGER NOT NULL, range_to INTEGER NOT NULL,
                                     display_order INTEGER DEFAULT 0, is_active BOOLEAN DEFAULT 1);
        INSERT INTO coa_categories (name, range_from, range_to, display_order) VALUES
            ('Income', 1000, 1499, 1), ('Expenses', 2000, 4999, 5), ('Bank & Cash', 5000, 5499, 9);
        CREATE TABLE chart_of_accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT, created_at TEXT);
        INSERT INTO chart_of_accounts VALUES
            ('1000', 'Sales', 'Old', '2020-01-01 09:00:00'),
            ('2000', 'Wages', NULL, '2020-01-01 09:00:00'),
            ('5001', 'Bank', NULL, '2020-01-01 09:00:00'),
            ('5002', 'Euro bank', NULL, '2020-02-01 10:00:00');
        CREATE TABLE bank_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                                    currency TEXT NOT NULL DEFAULT 'GBP');
        INSERT INTO bank_accounts (id, name, currency) VALUES (2, 'Current', 'GBP'), (5, 'Euro', 'EUR');
        CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT NOT NULL, country TEXT NOT NULL, symbol TEXT,
                                 is_default BOOLEAN DEFAULT 0, created_at TEXT DEFAULT CURRENT_TIMESTAMP);
        INSERT INTO currencies (code, name, country) VALUES ('GBP', 'Pound', 'UK'), ('USD', 'Dollar', 'US'),
                                                            ('EUR', 'Euro', 'EU');
        CREATE TABLE exchange_rates (id INTEGER PRIMARY KEY AUTOINCREMENT, from_currency TEXT, to_currency TEXT,
                                     rate REAL, effective_date TEXT, created_at TEXT);
        INSERT INTO exchange_rates (from_currency, to_currency, rate, effective_date, created_at) VALUES
            ('USD', 'GBP', 0.8, '2024-03-01', '2024-03-01 10:00:00'),
            ('GBP', 'USD', 1.25, '2024-02-01', '2024-02-01 10:00:00'),
            ('GBP', 'EUR', 1.18, '2024-01-01', '2024-01-01 10:00:00');
        CREATE TABLE journal_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, entry_date TEXT NOT NULL,
                                      reference TEXT, description TEXT);
        CREATE TABLE journal_entry_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, journal_entry_id INTEGER NOT NULL,
                                          account_code TEXT NOT NULL, debit REAL DEFAULT 0, credit REAL DEFAULT 0,
                                          description TEXT,
                                          FOREIGN KEY (journal_entry_id) REFERENCES journal_entries(id),
                                          FOREIGN KEY (account_code) REFERENCES chart_of_accounts(code));
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
        INSERT INTO journal_entries (id, entry_date, reference, description)
            SELECT i, date('2020-04-01', '+' || i || ' days'), 'INV-' || i, 'Sale ' || i FROM n;
        INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit)
            SELECT id, '5001', 100 + id, 0 FROM journal_entries;
        INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit)
            SELECT id, '1000', 0, 100 + id FROM journal_entries;
    )");
}

class KilledAtRandom : public ::testing::TestWithParam<CrashCase> {
protected:
    // Fresh books for the case in their own folder.
    fs::path prepare(const std::string& folder) {
        const fs::path books = tmp / folder / "books.db";
        fs::create_directories(books.parent_path());
        switch (GetParam().books) {
            case Books::shipped:
                fs::copy_file(sample_books(), books);
                break;
            case Books::wal: {
                fs::copy_file(sample_books(), books);
                SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
                db.exec("PRAGMA journal_mode = WAL");
                break;
            }
            case Books::old_shape:
                write_old_shape(books);
                break;
        }
        return books;
    }
    Command operation(const fs::path& books) {
        Command c = tool(books, data_home(), GetParam().args);
        c.input = GetParam().input;
        return c;
    }
    fs::path data_home() const { return tmp / "xdg"; }

    TempDir tmp;
};

// Where the kills landed, counted to show that the attack reached the writing.
struct Tally {
    int unchanged = 0;     // killed before the change
    int left_journal = 0;  // killed with a rollback journal or a WAL left beside the file
    int part_way = 0;      // an upgrade killed between two of its steps
    int changed = 0;       // killed after the change
    int finished = 0;      // the tool ended before the kill
    void count(bool killed, bool journal_left, bool as_before, bool as_after) {
        ++(!killed ? finished : journal_left ? left_journal : as_before ? unchanged : as_after ? changed : part_way);
    }
};

// How long the tool takes to start up (to print its help): the quickest of
// two runs, measured once.
std::chrono::microseconds startup_time() {
    static const auto startup = [] {
        TempDir tmp;
        const Command help = tool(tmp / "none.db", tmp / "xdg", {"--help"});
        return std::min(run(help).took, run(help).took);
    }();
    return startup;
}

// The whole file as compared: a password's hash has a salt of its own at
// each run, so only its presence counts.
std::string whole_file(const fs::path& books) {
    static const std::regex hash(R"(\$argon2id\$[^|\n]*)");
    return std::regex_replace(schema_and_contents(books), hash, "<password hash>");
}

bool journal_left_beside(const fs::path& books) {
    for (const auto& f : files_of(books)) {
        if (f != books && !f.string().ends_with("-shm") && fs::file_size(f) > 0) return true;
    }
    return false;
}

TEST_P(KilledAtRandom, LeavesSoundBooksWithTheChangeWholeOrAbsent) {
    const CrashCase& c = GetParam();
    const bool upgrade = c.books == Books::old_shape;
    const bool whole = upgrade || c.whole_file;

    // The books before the change and after an uninterrupted one.
    const fs::path before_books = prepare("before");
    const std::string before = upgrade ? schema_and_contents(before_books) : whole ? whole_file(before_books) : ledger_rows(before_books);
    const std::string before_figures = whole ? "" : figures(before_books, data_home());
    ASSERT_EQ(damage(before_books), "") << "the books are damaged before any attack";

    const fs::path after_books = prepare("after");
    const Command uninterrupted = operation(after_books);
    const Ending reference = run(uninterrupted);
    ASSERT_TRUE(reference.exited && reference.status == 0) << uninterrupted.shell_line() << "\n"
                                                           << reference.describe();
    const std::string after = upgrade ? schema_and_contents(after_books) : whole ? whole_file(after_books) : ledger_rows(after_books);
    const std::string after_figures = whole ? "" : figures(after_books, data_home());
    ASSERT_TRUE(before != after) << "the operation changed nothing to attack: " << uninterrupted.shell_line();
    if (!whole) {
        ASSERT_NE(before_figures, after_figures) << "the figures do not tell the change apart";
    }
    // Kills drawn from a little before the process has started up to the usual
    // end of the operation: before the books are touched, while they are read
    // and written, and once the change is made. A run that ends before its
    // kill shows the operation quicker than thought.
    auto took = reference.took;
    auto random = generator_for(c.name);
    Tally tally;
    for (int i = 0; i < runs_per_operation(); ++i) {
        SCOPED_TRACE(reproduction(c.name, i));
        const int failures_before = failures_so_far();
        const std::string folder = "run" + std::to_string(i);
        const fs::path books = prepare(folder);
        const Command attacked = operation(books);
        const auto start = std::min(startup_time() * 9 / 10, took / 2);
        const auto delay =
            std::chrono::microseconds(std::uniform_int_distribution<long long>(start.count(), took.count())(random));
        SCOPED_TRACE("SIGKILL " + std::to_string(delay.count()) + " µs after starting: " + attacked.shell_line());

        const Ending ending = run(attacked, delay);
        const bool killed = ending.killed_by(SIGKILL);
        if (killed) {
            copy_files_of(books, tmp / folder / "as-left");
        } else {
            took = std::min(took, ending.took);
            EXPECT_TRUE(ending.exited && ending.status == 0) << "not killed, yet it failed: " << ending.describe();
        }
        const bool journal_left = journal_left_beside(books);

        EXPECT_EQ(damage(books), "") << "the books are damaged";
        if (upgrade) {
            const std::string now = schema_and_contents(books);
            tally.count(killed, journal_left, now == before, now == after);
            const Ending reopened = run(tool(books, data_home(), {"--format", "json", "open"}));
            EXPECT_TRUE(reopened.exited && reopened.status == 0) << "the next open fails: " << reopened.describe();
            EXPECT_EQ(damage(books), "") << "the books are damaged after the next open";
            EXPECT_EQ(schema_and_contents(books), after) << "the upgrade, once completed, differs from one never cut";
        } else if (whole) {
            const std::string now = whole_file(books);
            EXPECT_TRUE(now == before || now == after) << "neither the file before the change nor after it";
            tally.count(killed, journal_left, now == before, now == after);
        } else {
            const std::string now = ledger_rows(books);
            const std::string now_figures = figures(books, data_home());
            const bool as_before = now == before && now_figures == before_figures;
            const bool as_after = now == after && now_figures == after_figures;
            EXPECT_TRUE(as_before || as_after)
                << "neither the books before the change nor after it:\n  now:    " << ledger_summary(books)
                << "\n  before: " << ledger_summary(before_books) << "\n  after:  " << ledger_summary(after_books)
                << "\n  journals as before: " << (now == before) << ", as after: " << (now == after)
                << "\n  figures now:\n"
                << now_figures << "  figures before:\n"
                << before_figures << "  figures after:\n"
                << after_figures;
            tally.count(killed, journal_left, as_before, as_after);
        }

        if (failures_so_far() > failures_before && killed) {
            const fs::path kept = kept_folder(c.name, i);
            fs::remove_all(kept);
            copy_files_of(tmp / folder / "as-left" / "books.db", kept);
            ADD_FAILURE() << "the books as the kill left them are kept in " << kept;
        }
        fs::remove_all(tmp / folder);
    }
    std::cout << "[ attacks  ] " << c.name << ": " << runs_per_operation() << " kills: " << tally.unchanged
              << " before the change, " << tally.left_journal << " with a journal or WAL left behind, "
              << (upgrade ? std::to_string(tally.part_way) + " between upgrade steps, " : "") << tally.changed
              << " after the change, " << tally.finished << " after the tool had ended" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KilledAtRandom,
    ::testing::Values(CrashCase{"close_year", Books::shipped, {"close-year", "2025-12-31"}},
                      CrashCase{"close_year_wal", Books::wal, {"close-year", "2025-12-31"}},
                      CrashCase{"reverse_close", Books::shipped, {"reverse-close", "2024-12-31"}},
                      CrashCase{"delete_journals", Books::shipped, {"delete-journals", DELETED_REFERENCE}},
                      CrashCase{"void_invoice", Books::shipped, {"doc", "invoice", "void", VOIDED_INVOICE}},
                      CrashCase{"receipt_wal", Books::wal,
                                {"doc", "receipt", "create", "C1001", "--bank", "Current Account", "--date", "2025-12-31",
                                 "--amount", "250"}},
                      CrashCase{"first_user", Books::shipped, {"users", "add", "owner", "--role", "Administrator"},
                                "owner-password\n", true},
                      CrashCase{"upgrade", Books::old_shape, {"open"}}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
