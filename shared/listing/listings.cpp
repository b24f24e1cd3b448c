// What the windows list: accounts, journals, bank accounts and their lines,
// rates and closings, each read in one query.
#include "shared/listing/listings.hpp"

#include "shared/ledger/lock_dates.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/vat/periods.hpp"

namespace tamsadle::listing {

using namespace tamsadle::database;

namespace {

std::string text_at(const RawStatement& q, int i) { return std::string(q.text(i)); }

std::optional<std::string> optional_at(const RawStatement& q, int i) {
    if (q.is_null(i)) return std::nullopt;
    return std::string(q.text(i));
}

}  // namespace

std::vector<AccountListing> list_accounts(DatabaseService& store) {
    std::vector<AccountListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT a.code, a.name, a.category, a.type, a.is_active, a.is_system "
                                 "FROM chart_of_accounts a LEFT JOIN coa_categories c ON c.name = a.category "
                                 "WHERE a.code IS NOT NULL ORDER BY c.display_order, a.code");
    while (q.step()) {
        out.push_back({text_at(q, 0), text_at(q, 1), text_at(q, 2), optional_at(q, 3), q.integer(4) == 1,
                       q.integer(5) == 1});
    }
    return out;
}

std::optional<AccountListing> find_account(DatabaseService& store, const std::string& code) {
    RawStatement q(ServiceAccess::connection(store), "SELECT code, name, category, type, is_active, is_system FROM chart_of_accounts "
                                 "WHERE code = ?");
    q.bind({code});
    if (!q.step()) return std::nullopt;
    return AccountListing{text_at(q, 0), text_at(q, 1), text_at(q, 2), optional_at(q, 3), q.integer(4) == 1,
                          q.integer(5) == 1};
}

std::vector<CategoryListing> list_categories(DatabaseService& store) {
    std::vector<CategoryListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT name, range_from, range_to FROM coa_categories WHERE is_active = 1 "
                                 "ORDER BY display_order, range_from");
    while (q.step()) out.push_back({text_at(q, 0), q.integer(1), q.integer(2)});
    return out;
}

std::vector<std::string> list_currencies(DatabaseService& store) {
    std::vector<std::string> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT code FROM currencies WHERE code IS NOT NULL ORDER BY code");
    while (q.step()) out.push_back(text_at(q, 0));
    return out;
}

std::string default_currency(DatabaseService& store) {
    return read_default_currency(ServiceAccess::connection(store)).value_or("GBP");
}

bool holds_entries(DatabaseService& store) {
    RawStatement q(ServiceAccess::connection(store), "SELECT EXISTS (SELECT 1 FROM journal_entries) OR EXISTS (SELECT 1 FROM bank_transactions)");
    return q.step() && q.integer(0) == 1;
}

namespace {

constexpr const char* JOURNAL_DEBITS = "(SELECT COALESCE(SUM(l.debit), 0) FROM journal_entry_lines l WHERE l.journal_entry_id = je.id)";
constexpr const char* JOURNAL_CREDITS = "(SELECT COALESCE(SUM(l.credit), 0) FROM journal_entry_lines l WHERE l.journal_entry_id = je.id)";

// The condition of a journal query and its parameters (?1 from, ?2 to, ?3 the search).
std::string journal_condition(const JournalQuery& q) {
    std::string where = "je.entry_date >= ?1 AND je.entry_date <= ?2";
    if (!q.search.empty()) {
        where += std::string(" AND (instr(CAST(je.id AS TEXT), ?3) > 0 OR instr(je.entry_date, ?3) > 0 OR "
                             "instr(lower(IFNULL(je.reference, '')), lower(?3)) > 0 OR "
                             "instr(lower(IFNULL(je.description, '')), lower(?3)) > 0 OR instr(printf('%.2f', ") +
                 JOURNAL_DEBITS + "), replace(?3, ',', '')) > 0)";
    }
    return where;
}

Params journal_params(const JournalQuery& q) {
    Params params{q.from, q.to};
    if (!q.search.empty()) params.emplace_back(q.search);
    return params;
}

}  // namespace

std::vector<JournalListing> list_journals(DatabaseService& store, const std::string& from_date, const std::string& to_date) {
    return list_journals(store, JournalQuery{from_date, to_date});
}

