// Writing documents: a draft saved, numbered and issued with its journal,
// changed (its journal rewritten), voided, answered and converted, each in
// one transaction that reads what it decides on.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"
#include "shared/trade/sides.hpp"

#include <algorithm>
#include <cmath>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;
using namespace tamsadle::trade::detail;


namespace {

// A new draft row: the real number is known only at issue; the id gives a
// draft's. The caller writes its columns and lines.
std::int64_t insert_draft(SQLite::Database& db, Document& doc, const std::string& user) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    // The number column gets a placeholder, because a draft's number is made from the id and the
    // id exists only after the insert. The parameters follow the column list: two values, or three
    // when the kind has a due date.
    sql::run(db,
             "INSERT INTO " + s(k.table) + " (" + s(k.number_column) + ", " + party_column(k) + ", " + s(k.date_column) +
                 (k.due_column.empty() ? "" : ", " + s(k.due_column)) + ") VALUES ('DRAFT', ?, ?" +
                 (k.due_column.empty() ? "" : ", ?") + ")",
             k.due_column.empty() ? Params{doc.party_id, doc.date} : Params{doc.party_id, doc.date, doc.due_date});
    // Has to be read before log_activity runs, as another insert on this connection would change
    // the last row id.
    const std::int64_t id = db.getLastInsertRowid();
    // The caller's Document is changed too, so that it agrees with the row and later steps can use
    // its number and status.
    doc.number = draft_number(id);
    doc.status = status_name(DocumentStatus::draft);
    sql::run(db, "UPDATE " + s(k.table) + " SET " + s(k.number_column) + " = ? WHERE id = ?", {doc.number, id});
    log_activity(db, k, id, "created", "Draft created", user);
    return id;
}

}  // namespace

// Overwrites the row's own columns and replaces all its lines, inside the transaction of the
// caller. Number, status and the conversion link are not among the columns set, so saving again
// leaves them alone; insert_draft, set_issued and convert_document look after those.
void write_document(SQLite::Database& db, const Document& doc, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    // The SET list and the values grow side by side, one value for each question mark; the id goes
    // in last to meet the one in WHERE.
    std::string set = party_column(k) + " = ?, " + s(k.date_column) + " = ?, reference = ?, subtotal = ?, total = ?, currency = ?";
    Params values{doc.party_id, doc.date, doc.reference, doc.subtotal, doc.total, doc.currency};
    if (!k.due_column.empty()) {
        set += ", " + s(k.due_column) + " = ?";
        values.emplace_back(doc.due_date);
    }
    if (k.has_exchange_rate) {
        set += ", exchange_rate = ?";
        values.emplace_back(doc.exchange_rate);
    }
    if (!k.settles_column.empty()) {
        set += ", " + s(k.settles_column) + " = ?";
        // No settled document is written as NULL and not skipped, so that taking a note off its
        // document clears the old link.
        values.push_back(doc.settles ? Value(*doc.settles) : Value(nullptr));
    }
    values.emplace_back(id);
    sql::run(db, "UPDATE " + s(k.table) + " SET " + set + ", updated_at = CURRENT_TIMESTAMP WHERE id = ?", values);
    // Lines are deleted and inserted afresh, so their ids change with each save and should not be
    // kept elsewhere as lasting references. Amounts are stored as they stand in doc; nothing is
    // worked out here.
    sql::run(db, "DELETE FROM " + s(k.lines_table) + " WHERE " + s(k.line_key) + " = ?", {id});
    for (const DocumentLine& line : doc.lines) {
        sql::run(db,
                 "INSERT INTO " + s(k.lines_table) + " (" + s(k.line_key) +
                     ", description, quantity, unit_price, total, account_code, vat_code, vat_amount, inventory_item_id) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, line.description, line.quantity, line.unit_price, line.total, line.account_code,
                  line.vat_code.empty() ? Value(nullptr) : Value(line.vat_code), line.vat,
                  line.item_id ? Value(*line.item_id) : Value(nullptr)});
    }
}


