// Values, parameters and result rows of the ledger store, keeping SQLite's
// own value types: null, integer, real, text and blob.
#pragma once

#include <SQLiteCpp/Exception.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tamsadle::database {

using Blob = std::vector<unsigned char>;

// One SQLite value.
class Value {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(std::nullopt_t) : v_(nullptr) {}
    Value(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Blob b) : v_(std::move(b)) {}
    template <typename T>
    Value(const std::optional<T>& o) : v_(nullptr) {
        if (o) *this = Value(*o);
    }

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
    bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_real() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }
    bool is_blob() const { return std::holds_alternative<Blob>(v_); }

    // Typed access; throws std::bad_variant_access on another type.
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    const Blob& blob() const { return std::get<Blob>(v_); }

    // A number of either kind as a double; absent for null, text and blob.
    std::optional<double> as_double() const;
    // An integer (or a real with no fraction) as an integer.
    std::optional<std::int64_t> as_integer() const;
    // Text as it stands, a number written as SQLite writes it; absent for null.
    std::optional<std::string> as_text() const;
    // A 0/1 flag: null and 0 are false.
    bool as_bool() const;

    const Storage& storage() const { return v_; }
    bool operator==(const Value& other) const = default;

private:
    Storage v_;
};

using Params = std::vector<Value>;

// The bytes of a stored image: absent for null, and for empty bytes or text.
std::optional<Blob> non_empty_bytes(const Value& value);

// One result row: column names to values, in the order of the statement's
// columns.
class Row {
public:
    void add(std::string column, Value value) { columns_.emplace_back(std::move(column), std::move(value)); }

    bool contains(std::string_view column) const { return find(column) != nullptr; }
    // The value of a column; throws std::out_of_range for a column the row lacks.
    const Value& operator[](std::string_view column) const;
    // Absent when the column is missing or null.
    std::optional<std::string> text(std::string_view column) const;
    std::optional<std::int64_t> integer(std::string_view column) const;
    std::optional<double> real(std::string_view column) const;

    const std::vector<std::pair<std::string, Value>>& columns() const { return columns_; }
    std::size_t size() const { return columns_.size(); }

private:
    const Value* find(std::string_view column) const;
    std::vector<std::pair<std::string, Value>> columns_;
};

using Rows = std::vector<Row>;

// Failure classes, read off the SQLite layer's exception by its primary
// result code.
int primary_result_code(const SQLite::Exception& e);
bool is_operational_error(const SQLite::Exception& e);
bool is_constraint_violation(const SQLite::Exception& e);

}  // namespace tamsadle::database