std::vector<JournalListing> list_journals(DatabaseService& store, const JournalQuery& query) {
    std::string order;
    switch (query.order) {
        case JournalQuery::Order::id: order = "je.id"; break;
        case JournalQuery::Order::date: order = "je.entry_date"; break;
        case JournalQuery::Order::reference: order = "je.reference COLLATE NOCASE"; break;
        case JournalQuery::Order::description: order = "je.description COLLATE NOCASE"; break;
        case JournalQuery::Order::amount: order = "debits"; break;
    }
    const char* direction = query.descending ? " DESC" : " ASC";
    std::vector<JournalListing> out;
    RawStatement q(ServiceAccess::connection(store),
                   std::string("SELECT je.id, je.entry_date, je.reference, je.description, ") + JOURNAL_DEBITS +
                       " AS debits, " + JOURNAL_CREDITS + ", COALESCE(je.is_year_end, 0) FROM journal_entries je WHERE " +
                       journal_condition(query) + " ORDER BY " + order + direction + ", je.id" + direction +
                       sql::page_clause(query.offset, query.limit));
    q.bind(journal_params(query));
    while (q.step()) {
        out.push_back({q.integer(0), text_at(q, 1), text_at(q, 2), text_at(q, 3), q.real(4), q.real(5),
                       q.integer(6) == 1});
    }
    return out;
}

std::size_t count_journals(DatabaseService& store, const JournalQuery& query) {
    RawStatement q(ServiceAccess::connection(store), "SELECT COUNT(*) FROM journal_entries je WHERE " + journal_condition(query));
    q.bind(journal_params(query));
    return q.step() ? static_cast<std::size_t>(q.integer(0)) : 0;
}

std::vector<JournalTitle> journal_titles(DatabaseService& store, const std::string& from_date, const std::string& to_date) {
    std::vector<JournalTitle> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT id, reference, description FROM journal_entries "
                                                     "WHERE entry_date >= ? AND entry_date <= ?");
    q.bind({from_date, to_date});
    while (q.step()) {
        if (!q.is_null(0)) out.push_back({q.integer(0), text_at(q, 1), text_at(q, 2)});
    }
    return out;
}

std::optional<std::string> latest_entry_date(DatabaseService& store) {
    RawStatement q(ServiceAccess::connection(store),
                   "SELECT MAX(day) AS day FROM (SELECT MAX(entry_date) AS day FROM journal_entries "
                   "WHERE (is_year_end IS NULL OR is_year_end = 0) AND IFNULL(reference, '') != ? UNION ALL "
                   "SELECT MAX(transaction_date) FROM bank_transactions WHERE IFNULL(is_opening_balance, 0) = 0)");
    q.bind({std::string(OPENING_JOURNAL_REFERENCE)});
    if (!q.step() || q.is_null(0)) return std::nullopt;
    return text_at(q, 0);
}

std::optional<JournalListing> find_journal(DatabaseService& store, std::int64_t journal_entry_id) {
    RawStatement q(ServiceAccess::connection(store),
                   "SELECT je.id, je.entry_date, je.reference, je.description, COALESCE(SUM(l.debit), 0), "
                   "COALESCE(SUM(l.credit), 0), COALESCE(je.is_year_end, 0) FROM journal_entries je "
                   "LEFT JOIN journal_entry_lines l ON l.journal_entry_id = je.id WHERE je.id = ? GROUP BY je.id");
    q.bind({journal_entry_id});
    if (!q.step()) return std::nullopt;
    return JournalListing{q.integer(0), text_at(q, 1), text_at(q, 2), text_at(q, 3), q.real(4), q.real(5),
                          q.integer(6) == 1};
}

std::vector<JournalLineListing> list_journal_lines(DatabaseService& store, std::int64_t journal_entry_id) {
    std::vector<JournalLineListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT l.account_code, a.name, COALESCE(l.debit, 0), COALESCE(l.credit, 0), "
                                 "l.description FROM journal_entry_lines l "
                                 "LEFT JOIN chart_of_accounts a ON a.code = l.account_code "
                                 "WHERE l.journal_entry_id = ? ORDER BY l.id");
    q.bind({journal_entry_id});
    while (q.step()) out.push_back({text_at(q, 0), text_at(q, 1), q.real(2), q.real(3), text_at(q, 4)});
    return out;
}

std::vector<BankAccountListing> list_bank_accounts(DatabaseService& store) {
    std::vector<BankAccountListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT ba.id, ba.name, ba.bank_name, ba.account_number, ba.currency, ba.coa_code, "
                                 "(SELECT COUNT(*) FROM bank_transactions bt WHERE bt.bank_account_id = ba.id) "
                                 "FROM bank_accounts ba ORDER BY ba.id");
    while (q.step()) {
        auto code = optional_at(q, 5);
        if (code && code->empty()) code.reset();
        out.push_back({q.integer(0), text_at(q, 1), text_at(q, 2), text_at(q, 3), text_at(q, 4), code, q.integer(6)});
    }
    return out;
}

std::vector<BankLineListing> list_bank_lines(DatabaseService& store, std::int64_t bank_account_id) {
    const BankLineIndex lines(store, bank_account_id);
    return lines.page(store, 0, lines.size(), false);
}

