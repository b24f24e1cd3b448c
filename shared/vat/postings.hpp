// VAT on entries made without a document: a bank line or a journal line may
// carry a VAT code. Its amount is split into net and VAT at the code's rate
// on its day (or a VAT amount given with it); the VAT is posted to input or
// output VAT and the return counts the entry. Each such entry has one row in
// vat_postings, written in the transaction that writes the entry.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "shared/database/service.hpp"

namespace tamsadle::vat {

using database::DatabaseService;

// Which half of the return an entry belongs to: sales and other outputs
// (boxes 1 and 6) or purchases and other inputs (boxes 4 and 7).
enum class VatSide { sales, purchases };

// The half of an entry on an account of the category: income on the sales
// side, costs and expenses on the purchases side; any other account by the
// entry's direction (a credit is a sale, a debit a purchase), so that the sale
// of a van is output VAT and a refund from a supplier lowers input VAT.
VatSide side_of(const std::string& category, bool credit);

// The account the VAT of a side is posted to.
const char* vat_account(VatSide side);
// Why VAT on an entry posting `account_code` (a credit, or a debit) could not
// be posted: its VAT account is not an active account of the chart.
std::optional<std::string> vat_account_problem(DatabaseService& store, const std::string& account_code, bool credit);

// An amount split into net and VAT, both with the amount's sign, in the
// entry's own currency.
struct VatSplit {
    std::string code;
    double rate = 0.0;       // the code's percentage on the day
    bool in_return = true;   // whether the code's net belongs on the return that day
    double net = 0.0;
    double vat = 0.0;
};

// Splits `amount` at the code's rate on `date`: a gross amount into net and
// VAT, or (gross false) a net amount, to which the VAT is added. A VAT amount
// given is taken as it is, checked to have the amount's sign and (for a gross
// amount) not to exceed it. Answers the split or what is wrong.
std::variant<VatSplit, std::string> split_amount(DatabaseService& store, const std::string& code, const std::string& date,
                                                 double amount, bool gross, std::optional<double> given_vat);

// The VAT of an entry when it is one of its own, not the code's rate of
// the amount on the day (gross or net as split_amount takes it): what a form
// shows, leaving a VAT at the rate to follow the amount.
std::optional<double> own_vat(DatabaseService& store, const std::string& code, const std::string& date, double amount,
                              bool gross, double vat);

// A journal line's VAT as written: its code and its VAT (the line's way).
struct EntryVat {
    std::string code;
    double vat = 0.0;
};

// The bank line's VAT, written (or rewritten) inside the caller's
// transaction: the journal moving the VAT from the line's nominal account to
// the VAT account, and the line's row for the return; the VAT at the code's
// rate unless given (in the account's currency, the way the money went). A
// line without a code (or an empty one) keeps none. The line must already be
// written; a code or VAT that cannot be taken throws a Refusal.
void write_bank_line_vat(DatabaseService& store, SQLite::Database& db, std::int64_t bank_transaction_id,
                         const std::optional<std::string>& code, std::optional<double> given_vat = std::nullopt);

// Whether a journal is the one that posts a bank line's VAT: that line's id.
std::optional<std::int64_t> bank_line_of_vat_journal(DatabaseService& store, std::int64_t journal_entry_id);

// A journal line's VAT, inside the caller's transaction: the line
// `line_id` holds the net; a line of the same journal posting the VAT is
// added beside it. `net` is the line's amount, a debit when `debit`.
void write_journal_line_vat(DatabaseService& store, SQLite::Database& db, std::int64_t journal_entry_id,
                            std::int64_t line_id, const std::string& account_code, bool debit, const std::string& date,
                            double net, const EntryVat& vat);

}  // namespace tamsadle::vat
