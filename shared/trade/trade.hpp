// The sales and purchase side: customers, suppliers and items; documents
// and their VAT; attachments; receipts, payments and what they settle;
// opening balances. Each change is one transaction of the store and
// answers a result record whose error says what is wrong; the tables of
// this side are this service's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

// Customers and suppliers: a new one when no id is given. Checked as a
// user enters them (a code of its own, a name, known currency, terms it
// can read); the result's record_id is the party's id. One that
// documents name is deactivated, never deleted.
ResultRecord save_party(DatabaseService& store, PartyKind kind, const PartyDraft& draft, std::optional<std::int64_t> id);
ResultRecord set_party_active(DatabaseService& store, PartyKind kind, std::int64_t id, bool active);
ResultRecord delete_party(DatabaseService& store, PartyKind kind, std::int64_t id);
// In the order of their codes.
std::vector<PartyListing> list_parties(DatabaseService& store, PartyKind kind);
// A page of the parties a query chooses, through the index of its order
// (code or name); and how many it chooses.
std::vector<PartyListing> list_parties(DatabaseService& store, PartyKind kind, const PartyQuery& query);
std::size_t count_parties(DatabaseService& store, PartyKind kind, const PartyQuery& query);
std::optional<PartyListing> find_party(DatabaseService& store, PartyKind kind, std::int64_t id);
// Those of these keys that are the kind's parties, by their keys (in no order).
std::vector<PartyListing> find_parties(DatabaseService& store, PartyKind kind, const std::vector<std::int64_t>& ids);
std::optional<PartyListing> find_party_by_code(DatabaseService& store, PartyKind kind, const std::string& code);
// Items likewise; an item posts to an active account of the chart.
ResultRecord save_item(DatabaseService& store, const ItemDraft& draft, std::optional<std::int64_t> id);
ResultRecord set_item_active(DatabaseService& store, std::int64_t id, bool active);
ResultRecord delete_item(DatabaseService& store, std::int64_t id);
std::vector<ItemListing> list_items(DatabaseService& store);
std::optional<ItemListing> find_item(DatabaseService& store, std::int64_t id);
std::optional<ItemListing> find_item_by_code(DatabaseService& store, const std::string& code);
// Documents with lines (invoices, estimates, credit notes, bills, orders,
// debit notes). A draft posts nothing and is numbered DRAFT-id; issuing
// gives it the next number of its kind (prefix and counter are settings
// of the books) and posts its journal, referenced by that number, in the
// same transaction. Editing an issued document rewrites its journal;
// voiding removes it and keeps the number. Each refusal names what is
// wrong and writes nothing; the result's record_id is the document's id.
// With and_issue, a new document or a draft is saved and issued in one
// transaction: refused, nothing of it is written.
ResultRecord save_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, std::optional<std::int64_t> id,
                           bool and_issue = false);
