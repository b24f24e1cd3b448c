// Readers of the bank statement formats. Each reads the whole file and
// either gives its statements or refuses it with books::Error (refused)
// naming the line where reading stopped and what was wrong there; a file
// refused gives nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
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

// How a bank's CSV file is read, made once per bank and kept by the books.
// Columns are counted from 1, as a user reads them off the file.
struct CsvMapping {
    char delimiter = ',';
    std::size_t header_rows = 1;  // rows above the first line, left out
    std::size_t date_column = 1;
    // The date's layout: DD or D (the day), MM or M (the month), MMM (its
    // first three letters, Jan), YYYY or YY (the year, YY in this century),
    // anything else as written ("DD/MM/YYYY", "YYYY-MM-DD", "D MMM YYYY").
    std::string date_format = "DD/MM/YYYY";
    // One signed amount, or a pair: money out and money in.
    std::optional<std::size_t> amount_column;
    std::optional<std::size_t> debit_column;
    std::optional<std::size_t> credit_column;
    std::size_t description_column = 2;
    std::optional<std::size_t> reference_column;
    std::optional<std::size_t> balance_column;
    bool decimal_comma = false;   // 1.234,56
    bool money_out_positive = false;  // a single amount column whose payments are positive
};

// Why a mapping cannot read a file, whatever the file: one amount column or
// a pair, columns counted from 1, a date layout with its day, month and
// year, a delimiter that is not a quote or a line break; none when it can.
std::optional<std::string> mapping_problem(const CsvMapping& mapping);

// A CSV statement as a mapping reads it: every row below the header rows
// is a line (blank rows are no rows: they are neither counted nor read);
// amounts may carry a currency sign, thousands separators and brackets for
// money out. A file that is not UTF-8 is read as Western. One statement.
Statement read_csv(std::string_view text, const CsvMapping& mapping);

// OFX 1.x (SGML) and 2.x (XML) and QFX, through libofx: each account's
// statement with its currency (CURDEF), its lines (FITID, date posted,
// amount, name, memo, cheque or reference number) and its ledger balance
// and date. A file that declares a document type or entities of its own,
// lacks its <OFX> element or is cut short before </OFX> is refused before
// it is parsed. `text` is the file's bytes, read once by the caller; the
// library reads the file itself.
std::vector<Statement> read_ofx(const std::filesystem::path& file, std::string_view text);

// CAMT.053 (ISO 20022 bank-to-customer statement), through libxml2 with
// entities never expanded: each statement (Stmt) with its account (IBAN),
// currency, opening and closing balances (OPBD or PRCD, CLBD), and a line
// per booked entry (Ntry): amount signed by its credit or debit indicator,
// booking and value dates, the account servicer's reference (else the
// entry's) as the bank's identifier, the counterparty and remittance
// information of its details (a batch entry stays one line). A file that
// declares a document type or entities of its own is refused unparsed.
std::vector<Statement> read_camt(std::string_view text);

}  // namespace tamsadle::bank
