#include "shared/ledger/lock_dates.hpp"

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/setting_write.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/dates.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

namespace {

constexpr const char* LOCK_SETTING = "lock_date";
constexpr const char* HARD_LOCK_SETTING = "hard_lock_date";

LockDates read(SQLite::Database& db) {
    LockDates out;
    for (const Row& r : sql::query(db, "SELECT setting_key, setting_value FROM app_settings WHERE setting_key IN (?, ?)",
                                   {LOCK_SETTING, HARD_LOCK_SETTING})) {
        const auto value = r.text("setting_value");
        if (!value || value->empty()) continue;
        (r.text("setting_key") == std::string(LOCK_SETTING) ? out.lock_date : out.hard_lock_date) = value;
    }
    return out;
}

void record(SQLite::Database& db, DatabaseService& store, const char* kind, const char* key,
            const std::optional<std::string>& was, const std::optional<std::string>& to) {
    if (was == to) return;
    put_setting(db, key, to ? Value(*to) : Value(nullptr));
    sql::run(db, "INSERT INTO lock_date_changes (kind, from_date, to_date, changed_by) VALUES (?, ?, ?, ?)",
             {kind, was ? Value(*was) : Value(nullptr), to ? Value(*to) : Value(nullptr),
              ServiceAccess::acting_user_value(store)});
}

// Moves both dates in one transaction; `keep` says which stays as it is.
ResultRecord move(DatabaseService& store, const LockDates& wanted, bool keep_lock, bool keep_hard) {
    if (!ServiceAccess::acting_administrator(store)) return refused("Only an administrator may move the lock dates.");
    for (const auto* d : {&wanted.lock_date, &wanted.hard_lock_date}) {
        if (*d && !dates::parse_iso(**d)) return refused("Write the lock date as YYYY-MM-DD.");
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const LockDates now = read(db);
    const std::optional<std::string> lock = keep_lock ? now.lock_date : wanted.lock_date;
    const std::optional<std::string> hard_lock = keep_hard ? now.hard_lock_date : wanted.hard_lock_date;
    if (hard_lock && (!lock || *hard_lock > *lock)) {
        return refused("The hard lock date (" + *hard_lock + ") lies on or before the lock date" +
                       (lock ? " (" + *lock + ")" : std::string(", which is not set")) + ".");
    }
    record(db, store, "lock", LOCK_SETTING, now.lock_date, lock);
    record(db, store, "hard", HARD_LOCK_SETTING, now.hard_lock_date, hard_lock);
    tx.commit();
    return done();
}

}  // namespace

LockDates lock_dates(DatabaseService& store) { return read(ServiceAccess::connection(store)); }

ResultRecord set_lock_date(DatabaseService& store, const std::optional<std::string>& date) {
    return move(store, {date, std::nullopt}, false, true);
}

ResultRecord set_hard_lock_date(DatabaseService& store, const std::optional<std::string>& date) {
    return move(store, {std::nullopt, date}, true, false);
}

ResultRecord set_lock_dates(DatabaseService& store, const LockDates& dates) { return move(store, dates, false, false); }

std::vector<LockDateChange> lock_date_changes(DatabaseService& store) {
    std::vector<LockDateChange> out;
    for (const Row& r : store.query("SELECT * FROM lock_date_changes ORDER BY id DESC")) {
        out.push_back({r.text("kind").value_or(""), r.text("from_date"), r.text("to_date"),
                       r.text("changed_by").value_or(""), r.text("changed_at").value_or("")});
    }
    return out;
}

std::optional<std::string> lock_date_problem(DatabaseService& store, const std::string& date) {
    const LockDates locks = lock_dates(store);
    if (locks.hard_lock_date && date <= *locks.hard_lock_date) {
        return "The date " + date + " is on or before the books' hard lock date " + *locks.hard_lock_date +
               ": nothing dated then can be entered, changed or deleted until an administrator moves it.";
    }
    if (locks.lock_date && date <= *locks.lock_date && !ServiceAccess::acting_administrator(store)) {
        return "The date " + date + " is on or before the books' lock date " + *locks.lock_date +
               ": nothing dated then can be entered, changed or deleted but by an administrator.";
    }
    return std::nullopt;
}

}  // namespace tamsadle::ledger
