// Short looks at a ledger file from outside a store: how many accounts it
// holds, whether it is a ledger at all, and whether a template may replace it.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>

#include "shared/database.hpp"
#include "shared/database/ledger_files.hpp"
#include "shared/file_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {
// How long a short connection waits for another connection's lock.
constexpr int SHORT_CONNECTION_BUSY_MS = 2000;
}  // namespace

ExistingLedger examine_existing_ledger(const fs::path& file) {
    if (!files::is_file(file)) {
        return ExistingLedger::missing;
    }
    try {
        if (count_accounts(file) >= MIN_ACCOUNTS_FOR_EXISTING) {
            return ExistingLedger::usable;
        }
        files::remove_quietly(file);
        return ExistingLedger::replace;
    } catch (const SQLite::Exception& e) {
        const int code = primary_result_code(e);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // Another program holds the file: never replace it on a guess.
            return ExistingLedger::in_use;
        }
        // Keep whatever the unreadable file holds beside it.
        const auto stamp =
            std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
        fs::path aside = file;
        aside += ".unreadable-" + std::to_string(stamp);
        std::error_code ec;
        fs::rename(file, aside, ec);
        // A file that cannot be moved aside is left alone, like one in use:
        // a template copied over it would destroy what it holds.
        return ec ? ExistingLedger::in_use : ExistingLedger::replace;
    }
}

long long count_accounts(const fs::path& db_file) {
    SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY, SHORT_CONNECTION_BUSY_MS);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM chart_of_accounts");
    if (!count.executeStep() || count.getColumn(0).isNull()) {
        return 0;
    }
    return count.getColumn(0).getInt64();
}

bool holds_other_than_ledger(const fs::path& file, int busy_ms) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY, busy_ms);
    const long long tables = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").getInt64();
    const long long ledger =
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'chart_of_accounts'").getInt64();
    return tables > 0 && ledger == 0;
}

}  // namespace tamsadle::database
