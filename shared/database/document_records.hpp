// Sales and purchase documents as a user enters them and as the store lists
// them. The kinds with lines share one shape; what differs between them (its
// tables, its party, how it posts) is kept in one table of kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/database/party_records.hpp"
#include "shared/database/records.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

enum class DocumentKind { invoice, estimate, credit_note, bill, order, debit_note };

// What a customer or supplier answered: an estimate accepted or declined, an
// order received or cancelled.
enum class DocumentAnswer { accepted, declined, received, cancelled };

// What a kind of document is: where it is kept and how it posts.
struct DocumentKindInfo {
    DocumentKind kind;
    std::string_view name;           // "invoice", as the tool names it
    std::string_view title;          // "Sales invoice", as a journal describes it
    PartyKind party;
    std::string_view table;          // sales_invoices
    std::string_view number_column;  // invoice_number
    std::string_view date_column;    // invoice_date
    std::string_view due_column;     // due_date; expiry_date; expected_date; empty for notes
    std::string_view lines_table;    // sales_invoice_lines
    std::string_view line_key;       // invoice_id
    std::string_view default_prefix; // "INV-"
    // The control account its journal posts the total to (trade debtors or
    // creditors), empty for the kinds that post nothing (estimate, order);
    // in debit for an invoice and a debit note, in credit for the others.
    std::string_view control_account;
    bool control_in_debit;
    bool has_exchange_rate;          // a stored rate; others use the day's rate
    std::string_view settles_column; // a note's invoice_id or bill_id; empty for others
    // What links a conversion: an estimate's invoice, an order's bill, an
    // invoice's estimate, a bill's order; empty for the notes.
    std::string_view converted_column;
    bool has_attachment;             // estimates, bills and orders keep a file
};

const DocumentKindInfo& kind_info(DocumentKind kind);
std::optional<DocumentKind> document_kind(std::string_view name);
inline constexpr DocumentKind ALL_DOCUMENT_KINDS[] = {DocumentKind::invoice, DocumentKind::estimate,
                                                      DocumentKind::credit_note, DocumentKind::bill,
                                                      DocumentKind::order, DocumentKind::debit_note};

struct DocumentLineDraft {
    std::string description;     // empty: the item's
    std::optional<std::int64_t> item_id;
    double quantity = 1.0;
    std::optional<double> unit_price;    // absent: the item's price
    std::string account_code;    // empty: the item's account
    std::optional<std::string> vat_code{};  // absent: the books' default; empty: no VAT
};

struct DocumentDraft {
    std::int64_t party_id = 0;
    std::string date;
    std::string due_date;        // empty: from the party's payment terms
    std::string reference;
    std::string currency;        // empty: the party's
    std::optional<double> exchange_rate;  // absent: the rate in force on the date
    std::vector<DocumentLineDraft> lines;
    std::optional<std::int64_t> settles;  // a credit note's invoice, a debit note's bill
};

struct DocumentLine {
    std::string description;
    std::optional<std::int64_t> item_id;
    double quantity = 1.0;
    double unit_price = 0.0;
    double total = 0.0;
    std::string account_code;
    std::string vat_code;        // empty: no VAT
    double vat = 0.0;            // round2(total x the code's rate on the document's date)
};

struct Document {
    DocumentKind kind = DocumentKind::invoice;
    std::int64_t id = 0;
    std::string number;
    std::int64_t party_id = 0;
    std::string party_code;
    std::string party_name;
    std::string date;
    std::string due_date;
    std::string reference;
    std::string currency;
    double exchange_rate = 1.0;
    double subtotal = 0.0;
    double vat = 0.0;
    double total = 0.0;          // subtotal + VAT
    std::string status;
    // An issued invoice's or bill's: what is still owed on it, in its currency.
    std::optional<double> outstanding;
    std::optional<std::int64_t> settles;
    // An estimate's invoice or an order's bill once converted; an invoice's
    // estimate or a bill's order when it came from one.
    std::optional<std::int64_t> converted;
    std::string attachment_path;  // within the books' attachments folder
    // An invoice or bill owed before the books start, entered as an opening
    // balance: it posts to trade debtors or creditors against the opening
    // balances account and carries no revenue, expense or VAT.
    bool is_opening = false;
    std::vector<DocumentLine> lines;
};

}  // namespace tamsadle::database