// Writes the journal of a document, one entry with a line for each of document_journal_lines; a
// kind with no control account has none. The document's number becomes the entry's reference, and
// the journal is later deleted by that number, so the number has to be final before this is
// called.
void post_document(SQLite::Database& db, const Document& doc) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    if (k.control_account.empty()) return;
    sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
             {doc.date, doc.number, "[System] " + s(k.title) + " " + doc.number});
    const std::int64_t journal = db.getLastInsertRowid();
    for (const JournalLineDraft& l : document_journal_lines(doc)) {
        sql::add_journal_line(db, journal, l.account_code, l.debit, l.credit, l.description);
    }
}

// Saves a new draft when id is empty, else changes the document of that id, and issues it in the
// same step when and_issue is set. Every refusal returns before the commit. The checks come first
// and the writes after them: complete the document, test whether it may be issued, write the row
// and lines, then the journal or the issue.
ResultRecord save_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, std::optional<std::int64_t> id,
                                            bool and_issue) {
    const DocumentKindInfo& k = kind_info(kind);
    Document doc;
    std::optional<Document> before;
    // What it decides on is read inside the write: two people acting on
    // the same document at once never both succeed.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    if (id) {
        before = find_document(store, kind, *id);
        if (!before) return refused("There is no such " + s(k.name) + ".");
        if (is_void(*before)) return refused(before->number + " is void and stays as it is.");
        if (is_converted_away(*before)) return refused(before->number + " is converted and stays as it is.");
        if (before->is_opening) {
            return refused(before->number + " is an opening balance; it changes through Opening Balances.");
        }
        // An issued document may be changed but not issued twice, which would give it a second
        // number. The date it has now is checked as well, because the change takes its journal
        // away from that date.
        if (!is_draft(*before)) {
            if (and_issue) return refused(before->number + " is already issued.");
            if (const auto problem = listing::existing_date_problem(store, before->date)) return refused(*problem);
        }
    }
    // Fills doc from the draft. It has to come before issue_refusal, which looks at the date, the
    // total and the document settled.
    if (auto checked = complete_document(store, kind, draft, doc); !checked.success) return checked;
    if (and_issue) {
        if (auto refusal = issue_refusal(store, kind, doc)) return *refusal;
    }
    std::int64_t saved = 0;
    if (!id) {
        saved = insert_draft(db, doc, ServiceAccess::acting_user(store));
    } else {
        saved = *id;
        // doc was built from the draft alone, so the number and status are carried over from the
        // row. The journal is found by that number below, and is_draft reads that status on the
        // next line.
        doc.number = before->number;
        doc.status = before->status;
        log_activity(db, k, saved, "changed", is_draft(doc) ? "Draft changed" : doc.number + " changed", ServiceAccess::acting_user(store));
    }
    write_document(db, doc, saved);
    // Runs only for a document issued before this save, so it and write_issue never both post a
    // journal: and_issue has been refused for those above.
    if (before && is_issued(*before)) {
        // An issued document's journal follows it, in the same transaction.
        sql::delete_journals(db, doc.number);
        post_document(db, doc);
        const Kind against = k.party == PartyKind::customer ? Kind::invoice : Kind::bill;
        if (doc.settles) settle_status(store, db, against, *doc.settles);
        // When a note moves from invoice 5 to invoice 8, the line above brings 8 up to date and
        // this one 5. If the note is taken off altogether only 5 is done, and if the target is
        // unchanged it is done once.
        if (before->settles && before->settles != doc.settles) settle_status(store, db, against, *before->settles);
    }
    // Comes after write_document, so that the row and its lines are in place when the number,
    // journal and status are written.
    if (and_issue) write_issue(store, db, kind, saved, doc);
    tx.commit();
    ResultRecord result = done();
    result.record_id = saved;
    return result;
}

