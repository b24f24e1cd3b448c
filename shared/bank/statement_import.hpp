// Taking a bank's statement into the books: a preview of what importing a
// file into a bank account would do with each line (written nowhere), the
// import of what the preview decided in one transaction, the record of
// each import, and its undo. A line is never counted twice: each imported
// line keeps its identifier (the bank's, or a fingerprint), so that the same
// file, an overlapping one, or the same lines again add nothing already
// there; a line without one that looks like a line of the books is offered
// as the same line and left out unless the user adds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/bank/document_matching.hpp"
#include "shared/bank/statement.hpp"
#include "shared/bank/statement_readers.hpp"
#include "shared/database.hpp"
#include "shared/database/results.hpp"

namespace tamsadle::bank {

enum class FileFormat { ofx, qif, csv, camt };
// "ofx", "qif", "csv", "camt"; and back (none for another text).
std::string format_name(FileFormat format);
std::optional<FileFormat> format_named(const std::string& name);

// How a file is read: its format (else told by its name and first bytes),
// the CSV mapping, a QIF file's date order when its dates do not tell; and
// whether its new lines are offered to the open invoices and bills they fit.
struct ReadOptions {
    std::optional<FileFormat> format;
    std::optional<CsvMapping> mapping;
    std::optional<DateOrder> date_order;
    bool pay_documents = true;
};

// What the import does with a line.
enum class Decision {
    add,      // a new line of the books
    already,  // the books hold it (imported before): never added
    same,     // likely a line of the books (typed, or imported from another file): left out unless added
    leave,    // left out by the user
    pay,      // recorded as the receipt or payment of the documents it pays
};
std::string decision_name(Decision decision);

struct PreviewLine {
    StatementLine line;
    std::string identifier;
    Decision decision = Decision::add;
    std::optional<std::int64_t> books_line;  // the bank line it is, or is likely to be
    std::optional<int> likeness;             // how alike, for a likely line
    std::string account;                     // the nominal account a line added posts to
    std::optional<std::string> rule;         // the bank rule that gave it its account
    std::optional<std::string> vat_code;     // the rule's VAT code for it
    std::optional<MoneyMatch> money;         // the open documents it pays, where it fits some
};

struct Preview {
    std::int64_t bank_account_id = 0;
    std::string file_name;
    FileFormat format = FileFormat::csv;
    std::string sha256;  // of the file's bytes, in hex
    std::optional<StatementBalance> closing;
    std::vector<PreviewLine> lines;
};

// Reads the file and works out what importing it into the bank account
// would do; writes nothing. A new line that fits open invoices or bills
// (document_matching.hpp) is offered as their receipt or payment. A line
// to add takes its account (and
// description) from the first bank rule that fits it, else posts to
// `otherwise_account` (the account for what nothing else explains), when
// one is given. Refused
// (books::Error) when the file cannot be read (the line or element where
// reading stopped), when it names another currency than the account's,
// or when the account is not one of the books'.
Preview preview_import(database::DatabaseService& store, std::int64_t bank_account_id,
                       const std::filesystem::path& file, const ReadOptions& options,
                       const std::optional<std::string>& otherwise_account = std::nullopt);

// Writes the lines the preview adds and the import's record in one
// transaction, reading again what decides (a line imported meanwhile is not
// added twice). A line that pays documents is recorded as their receipt or
// payment, exactly as one entered by hand (which writes its bank line).
// Refused, writing nothing, when a line to add has no account or a closed
// or unknown one, a date in a closed year, or pays more than a document
// still owes. The import is recorded as the acting user's; the result's
// record_id is its id.
database::ResultRecord import_statement(database::DatabaseService& store, const Preview& preview);

// An import as the books record it.
struct ImportRecord {
    std::int64_t id = 0;
    std::int64_t bank_account_id = 0;
    std::string bank_account;
    std::string file_name;
    std::string format;
    std::string sha256;
    std::string imported_by;
    std::string imported_at;
    int added = 0;
    int already = 0;
    int same = 0;
    int left_out = 0;
    std::optional<std::string> statement_date;
    std::optional<double> closing_balance;
    int lines_now = 0;  // of those it added, how many the books still hold
};
// Newest first.
std::vector<ImportRecord> list_imports(database::DatabaseService& store);

// Removes the lines an import added, the receipts and payments it recorded
// (their journals, and what they settled owed again) and its record, in one
// transaction; refused, writing nothing, when one of them lies in a closed
// year.
database::ResultRecord undo_import(database::DatabaseService& store, std::int64_t import_id);

}  // namespace tamsadle::bank
