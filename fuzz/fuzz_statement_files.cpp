// Arbitrary bytes as a bank statement file. Each reader either refuses the
// file with the core's error (refused) or gives lines that the import can
// take as they are: a calendar date, an amount within the books' limit, and
// texts of well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "shared/bank/statement_readers.hpp"
#include "shared/books/error.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

using namespace tamsadle;

namespace {

void check(const std::vector<bank::Statement>& statements) {
    for (const auto& s : statements) {
        for (const auto& line : s.lines) {
            if (!dates::parse_iso(line.date) || !money::is_amount(line.amount)) std::abort();
            for (const auto* text : {&line.description, &line.memo, &line.reference}) {
                if (!text::is_valid_utf8(*text)) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto order : {std::optional<bank::DateOrder>(), std::optional(bank::DateOrder::day_first),
                             std::optional(bank::DateOrder::month_first)}) {
        try {
            check(bank::read_qif(bytes, order));
        } catch (const books::Error& e) {
            if (e.kind() != books::ErrorKind::refused) std::abort();
        }
    }
    // A signed amount, and a continental pair of money out and in.
    bank::CsvMapping signed_amount;
    signed_amount.amount_column = 3;
    signed_amount.balance_column = 4;
    bank::CsvMapping pair;
    pair.delimiter = ';';
    pair.date_format = "D MMM YY";
    pair.debit_column = 3;
    pair.credit_column = 4;
    pair.decimal_comma = true;
    try {
        check(bank::read_camt(bytes));
    } catch (const books::Error& e) {
        if (e.kind() != books::ErrorKind::refused) std::abort();
    }
    for (const auto& mapping : {signed_amount, pair}) {
        try {
            check({bank::read_csv(bytes, mapping)});
        } catch (const books::Error& e) {
            if (e.kind() != books::ErrorKind::refused) std::abort();
        }
    }
    return 0;
}