// Gives the next free number of a sequence and moves its counter on. With the prefix INV- and a
// counter of 7 it tries INV-0007; if that is taken it returns INV-0008 and stores 9. The number
// and the counter belong in the caller's transaction, so that neither is kept without the other.
std::string next_number(DatabaseService& store, SQLite::Database& db, const std::string& sequence,
                                         const std::string& default_prefix, const std::string& table,
                                         const std::string& column) {
    const std::string prefix_key = "document_prefix." + sequence, next_key = "document_next." + sequence;
    const std::string prefix = store.get_app_setting(prefix_key).as_text().value_or(default_prefix);
    // A missing counter, or one that is no whole number, starts at 1, and the loop then steps past
    // the numbers already in use.
    long long next = text::parse_integer(store.get_app_setting(next_key).as_text().value_or("1")).value_or(1);
    // Thrown and not returned, since the result is a plain string and callers may already have
    // written rows; the exception leaves them before their commit.
    if (next < 1 || next > MAX_DOCUMENT_NUMBER) {
        throw Refusal("The next number of the " + sequence + " sequence (setting " + next_key +
                      ") must be from 1 to " + std::to_string(MAX_DOCUMENT_NUMBER) + ".");
    }
    std::string number;
    for (;; ++next) {
        char digits[24];
        // Pads to at least four digits: 7 becomes 0007, while 12345 is written whole.
        std::snprintf(digits, sizeof digits, "%04lld", next);
        number = prefix + digits;
        // Journals are looked at too, because a document's journal is found by its number. Sharing
        // a reference with another entry would let a change or a void delete that entry as well.
        const bool taken = !sql::query(db, "SELECT 1 FROM " + table + " WHERE " + column + " = ?", {number}).empty() ||
                           !sql::query(db, "SELECT 1 FROM journal_entries WHERE reference = ?", {number}).empty();
        if (!taken) break;
        // Tested after the number has been tried, so MAX_DOCUMENT_NUMBER itself can still be
        // given. Once it is, the counter stored is one above it and the next call stops at the
        // range check.
        if (next >= MAX_DOCUMENT_NUMBER) throw Refusal("Every number of the " + sequence + " sequence is taken.");
    }
    sql::run(db,
             "INSERT INTO app_settings (setting_key, setting_value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
             "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, updated_at = CURRENT_TIMESTAMP",
             {next_key, std::to_string(next + 1)});
    return number;
}

// Returns nothing when the document may be issued, else the refusal to show. It writes nothing, so
// callers run it before a number is taken.
std::optional<ResultRecord> issue_refusal(DatabaseService& store, DocumentKind kind, const Document& doc) {
    const DocumentKindInfo& k = kind_info(kind);
    if (const auto problem = listing::date_problem(store, doc.date)) return refused(*problem);
    if (doc.settles) {
        // A note takes off no more than is still owed; more stays on account.
        const Kind against = k.party == PartyKind::customer ? Kind::invoice : Kind::bill;
        const auto target = find_document(store, against, *doc.settles);
        // A target with no outstanding amount, such as a draft, counts as owing nothing. The half
        // penny of tolerance lets a note of 100.00 clear 100.00 owed even when the sum came out a
        // hair below.
        const double owed = target && target->outstanding ? *target->outstanding : 0.0;
        if (!target || doc.total > owed + money::HALF_PENNY) {
            return refused("More than is outstanding on " + (target ? target->number : std::string("its document")) +
                           " (" + money::format_amount(owed) + " " + doc.currency +
                           "); set the note against no document to leave it on account.");
        }
    }
    return std::nullopt;
}

// Issues a row that is already written, within the caller's transaction. The number comes first
// because the row, the journal and the activity all carry it, and doc.number is changed for the
// caller too. The settled document is brought up to date last, once the note is issued.
void write_issue(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id, Document& doc) {
    const DocumentKindInfo& k = kind_info(kind);
    // The next number of the kind's sequence: never one already taken, never
    // one given before, even to a document since voided.
    doc.number = next_number(store, db, s(k.name), s(k.default_prefix), s(k.table), s(k.number_column));
    set_issued(db, k, id, doc.number);
    post_document(db, doc);
    log_activity(db, k, id, "issued", doc.number + " issued", ServiceAccess::acting_user(store));
    if (doc.settles) settle_status(store, db, k.party == PartyKind::customer ? Kind::invoice : Kind::bill, *doc.settles);
}

