#include "tools/cli/store_access.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <cerrno>

#include "shared/database/row.hpp"
#include "shared/file_utils.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::cli {

namespace {

// As long as the store itself waits for another program's lock.
constexpr int LEDGER_CHECK_BUSY_MS = 5000;

bool is_busy(const SQLite::Exception& e) {
    const int code = database::primary_result_code(e);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string in_use_message(const fs::path& file) {
    return "the books at " + printable(file.string()) +
           " are in use by another program; try again when it has finished with them";
}

// Refuses a file that holds something other than a ledger.
void check_is_ledger(const fs::path& file) {
    if (!files::exists(file)) return;
    if (!files::is_file(file)) throw OperationFailed(printable(file.string()) + " is not a file");
    if (files::file_size_or_negative(file) == 0) return;  // empty: becomes a new ledger
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY, LEDGER_CHECK_BUSY_MS);
        const long long tables = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").getInt64();
        const long long ledger =
            db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'chart_of_accounts'")
                .getInt64();
        if (tables > 0 && ledger == 0) {
            throw OperationFailed(file.string() + " is not a Tamsadle ledger (it has no chart of accounts)");
        }
    } catch (const SQLite::Exception& e) {
        if (is_busy(e)) throw OperationFailed(in_use_message(file));
        const int code = database::primary_result_code(e);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            throw OperationFailed(printable(file.string()) + " is not a Tamsadle ledger (" + e.what() + ")");
        }
        // A failing disk or a missing right is not the books' fault.
        throw;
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

}  // namespace

std::string printable(std::string_view text) { return text::to_valid_utf8(text); }

fs::path books_path(const Context& ctx) {
    if (ctx.db_file) return fs::absolute(*ctx.db_file);
    return ctx.demo ? database::_get_demo_db_path() : database::_get_live_db_path();
}

std::string database_failure_message(const Context& ctx, const SQLite::Exception& e) {
    if (is_busy(e)) return in_use_message(books_path(ctx));
    if (database::primary_result_code(e) == SQLITE_READONLY) return database::read_only_refusal(books_path(ctx));
    return "database error: " + printable(e.what());
}

std::string with_disk_space_note(const Context& ctx, std::string message) {
    // Less room than this and a write of the books may well have failed for it.
    constexpr std::uintmax_t LOW_SPACE_BYTES = 1024 * 1024;
    std::error_code ec;
    const fs::space_info space = fs::space(books_path(ctx).parent_path(), ec);
    if (ec || space.available >= LOW_SPACE_BYTES || message.find("full") != std::string::npos) return message;
    return message + " (the disk holding the books is full: " + std::to_string(space.available / 1024) +
           " KiB free)";
}

namespace {

std::unique_ptr<database::DatabaseService> open_books(const Context& ctx, bool allow_create) {
    if (ctx.db_file) {
        const fs::path file = fs::absolute(*ctx.db_file);
        if (!allow_create && !files::exists(file)) {
            throw OperationFailed("no ledger at " + printable(file.string()));
        }
        if (!files::exists(file)) create_empty_ledger_file(file);
        check_is_ledger(file);
        return std::make_unique<database::DatabaseService>(file.filename().string(), file.parent_path());
    }
    if (ctx.demo) {
        return std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME);
    }
    return std::make_unique<database::DatabaseService>();
}

}  // namespace

std::string read_secret_line(const std::string& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios before{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &before);
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::unique_ptr<database::DatabaseService> open_store(Context& ctx, bool allow_create, Need need) {
    auto store = open_books(ctx, allow_create);
    if (store->has_users()) {
        if (!ctx.user) {
            throw OperationFailed("these books have users: sign in with --user NAME (the password from "
                                  "TAMSADLE_PASSWORD or standard input)");
        }
        const char* given = std::getenv("TAMSADLE_PASSWORD");
        const std::string password = given ? std::string(given) : read_secret_line("Password for " + *ctx.user + ": ");
        auto answer = store->sign_in(*ctx.user, password);
        if (!answer.session) {
            // A wrong guess costs a moment, so that guessing by script is slow.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            throw OperationFailed(answer.message);
        }
        ctx.session = std::move(*answer.session);
    } else {
        ctx.session = access::Session::owner();
    }
    store->set_acting_user(ctx.session);
    if (auto why = access::refusal(ctx.session, need.feature, need.right)) throw OperationFailed(*why);
    return store;
}

Json to_json(const database::Value& value) {
    const auto& v = value.storage();
    if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
    if (std::holds_alternative<std::int64_t>(v)) return std::get<std::int64_t>(v);
    if (std::holds_alternative<double>(v)) return std::get<double>(v);
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    return Json{{"blob_bytes", std::get<database::Blob>(v).size()}};
}

Json to_json(const database::Row& row) {
    Json out = Json::object();
    for (const auto& [name, value] : row.columns()) out[name] = to_json(value);
    return out;
}

Json to_json(const database::Rows& rows) {
    Json out = Json::array();
    for (const auto& row : rows) out.push_back(to_json(row));
    return out;
}

}  // namespace tamsadle::cli
