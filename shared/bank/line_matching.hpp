// How a statement's lines are told apart from lines already in the books:
// an identifier each line keeps, and a likeness between a line of a file
// and one of the books for lines without an identifier of the bank's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/bank/statement.hpp"

namespace tamsadle::bank {

// Each line's identifier, in the order of the statement's lines: the
// bank's own where the file gives one ("id:" and it), else a fingerprint
// ("fp:" and 32 hex digits) of its date, amount to the penny, description
// (letters of either case and runs of spaces alike) and its place among
// the statement's lines that share all three, so that two identical
// payments on one day stay two lines, and a file read again gives the same
// identifiers whatever its format.
std::vector<std::string> line_identifiers(const Statement& statement);

// A line of the books as the likeness reads it.
struct BooksLine {
    std::string date;
    double amount = 0.0;
    std::string description;
};

// How alike a line of a file and a line of the books are, from 0 to 100:
// nothing unless the amounts agree to the penny and the dates lie within
// `days` of each other (banks move a line's date by a few days); then 60,
// up to 20 more the nearer the dates, and up to 20 more the more of the
// descriptions' words the two share.
int likeness(const StatementLine& line, const BooksLine& books, int days = 5);

// From this likeness up a line is offered as the same as one in the books
// (never merged without the user).
inline constexpr int SAME_LINE_LIKENESS = 75;

}  // namespace tamsadle::bank
