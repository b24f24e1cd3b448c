/*
 * Prepares starting books for a change, records the affected rows as text before and after an
 * undisturbed run, and then holds an attacked run to one of those two texts. A test calls
 * reference_states first, passes its two strings to judge after an attempt, and hands the
 * collected verdicts to tally_line. is_setting decides the kind of change from its arguments, so
 * preparing, reading and judging agree on what is at stake. The checks here record GoogleTest
 * failures and carry on, so callers must look for failures themselves.
 */
#include "tests/robustness/changes.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tamsadle::test::attack {

namespace {

constexpr const char* SETTING_KEY = "robustness.attack_note";

// A value of some 5 KB made of numbered pieces, so that a torn write shows.
std::string setting_value(const std::string& tag) {
    std::string v;
    // Pieces are added until 5000 bytes are reached: for "old" the last is "old-638;", giving 5002
    // bytes. "new" comes out equally long, so length alone cannot tell the two values apart.
    for (int i = 0; v.size() < 5000; ++i) v += tag + "-" + std::to_string(i) + ";";
    return v;
}
const std::string OLD_VALUE = setting_value("old");
const std::string NEW_VALUE = setting_value("new");

bool is_setting(const Change& change) {
    return std::find(change.args.begin(), change.args.end(), "settings") != change.args.end();
}

// Used only in failure messages. A ledger change ignores `state` and is summarised from the file;
// for a setting the first 30 characters show whether the old or the new value is there.
std::string briefly(const Change& change, const std::string& state, const fs::path& books) {
    if (!is_setting(change)) return ledger_summary(books);
    if (state.empty()) return "no value";
    return std::to_string(state.size()) + " bytes beginning " + state.substr(0, 30);
}

// A text field of the JSON result a run printed, empty when absent.
std::string field(const Ending& e, const char* key) {
    const auto json = nlohmann::json::parse(e.last_line(), nullptr, false);
    // Parsing is told not to throw, so output that is not JSON ends here as a discarded value,
    // which is no object.
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return "";
    return json[key].get<std::string>();
}

}  // namespace

const std::vector<Change>& changes() {
    // Built on the first call, copying NEW_VALUE, so that call must come after this file's globals
    // are initialised.
    static const std::vector<Change> all{
        {"close_year", false, {"--format", "json", "close-year", "2025-12-31"}},
        {"close_year_wal", true, {"--format", "json", "close-year", "2025-12-31"}},
        {"settings_set", false, {"--format", "json", "settings", "set", SETTING_KEY, NEW_VALUE}},
    };
    return all;
}

void prepare_books(const Change& change, const fs::path& books) {
    fs::create_directories(books.parent_path());
    fs::copy_file(sample_books(), books, fs::copy_options::overwrite_existing);
    SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
    // WAL mode is stored in the file, so it still holds when the tool opens the books later.
    if (change.wal) db.exec("PRAGMA journal_mode = WAL");
    if (is_setting(change)) {
        SQLite::Statement insert(db, "INSERT INTO app_settings (setting_key, setting_value) VALUES (?, ?)");
        insert.bind(1, SETTING_KEY);
        // With an old value in place, the change replaces a row, and a lost value differs from an
        // unchanged one.
        insert.bind(2, OLD_VALUE);
        insert.exec();
    }
}

std::string state_of(const Change& change, const fs::path& books) {
    if (is_setting(change)) {
        return rows_text(books, "SELECT setting_value FROM app_settings WHERE setting_key = ?", {SETTING_KEY});
    }
    return ledger_rows(books);
}

Reference reference_states(const Change& change, const fs::path& before, const fs::path& folder,
                           const fs::path& data_home) {
    prepare_books(change, before);
    Reference r{state_of(change, before), {}};
    const fs::path after_books = folder / "after" / "books.db";
    prepare_books(change, after_books);
    const Ending reference = run(tool(after_books, data_home, change.args));
    EXPECT_TRUE(reference.exited && reference.status == 0) << reference.describe();
    r.after = state_of(change, after_books);
    // If both states were equal, judge would find them both matching and could not tell a kept
    // change from an absent one.
    EXPECT_NE(r.before, r.after) << "the change alters nothing to attack";
    return r;
}

