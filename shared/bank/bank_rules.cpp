/*
 * Keeps the rules of the bank_rules table and tests a statement's line against one of them. A rule
 * is read through rule_of and then with_party, which adds its party's code and name; fits works on
 * the rule and the line alone, without the database. Saving, deleting and moving each write in one
 * immediate transaction, so a refusal returned before the commit leaves the table as it was.
 * Together they number the rules from 1: a new one goes last, a deletion closes the gap, a move
 * renumbers them all.
 */
#include "shared/bank/bank_rules.hpp"

#include <algorithm>
#include <cmath>

#include "shared/database/statement.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::bank {

using namespace tamsadle::database;

namespace {

// The word kept in the direction column, as match_name gives the one for match_kind. rule_of reads
// the same words back, so a new choice needs its word in both places.
const char* direction_name(BankRule::Direction d) {
    switch (d) {
        case BankRule::Direction::money_in: return "in";
        case BankRule::Direction::money_out: return "out";
        case BankRule::Direction::any: break;
    }
    return "any";
}

// A whole text against a pattern where * is any run and ? one character
// (bytes: a pattern of plain letters is what users write). Iterative, with
// one place to return to, so any pattern takes time linear in the text.
bool glob(const std::string& text, const std::string& pattern) {
    // star is the place of the last * met, mark the place in the text where its run ends for now.
    // On a mismatch the run takes one more character and matching goes on just after the *. With
    // "abcbd" and "a*bd", the b at 1 fits but c is not d, so the run grows to "bc", and then b and
    // d fit to the end.
    std::size_t t = 0, p = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// An unknown word in match_kind or direction is read as contains or any. party_code and party_name
// stay unset here, for with_party to fill.
BankRule rule_of(const Row& r) {
    BankRule rule;
    rule.id = r.integer("id").value_or(0);
    rule.position = static_cast<int>(r.integer("position").value_or(0));
    rule.name = r.text("name").value_or("");
    const std::string match = r.text("match_kind").value_or("contains");
    rule.match = match == "starts with" ? BankRule::Match::starts_with
                 : match == "matches"   ? BankRule::Match::matches
                                        : BankRule::Match::contains;
    rule.text = r.text("text").value_or("");
    rule.min_amount = r.real("min_amount");
    rule.max_amount = r.real("max_amount");
    const std::string direction = r.text("direction").value_or("any");
    rule.direction = direction == "in"    ? BankRule::Direction::money_in
                     : direction == "out" ? BankRule::Direction::money_out
                                          : BankRule::Direction::any;
    rule.account = r.text("account_code").value_or("");
    rule.vat_code = r.text("vat_code");
    rule.description = r.text("description");
    rule.party_id = r.integer("party_id");
    return rule;
}

// The party of a rule of this direction: a customer's money comes in, a
// supplier's goes out.
std::optional<PartyKind> party_kind(BankRule::Direction direction) {
    switch (direction) {
        case BankRule::Direction::money_in: return PartyKind::customer;
        case BankRule::Direction::money_out: return PartyKind::supplier;
        case BankRule::Direction::any: break;
    }
    return std::nullopt;
}

// A rule as read, with its party's code and name.
BankRule with_party(DatabaseService& store, BankRule rule) {
    // The kind is needed beside the id, as a party is looked up by both. If it is not found, the
    // rule keeps its party_id but gets no code or name.
    const auto kind = party_kind(rule.direction);
    if (rule.party_id && kind) {
        if (const auto p = trade::find_party(store, *kind, *rule.party_id)) {
            rule.party_code = p->code;
            rule.party_name = p->name;
        }
    }
    return rule;
}

}  // namespace

std::string match_name(BankRule::Match match) {
    switch (match) {
        case BankRule::Match::starts_with: return "starts with";
        case BankRule::Match::matches: return "matches";
        case BankRule::Match::contains: break;
    }
    return "contains";
}

bool fits(const BankRule& rule, const StatementLine& line) {
    // A line of zero is neither money in nor money out, so only a rule for any direction can fit
    // it.
    if (rule.direction == BankRule::Direction::money_in && line.amount <= 0) return false;
    if (rule.direction == BankRule::Direction::money_out && line.amount >= 0) return false;
    // The range is of the money without its sign, and both sides are rounded so that a binary
    // fraction cannot push a line off the edge: -25.00 fits a range of 20.00 to 25.00.
    const double money = money::round2(std::fabs(line.amount));
    if (rule.min_amount && money < money::round2(*rule.min_amount)) return false;
    if (rule.max_amount && money > money::round2(*rule.max_amount)) return false;
    const std::string text = text::to_lower(rule.text);
    const std::string said = text::to_lower(line.memo.empty() ? line.description : line.description + " " + line.memo);
    switch (rule.match) {
        case BankRule::Match::contains: return said.find(text) != std::string::npos;
        case BankRule::Match::starts_with: return said.starts_with(text);
        case BankRule::Match::matches: return glob(text::to_lower(line.description), text);
    }
    return false;
}

ResultRecord save_bank_rule(DatabaseService& store, const BankRule& rule) {
    const std::string name = text::trim(rule.name);
    if (name.empty()) return refused("Give the rule a name.");
    if (text::trim(rule.text).empty()) return refused("Say what the line's description holds for the rule to fit.");
    for (const auto& a : {rule.min_amount, rule.max_amount}) {
        if (a && (!std::isfinite(*a) || *a < 0 || !money::is_amount(*a))) {
            return refused("A rule's amounts are money of zero or more, in or out alike.");
        }
    }
    if (rule.min_amount && rule.max_amount && *rule.min_amount > *rule.max_amount) {
        return refused("The rule's least amount is above its most.");
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    // IMMEDIATE takes the write lock before the first read, so the account, VAT code, name and
    // party found here still hold when the rule is written. Each early return rolls back as tx
    // goes out of scope.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows account = sql::query(db, "SELECT is_active FROM chart_of_accounts WHERE code = ?", {text::trim(rule.account)});
    if (account.empty() || account.front().integer("is_active").value_or(0) != 1) {
        return refused("Choose the active account the rule's lines post to.");
    }
    if (rule.vat_code && sql::query(db, "SELECT 1 FROM vat_codes WHERE code = ?", {*rule.vat_code}).empty()) {
        return refused("There is no VAT code " + *rule.vat_code + ".");
    }
    // The rule's own id is left out so that it can be saved again under the name it has. NOCASE
    // makes "Rent" and "rent" the same name.
    if (!sql::query(db, "SELECT 1 FROM bank_rules WHERE name = ? COLLATE NOCASE AND id <> ?", {name, rule.id}).empty()) {
        return refused("There is already a rule named " + name + ".");
    }
    // The party is taken from party_code alone; the party_id that came with the rule is not read.
    // Without a code null is written, so a changed rule loses the party it had.
    Value party(nullptr);
    if (rule.party_code && !text::trim(*rule.party_code).empty()) {
        const auto kind = party_kind(rule.direction);
        if (!kind) return refused("A rule that names a customer is for money in, one that names a supplier for money out: choose its money.");
        const auto found = trade::find_party_by_code(store, *kind, *rule.party_code);
        if (!found) {
            return refused("There is no " + std::string(party_name(*kind)) + " " + text::trim(*rule.party_code) + ".");
        }
        party = found->id;
    }
    // In the order of the placeholders of both statements below; the UPDATE needs the id added as
    // an eleventh value.
    const Params values{name,
                        match_name(rule.match),
                        text::trim(rule.text),
                        rule.min_amount,
                        rule.max_amount,
                        direction_name(rule.direction),
                        text::trim(rule.account),
                        rule.vat_code,
                        rule.description,
                        party};
    ResultRecord r = done();
    if (rule.id == 0) {
        Params added = values;
        // The new rule gets the place after the last: 1 in an empty table, 4 after places 1 to 3.
        sql::run(db,
                 "INSERT INTO bank_rules (name, match_kind, text, min_amount, max_amount, direction, account_code, vat_code, "
                 "description, party_id, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                 "(SELECT IFNULL(MAX(position), 0) + 1 FROM bank_rules))",
                 added);
        r.record_id = db.getLastInsertRowid();
    } else {
        Params changed = values;
        changed.emplace_back(rule.id);
        // No row changed means there is no rule of that id. The position is not among the columns
        // set, so a changed rule keeps its place.
        if (sql::run(db,
                     "UPDATE bank_rules SET name = ?, match_kind = ?, text = ?, min_amount = ?, max_amount = ?, direction = ?, "
                     "account_code = ?, vat_code = ?, description = ?, party_id = ? WHERE id = ?",
                     changed) != 1) {
            return refused("There is no such rule.");
        }
        r.record_id = rule.id;
    }
    tx.commit();
    return r;
}

std::vector<BankRule> list_bank_rules(DatabaseService& store) {
    std::vector<BankRule> out;
    for (const Row& r : store.query("SELECT * FROM bank_rules ORDER BY position, id")) {
        out.push_back(with_party(store, rule_of(r)));
    }
    return out;
}

std::optional<BankRule> find_bank_rule(DatabaseService& store, const std::string& name) {
    const Rows rows = store.query("SELECT * FROM bank_rules WHERE name = ? COLLATE NOCASE", {text::trim(name)});
    if (rows.empty()) return std::nullopt;
    return with_party(store, rule_of(rows.front()));
}

ResultRecord delete_bank_rule(DatabaseService& store, std::int64_t id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The position must be read before the row goes, as the rules behind it move up by one:
    // deleting place 2 of 4 turns 3 and 4 into 2 and 3.
    const Rows found = sql::query(db, "SELECT position FROM bank_rules WHERE id = ?", {id});
    if (found.empty()) return refused("There is no such rule.");
    sql::run(db, "DELETE FROM bank_rules WHERE id = ?", {id});
    sql::run(db, "UPDATE bank_rules SET position = position - 1 WHERE position > ?", {found.front().integer("position").value_or(0)});
    tx.commit();
    return done();
}

ResultRecord move_bank_rule(DatabaseService& store, std::int64_t id, int position) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<std::int64_t> order;
    for (const Row& r : sql::query(db, "SELECT id FROM bank_rules ORDER BY position, id")) order.push_back(*r.integer("id"));
    const auto at = std::find(order.begin(), order.end(), id);
    if (at == order.end()) return refused("There is no such rule.");
    if (position < 1 || position > static_cast<int>(order.size())) {
        return refused("A rule's place is from 1 to " + std::to_string(order.size()) + ".");
    }
    // Erasing first makes position the final place: of A B C D, D moved to 2 gives A B C and then
    // A D B C. For the last place the insertion is at the end of the shortened list.
    order.erase(at);
    order.insert(order.begin() + (position - 1), id);
    // Writing every place anew also clears gaps and doubles in the positions.
    for (std::size_t i = 0; i < order.size(); ++i) {
        sql::run(db, "UPDATE bank_rules SET position = ? WHERE id = ?", {static_cast<std::int64_t>(i + 1), order[i]});
    }
    tx.commit();
    return done();
}

}  // namespace tamsadle::bank
