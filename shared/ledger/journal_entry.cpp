// Journals entered by hand: checked before they reach the books, written in
// one transaction.
#include "shared/ledger/entries.hpp"

#include <cmath>
#include <set>
#include <variant>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/listing/listings.hpp"
#include "shared/text_utils.hpp"
#include "shared/vat/postings.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

namespace {

// A journal line as it is written: its net amount, and the VAT it carries.
struct WrittenLine {
    JournalLineDraft line;
    std::optional<vat::EntryVat> vat;
};

// The draft's lines as they are written, with their VAT split off (or added
// beside them), or what is wrong.
std::variant<std::vector<WrittenLine>, std::string> written_lines(DatabaseService& store, const JournalDraft& draft) {
    std::vector<WrittenLine> out;
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        const JournalLineDraft& line = draft.lines[i];
        WrittenLine w{line, std::nullopt};
        const std::string code = line.vat_code ? text::trim(*line.vat_code) : std::string();
        if (!code.empty()) {
            const bool debit = line.debit != 0.0;
            const auto split = vat::split_amount(store, code, draft.entry_date, debit ? line.debit : line.credit,
                                                 draft.amounts_include_vat, line.vat_amount);
            if (const auto* problem = std::get_if<std::string>(&split)) {
                return "Line " + std::to_string(i + 1) + ": " + *problem;
            }
            const vat::VatSplit& s = std::get<vat::VatSplit>(split);
            (debit ? w.line.debit : w.line.credit) = s.net;
            w.line.vat_code = s.code;
            w.vat = vat::EntryVat{s.code, s.vat};
            if (s.vat != 0.0) {
                if (auto problem = vat::vat_account_problem(store, line.account_code, !debit)) return *problem;
            }
        }
        out.push_back(std::move(w));
    }
    return out;
}

void write_lines(DatabaseService& store, SQLite::Database& db, std::int64_t id, const JournalDraft& draft) {
    const auto lines = written_lines(store, draft);
    if (const auto* problem = std::get_if<std::string>(&lines)) throw Refusal(*problem);
    for (const WrittenLine& w : std::get<std::vector<WrittenLine>>(lines)) {
        sql::add_journal_line(db, id, w.line.account_code, w.line.debit, w.line.credit, w.line.description);
        if (w.vat) {
            const bool debit = w.line.debit != 0.0;
            vat::write_journal_line_vat(store, db, id, db.getLastInsertRowid(), w.line.account_code, debit,
                                        draft.entry_date, debit ? w.line.debit : w.line.credit, *w.vat);
        }
    }
}

}  // namespace

ResultRecord check_journal(DatabaseService& store, const JournalDraft& draft) {
    if (auto problem = listing::date_problem(store, draft.entry_date)) return refused(*problem);
    if (draft.lines.size() < 2) return refused("A journal needs at least two lines.");
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        const auto& line = draft.lines[i];
        const std::string where = "Line " + std::to_string(i + 1) + ": ";
        if (line.debit < 0 || line.credit < 0 || !std::isfinite(line.debit) || !std::isfinite(line.credit)) {
            return refused(where + "amounts cannot be negative.");
        }
        if (!money::is_amount(line.debit) || !money::is_amount(line.credit)) {
            return refused(where + "an amount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
        }
        if ((line.debit == 0) == (line.credit == 0)) return refused(where + "enter either a debit or a credit.");
        const Rows account = store.query("SELECT is_active FROM chart_of_accounts WHERE code = ?", {line.account_code});
        if (account.empty()) return refused(where + "there is no account " + line.account_code + ".");
        if (account.front().integer("is_active").value_or(0) != 1) {
            return refused(where + "the account " + line.account_code + " is inactive.");
        }
        // Money in a bank account is entered on its lines, so that its
        // statement, its own-currency balance and the books agree.
        const Rows bank = store.query("SELECT name FROM bank_accounts WHERE coa_code = ?", {line.account_code});
        if (!bank.empty()) {
            return refused(where + "the account " + line.account_code + " is the bank account " +
                           bank.front().text("name").value_or("") +
                           "; enter its money as a bank line on the Banking page.");
        }
    }
    // The balance is that of the lines as written: net amounts and their VAT.
    const auto lines = written_lines(store, draft);
    if (const auto* problem = std::get_if<std::string>(&lines)) return refused(*problem);
    const auto [debits, credits] = journal_totals(store, draft);
    if (money::round2(debits) != money::round2(credits)) {
        return refused("Debits (" + money::format_amount(debits) + ") and credits (" + money::format_amount(credits) +
                           ") do not balance.");
    }
    return done();
}

