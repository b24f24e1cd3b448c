// Reading the history, restoring versions and checking the seals.
#include "shared/history/history.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "shared/database/history_recording.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::history {

using database::ResultRecord;
using database::ServiceAccess;
using database::Value;

namespace {

using Json = nlohmann::json;

// Sets just the message, so refusals that restore_version foresees come back as a result, while
// table_of and table_id throw database::Refusal instead.
ResultRecord refused(const std::string& message) {
    ResultRecord r;
    r.error = message;
    return r;
}

// A JSON null stays absent, a string loses its quotes, and other values keep their JSON spelling:
// 12.5 gives "12.5" and true gives "true". That is why flag has to understand words as well as
// digits.
std::optional<std::string> text_of(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Absent, empty, malformed or non-object text gives an empty map. The third argument of parse
// turns exceptions off, so bad JSON yields a discarded value, which is_object then rejects.
Values values_of(const std::optional<std::string>& json_text) {
    Values out;
    if (!json_text || json_text->empty()) return out;
    const Json parsed = Json::parse(*json_text, nullptr, false);
    if (!parsed.is_object()) return out;
    for (const auto& [key, value] : parsed.items()) out[key] = text_of(value);
    return out;
}

// Code 1 is an addition and 2 a change; other codes read as a deletion. The function undone relies
// on the same numbers.
std::string action_word(int action) {
    switch (action) {
        case 1: return "added";
        case 2: return "changed";
        default: return "deleted";
    }
}

// Throws when the table has no row in history_tables, so callers never go on with an id that
// matches nothing.
std::int64_t table_id(SQLite::Database& db, const std::string& table) {
    SQLite::Statement read(db, "SELECT id FROM history_tables WHERE name = ?");
    read.bind(1, table);
    if (!read.executeStep()) throw database::Refusal("The history holds nothing of " + table + ".");
    return read.getColumn(0).getInt64();
}

// A missing key and a key holding null both give the fallback. An empty text that is present is
// returned as it is, not replaced.
std::string value_or(const Values& values, const std::string& key, const std::string& otherwise = "") {
    const auto it = values.find(key);
    return it != values.end() && it->second ? *it->second : otherwise;
}

// What a record is called, from any of its values.
// A line's header: its column and the header's kind.
const std::map<std::string, std::pair<const char*, const char*>> LINE_OF = {
    {"journal_entry_lines", {"journal_entry_id", "journal"}},  {"sales_invoice_lines", {"invoice_id", "invoice"}},
    {"sales_credit_note_lines", {"credit_note_id", "credit note"}}, {"sales_estimate_lines", {"estimate_id", "estimate"}},
    {"purchase_bill_lines", {"bill_id", "bill"}},                {"purchase_debit_note_lines", {"debit_note_id", "debit note"}},
    {"purchase_order_lines", {"po_id", "purchase order"}},
};

// Tries the most telling name first and falls back step by step to the kind and id. With kind
// "invoice", id 7 and invoice_number "A-3" the label is "invoice A-3"; with no usable value it is
// "invoice 7".
std::string label_of(const std::string& table, const std::string& kind, std::int64_t id, const Values& values) {
    if (const auto line = LINE_OF.find(table); line != LINE_OF.end()) {
        const std::string header = value_or(values, line->second.first);
        if (!header.empty()) return std::string(line->second.second) + " " + header + ", line " + std::to_string(id);
    }
    if (table == "chart_of_accounts") return "account " + value_or(values, "code") + " " + value_or(values, "name");
    if (table == "app_settings") return "setting " + value_or(values, "setting_key");
    if (table == "branding_assets") return "branding " + value_or(values, "asset_key");
    // The first number with text wins and stands in place of the id.
    for (const char* number : {"invoice_number", "credit_note_number", "bill_number", "debit_note_number",
                               "receipt_number", "payment_number", "estimate_number", "po_number"}) {
        const std::string n = value_or(values, number);
        if (!n.empty()) return kind + " " + n;
    }
    // Unlike a document number, a name is shown together with the id, so two records of the same
    // name can be told apart.
    for (const char* name : {"name", "username", "currency_code", "code"}) {
        const std::string n = value_or(values, name);
        if (!n.empty()) return kind + " " + std::to_string(id) + " " + n;
    }
    return kind + " " + std::to_string(id);
}

// The record as it now stands, in the history's terms; absent when gone.
std::optional<Values> current_state(SQLite::Database& db, const std::string& table, std::int64_t id) {
    const auto columns = database::table_columns(db, table);
    // Builds the row with the same expression that entries uses, so its columns can be merged with
    // recorded values. Table names cannot be bound as parameters, so the name is joined into the
    // SQL and has to come from the program, never from typed text. The "main." prefix keeps a
    // temporary table of the same name from being read instead.
    SQLite::Statement read(db, "SELECT " + database::recorded_row_json(table, columns, "r") + " FROM main." + table +
                                   " r WHERE r.rowid = ?");
    read.bind(1, id);
    if (!read.executeStep()) return std::nullopt;
    return values_of(read.getColumn(0).getString());
}

// One row of history_records with before and after still as JSON text; they are parsed only when a
// change is undone.
struct RawRecord {
    std::int64_t id;
    std::int64_t change_id;
    int action;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// The order by id, oldest first, is a promise to the callers: state_at walks the list backwards,
// and restore_version takes version n from position n - 1.
std::vector<RawRecord> raw_records(SQLite::Database& db, std::int64_t table, std::int64_t record) {
    std::vector<RawRecord> out;
    SQLite::Statement read(db,
                           "SELECT id, change_id, action, before, after FROM history_records "
                           "WHERE table_id = ? AND record_id = ? ORDER BY id");
    read.bind(1, table);
    read.bind(2, record);
    while (read.executeStep()) {
        RawRecord r{read.getColumn(0).getInt64(), read.getColumn(1).getInt64(), read.getColumn(2).getInt(), {}, {}};
        // A NULL is kept as absent, because getString would turn it into an empty text.
        if (!read.getColumn(3).isNull()) r.before = read.getColumn(3).getString();
        if (!read.getColumn(4).isNull()) r.after = read.getColumn(4).getString();
        out.push_back(std::move(r));
    }
    return out;
}

// The record as it stood before a history record's change.
std::optional<Values> undone(std::optional<Values> state, const RawRecord& record) {
    // Before an addition there was no record, whatever the state is now.
    if (record.action == 1) return std::nullopt;
    // A deletion's before values replace the state outright, since after a deletion there is
    // nothing to overlay them on.
    if (record.action == 3) return values_of(record.before);
    // A change with no state to work on starts from an empty record, so the result then holds just
    // the columns named in its before values.
    if (!state) state = Values{};
    // Overlays the old values and leaves the other columns alone. With the state {name: B, code:
    // 5} and before {name: A}, the result is {name: A, code: 5}.
    for (auto& [k, v] : values_of(record.before)) (*state)[k] = v;
    return state;
}

// The record as it stood once every history record up to `point` was
// written: the record now, with each later record undone, newest first.
std::optional<Values> state_at(SQLite::Database& db, const std::string& table, std::int64_t table_id,
                               std::int64_t record, std::int64_t point, const std::vector<RawRecord>* known = nullptr) {
    std::vector<RawRecord> loaded;
    // A caller that has already read the record's history passes it in to save a second reading.
    // It must belong to the same record and run oldest first.
    if (!known) {
        loaded = raw_records(db, table_id, record);
        known = &loaded;
    }
    std::optional<Values> state = current_state(db, table, record);
    // Stops at the first record not later than point. With history ids 3, 8 and 12 and point 8,
    // only 12 is undone; with point 0 all three are.
    for (auto it = known->rbegin(); it != known->rend() && it->id > point; ++it) state = undone(std::move(state), *it);
    return state;
}

// The last history record of a change: the point a version stands at.
std::int64_t end_of_change(SQLite::Database& db, std::int64_t change_id) {
    // One change can write several records, such as a journal and its lines, each with its own
    // history id. Taking the highest id counts them all as done; stopping at the header's own id
    // would undo lines written after it in the same change.
    SQLite::Statement read(db, "SELECT max(id) FROM history_records WHERE change_id = ?");
    read.bind(1, change_id);
    // An aggregate without GROUP BY gives one row even when nothing matches, so the step needs no
    // test. The NULL it then holds reads as 0.
    read.executeStep();
    return read.getColumn(0).getInt64();
}

// The records of `table` whose history shows `column` held `value` before a
// change of the given actions ("2, 3": changed or deleted), oldest first.
std::vector<std::int64_t> records_that_were(SQLite::Database& db, const std::string& table, const std::string& column,
                                            const Value& value, const char* actions) {
    // The actions text goes straight into the SQL, so it must be a fixed list such as "2, 3". A
    // before text that lacks the column extracts as NULL and does not match. Extracted JSON has no
    // column affinity, so the value must have the JSON's own type: the integer 5 does not equal
    // the text "5".
    std::vector<std::int64_t> out;
    const auto rows = database::sql::query(
        db,
        std::string("SELECT record_id, max(id) AS last FROM history_records WHERE table_id = "
                    "(SELECT id FROM history_tables WHERE name = ?) AND action IN (") +
            actions + ") AND json_extract(before, ?) = ? GROUP BY record_id ORDER BY last",
        {table, "$." + column, value});
    // Sorted by each record's latest matching entry, not by record id, so the last element is the
    // most recent; record_id_of depends on that.
    for (const auto& row : rows) out.push_back(row["record_id"].integer());
    return out;
}

// The rows of `table` that belonged to `parent` at some time: those that do
// now, and those a change or deletion shows did.
std::vector<std::int64_t> children_ever(SQLite::Database& db, const std::string& table, const std::string& column,
                                        std::int64_t parent) {
    // The set drops ids found by both searches and hands them back in ascending order, which fixes
    // the order of lines in drafts and versions.
    std::set<std::int64_t> ids;
    {
        SQLite::Statement read(db, "SELECT rowid FROM main." + table + " WHERE " + column + " = ?");
        read.bind(1, parent);
        while (read.executeStep()) ids.insert(read.getColumn(0).getInt64());
    }
    // Catches rows since deleted or moved to another parent, which the live table no longer shows
    // under this one.
    for (const std::int64_t id : records_that_were(db, table, column, Value(parent), "2, 3")) ids.insert(id);
    return {ids.begin(), ids.end()};
}

// The rows of `table` belonging to `parent` as they stood at `point`.
std::vector<std::pair<std::int64_t, Values>> children_at(SQLite::Database& db, const std::string& table,
                                                         const std::string& column, std::int64_t parent,
                                                         std::int64_t point) {
    // Takes the wide list from children_ever, works out each row's state at the point, and keeps
    // those that existed then under this parent. An absent table gives an empty list, but a table
    // the history has no id for makes table_id throw.
    std::vector<std::pair<std::int64_t, Values>> out;
    if (!database::table_exists(db, table)) return out;
    const std::int64_t tid = table_id(db, table);
    for (const std::int64_t id : children_ever(db, table, column, parent)) {
        auto state = state_at(db, table, tid, id, point);
        // A row added after the point has no state here, and a row that belonged elsewhere then
        // carries another parent. Values hold text, so the parent's id is compared as text, 5 as
        // "5".
        if (state && value_or(*state, column) == std::to_string(parent)) out.emplace_back(id, std::move(*state));
    }
    return out;
}

// Missing, null and empty all count as 0.0. Text that does not begin with a number makes std::stod
// throw.
double number(const Values& values, const std::string& key) {
    const std::string text = value_or(values, key);
    return text.empty() ? 0.0 : std::stod(text);
}

// Keeps "not given" apart from zero: an absent value gives nothing, while "0" gives 0.0. The
// drafts need that for VAT amounts.
std::optional<double> optional_number(const Values& values, const std::string& key) {
    const std::string text = value_or(values, key);
    if (text.empty()) return std::nullopt;
    return std::stod(text);
}

// Treats an empty text like a null, so a draft's optional field is either absent or has content.
std::optional<std::string> optional_text(const Values& values, const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end() || !it->second || it->second->empty()) return std::nullopt;
    return it->second;
}

// Missing, null, empty, "0" and "false" are off; other text is on. Both spellings of off are
// needed because text_of writes a JSON false as "false" and a number 0 as "0".
bool flag(const Values& values, const std::string& key) {
    const std::string text = value_or(values, key, "0");
    return text != "0" && text != "false" && !text.empty();
}

// A journal as it stood, as a draft: its lines with their VAT codes, the VAT
// lines the program wrote beside them left for the draft to write again.
ledger::JournalDraft journal_draft(SQLite::Database& db, const Values& journal, std::int64_t id, std::int64_t point) {
    ledger::JournalDraft draft;
    draft.entry_date = value_or(journal, "entry_date");
    draft.reference = value_or(journal, "reference");
    draft.description = value_or(journal, "description");
    // Read at the same point as the journal's lines below, so that the postings and lines describe
    // the same moment.
    const auto postings = children_at(db, "vat_postings", "journal_entry_id", id, point);
    // The pointers lead into postings, which is const and lives to the end of the function;
    // copying or changing that vector in between would leave them dangling.
    std::map<std::int64_t, const Values*> vat_of_line;
    std::set<std::int64_t> vat_lines;
    for (const auto& [posting_id, posting] : postings) {
        // Each posting ties a line to its VAT and may also name the line that carries the VAT
        // itself. If two postings name the same line, the one with the higher id is used.
        if (const auto line = optional_text(posting, "journal_entry_line_id")) vat_of_line[std::stoll(*line)] = &posting;
        if (const auto line = optional_text(posting, "vat_line_id")) vat_lines.insert(std::stoll(*line));
    }
    for (const auto& [line_id, line] : children_at(db, "journal_entry_lines", "journal_entry_id", id, point)) {
        if (vat_lines.count(line_id)) continue;
        ledger::JournalLineDraft l;
        l.account_code = value_or(line, "account_code");
        l.debit = number(line, "debit");
        l.credit = number(line, "credit");
        l.description = value_or(line, "description");
        if (const auto vat = vat_of_line.find(line_id); vat != vat_of_line.end()) {
            l.vat_code = optional_text(*vat->second, "vat_code");
            l.vat_amount = optional_number(*vat->second, "vat");
        }
        draft.lines.push_back(std::move(l));
    }
    return draft;
}

ledger::BankLineDraft bank_line_draft(SQLite::Database& db, const Values& line, std::int64_t id, std::int64_t point) {
    ledger::BankLineDraft draft;
    // A line without a bank account gives id 0, as std::stoll would throw on an empty text.
    draft.bank_account_id = std::stoll(value_or(line, "bank_account_id", "0"));
    draft.transaction_date = value_or(line, "transaction_date");
    draft.description = value_or(line, "description");
    draft.amount = number(line, "amount");
    draft.nominal_code = value_or(line, "nominal_code");
    // Each posting overwrites the code and amount of the one before, so with several postings the
    // highest id decides.
    for (const auto& [posting_id, posting] : children_at(db, "vat_postings", "bank_transaction_id", id, point)) {
        draft.vat_code = optional_text(posting, "vat_code");
        draft.vat_amount = optional_number(posting, "own_vat");
        // Falls back to vat only when own_vat is absent. A recorded own_vat of "0" counts as given
        // and is kept.
        if (!draft.vat_amount) draft.vat_amount = optional_number(posting, "vat");
    }
    return draft;
}

// Kinds restored by writing their columns back: plain records that nothing
// is worked out from.
const std::map<std::string, access::Operation> PLAIN_RESTORES = {
    {"customers", access::Operation::change_party},      {"suppliers", access::Operation::change_party},
    {"inventory_items", access::Operation::change_item},  {"vat_codes", access::Operation::change_settings},
    {"app_settings", access::Operation::change_settings}, {"company_settings", access::Operation::change_settings},
    {"currencies", access::Operation::change_settings},   {"email_templates", access::Operation::change_email_settings},
    {"bank_rules", access::Operation::keep_bank_rule},    {"bank_csv_mappings", access::Operation::keep_csv_mapping},
};

// Kinds that other records are worked out from, restored through the ledger's own functions rather
// than by writing columns. A table added here also needs its own branch in restore_version;
// without one it would fall through to write_plain.
const std::map<std::string, access::Operation> ENTRY_RESTORES = {
    {"journal_entries", access::Operation::change_journal},
    {"bank_transactions", access::Operation::change_bank_line},
    {"chart_of_accounts", access::Operation::change_account},
    {"bank_accounts", access::Operation::change_bank_account},
    {"exchange_rates", access::Operation::set_exchange_rate},
};

// Turns recorded text back into something to bind. Absent becomes SQL NULL, and numbers are bound
// as text, which SQLite converts in columns declared with a numeric type.
Value stored_value(const std::optional<std::string>& text, bool blob_column) {
    if (!text) return nullptr;
    // The prefix is decoded only for blob columns, so ordinary text that happens to begin with
    // "hex:" is stored unchanged.
    if (blob_column && text->rfind("hex:", 0) == 0) {
        database::Blob bytes;
        // Starts after the four characters of the prefix and takes two digits a time: "hex:0aff"
        // gives the bytes 0x0a and 0xff, and "hex:" alone gives an empty blob.
        for (std::size_t i = 4; i + 1 < text->size(); i += 2) {
            bytes.push_back(static_cast<unsigned char>(std::stoi(text->substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }
    return *text;
}

// Writes a plain record's columns back (or inserts it again, or deletes
// it), in the caller's transaction. Secrets the history never kept stay as
// they are.
void write_plain(SQLite::Database& db, const std::string& table, std::int64_t id, const std::optional<Values>& target,
                 bool exists) {
    // An absent target means the record did not exist at that version, so a living record is
    // deleted and one already gone needs nothing.
    if (!target) {
        if (exists) database::sql::run(db, "DELETE FROM main." + table + " WHERE rowid = ?", {id});
        return;
    }
    std::set<std::string> blobs;
    {
        SQLite::Statement read(db, "SELECT name FROM pragma_table_info(?) WHERE upper(type) LIKE '%BLOB%'");
        read.bind(1, table);
        while (read.executeStep()) blobs.insert(read.getColumn(0).getString());
    }
    std::vector<std::string> names;
    database::Params params;
    for (const auto& [column, value] : *target) {
        // The history holds this marker in place of the real value, and writing it back would
        // overwrite the secret still in the table.
        if (value && *value == database::HIDDEN_VALUE) continue;
        // Names and parameters grow in the same pass, so position n in one belongs to position n
        // in the other; skipping a column has to skip both.
        names.push_back(column);
        params.push_back(stored_value(value, blobs.count(column) > 0));
    }
    if (exists) {
        std::string sets;
        for (const auto& n : names) sets += (sets.empty() ? "\"" : ", \"") + n + "\" = ?";
        // The id goes last to meet the placeholder of the WHERE clause. Restoring code and name of
        // record 7 binds the code, the name, then 7.
        params.push_back(id);
        database::sql::run(db, "UPDATE main." + table + " SET " + sets + " WHERE rowid = ?", params);
    } else {
        // Naming the rowid brings the record back under its old id, the one its history entries
        // refer to.
        std::string cols = "rowid";
        std::string marks = "?";
        for (const auto& n : names) {
            cols += ", \"" + n + "\"";
            marks += ", ?";
        }
        // The rowid is the first column in the list, so its value has to go in front of those
        // already gathered.
        params.insert(params.begin(), Value(id));
        database::sql::run(db, "INSERT INTO main." + table + " (" + cols + ") VALUES (" + marks + ")", params);
    }
}

// Marks the change a restore makes with the version it brought back.
class RestoringScope {
public:
    // A store may have no history recorder; the scope then does nothing at either end.
    RestoringScope(DatabaseService& store, std::int64_t history_record) : store_(store) {
        if (store_.history()) store_.history()->set_restoring(history_record);
    }
    // Clearing in the destructor covers early returns and exceptions too. A mark left behind would
    // label the next, unrelated change as a restore.
    ~RestoringScope() {
        if (store_.history()) store_.history()->set_restoring(std::nullopt);
    }
    // A copy would clear the mark when it died, while the first scope was still at work.
    RestoringScope(const RestoringScope&) = delete;
    RestoringScope& operator=(const RestoringScope&) = delete;

private:
    DatabaseService& store_;
};

std::string known_kinds() {
    std::string out;
    for (const auto& t : database::recorded_tables()) out += (out.empty() ? "" : ", ") + std::string(t.kind);
    return out;
}

}  // namespace

// The rest of the code also passes table names through here (record_versions puts one in its
// filter), so the lookup has to accept a table name as well as a kind.
std::string table_of(const std::string& kind) {
    if (const auto table = database::table_of_kind(kind)) return *table;
    throw database::Refusal("There is no kind of record called \"" + kind + "\"; the kinds are: " + known_kinds() + ".");
}

std::string kind_name(const std::string& kind) {
    return database::kind_of_table(table_of(kind)).value_or(kind);
}

std::vector<HistoryEntry> entries(DatabaseService& store, const HistoryFilter& filter) {
    SQLite::Database& db = ServiceAccess::connection(store);
    std::vector<HistoryEntry> out;
    // Books without history tables give an empty list, even for a kind that table_of would refuse.
    if (!database::table_exists(db, "history_records")) return out;
    // A condition that is always true lets each filter simply append " AND ...". The placeholders
    // are filled by position, so every filter must push its values in the order its text is added.
    std::string where = "1 = 1";
    database::Params params;
    if (filter.kind) {
        where += " AND t.name = ?";
        params.push_back(table_of(*filter.kind));
    }
    if (filter.record_id) {
        where += " AND r.record_id = ?";
        params.push_back(*filter.record_id);
    }
    if (filter.user) {
        // The owner's changes are stored with no user name, so the word "owner", in any case, has
        // to look for NULL instead of comparing names.
        if (text::to_lower(*filter.user) == "owner") {
            where += " AND c.user_name IS NULL";
        } else {
            where += " AND c.user_name = ? COLLATE NOCASE";
            params.push_back(*filter.user);
        }
    }
    if (filter.from) {
        where += " AND c.changed_at >= ?";
        params.push_back(*filter.from);
    }
    // Runs to the start of the following day, so the whole last day is included: to = 2024-03-31
    // takes in times before 2024-04-01.
    if (filter.to) {
        where += " AND c.changed_at < date(?, '+1 day')";
        params.push_back(*filter.to);
    }
    // Searches the recorded JSON as text, so column names match as well as values. With instr, the
    // characters % and _ have no special meaning, as they would with LIKE.
    if (filter.text) {
        where += " AND (instr(lower(coalesce(r.before, '')), lower(?)) > 0 OR instr(lower(coalesce(r.after, '')), lower(?)) > 0)";
        // Pushed twice because the condition has two placeholders, one for before and one for
        // after.
        params.push_back(*filter.text);
        params.push_back(*filter.text);
    }
    const std::string text =
        "SELECT r.id, r.change_id, c.changed_at, c.user_name, c.program, t.name, r.record_id, r.action, r.before, "
        "r.after, c.restores FROM history_records r JOIN history_changes c ON c.id = r.change_id "
        "JOIN history_tables t ON t.id = r.table_id WHERE " +
        where + " ORDER BY r.id DESC" + database::sql::page_clause(filter.offset, filter.limit);
    for (const database::Row& row : database::sql::query(db, text, params)) {
        HistoryEntry e;
        e.id = row["id"].integer();
        e.change_id = row["change_id"].integer();
        e.changed_at = row["changed_at"].text();
        if (!row["user_name"].is_null()) e.user = row["user_name"].text();
        e.program = row["program"].text();
        e.table = row["name"].text();
        e.kind = database::kind_of_table(e.table).value_or(e.table);
        e.record_id = row["record_id"].integer();
        e.action = action_word(static_cast<int>(row["action"].integer()));
        // A NULL must be tested for before the text is read, and leads to an empty map: an
        // addition has nothing before, a deletion nothing after.
        e.before = values_of(row["before"].is_null() ? std::nullopt : std::optional(row["before"].text()));
        e.after = values_of(row["after"].is_null() ? std::nullopt : std::optional(row["after"].text()));
        if (!row["restores"].is_null()) e.restores = row["restores"].integer();
        out.push_back(std::move(e));
    }
    // The names the labels need, from the records as they are now: one
    // reading of each table for the whole page.
    std::map<std::string, std::vector<std::int64_t>> wanted;
    // Grouping the ids by table keeps the reading to a query per batch of ids instead of one per
    // entry.
    for (const HistoryEntry& e : out) wanted[e.table].push_back(e.record_id);
    std::map<std::pair<std::string, std::int64_t>, Values> now;
    for (const auto& [table, ids] : wanted) {
        const auto columns = database::table_columns(db, table);
        // A structured binding cannot be captured directly in C++17, hence the copy named table.
        database::sql::in_batches(ids, [&, table = table](const std::string& marks, const database::Params& params) {
            for (const auto& row : database::sql::query(db, "SELECT r.rowid AS id, " +
                                                                database::recorded_row_json(table, columns, "r") +
                                                                " AS v FROM main." + table + " r WHERE r.rowid IN (" +
                                                                marks + ")",
                                                        params)) {
                // Records deleted since do not turn up here, so their labels rest on the recorded
                // values alone.
                now[{table, row["id"].integer()}] = values_of(row["v"].text());
            }
        });
    }
    for (HistoryEntry& e : out) {
        // Builds the values for the label in order of trust: after beats before, and the present
        // record just fills gaps, since emplace leaves existing keys alone. If a change turned
        // name A into B and the record is now named C with code 7, the label sees B and 7.
        Values known = e.before;
        for (const auto& [k, v] : e.after) known[k] = v;
        if (const auto it = now.find({e.table, e.record_id}); it != now.end()) {
            for (const auto& [k, v] : it->second) known.emplace(k, v);
        }
        e.label = label_of(e.table, e.kind, e.record_id, known);
    }
    return out;
}

std::vector<RecordVersion> record_versions(DatabaseService& store, const std::string& kind, std::int64_t record_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    std::vector<RecordVersion> out;
    const std::string table = table_of(kind);
    if (!database::table_exists(db, "history_records")) return out;
    HistoryFilter filter;
    filter.kind = table;
    filter.record_id = record_id;
    std::vector<HistoryEntry> found = entries(store, filter);
    // The list arrives newest first, while versions count up from the oldest.
    std::reverse(found.begin(), found.end());
    const std::int64_t tid = table_id(db, table);
    const std::vector<RawRecord> raw = raw_records(db, tid, record_id);
    // The record after each version: the record now, each later change
    // undone in turn, newest first (one reading of the record).
    std::vector<std::optional<Values>> states(raw.size());
    std::optional<Values> state = current_state(db, table, record_id);
    // Stores the state before undoing its change, so states[i] is the record just after raw[i].
    // With three changes, states[2] is the record now and states[1] is that with raw[2] undone.
    // Testing before the decrement keeps the unsigned index from wrapping below zero.
    for (std::size_t i = raw.size(); i-- > 0;) {
        states[i] = state;
        state = undone(std::move(state), raw[i]);
    }
    // Pairs entries with states by history id, so the two lists need not line up by position.
    std::map<std::int64_t, std::size_t> at;
    for (std::size_t i = 0; i < raw.size(); ++i) at[raw[i].id] = i;
    int version = 0;
    for (HistoryEntry& e : found) {
        RecordVersion v;
        v.version = ++version;
        if (const auto i = at.find(e.id); i != at.end()) v.state = states[i->second];
        // The whole state knows more than the few columns a change recorded, so it replaces the
        // label that entries gave. After a deletion there is no state and the earlier label stays.
        if (v.state) e.label = label_of(table, e.kind, record_id, *v.state);
        for (const database::SealedKind& sealed : database::sealed_kinds()) {
            if (sealed.table != table || !sealed.lines_table || !v.state) continue;
            // Lines are taken as of the end of the whole change, so those written along with the
            // header belong to this version.
            for (auto& [line_id, line] : children_at(db, *sealed.lines_table, *sealed.parent_column, record_id,
                                                     end_of_change(db, e.change_id))) {
                v.lines.push_back(std::move(line));
            }
        }
        // Moved last, because the label, the kind and the change id are still read from e above.
        v.entry = std::move(e);
        out.push_back(std::move(v));
    }
    return out;
}

// These lookups join the column into the SQL, so it comes from the fixed names below; the key
// itself is bound. A live record wins over a deleted one that once had the same key.
std::optional<std::int64_t> record_id_of(DatabaseService& store, const std::string& kind, const std::string& key) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const std::string table = table_of(kind);
    const auto by_column = [&](const std::string& column) -> std::optional<std::int64_t> {
        SQLite::Statement read(db, "SELECT rowid FROM main." + table + " WHERE " + column + " = ?");
        read.bind(1, key);
        if (read.executeStep()) return read.getColumn(0).getInt64();
        if (!database::table_exists(db, "history_records")) return std::nullopt;
        // A record deleted since: the latest that had the key.
        const auto gone = records_that_were(db, table, column, Value(key), "3");
        if (gone.empty()) return std::nullopt;
        return gone.back();
    };
    // For these tables the key is text even when it looks like a number: "1200" is looked up as an
    // account code, not as record 1200.
    if (table == "chart_of_accounts") return by_column("code");
    if (table == "app_settings") return by_column("setting_key");
    if (table == "branding_assets") return by_column("asset_key");
    try {
        std::size_t used = 0;
        const long long id = std::stoll(key, &used);
        // std::stoll stops quietly at the first character it cannot use, so "12abc" would pass as
        // 12 without this test. Text with no number, or one out of range, throws and ends as
        // absent. Whether a record with the id exists is not checked here.
        if (used == key.size()) return id;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Also decides what may be restored at all: restore_version refuses a kind for which this gives
// nothing.
std::optional<access::Operation> restore_operation(const std::string& kind) {
    const auto table = database::table_of_kind(kind);
    if (!table) return std::nullopt;
    if (const auto it = PLAIN_RESTORES.find(*table); it != PLAIN_RESTORES.end()) return it->second;
    if (const auto it = ENTRY_RESTORES.find(*table); it != ENTRY_RESTORES.end()) return it->second;
    return std::nullopt;
}

// Works out the record at the chosen version and as it is now, then picks between four outcomes:
// delete it, create it again, replace it, or refuse. Kinds with their own branch go through the
// ledger; the remaining ones reach write_plain at the end.
ResultRecord restore_version(DatabaseService& store, const std::string& kind, std::int64_t record_id, int version) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const std::string table = table_of(kind);
    const std::string word = database::kind_of_table(table).value_or(kind);
    if (!restore_operation(table)) {
        return refused("A " + word +
                       " is not restored from the history: it changes only through its own work (a credit or debit "
                       "note, a receipt or payment deleted, a closing reversed, an import or reconciliation undone, "
                       "the Users window); what was filed with HMRC never changes.");
    }
    if (!database::table_exists(db, "history_records")) return refused("The books hold no history yet.");
    const std::int64_t tid = table_id(db, table);
    const std::vector<RawRecord> raw = raw_records(db, tid, record_id);
    // Versions count from 1, matching record_versions. The lower bound is tested first, because a
    // negative number cast to size_t would become huge.
    if (version < 1 || static_cast<std::size_t>(version) > raw.size()) {
        return refused("The " + word + " " + std::to_string(record_id) + " has " + std::to_string(raw.size()) +
                       " version" + (raw.size() == 1 ? "" : "s") + " in the history; there is no version " +
                       std::to_string(version) + ".");
    }
    const RawRecord& chosen = raw[static_cast<std::size_t>(version - 1)];
    // The point lies at the end of the chosen change, so the lines and VAT postings written with
    // it are part of what comes back.
    const std::int64_t point = end_of_change(db, chosen.change_id);
    const std::optional<Values> target = state_at(db, table, tid, record_id, point, &raw);
    const std::optional<Values> now = current_state(db, table, record_id);
    // Past this test at least one of the two states exists; the exchange rate branch relies on
    // that when it reads now without checking.
    if (!target && !now) return refused("The " + word + " " + std::to_string(record_id) + " is already deleted.");
    // Lives until the function returns, so it covers the ledger calls below as well as the plain
    // write.
    RestoringScope scope(store, chosen.id);

    if (table == "journal_entries") {
        // Both states are tested, since the mark could differ between the chosen version and now.
        if ((now && flag(*now, "is_system")) || (target && flag(*target, "is_system"))) {
            return refused("The journal " + std::to_string(record_id) +
                           " was written by the program for a document, receipt, payment or closing; it changes "
                           "with that record, not from the history.");
        }
        if (!target) return ledger::delete_journal(store, record_id);
        const ledger::JournalDraft draft = journal_draft(db, *target, record_id, point);
        // A journal that still exists is replaced under its id; one that is gone is posted anew
        // from the draft.
        ResultRecord r = now ? ledger::replace_journal(store, record_id, draft) : ledger::post_journal(store, draft);
        // Fills in the id when the ledger left it out, preferring the new journal's id after a
        // fresh posting.
        if (r.success && !r.record_id) r.record_id = now ? record_id : r.journal_entry_id.value_or(record_id);
        return r;
    }
    if (table == "bank_transactions") {
        // Ownership is looked up only for a line that still exists.
        if (now && ledger::bank_line_owner(store, record_id)) {
            return refused("The bank line " + std::to_string(record_id) +
                           " was written by the program for a receipt or payment; it changes with that record, not "
                           "from the history.");
        }
        if (!target) return ledger::delete_bank_line(store, record_id);
        const ledger::BankLineDraft draft = bank_line_draft(db, *target, record_id, point);
        ResultRecord r = now ? ledger::replace_bank_line(store, record_id, draft) : ledger::add_bank_line(store, draft);
        if (r.success && !r.record_id) r.record_id = record_id;
        return r;
    }
    if (table == "chart_of_accounts") {
        if (!target) return refused("An account is never deleted; it may be made inactive.");
        // The code is the account's key, and saving under the old code would address another
        // account rather than rename this one.
        if (now && value_or(*now, "code") != value_or(*target, "code")) {
            return refused("The account's code cannot be changed back; add an account with that code instead.");
        }
        ledger::AccountDraft draft{value_or(*target, "code"), value_or(*target, "name"),
                                   value_or(*target, "category"), flag(*target, "is_active")};
        // The last argument is true when no such account exists now.
        return ledger::save_account(store, draft, !now.has_value());
    }
    if (table == "bank_accounts") {
        if (!target) return ledger::delete_bank_account(store, record_id);
        ledger::BankAccountDraft draft{value_or(*target, "name"), value_or(*target, "bank_name"),
                                       value_or(*target, "account_number"), value_or(*target, "currency"),
                                       optional_text(*target, "coa_code")};
        // Passing no id asks for a new account; passing the id addresses the existing one.
        return ledger::save_bank_account(store, draft, now ? std::optional(record_id) : std::nullopt);
    }
    if (table == "exchange_rates") {
        const Values& shown = target ? *target : *now;
        if (!target) {
            return ledger::delete_exchange_rate(store, value_or(shown, "currency_code"), value_or(shown, "effective_date"));
        }
        // A rate is found by currency and date. If either has changed, setting the old pair would
        // leave the present rate standing beside it, so that one goes first, and a failure to
        // delete it ends the restore.
        if (now && (value_or(*now, "currency_code") != value_or(*target, "currency_code") ||
                    value_or(*now, "effective_date") != value_or(*target, "effective_date"))) {
            ResultRecord gone = ledger::delete_exchange_rate(store, value_or(*now, "currency_code"),
                                                             value_or(*now, "effective_date"));
            if (!gone.success) return gone;
        }
        return ledger::set_exchange_rate(store, value_or(*target, "currency_code"), value_or(*target, "effective_date"),
                                         number(*target, "rate_to_default"));
    }
    // IMMEDIATE takes the write lock at the start rather than at the first write. If write_plain
    // throws, the transaction's destructor rolls back.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    write_plain(db, table, record_id, target, now.has_value());
    tx.commit();
    ResultRecord r;
    r.success = true;
    r.record_id = record_id;
    return r;
}

// Names the first problem in full and just counts the rest, so the order in which verify adds them
// decides what is shown: broken chain links come before problems with records.
std::string VerifyResult::summary() const {
    if (ok()) {
        return "The books are as the program left them: " + std::to_string(entries) + " entries and " +
               std::to_string(seals) + " seals checked.";
    }
    const SealProblem& first = problems.front();
    std::string what;
    if (first.what == "changed") {
        what = " was changed outside the program";
    } else if (first.what == "deleted") {
        what = " was deleted outside the program";
    } else if (first.what == "added") {
        what = " was added outside the program";
    } else {
        what = ": the chain of seals was altered there";
    }
    std::string out = "The " + first.kind + " " + std::to_string(first.record_id) + what;
    // The count leaves out the one already named: three problems read "and 2 more records", two
    // read "and 1 more record", which is why the singular tests for 2.
    if (problems.size() > 1) {
        out += " (and " + std::to_string(problems.size() - 1) + " more record" + (problems.size() == 2 ? "" : "s") +
               ")";
    }
    return out + ".";
}

// Checks in two passes: first that each seal follows from the one before, then that each sealed
// kind's records still match their latest seals. It opens its own read-only connection and
// collects problems instead of stopping at the first.
VerifyResult verify(const std::filesystem::path& books) {
    // Caps the list of problems, not the checking; the counts of seals and entries carry on past
    // it.
    constexpr std::size_t MOST = 100;
    VerifyResult result;
    SQLite::Database db(books.string(), SQLite::OPEN_READONLY);
    // Waits up to five seconds for another connection's lock before giving up.
    db.setBusyTimeout(5000);
    db.exec("BEGIN");  // one reading of the whole file
    // Books without seals return with zero counts and no problems.
    if (!database::table_exists(db, "record_seals")) return result;
    std::map<std::int64_t, std::string> kinds;  // table id -> kind
    {
        SQLite::Statement read(db, "SELECT id, name FROM history_tables");
        while (read.executeStep()) {
            const std::string table = read.getColumn(1).getString();
            kinds[read.getColumn(0).getInt64()] = database::kind_of_table(table).value_or(table);
        }
    }
    const auto add = [&](const std::string& kind, std::int64_t id, const std::string& what) {
        if (result.problems.size() < MOST) result.problems.push_back({kind, id, what});
    };
    {
        std::string previous(32, '\0');
        SQLite::Statement read(db, "SELECT table_id, record_id, content_hash, chain_hash FROM record_seals ORDER BY seq");
        while (read.executeStep()) {
            ++result.seals;
            const std::int64_t table = read.getColumn(0).getInt64();
            const std::int64_t record = read.getColumn(1).getInt64();
            const auto blob = [&](int i) {
                const SQLite::Column c = read.getColumn(i);
                // The length is passed along because a hash is raw bytes and may contain zeros,
                // where a plain C string would end.
                return std::string(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
            };
            // Each link covers the previous link, the table, the record and the content hash, so
            // altering any of them, or removing a seal from the middle, shows up as a mismatch.
            const std::string expected = database::chain_hash(previous, table, record, blob(2));
            const std::string stored = blob(3);
            if (expected != stored) add(kinds.count(table) ? kinds[table] : "record", record, "chain broken");
            // Goes on from the stored hash, not the expected one. A seal with an altered content
            // hash is thus reported once, instead of making every later seal fail too.
            previous = stored;
        }
    }
    for (const database::SealedKind& kind : database::sealed_kinds()) {
        if (!database::table_exists(db, kind.table)) continue;
        SQLite::Statement id_of(db, "SELECT id FROM history_tables WHERE name = ?");
        id_of.bind(1, kind.table);
        if (!id_of.executeStep()) continue;
        const std::int64_t table = id_of.getColumn(0).getInt64();
        // The latest seal of each entry beside the entry as it is, both in
        // the order of the ids.
        SQLite::Statement sealed(db,
                                 "SELECT record_id, content_hash, max(seq) FROM record_seals WHERE table_id = ? "
                                 "GROUP BY record_id ORDER BY record_id");
        sealed.bind(1, table);
        // The kind's query has to call its main table h and bring no ORDER BY of its own. The walk
        // below fails without both lists in ascending id order.
        SQLite::Statement now(db, kind.all_content_sql + " ORDER BY h.id");
        bool more_sealed = sealed.executeStep();
        bool more_now = now.executeStep();
        // The hash of absent content is what a properly recorded deletion leaves as its latest
        // seal.
        const std::string deleted = database::content_hash(std::nullopt);
        // Walks both lists side by side. With seals for 1, 2 and 4 and records 1, 3 and 4, ids 1
        // and 4 are compared, 2 is a deletion to check, and 3 is an addition without a seal.
        while (more_sealed || more_now) {
            // A finished list counts as the highest possible id, so the other one is worked
            // through to its end.
            const std::int64_t sealed_id = more_sealed ? sealed.getColumn(0).getInt64() : INT64_MAX;
            const std::int64_t now_id = more_now ? now.getColumn(0).getInt64() : INT64_MAX;
            if (sealed_id == now_id) {
                ++result.entries;
                const SQLite::Column c = sealed.getColumn(1);
                const std::string hash(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
                // A record that exists although its latest seal marks a deletion also fails here
                // and is reported as changed.
                if (hash != database::content_hash(now.getColumn(1).getString())) add(kind.kind, now_id, "changed");
                more_sealed = sealed.executeStep();
                more_now = now.executeStep();
            } else if (sealed_id < now_id) {
                const SQLite::Column c = sealed.getColumn(1);
                const std::string hash(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
                // A missing record is a problem only if its latest seal still describes content.
                if (hash != deleted) add(kind.kind, sealed_id, "deleted");
                more_sealed = sealed.executeStep();
            } else {
                // No seal exists for this id, so the record did not come through the program's
                // recording. It still counts among the entries checked.
                ++result.entries;
                add(kind.kind, now_id, "added");
                more_now = now.executeStep();
            }
        }
    }
    return result;
}

}  // namespace tamsadle::history