// Writes a complete document straight to issued. The caller opens and commits the transaction and
// makes any checks it needs, as issue_refusal is not called here.
std::int64_t write_issued_document(DatabaseService& store, SQLite::Database& db, Document& doc,
                                                    const std::optional<std::string>& number) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    const std::int64_t id = insert_draft(db, doc, ServiceAccess::acting_user(store));
    write_document(db, doc, id);
    if (!number) {
        write_issue(store, db, doc.kind, id, doc);
        return id;
    }
    // A number given by the caller replaces the draft number, and the sequence counter is left as
    // it was.
    doc.number = *number;
    set_issued(db, k, id, doc.number);
    post_document(db, doc);
    log_activity(db, k, id, "issued", doc.number + " entered as an opening balance", ServiceAccess::acting_user(store));
    return id;
}

ResultRecord issue_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    if (!is_draft(*doc)) return refused(doc->number + " is already issued.");
    // Asked before write_issue, so that a refused document does not use up a number.
    if (auto refusal = issue_refusal(store, kind, *doc)) return *refusal;
    write_issue(store, db, kind, id, *doc);
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    return result;
}

// Voiding keeps the row, its lines and its number; only the journal goes and the status changes.
// Anything set against the document has to be removed first, so that no receipt, payment or credit
// is left pointing at a void one.
ResultRecord void_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    if (is_void(*doc)) return refused(doc->number + " is already void.");
    if (is_draft(*doc)) return refused("A draft is not issued; change it or leave it.");
    if (is_converted_away(*doc)) return refused(doc->number + " is converted and stays as it is.");
    if (const auto problem = listing::existing_date_problem(store, doc->date)) return refused(*problem);
    const TradeSide& side = side_of(kind);
    const std::string settled = doc->number + " has receipts, payments or credits set against it; remove those first.";
    if (kind == side.document) {
        // Money, or a note not void, that settles it.
        const auto& note = kind_info(side.note);
        // Looks for links held directly on the money or note rows; links held as allocations are
        // looked for further down. A void note does not count, so voiding the note frees the
        // document it was set against.
        if (!store.query(std::string("SELECT 1 FROM ") + side.money_table + " WHERE " + side.settles + " = ? LIMIT 1", {id})
                 .empty() ||
            !store.query("SELECT 1 FROM " + s(note.table) + " WHERE " + side.settles + " = ? AND status != ? LIMIT 1",
                         {id, status_name(DocumentStatus::void_)})
                 .empty()) {
            return refused(settled);
        }
    }
    // Parts of money or notes set against it, or it set against a document.
    const char* part_column = kind == side.document ? side.settles : kind == side.note ? side.note_key : nullptr;
    // A kind that is neither the side's document nor its note has a null column here and skips the
    // lookup.
    if (part_column != nullptr &&
        !store.query(std::string("SELECT 1 FROM ") + side.allocations + " WHERE " + part_column + " = ? LIMIT 1", {id})
             .empty()) {
        return refused(kind == side.document ? settled : doc->number + " is set against a document; it stays as it is.");
    }
    sql::delete_journals(db, doc->number);
    sql::run(db, "UPDATE " + s(k.table) + " SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {status_name(DocumentStatus::void_), id});
    log_activity(db, k, id, "voided", doc->number + " voided", ServiceAccess::acting_user(store));
    // Runs after the status is void, so that the document this note settled is worked out again
    // with the note already gone.
    if (doc->settles) settle_status(store, db, k.party == PartyKind::customer ? Kind::invoice : Kind::bill, *doc->settles);
    tx.commit();
    return done();
}

// ---- Answers and conversion ----------------------------------------------------------

