// Entries the program writes for a document, a receipt or payment, a closing
// or the opening balances: who owns each, the refusal of changing one by
// hand, the check that finds those already changed; and the money of a bank
// account as its own statement counts it.
#include "shared/ledger/entries.hpp"
#include "shared/trade/internal.hpp"
#include "shared/trade/sides.hpp"

#include <cmath>
#include <map>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/money.hpp"
#include "shared/trade/trade.hpp"
#include "shared/vat/postings.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

namespace {

std::string s(std::string_view v) { return std::string(v); }

constexpr DocumentKind POSTING_KINDS[] = {DocumentKind::invoice, DocumentKind::credit_note, DocumentKind::bill,
                                          DocumentKind::debit_note};

// Whether a bank line's description is the one a receipt or payment numbered
// `number` wrote: "Receipt RCP-0001" alone or followed by a space.
bool written_by(std::string_view description, std::string_view word, std::string_view number) {
    const std::string head = s(word) + " " + s(number);
    return description == head || (description.size() > head.size() && description.substr(0, head.size()) == head &&
                                   description[head.size()] == ' ');
}

std::string money_text(double amount) { return money::format_amount(amount); }

}  // namespace

std::optional<SystemOwner> journal_owner(DatabaseService& store, std::int64_t journal_entry_id) {
    const Rows entry = store.query("SELECT entry_date, reference, description, is_year_end, is_system FROM journal_entries "
                             "WHERE id = ?",
                             {journal_entry_id});
    if (entry.empty()) return std::nullopt;
    const Row& e = entry.front();
    const std::string reference = e.text("reference").value_or("");
    SystemOwner owner;
    if (e.integer("is_year_end").value_or(0) != 0) {
        owner.kind = SystemOwner::Kind::closing;
        owner.number = e.text("entry_date").value_or("");
        owner.refusal = "The closing journal of " + owner.number + " changes only by reversing its year-end closing.";
        return owner;
    }
    if (reference == OPENING_JOURNAL_REFERENCE) {
        owner.kind = SystemOwner::Kind::opening;
        owner.number = reference;
        owner.refusal = "The opening journal changes only through Opening Balances.";
        return owner;
    }
    if (const auto line = vat::bank_line_of_vat_journal(store, journal_entry_id)) {
        owner.kind = SystemOwner::Kind::bank_line;
        owner.id = *line;
        owner.refusal = "This journal posts the VAT of bank line " + std::to_string(*line) +
                        " and changes only with that line.";
        return owner;
    }
    const bool system = e.integer("is_system").value_or(0) != 0 ||
                        e.text("description").value_or("").rfind("[System]", 0) == 0;
    if (!system || reference.empty()) return std::nullopt;
    for (DocumentKind kind : POSTING_KINDS) {
        const DocumentKindInfo& k = kind_info(kind);
        const Rows found = store.query("SELECT id FROM " + s(k.table) + " WHERE " + s(k.number_column) + " = ?", {reference});
        if (found.empty()) continue;
        owner.kind = SystemOwner::Kind::document;
        owner.document_kind = kind;
        owner.id = found.front().integer("id").value_or(0);
        owner.number = reference;
        owner.refusal = reference + "'s journal changes only through the " + s(k.name) + ".";
        return owner;
    }
    for (const trade::TradeSide& m : trade::BOTH_SIDES) {
        const Rows found = store.query(std::string("SELECT id FROM ") + m.money_table + " WHERE " + m.money_number + " = ?",
                                 {reference});
        if (found.empty()) continue;
        owner.kind = SystemOwner::Kind::money;
        owner.money_kind = m.money;
        owner.id = found.front().integer("id").value_or(0);
        owner.number = reference;
        owner.refusal = reference + "'s journal changes only through the " + m.money_sequence + ".";
        return owner;
    }
    return std::nullopt;
}

std::optional<SystemOwner> bank_line_owner(DatabaseService& store, std::int64_t bank_transaction_id) {
    const Rows line = store.query("SELECT bt.bank_account_id, bt.transaction_date, bt.description, bt.is_opening_balance, "
                            "ba.name FROM bank_transactions bt LEFT JOIN bank_accounts ba ON ba.id = bt.bank_account_id "
                            "WHERE bt.id = ?",
                            {bank_transaction_id});
    if (line.empty()) return std::nullopt;
    const Row& l = line.front();
    SystemOwner owner;
    if (l.integer("is_opening_balance").value_or(0) != 0) {
        owner.kind = SystemOwner::Kind::opening;
        owner.refusal = "The opening balance of " + l.text("name").value_or("the bank account") +
                        " changes only through Opening Balances.";
        return owner;
    }
    const std::string description = l.text("description").value_or("");
    for (const trade::TradeSide& m : trade::BOTH_SIDES) {
        if (description.rfind(std::string(m.money_word) + " ", 0) != 0) continue;
        for (const Row& r : store.query(std::string("SELECT id, ") + m.money_number + " AS number FROM " + m.money_table +
                                      " WHERE bank_account_id IS ? AND " + m.money_date + " = ?",
                                  {l["bank_account_id"], l["transaction_date"]})) {
            const std::string number = r.text("number").value_or("");
            if (!written_by(description, m.money_word, number)) continue;
            owner.kind = SystemOwner::Kind::money;
            owner.money_kind = m.money;
            owner.id = r.integer("id").value_or(0);
            owner.number = number;
            owner.refusal = number + "'s bank line changes only through the " + m.money_sequence + ".";
            return owner;
        }
    }
    return std::nullopt;
}