std::pair<double, double> journal_totals(DatabaseService& store, const JournalDraft& draft) {
    double debits = 0.0, credits = 0.0;
    const auto lines = written_lines(store, draft);
    const auto* written = std::get_if<std::vector<WrittenLine>>(&lines);
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        const JournalLineDraft& line = written ? (*written)[i].line : draft.lines[i];
        const double vat = written && (*written)[i].vat ? std::abs((*written)[i].vat->vat) : 0.0;
        debits += line.debit + (line.debit != 0.0 ? vat : 0.0);
        credits += line.credit + (line.credit != 0.0 ? vat : 0.0);
    }
    return {debits, credits};
}

ResultRecord post_journal(DatabaseService& store, const JournalDraft& draft) {
    const ResultRecord checked = check_journal(store, draft);
    if (!checked.success) return checked;
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description) VALUES (?, ?, ?)",
                 {draft.entry_date, draft.reference, draft.description});
        const std::int64_t id = db.getLastInsertRowid();
        write_lines(store, db, id, draft);
        tx.commit();
        ResultRecord result = done();
        result.journal_entry_id = id;
        return result;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord delete_journal(DatabaseService& store, std::int64_t journal_entry_id) {
    const Rows entry = store.query("SELECT entry_date, is_year_end FROM journal_entries WHERE id = ?", {journal_entry_id});
    if (entry.empty()) return refused("There is no journal " + std::to_string(journal_entry_id) + ".");
    if (entry.front().integer("is_year_end").value_or(0) != 0) {
        return refused("A closing journal is removed by reversing its year-end closing.");
    }
    if (const auto owner = journal_owner(store, journal_entry_id)) return refused(owner->refusal);
    const std::string date = entry.front().text("entry_date").value_or("");
    if (auto problem = listing::existing_date_problem(store, date)) return refused(*problem);
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        sql::run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id = ?", {journal_entry_id});
        sql::run(db, "DELETE FROM journal_entries WHERE id = ?", {journal_entry_id});
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

}  // namespace tamsadle::ledger

namespace tamsadle::ledger {

ResultRecord replace_journal(DatabaseService& store, std::int64_t journal_entry_id, const JournalDraft& draft) {
    const Rows entry = store.query("SELECT entry_date, is_year_end FROM journal_entries WHERE id = ?", {journal_entry_id});
    if (entry.empty()) return refused("There is no journal " + std::to_string(journal_entry_id) + ".");
    if (entry.front().integer("is_year_end").value_or(0) != 0) {
        return refused("A closing journal is changed by reversing its year-end closing.");
    }
    if (const auto owner = journal_owner(store, journal_entry_id)) return refused(owner->refusal);
    const std::string old_date = entry.front().text("entry_date").value_or("");
    if (auto problem = listing::existing_date_problem(store, old_date)) return refused(*problem);
    const ResultRecord checked = check_journal(store, draft);
    if (!checked.success) return checked;
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        sql::run(db, "UPDATE journal_entries SET entry_date = ?, reference = ?, description = ? WHERE id = ?",
                 {draft.entry_date, draft.reference, draft.description, journal_entry_id});
        sql::run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id = ?", {journal_entry_id});
        write_lines(store, db, journal_entry_id, draft);
        tx.commit();
        ResultRecord result = done();
        result.journal_entry_id = journal_entry_id;
        return result;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

}  // namespace tamsadle::ledger
