// Opening the ledger a command works on, and turning store values into JSON.
#pragma once

#include <exception>
#include <memory>
#include <string_view>

#include "shared/books/books.hpp"
#include "shared/database.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

// Opens the books named by --db / --demo (the live books by default). With
// allow_create false, a --db file that does not exist is refused. A file that
// is not a ledger is refused before anything is written to it.
// Books with users are signed in to first (--user, the password from
// TAMSADLE_PASSWORD or the first line of standard input), and the command
// is refused, as the books refuse it, unless the user may: read the area,
// or make the change. The books stay open in ctx.books for the command.
struct Need {
    // Reading an area.
    Need(access::Feature view) : feature(view) {}
    // A change, and for a sales or purchase document's, its side.
    Need(access::Operation change, database::PartyKind side = database::PartyKind::customer)
        : operation(change), side(side) {}
    std::optional<access::Operation> operation;
    database::PartyKind side = database::PartyKind::customer;
    access::Feature feature = access::Feature::dashboard;
};
database::DatabaseService* open_store(Context& ctx, bool allow_create, Need need);
// The result of a change the books refused: {"success": false, "error"},
// exit status 1 and the reason on standard error.
void refused(Context& ctx, const database::ResultRecord& r);
// A bank account's key by its name, case aside; refused when there is none.
std::int64_t bank_account_named(database::DatabaseService& store, const std::string& name);

// A line of standard input, not echoed when it is a terminal (a password).
std::string read_secret_line(const std::string& prompt);

// The books a command works on: the --db file, or the demo or live books.
std::filesystem::path books_path(const Context& ctx);

// What the user reads for a failure: a file held by another program says so
// and names the books, as the books' Error words it.
std::string failure_message(const Context& ctx, std::exception_ptr failure);

// A failure's message, with a note when the disk holding the books is full
// (SQLite reports some writes that fail for want of space as I/O errors).
std::string with_disk_space_note(const Context& ctx, std::string message);

// Text safe to print: bytes that are not UTF-8 replaced by U+FFFD.
std::string printable(std::string_view text);

// What a JSON library's error says, in the file's terms (its "[json.exception...]" tag left out).
std::string json_reason(const std::exception& e);
Json to_json(const database::Value& value);
Json to_json(const database::Row& row);
Json to_json(const database::Rows& rows);

}  // namespace tamsadle::cli
