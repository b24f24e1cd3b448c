#include "shared/books/opening.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared/backup/backup.hpp"
#include "shared/books/error.hpp"
#include "shared/diagnostics.hpp"
#include "shared/database/ledger_files.hpp"
#include "shared/database/locations.hpp"
#include "shared/database/row.hpp"
#include "shared/database/service.hpp"
#include "shared/file_utils.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::books {

namespace {

// As long as the store itself waits for another program's lock.
constexpr int LEDGER_CHECK_BUSY_MS = 5000;

std::string shown(const fs::path& file) { return text::to_valid_utf8(file.string()); }

// Refuses a file that holds something other than a ledger.
void check_is_ledger(const fs::path& file) {
    if (!files::exists(file)) return;
    if (!files::is_file(file)) throw Error(ErrorKind::refused, shown(file) + " is not a file");
    if (files::file_size_or_negative(file) == 0) return;  // empty: becomes a new ledger
    try {
        if (database::holds_other_than_ledger(file, LEDGER_CHECK_BUSY_MS)) {
            throw Error(ErrorKind::refused, file.string() + " is not a Tamsadle ledger (it has no chart of accounts)");
        }
    } catch (const SQLite::Exception& e) {
        const int code = database::primary_result_code(e);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            throw Error(ErrorKind::refused, shown(file) + " is not a Tamsadle ledger (" + e.what() + ")");
        }
        // A failing disk or a missing right is not the books' fault.
        throw error_of(std::current_exception(), file);
    }
}

// Makes the file a new ledger will fill, so that a place where no file can be
// made is refused with one message that says why.
void create_empty_ledger_file(const fs::path& file) {
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) {
        throw fs::filesystem_error("cannot create the books", file, std::error_code(errno, std::generic_category()));
    }
    if (fd >= 0) ::close(fd);
}

// Whether the file is of an earlier shape, which opening upgrades: it lacks
// the newest step's table.
bool needs_upgrade(const fs::path& file) {
    if (files::file_size_or_negative(file) <= 0) return false;
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY, LEDGER_CHECK_BUSY_MS);
        SQLite::Statement newest(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'record_seals'");
        return !newest.executeStep();
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// A backup as the books stood comes before their upgrade; the books open
// whether or not it could be made.
void back_up_before_upgrade(const fs::path& file) {
    if (!files::exists(file) || !needs_upgrade(file)) return;
    std::string why;
    if (!backup::backup_file(file, "before upgrading the books", &why)) {
        diagnostics::say("No backup was made before upgrading the books: ", why);
    }
}

}  // namespace

std::unique_ptr<database::DatabaseService> open_default_books(bool demo) {
    back_up_before_upgrade(demo ? database::_get_demo_db_path() : database::_get_live_db_path());
    return demo ? std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME)
                : std::make_unique<database::DatabaseService>();
}

std::unique_ptr<database::DatabaseService> open_ledger_file(const fs::path& file, bool allow_create) {
    if (!allow_create && !files::exists(file)) throw Error(ErrorKind::refused, "no ledger at " + shown(file));
    if (!files::exists(file)) create_empty_ledger_file(file);
    check_is_ledger(file);
    back_up_before_upgrade(file);
    return std::make_unique<database::DatabaseService>(file.filename().string(), file.parent_path());
}

}  // namespace tamsadle::books
