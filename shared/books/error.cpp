/*
 * Sorts whatever was thrown during work on the books into one Error with a kind and a message.
 * error_of rethrows the captured exception so that its handlers can tell the types apart, then
 * splits database failures by SQLite result code. Books::read and the opening code call it from
 * their own catch blocks.
 */
#include "shared/books/error.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "shared/database/records.hpp"
#include "shared/database/row.hpp"
#include "shared/database/service.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::books {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::refused: return "refused";
        case ErrorKind::read_only: return "read-only";
        case ErrorKind::in_use: return "in use";
        case ErrorKind::interrupted: return "interrupted";
        case ErrorKind::input_output: return "input/output";
        case ErrorKind::disk_full: return "disk full";
    }
    // Reached by a value outside the enumerators; with no default above, a compiler can warn when
    // a new kind has no name.
    return "input/output";
}

bool is_interruption(const std::exception& failure) {
    // The failure may come before or after error_of has converted it: an Error is judged by its
    // kind, a raw SQLite exception by its code.
    if (const auto* e = dynamic_cast<const Error*>(&failure)) return e->kind() == ErrorKind::interrupted;
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
    return sqlite && database::primary_result_code(*sqlite) == SQLITE_INTERRUPT;
}

std::string in_use_message(const std::filesystem::path& books) {
    return "the books at " + text::to_valid_utf8(books.string()) +
           " are in use by another program; try again when it has finished with them";
}

Error error_of(std::exception_ptr failure, const std::filesystem::path& books) {
    try {
        // The pointer must not be null: rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        // Stands before the std::exception handler, which would also match; a failure converted
        // twice keeps its first kind and message.
        return e;
    } catch (const database::Refusal& e) {
        return Error(ErrorKind::refused, e.what());
    } catch (const SQLite::Exception& e) {
        // The cases are primary codes; an extended one such as SQLITE_BUSY_SNAPSHOT would match
        // none of them unreduced.
        switch (database::primary_result_code(e)) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                return Error(ErrorKind::in_use, in_use_message(books));
            case SQLITE_READONLY:
                return Error(ErrorKind::read_only, database::read_only_refusal(books));
            case SQLITE_INTERRUPT:
                return Error(ErrorKind::interrupted, text::to_valid_utf8(e.what()));
            case SQLITE_FULL:
                return Error(ErrorKind::disk_full, "database error: " + text::to_valid_utf8(e.what()));
            default:
                return Error(ErrorKind::input_output, "database error: " + text::to_valid_utf8(e.what()));
        }
    } catch (const std::exception& e) {
        return Error(ErrorKind::input_output, text::to_valid_utf8(e.what()));
    } catch (...) {
        return Error(ErrorKind::input_output, "an unknown failure");
    }
}

}  // namespace tamsadle::books
