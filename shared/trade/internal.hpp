// The steps the sales and purchase side shares between its files: completing,
// writing, posting and numbering documents, and what money or a note still
// has on account, each inside the caller's transaction.
#pragma once

#include "shared/database/document_rules.hpp"
#include "shared/trade/trade.hpp"

namespace SQLite {
class Database;
}

namespace tamsadle::trade {

// A document as a draft gives it: party, dates, currency and rate, lines
// with their items' defaults and totals; or why it cannot be.
ResultRecord complete_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out);
void write_document(SQLite::Database& db, const Document& doc, std::int64_t id);
void post_document(SQLite::Database& db, const Document& doc);
// The next number of a sequence kept in the settings, passing over any
// that the table or a journal already holds.
// Sets an invoice's or bill's status from what is set against it:
// Issued, Partly paid or Paid (with the day it was paid in full).
void settle_status(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id);
// What an issued invoice or bill still holds on its control account in
// the books' currency: its journal less those of its receipts or
// payments and notes.
double booked_owed(SQLite::Database& db, DocumentKind kind, const Document& doc);
// Why a document cannot be issued as it stands (a closed year, a note for
// more than is owed), checked before anything is written.
std::optional<ResultRecord> issue_refusal(DatabaseService& store, DocumentKind kind, const Document& doc);
// Numbers, posts and logs the issue of a saved draft, inside the caller's
// transaction.
void write_issue(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id, Document& doc);
// A completed document saved and issued inside the caller's transaction
// (a discount's note, an opening item); with a number, that number
// instead of the next of the sequence. Returns its id.
std::int64_t write_issued_document(DatabaseService& store, SQLite::Database& db, Document& doc,
                                   const std::optional<std::string>& number = std::nullopt);
// What is left on account of a receipt, payment or note, and the
// document part of money or a note settles, inside a transaction.
double money_unallocated(SQLite::Database& db, MoneyKind kind, std::int64_t id);
double note_unallocated(SQLite::Database& db, DocumentKind note_kind, std::int64_t id);
// Writes one allocation row and, when the rates differ, the journal that
// realises the difference, referenced by the settling number.
void write_allocation(DatabaseService& store, SQLite::Database& db, DocumentKind document_kind, const Document& doc, double amount,
                      double taken_from_account, const std::string& settling_column, std::int64_t settling_id,
                      const std::string& settling_number, const std::string& date);
std::string next_number(DatabaseService& store, SQLite::Database& db, const std::string& sequence, const std::string& default_prefix,
                        const std::string& table, const std::string& column);
std::vector<Document> read_documents(DatabaseService& store, DocumentKind kind, const std::string& condition, const Params& params,
                                     bool with_lines, const std::string& order = "d.id");

// The small steps the documents' files share.
namespace detail {
using Kind = database::DocumentKind;
std::string s(std::string_view v);
// The party's column and table of a kind's documents: customer_id, customers.
std::string party_column(const DocumentKindInfo& k);
std::string party_table(const DocumentKindInfo& k);
// A condition that the row `alias` of `table` holds the text in one of the
// columns (case aside), narrowed first through the table's search index
// where the books keep one; its values are added to `params`.
std::string holding(SQLite::Database& db, const std::string& table, const std::string& alias,
                    const std::vector<std::string>& columns, const std::string& text, Params& params);
// The ids of the kind's parties whose code or name holds the text, as a
// subquery: a search finds them once, not in a join to every row.
std::string parties_holding(SQLite::Database& db, const DocumentKindInfo& k, const std::string& text, Params& params);
// A saved document numbered and marked issued.
void set_issued(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& number);
// A draft's number until it is issued: drafts take no number of the
// sequence, so issued documents have no gaps.
std::string draft_number(std::int64_t id);
// One line of a document's activity log.
void log_activity(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& activity,
                  const std::string& text, const std::string& user);
// What is still owed on an invoice or bill, as a column of a query over its
// table `d`: its total less its receipts or payments and its issued notes,
// each found through its index; NULL for the other kinds.
std::string owed_column(DocumentKind kind);
}  // namespace detail

}  // namespace tamsadle::trade
