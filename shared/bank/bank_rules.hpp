// The books' bank rules: what a statement's line says (its description
// contains, starts with or matches a text; its amount lies in a range; money
// in or out) decides the account it posts to, its VAT code, the description
// it is kept under, and the customer (money in) or supplier (money out) it
// comes from or goes to. Rules are tried in the order the user sets; the
// first that fits a line gives it its account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/bank/statement.hpp"
#include "shared/database.hpp"
#include "shared/database/results.hpp"

namespace tamsadle::bank {

struct BankRule {
    std::int64_t id = 0;
    int position = 0;  // from 1, the order rules are tried in
    std::string name;
    // How the line's description (with its memo) is matched, case aside:
    // contains the text, starts with it, or matches it whole, where * stands
    // for any run of characters and ? for one.
    enum class Match { contains, starts_with, matches };
    Match match = Match::contains;
    std::string text;
    std::optional<double> min_amount;  // of the money, in or out, inclusive
    std::optional<double> max_amount;
    enum class Direction { any, money_in, money_out };
    Direction direction = Direction::any;
    std::string account;                    // the nominal account the line posts to
    std::optional<std::string> vat_code;    // the line's VAT code, where it carries one
    std::optional<std::string> description; // the description it is kept under
    // The customer its money comes from (a rule for money in) or the supplier
    // it goes to (money out), by code: its lines pay that party's documents
    // that owe their amount, else stand on its account.
    std::optional<std::string> party_code;
    std::optional<std::int64_t> party_id;  // as the books keep it
    std::string party_name;                // as read
};

std::string match_name(BankRule::Match match);  // "contains", "starts with", "matches"

// Whether the rule fits the line.
bool fits(const BankRule& rule, const StatementLine& line);

// Keeps a rule: a new one (last in the order) or the one of that id changed.
// Refused, writing nothing, without a name of its own, a text, an active
// account, or with a range whose least is above its most, or a party that
// is not a customer of a rule for money in or a supplier of one for money out.
database::ResultRecord save_bank_rule(database::DatabaseService& store, const BankRule& rule);
// In their order.
std::vector<BankRule> list_bank_rules(database::DatabaseService& store);
std::optional<BankRule> find_bank_rule(database::DatabaseService& store, const std::string& name);
database::ResultRecord delete_bank_rule(database::DatabaseService& store, std::int64_t id);
// Moves a rule to a place in the order (from 1), the others closing up.
database::ResultRecord move_bank_rule(database::DatabaseService& store, std::int64_t id, int position);

}  // namespace tamsadle::bank
