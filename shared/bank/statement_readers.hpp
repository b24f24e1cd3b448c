// Readers of the bank statement formats. Each reads the whole file and
// either gives its statements or refuses it with books::Error (refused)
// naming the line where reading stopped and what was wrong there; a file
// refused gives nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shared/bank/statement.hpp"

namespace tamsadle::bank {

// How a QIF file's dates are read: its slashed dates (1/5/24) may be day
// first (5 January) or month first (1 May).
enum class DateOrder { day_first, month_first };

// QIF (Quicken Interchange Format): the bank and credit-card sections of a
// file (`!Type:Bank`, `!Type:CCard`, each after an optional `!Account`
// block naming the account), each record's date (D), amount (T or U),
// payee (P), memo (M) and number (N), ended by `^`; other sections and
// fields are passed over. Dates are read in the order given; without one,
// in the order the whole file shows (a day above 12 tells), and a file
// whose every date could be read either way is refused, asking for the
// order. One statement per account section.
std::vector<Statement> read_qif(std::string_view text, std::optional<DateOrder> order = std::nullopt);

}  // namespace tamsadle::bank