std::optional<BankLineListing> find_bank_line(DatabaseService& store, std::int64_t bank_transaction_id) {
    RawStatement q(ServiceAccess::connection(store), "SELECT id, transaction_date, description, amount, nominal_code FROM bank_transactions "
                                 "WHERE id = ?");
    q.bind({bank_transaction_id});
    if (!q.step()) return std::nullopt;
    return BankLineListing{q.integer(0), text_at(q, 1), text_at(q, 2), q.real(3), text_at(q, 4), 0.0};
}

std::optional<BankLineDraft> bank_line_draft(DatabaseService& store, std::int64_t bank_transaction_id) {
    RawStatement q(ServiceAccess::connection(store),
                   "SELECT bt.bank_account_id, bt.transaction_date, bt.description, bt.amount, bt.nominal_code, "
                   "v.vat_code, v.own_vat FROM bank_transactions bt LEFT JOIN vat_postings v ON "
                   "v.bank_transaction_id = bt.id WHERE bt.id = ?");
    q.bind({bank_transaction_id});
    if (!q.step()) return std::nullopt;
    BankLineDraft draft{q.integer(0), text_at(q, 1), text_at(q, 2), q.real(3), text_at(q, 4)};
    if (!q.is_null(5)) {
        draft.vat_code = text_at(q, 5);
        // The VAT goes the way the money went.
        draft.vat_amount = draft.amount < 0 ? -q.real(6) : q.real(6);
    }
    return draft;
}

std::optional<JournalDraft> journal_draft(DatabaseService& store, std::int64_t journal_entry_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    RawStatement entry(db, "SELECT entry_date, reference, description FROM journal_entries WHERE id = ?");
    entry.bind({journal_entry_id});
    if (!entry.step()) return std::nullopt;
    JournalDraft draft{text_at(entry, 0), text_at(entry, 1), text_at(entry, 2), {}};
    // A line carrying VAT shows its code and VAT; the line posting that VAT
    // is part of it, not a line of its own.
    RawStatement q(db, "SELECT l.account_code, COALESCE(l.debit, 0), COALESCE(l.credit, 0), l.description, v.vat_code, "
                       "v.own_vat, (SELECT 1 FROM vat_postings w WHERE w.vat_line_id = l.id) FROM journal_entry_lines l "
                       "LEFT JOIN vat_postings v ON v.journal_entry_line_id = l.id "
                       "WHERE l.journal_entry_id = ? ORDER BY l.id");
    q.bind({journal_entry_id});
    while (q.step()) {
        if (!q.is_null(6)) continue;
        JournalLineDraft line{text_at(q, 0), q.real(1), q.real(2), text_at(q, 3)};
        if (!q.is_null(4)) {
            line.vat_code = text_at(q, 4);
            line.vat_amount = q.real(5);
        }
        draft.lines.push_back(std::move(line));
    }
    return draft;
}

std::vector<RateListing> list_exchange_rates(DatabaseService& store) {
    std::vector<RateListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT currency_code, effective_date, rate_to_default, source FROM exchange_rates "
                                 "ORDER BY effective_date DESC, currency_code");
    while (q.step()) out.push_back({text_at(q, 0), text_at(q, 1), q.real(2), text_at(q, 3)});
    return out;
}

std::vector<ClosingListing> list_closings(DatabaseService& store) {
    std::vector<ClosingListing> out;
    RawStatement q(ServiceAccess::connection(store), "SELECT year_end_date, journal_entry_id, net_profit_loss, created_at "
                                 "FROM year_end_closings ORDER BY year_end_date DESC");
    while (q.step()) {
        out.push_back({text_at(q, 0), q.is_null(1) ? std::nullopt : std::optional<std::int64_t>(q.integer(1)),
                       q.real(2), text_at(q, 3)});
    }
    return out;
}

std::optional<std::string> date_problem(DatabaseService& store, const std::string& date) {
    if (!dates::parse_iso(date)) return "The date '" + date + "' is not a calendar date of the form YYYY-MM-DD.";
    if (store.is_period_locked(date)) return closed_year_message(date);
    if (auto locked = ledger::lock_date_problem(store, date)) return locked;
    // What a filed VAT return counted stays as it was filed; a new entry
    // may be taken as a late item of the next return.
    if (!ServiceAccess::late_vat_entries(store)) {
        if (auto filed = vat::filed_period_problem(store, date)) return filed;
    }
    return std::nullopt;
}

std::optional<std::string> existing_date_problem(DatabaseService& store, const std::string& date) {
    if (auto problem = date_problem(store, date)) return problem;
    return vat::filed_period_problem(store, date);
}

Rows chart_of_accounts_rows(DatabaseService& store) {
    return store.query(
        "SELECT code, name, type, category, parent_code, is_active, is_locked, is_system "
        "FROM chart_of_accounts ORDER BY code");
}

long long count_accounts(DatabaseService& store) {
    return store.query("SELECT COUNT(*) AS n FROM chart_of_accounts").front().integer("n").value_or(0);
}

}  // namespace tamsadle::listing
