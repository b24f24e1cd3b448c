// What the trade reports read from the sales and purchase ledgers, as typed
// rows: what each issued document still owes as booked on its control
// account, what stands on account, a party's documents and money for its
// statement, and the period's documents as they posted. The reports add,
// age and lay these out; the tables and columns stay here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/database/document_records.hpp"
#include "shared/database/party_records.hpp"

namespace tamsadle::trade {

// An issued invoice or bill dated up to a day and what it still held on the
// control account at that day (its journal, less what receipts, payments
// and notes set against it booked, less what was allocated to it), rounded
// to the penny and signed so that owed is positive; those owing nothing are
// left out. With `only`, the documents of those parties alone, read through
// the party's index, each figure the same as in the whole reading.
struct OwedDocument {
    std::int64_t party = 0;
    std::string due;  // its due date, or its date when it has none
    double owed = 0.0;
};
std::vector<OwedDocument> owed_documents(database::DatabaseService& store, database::PartyKind party,
                                         const std::string& as_of,
                                         const std::optional<std::vector<std::int64_t>>& only = std::nullopt);

// Amounts that stood on a party's account at a day, each rounded to the
// penny and signed as owed: receipts or payments, then notes, set against
// no document; then what was on account and has since been allocated.
// With `only`, those parties' alone.
struct OnAccount {
    std::int64_t party = 0;
    double amount = 0.0;
};
std::vector<OnAccount> on_account_amounts(database::DatabaseService& store, database::PartyKind party,
                                          const std::string& as_of,
                                          const std::optional<std::vector<std::int64_t>>& only = std::nullopt);

// A party's issued documents, notes and money dated up to a day, in any
// order, each in its own currency.
enum class StatementEntryKind { document, note, money };
struct StatementEntry {
    StatementEntryKind kind;
    std::string date;
    std::string number;
    std::string reference;
    std::optional<std::string> currency;
    double amount = 0.0;
};
std::vector<StatementEntry> statement_entries(database::DatabaseService& store, database::PartyKind party,
                                              std::int64_t party_id, const std::string& to);

// The period's issued documents of one kind as they posted, in the books'
// currency: each line's net converted on its own, the VAT as one amount;
// opening invoices and bills are left out. In the order of their ids.
struct PostedDocument {
    std::int64_t party = 0;
    double net = 0.0;
    double net_in_return = 0.0;  // lines whose VAT code belongs on the return
    double vat = 0.0;
    std::int64_t id = 0;
    std::string date;
    std::string number;
    double gross = 0.0;  // what it charges, VAT included, in its own currency
};
std::vector<PostedDocument> posted_documents(database::DatabaseService& store, database::DocumentKind kind,
                                             const std::string& from, const std::string& to);
// The same for the documents of the ids given, whatever their dates.
std::vector<PostedDocument> posted_documents(database::DatabaseService& store, database::DocumentKind kind,
                                             const std::vector<std::int64_t>& ids);

}  // namespace tamsadle::trade
