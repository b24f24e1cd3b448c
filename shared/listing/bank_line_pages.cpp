// A bank account's lines a page at a time: the index of every line in date
// order with its running balance is read once (ids and amounts only), each
// page's texts when the page is shown.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::listing {

namespace {

// As the search of the page reads a line: its date, description, nominal
// code or amount (to the penny, without its sign; commas typed in it left
// out) holding what was typed, letters of either case alike.
bool matches(const BankLineListing& line, const std::string& search) {
    const std::string wanted = text::to_lower(search);
    for (const std::string& text : {line.date, text::to_lower(line.description), text::to_lower(line.nominal_code)}) {
        if (text.find(wanted) != std::string::npos) return true;
    }
    std::string figure = wanted;  // an amount as the list writes it, with its thousands' commas
    figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
    return money::format_2f(std::abs(line.amount)).find(figure) != std::string::npos;
}

constexpr const char* SEARCHED = "(instr(transaction_date, ?2) > 0 OR instr(lower(IFNULL(description, '')), lower(?2)) > 0 "
                                 "OR instr(lower(IFNULL(nominal_code, '')), lower(?2)) > 0 "
                                 "OR instr(printf('%.2f', abs(amount)), replace(?2, ',', '')) > 0)";

}  // namespace

BankLineIndex::BankLineIndex(DatabaseService& store, std::int64_t bank_account_id, const std::string& search) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // Journals entered by hand on the account's code, in earlier books, are
    // money of the account too: they take their place among its lines by
    // date, after the lines of their own day.
    for (const HandJournalMoney& j : hand_journal_money(db, EngineBasics(db), bank_account_id, "9999-12-31")) {
        BankLineListing line;
        line.date = j.date;
        line.description = j.description;
        line.amount = j.amount;
        line.journal_entry_id = j.journal_entry_id;
        journals_.push_back(std::move(line));
    }
    std::unordered_set<std::int64_t> found;
    if (!search.empty()) {
        RawStatement q(db, std::string("SELECT id FROM bank_transactions WHERE bank_account_id = ?1 AND ") + SEARCHED);
        q.bind({bank_account_id, search});
        while (q.step()) found.insert(q.integer(0));
    }
    RawStatement q(db, "SELECT id, transaction_date, amount FROM bank_transactions WHERE bank_account_id = ? "
                       "ORDER BY transaction_date, id");
    q.bind({bank_account_id});
    std::size_t next_journal = 0;
    double running = 0.0;
    auto add_journals_before = [&](std::optional<std::string_view> day) {
        for (; next_journal < journals_.size() && (!day || journals_[next_journal].date < *day); ++next_journal) {
            BankLineListing& j = journals_[next_journal];
            running = money::round2(running + j.amount);
            j.running_balance = running;
            if (search.empty() || matches(j, search)) rows_.push_back({0, static_cast<std::int64_t>(next_journal), running});
        }
    };
    while (q.step()) {
        add_journals_before(q.text(1));
        running = money::round2(running + q.real(2));
        const std::int64_t id = q.integer(0);
        if (search.empty() || found.contains(id)) rows_.push_back({id, -1, running});
    }
    add_journals_before(std::nullopt);
}

std::vector<BankLineListing> BankLineIndex::page(DatabaseService& store, std::size_t offset, std::size_t limit,
                                                 bool newest_first) const {
    std::vector<const Row*> chosen;
    for (std::size_t i = offset; i < rows_.size() && chosen.size() < limit; ++i) {
        chosen.push_back(&rows_[newest_first ? rows_.size() - 1 - i : i]);
    }
    // The page's lines, read by their keys a few hundred at a time.
    std::unordered_map<std::int64_t, BankLineListing> lines;
    SQLite::Database& db = ServiceAccess::connection(store);
    constexpr std::size_t AT_ONCE = 500;
    for (std::size_t from = 0; from < chosen.size(); from += AT_ONCE) {
        Params ids;
        std::string in;
        for (std::size_t i = from; i < std::min(chosen.size(), from + AT_ONCE); ++i) {
            if (chosen[i]->journal >= 0) continue;
            ids.emplace_back(chosen[i]->id);
            in += in.empty() ? "?" : ", ?";
        }
        if (ids.empty()) continue;
        RawStatement q(db, "SELECT t.id, t.transaction_date, t.description, t.amount, t.nominal_code, "
                           "IFNULL(t.is_opening_balance, 0), v.vat_code, v.own_vat FROM bank_transactions t "
                           "LEFT JOIN vat_postings v ON v.bank_transaction_id = t.id WHERE t.id IN (" + in + ")");
        q.bind(ids);
        while (q.step()) {
            BankLineListing line;
            line.id = q.integer(0);
            line.date = q.text(1);
            line.description = q.text(2);
            line.amount = q.real(3);
            line.nominal_code = q.text(4);
            line.is_opening = q.integer(5) != 0;
            if (!q.is_null(6)) {
                line.vat_code = q.text(6);
                line.vat = line.amount < 0 ? -q.real(7) : q.real(7);
            }
            lines.emplace(line.id, std::move(line));
        }
    }
    std::vector<BankLineListing> out;
    out.reserve(chosen.size());
    for (const Row* row : chosen) {
        if (row->journal >= 0) {
            out.push_back(journals_[static_cast<std::size_t>(row->journal)]);
            continue;
        }
        const auto found = lines.find(row->id);
        if (found == lines.end()) continue;  // deleted since the index was read
        out.push_back(found->second);
        out.back().running_balance = row->running;
    }
    return out;
}

}  // namespace tamsadle::listing