namespace tamsadle::database {

// A VAT code and its rate from a day on; a change of rate is a new row.
struct VatRateListing {
    std::string code;
    std::string name;
    double rate = 0.0;  // per cent
    std::string effective_from;
    bool in_return = true;
};

// The journal lines a document posts when issued, in the books' currency.
std::vector<JournalLineDraft> document_journal_lines(const Document& doc);

// Whether an issued invoice or bill is past its due date on `today` with
// money still owed: overdue is worked out, never stored.
inline bool is_overdue(const Document& d, const std::string& today) {
    return d.outstanding && *d.outstanding > money::HALF_PENNY && !d.due_date.empty() && d.due_date < today;
}

// Which documents of a kind, or receipts or payments, a list shows, in what
// order and which page of them: what a window reads of large books.
struct ListQuery {
    // An invoice's or bill's state: any, money still owed, or owed and past
    // its due date on `today`.
    enum class State { any, outstanding, overdue };
    State state = State::any;
    std::optional<std::string> status;    // exactly this status
    std::optional<std::int64_t> party_id;
    std::string from;                     // first date shown; empty: from the first
    std::string to;                       // last date shown; empty: to the last
    std::string search;                   // in the number, the party's code or name, or the reference
    std::string today;                    // the day overdue is judged on
    // The column the list is sorted by; ties go by the order of entry.
    enum class Order { number, date, party, due, currency, total, outstanding, status, reference, method, entry };
    Order order = Order::date;
    bool descending = true;
    std::size_t offset = 0;
    std::optional<std::size_t> limit;     // absent: all from the offset on
};

// The outgoing mail server of a mode of the books, as the settings keep it.
struct EmailSettings {
    std::string mode = "live";
    std::string server;
    long port = 587;
    std::string username;
    std::optional<std::string> password;  // unsealed; absent when none is kept or it cannot be opened
    std::string password_problem;         // why a kept password cannot be opened
    bool use_tls = true;
    bool skip_ssl_verify = false;
    std::string from_email;
    std::string from_name;
};

struct EmailTemplate {
    std::string type;  // "invoice", "invoice_reminder", ...
    std::string subject;
    std::string body;
};

// One event of a document's life as the activity log keeps it.
struct DocumentActivity {
    std::string when;
    std::string type;
    std::string description;
    std::string user;
};

// What a file may be attached to.
enum class AttachmentOwner { bank_line, estimate, bill, order };

// Money received from a customer or paid to a supplier, through a bank account.
enum class MoneyKind { receipt, payment };

// A part of a receipt, payment or note set against one invoice or bill, in
// the document's currency.
struct Allocation {
    std::int64_t document_id = 0;
    double amount = 0.0;
};

struct MoneyDraft {
    std::int64_t party_id = 0;
    std::optional<std::int64_t> document_id;  // the invoice or bill it settles; absent: on account
    std::int64_t bank_account_id = 0;
    std::string date;
    double amount = 0.0;  // in the bank account's currency, which is the document's
    std::string method;
    std::string reference;
    std::optional<double> exchange_rate;  // absent: the rate in force on the date
    // Several documents of the party settled by one transfer, each with what
    // it takes (at most what it owes); what is left stays on account. Used
    // instead of document_id.
    std::vector<Allocation> allocations = {};
    // The bank's charge, taken off a receipt or added to a payment: the bank
    // line shows the money net of it, and it is posted to bank charges.
    double bank_charge = 0.0;
    // A settlement discount taken on the one document settled, VAT included:
    // written off through a credit or debit note issued with the money.
    double discount = 0.0;
};

struct MoneyRecord {
    MoneyKind kind = MoneyKind::receipt;
    std::int64_t id = 0;
    std::string number;
    std::int64_t party_id = 0;
    std::string party_name;
    std::string document_number;  // the invoice or bill it settles
    std::optional<std::int64_t> document_id;
    std::int64_t bank_account_id = 0;
    std::string date;
    double amount = 0.0;
    std::string currency;
    double exchange_rate = 1.0;
    std::string method;
    std::string reference;
    double bank_charge = 0.0;
    double unallocated = 0.0;  // still on account, in its currency
};

// What wrote a journal or a bank line that only its own operation may
// change: a document, a receipt or payment, a closing or the opening
// balances. `refusal` says so in the words the books use.
struct SystemOwner {
    // bank_line: the journal posting a bank line's VAT (id is the line's).
    enum class Kind { document, money, closing, opening, bank_line };
    Kind kind = Kind::document;
    std::optional<DocumentKind> document_kind;
    std::optional<MoneyKind> money_kind;
    std::int64_t id = 0;  // the document's or the receipt's or payment's
    std::string number;
    std::string refusal;
};

// A system entry that no longer says what its document says.
struct SystemEntryDifference {
    std::string owner;  // INV-0012, RCP-0003, ...
    std::int64_t journal_entry_id = 0;
    std::string difference;
};

// The balances the books start from, entered once, on the day before the
// start date: each bank account's money in its own currency (a bank line
// marked as the opening balance), the invoices and bills still owed then
// (opening items), and every other balance in one opening journal; all
// against the opening balances account.
struct OpeningItem {
    DocumentKind kind = DocumentKind::invoice;  // invoice or bill
    std::int64_t party_id = 0;
    std::string number;
    std::string date;
    std::string due_date;  // empty: from the party's terms
    double amount = 0.0;   // still owed, in its currency
    std::string currency;  // empty: the party's
    std::optional<double> exchange_rate;
};
struct OpeningBankBalance {
    std::int64_t bank_account_id = 0;
    double amount = 0.0;  // in the account's currency
};
struct OpeningBalances {
    std::string start_date;  // the first day of the books
    std::vector<OpeningBankBalance> bank_balances;
    std::vector<OpeningItem> items;  // new ones when saving; all when read
    // Every other balance; absent when saving: the opening journal stays.
    std::optional<std::vector<JournalLineDraft>> journal_lines;
};
// What the opening balances come to on the opening balances account: zero
// when they balance.
struct OpeningCheck {
    std::string account_code;
    double left = 0.0;  // debit minus credit
    bool balanced = true;
};

}  // namespace tamsadle::database
