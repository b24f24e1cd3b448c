/*
 * Turns stored SQLite values into C++ types, looks columns up by name and sorts SQLite exceptions
 * into classes. The Row getters go through find and then a Value conversion, so a missing column
 * and a value that does not convert both come back as nullopt; operator[] throws instead. The
 * error tests compare primary result codes.
 */
#include "shared/database/row.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

namespace tamsadle::database {

std::optional<double> Value::as_double() const {
    if (is_real()) return real();
    if (is_integer()) return static_cast<double>(integer());
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_integer() const {
    if (is_integer()) return integer();
    // 3.0 gives 3 and 3.5 gives nothing; isfinite is needed because infinity equals its own trunc.
    if (is_real() && std::isfinite(real()) && std::trunc(real()) == real()) return static_cast<std::int64_t>(real());
    return std::nullopt;
}

std::optional<std::string> Value::as_text() const {
    if (is_null()) return std::nullopt;
    if (is_text()) return text();
    if (is_integer()) return std::to_string(integer());
    if (is_real()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", real());
        std::string out(buffer);
        // A whole real keeps a mark of its type: 3.0 prints as "3" and becomes "3.0". "1e+20",
        // "inf" and "nan" are caught by e or n and stay as they are.
        if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
        return out;
    }
    const Blob& b = blob();
    return std::string(b.begin(), b.end());
}

bool Value::as_bool() const {
    if (is_integer()) return integer() != 0;
    if (is_real()) return real() != 0.0;
    // Only "" and "0" are false, so the text "0.0" or "false" counts as true.
    if (is_text()) return !text().empty() && text() != "0";
    return false;
}

std::optional<Blob> non_empty_bytes(const Value& value) {
    if (value.is_blob() && !value.blob().empty()) return value.blob();
    if (value.is_text() && !value.text().empty()) return Blob(value.text().begin(), value.text().end());
    return std::nullopt;
}

const Value* Row::find(std::string_view column) const {
    // Names match case-sensitively, and the first of two equal names wins.
    for (const auto& [name, value] : columns_) {
        if (name == column) return &value;
    }
    return nullptr;
}

const Value& Row::operator[](std::string_view column) const {
    if (const Value* v = find(column)) return *v;
    throw std::out_of_range("no column " + std::string(column) + " in this row");
}

std::optional<std::string> Row::text(std::string_view column) const {
    const Value* v = find(column);
    return v ? v->as_text() : std::nullopt;
}

std::optional<std::int64_t> Row::integer(std::string_view column) const {
    const Value* v = find(column);
    return v ? v->as_integer() : std::nullopt;
}

std::optional<double> Row::real(std::string_view column) const {
    const Value* v = find(column);
    return v ? v->as_double() : std::nullopt;
}

int primary_result_code(const SQLite::Exception& e) {
    const int code = e.getErrorCode();
    // Extended codes carry the primary code in the low byte: 517 & 0xff is 5, SQLITE_BUSY.
    // Negative codes are kept whole, since -1 would turn into 255.
    return code < 0 ? code : (code & 0xff);
}

bool is_operational_error(const SQLite::Exception& e) {
    switch (primary_result_code(e)) {
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA:
            return true;
        default:
            return false;
    }
}

bool is_constraint_violation(const SQLite::Exception& e) {
    const int code = primary_result_code(e);
    // SQLITE_MISMATCH is a value of the wrong type, such as text for an INTEGER PRIMARY KEY.
    return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH;
}

}  // namespace tamsadle::database