std::vector<SystemEntryDifference> check_system_entries(DatabaseService& store) {
    std::vector<SystemEntryDifference> out;
    // Each issued document beside the journal its issue wrote.
    for (DocumentKind kind : POSTING_KINDS) {
        const DocumentKindInfo& k = kind_info(kind);
        for (const Document& listed : trade::read_documents(store, kind, issued_condition("d.status"), {}, false)) {
            const auto doc = trade::find_document(store, kind, listed.id);
            if (!doc) continue;
            std::map<std::string, double> expected, found;
            for (const JournalLineDraft& line : document_journal_lines(*doc)) {
                expected[line.account_code] += line.debit - line.credit;
            }
            const Rows journal = store.query("SELECT id FROM journal_entries WHERE reference = ? AND description = ?",
                                       {doc->number, "[System] " + s(k.title) + " " + doc->number});
            if (journal.empty()) {
                out.push_back({doc->number, 0, "has no journal"});
                continue;
            }
            const std::int64_t id = journal.front().integer("id").value_or(0);
            for (const Row& r : store.query("SELECT account_code, SUM(IFNULL(debit, 0) - IFNULL(credit, 0)) AS net FROM "
                                      "journal_entry_lines WHERE journal_entry_id = ? GROUP BY account_code",
                                      {id})) {
                found[r.text("account_code").value_or("")] += r.real("net").value_or(0.0);
            }
            for (const auto& [account, _] : found) expected.try_emplace(account, 0.0);
            for (const auto& [account, want] : expected) {
                const double have = found.count(account) ? found[account] : 0.0;
                if (money::round2(want - have) == 0.0) continue;
                out.push_back({doc->number, id,
                               account + ": " + money_text(want) + " on the " + s(k.name) + ", " + money_text(have) +
                                   " in its journal (debit positive)"});
            }
        }
    }
    // Each receipt and payment beside its bank line and its journal's bank line.
    for (const trade::TradeSide& m : trade::BOTH_SIDES) {
        for (const Row& r : store.query(std::string("SELECT x.id, x.") + m.money_number + " AS number, x." + m.money_date +
                                  " AS day, x.amount, IFNULL(x.bank_charge, 0) AS charge, IFNULL(x.exchange_rate, 1) AS "
                                  "rate, x.bank_account_id, ba.coa_code FROM " + m.money_table +
                                  " x LEFT JOIN bank_accounts ba ON ba.id = x.bank_account_id ORDER BY x.id")) {
            const std::string number = r.text("number").value_or("");
            const double amount = r.real("amount").value_or(0.0), charge = r.real("charge").value_or(0.0);
            const double rate = r.real("rate").value_or(1.0);
            const bool receipt = m.money == MoneyKind::receipt;
            const double line_amount = receipt ? money::round2(amount - charge) : -money::round2(amount + charge);
            std::optional<double> on_statement;
            for (const Row& b : store.query("SELECT description, amount FROM bank_transactions WHERE bank_account_id IS ? AND "
                                      "transaction_date = ?",
                                      {r["bank_account_id"], r["day"]})) {
                if (written_by(b.text("description").value_or(""), m.money_word, number)) {
                    on_statement = b.real("amount").value_or(0.0);
                }
            }
            if (!on_statement) {
                out.push_back({number, 0, "has no bank line"});
            } else if (money::round2(*on_statement - line_amount) != 0.0) {
                out.push_back({number, 0,
                               "bank line: " + money_text(line_amount) + " on the " + m.money_sequence + ", " +
                                   money_text(*on_statement) + " on the bank line"});
            }
            const auto code = r.text("coa_code");
            if (!code) continue;
            const double gross = money::round2(amount * rate), charges = money::round2(charge * rate);
            const double want = receipt ? money::round2(gross - charges) : -money::round2(gross + charges);
            const Rows booked = store.query("SELECT j.id, SUM(IFNULL(l.debit, 0) - IFNULL(l.credit, 0)) AS net FROM "
                                      "journal_entries j JOIN journal_entry_lines l ON l.journal_entry_id = j.id "
                                      "WHERE j.reference = ? AND j.entry_date = ? AND l.account_code = ?",
                                      {number, r["day"], *code});
            const double have = booked.empty() ? 0.0 : booked.front().real("net").value_or(0.0);
            if (money::round2(want - have) != 0.0) {
                out.push_back({number, booked.empty() ? 0 : booked.front().integer("id").value_or(0),
                               *code + ": " + money_text(want) + " on the " + m.money_sequence + ", " + money_text(have) +
                                   " in its journal (debit positive)"});
            }
        }
    }
    return out;
}

std::map<std::int64_t, double> bank_own_balances(DatabaseService& store, const std::string& as_of) {
    std::map<std::int64_t, double> out;
    for (const Row& r : store.query("SELECT ba.id, COALESCE(SUM(bt.amount), 0) AS own FROM bank_accounts ba LEFT JOIN "
                              "bank_transactions bt ON bt.bank_account_id = ba.id AND bt.transaction_date <= ? "
                              "GROUP BY ba.id",
                              {as_of})) {
        out[r.integer("id").value_or(0)] = r.real("own").value_or(0.0);
    }
    for (const HandJournalMoney& j : hand_journal_money(ServiceAccess::connection(store), EngineBasics(ServiceAccess::connection(store)), std::nullopt, as_of)) {
        out[j.bank_account_id] += j.amount;
    }
    return out;
}

}  // namespace tamsadle::ledger