// Call this only once the failure has been lifted, since it runs the tool on the books again. That
// can also recover a leftover journal, so copy the files first if their state matters.
Outcome judge(const Change& change, const Ending& ending, const fs::path& books, const std::string& before,
              const std::string& after, const fs::path& data_home, const std::string& reason) {
    const int failures_before = failures_so_far();
    const bool reported_done = ending.exited && ending.status == 0;
    if (!ending.exited) {
        ADD_FAILURE() << "the tool was ended by a signal: " << ending.describe();
    } else if (ending.status != 0) {
        EXPECT_EQ(ending.status, 1) << ending.describe();
        EXPECT_NE(ending.err.find("tamsadle-cli: "), std::string::npos)
            << "a failure without its message on standard error: " << ending.describe();
        // The books are a ledger whatever the disk does: a user told otherwise may throw them away.
        EXPECT_EQ(ending.err.find("is not a Tamsadle ledger"), std::string::npos)
            << "a failing disk is blamed on the books: " << ending.describe();
        if (!reason.empty()) {
            EXPECT_NE(ending.err.find(reason), std::string::npos)
                << "the message does not say '" << reason << "': " << ending.describe();
        }
    }

    EXPECT_EQ(damage(books), "") << "the books are damaged";
    const std::string now = state_of(change, books);
    const bool as_before = now == before;
    const bool as_after = now == after;
    // A failed run may still have kept the change: exit status 1 with the `after` rows passes and
    // gives failed_present. Exit status 0 with the `before` rows fails below.
    EXPECT_TRUE(as_before || as_after) << "the change is half there:\n  now:    " << briefly(change, now, books);
    if (reported_done) {
        EXPECT_TRUE(as_after) << "the tool reported success, but the change is not there:\n  now: "
                              << briefly(change, now, books) << "\n"
                              << ending.describe();
    }

    // What a user asks the tool afterwards agrees with the file.
    if (as_before || as_after) {
        if (is_setting(change)) {
            const Ending got = run(tool(books, data_home, {"--format", "json", "settings", "get", SETTING_KEY}));
            const std::string& expected = as_after ? NEW_VALUE : OLD_VALUE;
            EXPECT_TRUE(got.exited && got.status == 0 && field(got, "value") == expected)
                << "settings get does not show the stored value: " << got.describe();
        } else {
            const Ending got = run(tool(books, data_home, {"--format", "json", "latest-closing"}));
            const std::string expected = as_after ? "2025-12-31" : "2024-12-31";
            EXPECT_TRUE(got.exited && got.status == 0 && field(got, "year_end_date") == expected)
                << "latest-closing does not show " << expected << ": " << got.describe();
        }
    }

    // A failed check outweighs the exit status, so a run that reported success can still be wrong.
    if (failures_so_far() > failures_before) return Outcome::wrong;
    if (reported_done) return Outcome::done;
    return as_after ? Outcome::failed_present : Outcome::failed_absent;
}

std::string tally_line(const std::string& attack, const std::vector<Outcome>& outcomes) {
    int counts[4] = {0, 0, 0, 0};
    // The enum's order is the index, so it must match the wording below, and a fifth outcome would
    // need a larger array.
    for (Outcome o : outcomes) ++counts[static_cast<int>(o)];
    return "[ attacks  ] " + attack + ": " + std::to_string(outcomes.size()) + " runs: " + std::to_string(counts[0]) +
           " succeeded, " + std::to_string(counts[1]) + " failed leaving the books unchanged, " +
           std::to_string(counts[2]) + " failed yet kept the change, " + std::to_string(counts[3]) + " went wrong";
}

}  // namespace tamsadle::test::attack
