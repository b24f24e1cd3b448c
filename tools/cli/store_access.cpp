/*
 * Gives a command the books it works on and the helpers it reports with. open_store runs the steps
 * in a fixed order: open, sign in, check the right, back up before a change, then hand out the
 * ledger. It keeps the open books and the session in the Context, where the command finds them
 * later. The remaining functions turn stored values into JSON and failures into printable
 * messages, using the same --db or --demo choice to name the books.
 */
#include "tools/cli/store_access.hpp"

#include "shared/listing/listings.hpp"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shared/books/opening.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::cli {

std::string printable(std::string_view text) { return text::to_valid_utf8(text); }

fs::path books_path(const Context& ctx) {
    // Made absolute so that a bare file name still has a parent directory, which
    // with_disk_space_note asks about.
    if (ctx.db_file) return fs::absolute(*ctx.db_file);
    return ctx.demo ? database::_get_demo_db_path() : database::_get_live_db_path();
}

std::string failure_message(const Context& ctx, std::exception_ptr failure) {
    return printable(books::error_of(failure, books_path(ctx)).what());
}

std::string with_disk_space_note(const Context& ctx, std::string message) {
    // Less room than this and a write of the books may well have failed for it.
    constexpr std::uintmax_t LOW_SPACE_BYTES = 1024 * 1024;
    // The error_code form does not throw for a failed query, so the failure being reported is not
    // lost; the message is then returned without a note.
    std::error_code ec;
    const fs::space_info space = fs::space(books_path(ctx).parent_path(), ec);
    // A message that already says "full" gets no second note. Otherwise, with 512000 bytes free,
    // less than the 1048576 limit, the note reads 500 KiB free.
    if (ec || space.available >= LOW_SPACE_BYTES || message.find("full") != std::string::npos) return message;
    return message + " (the disk holding the books is full: " + std::to_string(space.available / 1024) +
           " KiB free)";
}

namespace {

// allow_create matters only for a --db file; the live and demo books are opened the same way
// whatever its value.
std::unique_ptr<database::DatabaseService> open_books(const Context& ctx, bool allow_create) {
    if (ctx.db_file) return books::open_ledger_file(fs::absolute(*ctx.db_file), allow_create);
    return books::open_default_books(ctx.demo);
}

}  // namespace

std::string read_secret_line(const std::string& prompt) {
    // Piped input gets no prompt and no terminal calls, so a script can simply supply one line per
    // secret.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios before{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &before);
        // Only echo is turned off, on a copy; the settings in before are put back once the line is
        // read.
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
        // The user's Enter was not echoed, so the line is ended here.
        std::cerr << "\n";
    }
    // Drops the carriage return of a CRLF line, which would otherwise become part of the password.
    // At the end of input the result is an empty string.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

database::DatabaseService* open_store(Context& ctx, bool allow_create, Need need) {
    // The Context owns the books and the returned pointer only borrows from them: another call
    // replaces ctx.books and leaves an earlier pointer dangling.
    ctx.books = std::make_unique<books::Books>(open_books(ctx, allow_create));
    books::Books& opened = *ctx.books;
    opened.ledger().set_program("tool");
    if (!opened.signed_in()) {
        if (!ctx.user) {
            throw OperationFailed("these books have users: sign in with --user NAME (the password from "
                                  "TAMSADLE_PASSWORD or standard input)");
        }
        // When the variable is set, even to nothing, standard input is left untouched, and its
        // first line is there for the command itself, such as a new password. Otherwise sign-in
        // takes that first line.
        const char* given = std::getenv("TAMSADLE_PASSWORD");
        const std::string password = given ? std::string(given) : read_secret_line("Password for " + *ctx.user + ": ");
        auto answer = opened.sign_in(*ctx.user, password);
        if (!answer.session) {
            // A wrong guess costs a moment, so that guessing by script is slow.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            throw OperationFailed(answer.message);
        }
    }
    ctx.session = opened.user();
    // A Need made from an operation is checked as a change, and one made from a feature as reading
    // that area.
    const auto why = need.operation ? opened.why_no_right(*need.operation, need.side) : opened.why_not_view(need.feature);
    if (why) throw books::Error(books::ErrorKind::refused, *why);
    // Comes after the right is checked, so a refused command asks for no backup, and before the
    // command can write.
    if (need.operation) opened.back_up_before(*need.operation);
    if (ctx.late_vat) database::ServiceAccess::set_late_vat_entries(opened.ledger(), true);
    return &opened.ledger();
}

Json to_json(const database::Value& value) {
    const auto& v = value.storage();
    if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
    if (std::holds_alternative<std::int64_t>(v)) return std::get<std::int64_t>(v);
    if (std::holds_alternative<double>(v)) return std::get<double>(v);
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    // A blob is the one kind left, shown by its size, as in {"blob_bytes": 2048}, and not by its
    // content.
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

// Returns normally, so the result is still printed; a command must itself stop after calling it.
void refused(Context& ctx, const database::ResultRecord& r) {
    ctx.result = Json{{"success", false}, {"error", r.error.value_or("the books were not changed")}};
    ctx.exit_status = 1;
    ctx.failure = r.error.value_or("the books were not changed");
}

std::int64_t bank_account_named(database::DatabaseService& store, const std::string& name) {
    for (const auto& a : listing::list_bank_accounts(store)) {
        // Only the given name is trimmed: " Current " finds an account named "current". The first
        // match in listing order wins.
        if (text::to_lower(a.name) == text::to_lower(text::trim(name))) return a.id;
    }
    throw OperationFailed("there is no bank account " + name);
}

std::string json_reason(const std::exception& e) {
    std::string why = e.what();
    // Cuts up to and including the first "] ", so "[json.exception.parse_error.101] parse error"
    // becomes "parse error". Text without the tag is returned whole.
    if (const auto end = why.find("] "); why.starts_with("[json.exception") && end != std::string::npos) {
        why = why.substr(end + 2);
    }
    return why;
}

}  // namespace tamsadle::cli
