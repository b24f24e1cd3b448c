// Keeping a document's journals in step with the document, and telling
// control accounts apart.
#include <regex>

#include "shared/database.hpp"
#include "shared/database/statement.hpp"
#include "shared/text_utils.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

namespace tamsadle::database {

namespace {

// Journals a document, receipt, payment, closing or the opening balances
// own change only through them, and a closed period not at all: the tool's
// maintenance of journals by reference is refused there, naming why.
void refuse_owned_or_closed(DatabaseService& books, SQLite::Database& db, const Rows& entries,
                            const std::optional<std::string>& new_date) {
    for (const Row& entry : entries) {
        const std::int64_t id = entry.integer("id").value_or(0);
        // This comes before the owner check, so a closing journal is always refused in these
        // words, which give its date and the way to undo it.
        if (!sql::query(db, "SELECT 1 FROM year_end_closings WHERE journal_entry_id = ?", {id}).empty()) {
            throw Refusal("The closing journal of " + entry.text("entry_date").value_or("") +
                          " changes only by reversing its year-end closing.");
        }
        if (const auto owner = ledger::journal_owner(books, id)) throw Refusal(owner->refusal);
        // The date the journal has now is tested as well as any new one, and a single refused
        // entry stops the whole call.
        if (const auto problem = listing::existing_date_problem(books, entry.text("entry_date").value_or(""))) throw Refusal(*problem);
    }
    // The new date is the same for every entry, so one test does. When nothing matched there is
    // nothing to move, and the date is not questioned.
    if (new_date && !entries.empty()) {
        if (const auto problem = listing::date_problem(books, *new_date)) throw Refusal(*problem);
    }
}

}  // namespace

// Matches the reference exactly, unlike the date change below, which also takes references that
// begin with it.
long long DatabaseService::delete_journals_for_reference(const std::optional<std::string>& reference) {
    if (!reference || reference->empty()) return 0;
    SQLite::Database& db = connection();
    // All or nothing: a refused deletion leaves every journal in place.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // IMMEDIATE took SQLite's write lock already, so no other connection can change the matching
    // journals between this reading, the checks and the deletes.
    const Rows entries = sql::query(db, "SELECT id, entry_date FROM journal_entries WHERE reference = ?", {*reference});
    refuse_owned_or_closed(*this, db, entries, std::nullopt);
    for (const Row& entry : entries) {
        // Lines go before the header they name, so no step leaves a line pointing at a missing
        // journal.
        sql::run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id = ?", {entry["id"]});
        sql::run(db, "DELETE FROM journal_entries WHERE id = ?", {entry["id"]});
    }
    tx.commit();
    // Counts journals, not their lines.
    return static_cast<long long>(entries.size());
}

long long DatabaseService::update_system_journal_date(const std::optional<std::string>& reference,
                                                      const std::string& old_date, const std::string& new_date,
                                                      const std::optional<std::string>& description) {
    if (old_date == new_date || !reference || reference->empty()) return 0;
    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Only the presence of a description matters: it widens the search to [System] journals whose
    // description contains the reference. Its own text is never compared.
    const bool by_description = description && !description->empty();
    // The values stand in the order of the question marks in the condition. For INV-7 the third is
    // INV-7%, which also finds INV-7-VAT.
    Params params{old_date, *reference, *reference + "%"};
    std::string which = "entry_date = ? AND (reference = ? OR reference LIKE ?";
    if (by_description) {
        which += " OR (description LIKE ? AND description LIKE '[System]%')";
        params.push_back("%" + *reference + "%");
    }
    which += ")";
    // The check and the update share one condition and one set of values, so the rows changed are
    // the rows checked. A refusal throws before the commit, and the transaction rolls back.
    refuse_owned_or_closed(*this, db, sql::query(db, "SELECT id, entry_date FROM journal_entries WHERE " + which, params),
                           new_date);
    // SET comes before WHERE in the update, so its value must be first. It is added only now
    // because the query above has no place for it.
    params.insert(params.begin(), new_date);
    const long long changed = sql::run(db, "UPDATE journal_entries SET entry_date = ? WHERE " + which, params);
    tx.commit();
    return changed;
}

// Goes from the account's type to its code and then its name, and the first match decides. A code
// not in the chart is false, even 5000.
bool DatabaseService::is_control_account(const std::optional<std::string>& account_code) {
    if (!account_code || account_code->empty()) return false;
    const Rows rows = query("SELECT name, type FROM chart_of_accounts WHERE code = ?", {*account_code});
    if (rows.empty()) return false;
    const auto type = rows.front().text("type");
    if (type && text::contains(text::to_upper(*type), "CONTROL")) return true;
    if (const auto number = text::parse_integer(*account_code)) {
        if (*number == 5000 || *number == 5500 || *number == 6000) return true;
    }
    const std::string name = text::to_upper(rows.front().text("name").value_or(""));
    // Static, so the patterns are compiled once, on the first call.
    static const std::regex patterns[] = {
        std::regex(R"(TRADE\s+(RECEIVABLES|PAYABLES|DEBTORS|CREDITORS))", std::regex::icase),
        std::regex(R"((SALES|PURCHASE)\s+LEDGER)", std::regex::icase),
        std::regex(R"(.*CONTROL.*)", std::regex::icase),
        std::regex(R"(BANK\s+AND\s+CASH.*CONTROL)", std::regex::icase),
    };
    for (const auto& pattern : patterns) {
        // A search, not a full match: UK TRADE DEBTORS is found by its last two words.
        if (std::regex_search(name, pattern)) return true;
    }
    return false;
}

}  // namespace tamsadle::database