// What a draft would be, checked, defaulted and totalled as saving would
// do it, without writing: the totals a form shows as it is typed.
ResultRecord preview_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out);
ResultRecord issue_document(DatabaseService& store, DocumentKind kind, std::int64_t id);
ResultRecord void_document(DatabaseService& store, DocumentKind kind, std::int64_t id);
std::optional<Document> find_document(DatabaseService& store, DocumentKind kind, std::int64_t id);
std::optional<Document> find_document_by_number(DatabaseService& store, DocumentKind kind, const std::string& number);
// Without their lines, in the order they were made.
std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind);
// Without their lines: those the query chooses, in its order, the page it
// asks for; and how many it chooses in all. Only the page's rows are read.
std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query);
std::size_t count_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query);
// The statuses the documents of a kind hold, in order.
std::vector<std::string> document_statuses(DatabaseService& store, DocumentKind kind);
// What happened to a document, newest first.
std::vector<DocumentActivity> list_document_activity(DatabaseService& store, DocumentKind kind, std::int64_t id);
// What an item fills in on a line of a document of a side: its price (the
// purchase price on a supplier's document, where it has one), kept in the
// books' currency, at the document's rate (books' currency per unit of the
// document's), converted and rounded to the penny; and the account (the
// purchase account on a supplier's document, where it has one).
struct ItemOnLine {
    double unit_price = 0.0;
    double price_in_books_currency = 0.0;
    std::string account_code;
};
ItemOnLine item_on_line(const ItemListing& item, PartyKind side, double exchange_rate);
// The books' default VAT code (empty: none): the one a new line takes when
// its party and item have none. New books charge the standard rate, "S";
// a default set as the setting DEFAULT_VAT_CODE_SETTING stands over it until
// the default is next set here.
std::string books_vat_code(DatabaseService& store);
ResultRecord set_books_vat_code(DatabaseService& store, const std::string& code);
// The same within a transaction the caller holds: why it cannot be, or none.
std::optional<std::string> write_books_vat_code(SQLite::Database& db, const std::string& code);
// The VAT code a line takes when it is given none: the party's own (a
// customer abroad zero-rated), else the item's, else the books' default;
// empty: no VAT.
std::string line_vat_code(DatabaseService& store, const PartyListing& party, const ItemListing* item);
// The same with the books' default already read.
std::string line_vat_code(const PartyListing& party, const ItemListing* item, const std::string& books_default);
// An estimate accepted or declined, an order received or cancelled, from
// the statuses that allow it.
ResultRecord answer_document(DatabaseService& store, DocumentKind kind, std::int64_t id, DocumentAnswer answer);
// An issued (or accepted, or received) estimate or order becomes a draft
// invoice or bill dated `date` (empty: today) with its lines, once; the
// two are linked and the estimate is Converted, the order Billed. The
// result's record_id is the new document's id.
ResultRecord convert_document(DatabaseService& store, DocumentKind kind, std::int64_t id, const std::string& date);
// The VAT codes with their dated rates, and the rate of a code in force
// on a day.
std::vector<VatRateListing> list_vat_rates(DatabaseService& store);
std::optional<VatRateListing> vat_rate_on(DatabaseService& store, const std::string& code, const std::string& date);
// A new rate of a VAT code from a day on (a new code when it has none);
// documents dated before keep the rate of their day. Whether the code's
// lines belong on the VAT return (outside the scope does not) is kept with
// each dated row: as given, else as the row in force on that day says (yes
// for a new code), so a new rate never moves earlier lines in or out of a
// return.
struct VatRateDraft {
    std::string code;
    std::string name;
    double rate = 0.0;
    std::string effective_from;
    std::optional<bool> on_return;
};
ResultRecord set_vat_rate(DatabaseService& store, const VatRateDraft& rate);
// A copy of a file kept with the books for a bank line, estimate, bill or
// order (see attachments.cpp); the copy's full path, when one is kept.
ResultRecord attach_file(DatabaseService& store, AttachmentOwner owner, std::int64_t id, const std::filesystem::path& source);
std::optional<std::filesystem::path> attached_file(DatabaseService& store, AttachmentOwner owner, std::int64_t id);
std::filesystem::path attachments_folder(DatabaseService& store);
// What is still owed on an invoice or bill, in its currency: its total
// less the receipts or payments and the issued credit or debit notes set
// against it.
double outstanding(DatabaseService& store, DocumentKind kind, std::int64_t id);
// A receipt (RCP-) or payment (PAY-): money in or out of a bank account
// in the document's currency, settling an invoice or bill or left on
// account. One transaction writes the record, its journal (bank account
// against trade debtors or creditors, the difference between the
// document's rate and the day's to the exchange account 2044), the bank
// line that the account's statement shows (kept out of the figures as
// its journal carries it), and the document's new status. More than is
// outstanding is refused.
ResultRecord record_money(DatabaseService& store, MoneyKind kind, const MoneyDraft& draft);
// Sets money left on account (a receipt or payment's rest) against an
// invoice or bill of the same party on a day, at most what each still
// holds; a foreign document's difference of rates is realised then.
ResultRecord allocate_money(DatabaseService& store, MoneyKind kind, std::int64_t money_id, const Allocation& allocation,
                            const std::string& date);
// A credit or debit note issued on account set against an invoice or
// bill of its party on a day: the amount given (absent: all it still has
// on account), at most what the document owes.
ResultRecord allocate_note(DatabaseService& store, DocumentKind note_kind, std::int64_t note_id, std::int64_t document_id,
                           const std::string& date, std::optional<double> amount = std::nullopt);
// What a receipt, payment or issued note still has on account.
double unallocated_money(DatabaseService& store, MoneyKind kind, std::int64_t id);
double unallocated_note(DatabaseService& store, DocumentKind note_kind, std::int64_t id);
std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind);
// As list_documents: a page of those the query chooses (its state and
// status are not used), and how many there are.
std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind, const ListQuery& query);
std::size_t count_money(DatabaseService& store, MoneyKind kind, const ListQuery& query);
std::optional<MoneyRecord> find_money(DatabaseService& store, MoneyKind kind, std::int64_t id);
std::optional<MoneyRecord> find_money_by_number(DatabaseService& store, MoneyKind kind, const std::string& number);
// Removes a receipt or payment entered in error, with its journal and
// its statement line, and sets its document's status again; refused in
// a closed year.
ResultRecord delete_money(DatabaseService& store, MoneyKind kind, std::int64_t id);
// The two above inside a transaction the caller has begun and ends (a
// refusal writes nothing, and the caller rolls back): a statement's import
// records the money its lines pay, and its undo removes it, with the rest
// of the import, all or nothing. `bank_line` receives the key of the bank
// line the money writes.
ResultRecord record_money_within(DatabaseService& store, MoneyKind kind, const MoneyDraft& draft,
                                 std::int64_t* bank_line = nullptr);
ResultRecord delete_money_within(DatabaseService& store, MoneyKind kind, std::int64_t id);
// Opening balances (see opening_balances.cpp): entered until the first
// year is closed; saving replaces the bank accounts' opening lines and
// the opening journal given, and adds the new opening items, in one
// transaction.
ResultRecord save_opening_balances(DatabaseService& store, const OpeningBalances& opening);
OpeningBalances read_opening_balances(DatabaseService& store);
OpeningCheck check_opening_balances(DatabaseService& store);
std::optional<std::string> opening_balances_refusal(DatabaseService& store);

}  // namespace tamsadle::trade
