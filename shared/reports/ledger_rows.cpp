/*
 * Gathers journals, accounts and postings into compact records, then serves the general ledger's
 * rows by index, building each one on request. The adds fill one text buffer and the posting list;
 * finish sorts the postings, runs the balances and lays out one block of rows per account. After
 * that, locate turns a row index into a block and a place in it, which row and entry both read.
 * Journals have to be added before their postings, because a posting looks up its journal as it is
 * added. Until finish has run the source has no rows.
 */
#include "shared/reports/ledger_rows.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "shared/money.hpp"

namespace tamsadle::reports {

LedgerRows::LedgerRows(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

// Returns an offset and a length instead of a view, because the buffer may move in memory as later
// texts are appended.
LedgerRows::Text LedgerRows::keep(std::string_view text) {
    // Offsets and lengths are 32 bits wide, so the check has to come before the casts; beyond
    // 4,294,967,295 bytes they would wrap and point at other texts.
    if (texts_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("The general ledger's texts exceed 4 GB; choose a shorter period or one account.");
    }
    const Text kept{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
    return kept;
}

// Numbers the accounts from 0 as their codes are first seen and gives a known code its old number.
// The number says nothing of the sort order, which finish works out.
std::uint32_t LedgerRows::account_index(std::string_view code) {
    const auto found = code_index_.find(std::string(code));
    if (found != code_index_.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(codes_.size());
    codes_.emplace_back(code);
    code_index_.emplace(codes_.back(), index);
    return index;
}

void LedgerRows::add_journal(std::int64_t id, std::string_view reference, std::string_view description) {
    // A second journal of the same id replaces the first for later postings; earlier postings keep
    // the texts they already took.
    journals_[id] = {keep(reference), keep(description)};
}

void LedgerRows::add_account(std::string_view code) { account_index(code); }

void LedgerRows::add_posting(std::string_view account_code, std::string_view date, EntryRef entry,
                             std::string_view description, double debit, double credit) {
    Posting p{account_index(account_code), keep(date), std::nullopt, {}, debit, credit, 0.0, entry};
    // Only a journal's id is looked up, so a bank line with the same number does not pick up a
    // journal's reference.
    const auto journal = entry.kind == EntryRef::Kind::journal ? journals_.find(entry.id) : journals_.end();
    if (journal != journals_.end()) {
        p.reference = journal->second.reference;
        // A line without a text of its own reads as its journal.
        if (description == view(journal->second.reference) && journal->second.description.length > 0) {
            // Shares the text the journal already keeps, so a journal of many lines stores its
            // description once.
            p.description = journal->second.description;
        } else {
            p.description = keep(description);
        }
    } else {
        p.description = keep(description);
    }
    postings_.push_back(p);
}

void LedgerRows::finish(const std::function<std::string(const std::string& code)>& name_of,
                        const std::function<double(const std::string& code)>& opening_balance_of) {
    // Accounts in the order of their codes.
    std::vector<std::uint32_t> order(codes_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return codes_[a] < codes_[b]; });
    // The inverse of order: codes 4000, 1000, 2000 give order 1, 2, 0 and rank 2, 0, 1. Sorting
    // can then compare two small numbers instead of two codes.
    std::vector<std::uint32_t> rank(codes_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

    std::stable_sort(postings_.begin(), postings_.end(), [&](const Posting& a, const Posting& b) {
        if (a.account != b.account) return rank[a.account] < rank[b.account];
        // Dates compare as text, which is day order for dates written year-month-day.
        return view(a.date) < view(b.date);
    });
    postings_.shrink_to_fit();

    blocks_.clear();
    blocks_.reserve(order.size());
    std::size_t next_posting = 0, next_row = 0;
    for (const std::uint32_t account : order) {
        Block block;
        block.code = codes_[account];
        block.name = name_of(block.code);
        block.opening = money::round2(opening_balance_of(block.code));
        block.first_posting = next_posting;
        block.first_row = next_row;
        double balance = block.opening;
        // Blocks and postings follow the same order of codes, so one pass with one cursor serves
        // all accounts. An account without postings takes no turn here and closes at its opening
        // balance.
        while (next_posting < postings_.size() && postings_[next_posting].account == account) {
            Posting& p = postings_[next_posting++];
            // To the penny at each step, however long the account.
            balance = money::round2(balance + p.debit - p.credit);
            p.balance = balance;
            block.debit += p.debit;
            block.credit += p.credit;
        }
        block.postings = next_posting - block.first_posting;
        block.closing = balance;
        next_row += block.postings + 3;  // heading, brought forward, carried forward
        blocks_.push_back(std::move(block));
    }
    rows_ = next_row;
    code_index_.clear();
}

// Finds the first block that starts after the row and steps back one. With two postings in the
// first account its block takes rows 0 to 4 and the next starts at 5, so row 6 is place 1 of the
// second block. The first block starts at row 0, so once the range check has passed there is a
// block to step back to.
std::pair<const LedgerRows::Block*, std::size_t> LedgerRows::locate(std::size_t index) const {
    if (index >= rows_) throw std::out_of_range("no such row of the general ledger");
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                        [](std::size_t i, const Block& b) { return i < b.first_row; });
    return {&*(after - 1), index - (after - 1)->first_row};
}

std::optional<EntryRef> LedgerRows::entry(std::size_t index) const {
    const auto [b, at] = locate(index);
    // Places 0 and 1 are the heading and the balance brought forward, and postings + 2 is the
    // balance carried forward; none of them stands for an entry.
    if (at < 2 || at >= b->postings + 2) return std::nullopt;
    return postings_[b->first_posting + at - 2].entry;
}

ReportRow LedgerRows::row(std::size_t index) const {
    const auto [block, at] = locate(index);
    const Block& b = *block;
    const Cell none;
    if (at == 0) return {RowKind::heading, {b.code, none, none, b.name, none, none, none}};
    if (at == 1) return {RowKind::line, {b.code, from_, none, std::string("Balance brought forward"), none, none, b.opening}};
    if (at == b.postings + 2) {
        return {RowKind::subtotal,
                {b.code, to_, none, std::string("Balance carried forward"), b.debit, b.credit, b.closing}};
    }
    // Postings start at place 2, after the heading and the balance brought forward.
    const Posting& p = postings_[b.first_posting + at - 2];
    return {RowKind::line,
            {b.code, std::string(view(p.date)), p.reference ? Cell(std::string(view(*p.reference))) : none,
             std::string(view(p.description)), p.debit != 0.0 ? Cell(p.debit) : none,
             p.credit != 0.0 ? Cell(p.credit) : none, p.balance}};
}

}  // namespace tamsadle::reports