ResultRecord answer_document(DatabaseService& store, DocumentKind kind, std::int64_t id, DocumentAnswer answer) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    // Empty when the answer does not belong to the kind, such as an order being accepted. Whether
    // the document's present status allows the answer is a separate question, put to may_answer
    // below.
    const auto status = answer_status(kind, answer);
    if (!status) {
        return refused(kind == Kind::estimate ? "An estimate is accepted or declined."
                                              : kind == Kind::order ? "An order is received or cancelled."
                                                                    : "Only estimates and orders are answered.");
    }
    const std::string becomes = status_name(*status);
    if (!may_answer(*doc, answer)) {
        return refused(doc->number + " is " + doc->status + "; it cannot become " + becomes + ".");
    }
    sql::run(db, "UPDATE " + s(k.table) + " SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {becomes, id});
    std::string activity = becomes;
    // Lowers the first letter for the activity log, so that a status like Accepted reads as
    // accepted in the middle of the sentence.
    activity[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(activity[0])));
    log_activity(db, k, id, activity, doc->number + " " + activity, ServiceAccess::acting_user(store));
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    return result;
}

// Makes an invoice from an estimate or a bill from an order, and marks the source as converted or
// billed in the same transaction. The result carries the id of the new document, not of the
// source.
ResultRecord convert_document(DatabaseService& store, DocumentKind kind, std::int64_t id, const std::string& date) {
    if (kind != Kind::estimate && kind != Kind::order) return refused("Only estimates and orders are converted.");
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const auto from = find_document(store, kind, id);
    if (!from) return refused("There is no such " + s(k.name) + ".");
    const Kind into = kind == Kind::estimate ? Kind::invoice : Kind::bill;
    const DocumentKindInfo& target = kind_info(into);
    // The link to the new document is what stops a second conversion; it is read inside the write,
    // so two people converting at once cannot both get through.
    if (from->converted) return refused(from->number + " is already converted.");
    const bool sent = has_status(*from, DocumentStatus::issued) || has_status(*from, DocumentStatus::sent);
    // An estimate can go on from issued, sent or accepted, an order from issued, sent or received.
    // Drafts and declined or cancelled documents are refused.
    const bool convertible = kind == Kind::estimate ? (sent || has_status(*from, DocumentStatus::accepted))
                                                    : (sent || has_status(*from, DocumentStatus::received));
    if (!convertible) return refused(from->number + " is " + from->status + " and cannot be converted.");
    // The new document keeps the lines, currency and VAT codes; its date is
    // the day of conversion, and the rate and due date are those of that day.
    DocumentDraft draft;
    draft.party_id = from->party_id;
    draft.date = date.empty() ? dates::today_iso() : date;
    draft.reference = from->number;
    draft.currency = from->currency;
    for (const DocumentLine& l : from->lines) {
        // Line totals and VAT amounts are not carried over; complete_document fills the new
        // document from these inputs.
        draft.lines.push_back({l.description, l.item_id, l.quantity, l.unit_price, l.account_code, l.vat_code});
    }
    Document doc;
    if (auto checked = complete_document(store, into, draft, doc); !checked.success) return checked;
    // The new document is left as a draft: it takes no number from the sequence and posts no
    // journal until it is issued.
    const std::int64_t made = insert_draft(db, doc, ServiceAccess::acting_user(store));
    write_document(db, doc, made);
    // The link is written both ways, here on the new document and below on the source.
    // write_document does not set this column, so the link outlasts later changes to the draft.
    sql::run(db, "UPDATE " + s(target.table) + " SET " + s(target.converted_column) + " = ? WHERE id = ?", {id, made});
    sql::run(db,
             "UPDATE " + s(k.table) + " SET " + s(k.converted_column) + " = ?, status = ?, updated_at = CURRENT_TIMESTAMP "
             "WHERE id = ?",
             {made, status_name(kind == Kind::estimate ? DocumentStatus::converted : DocumentStatus::billed), id});
    log_activity(db, k, id, "converted", from->number + " converted to " + s(target.name) + " " + doc.number, ServiceAccess::acting_user(store));
    tx.commit();
    ResultRecord result = done();
    result.record_id = made;
    return result;
}

}  // namespace tamsadle::trade
