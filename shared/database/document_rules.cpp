#include "shared/database/document_rules.hpp"

namespace tamsadle::database {

bool is_draft(const Document& d) { return d.status == "Draft"; }

bool is_void(const Document& d) { return d.status == "Void"; }

bool is_issued(const Document& d) { return !is_draft(d) && !is_void(d); }

bool may_convert(const Document& d) {
    return is_issued(d) && !d.converted && d.status != "Declined" && d.status != "Cancelled";
}

bool is_money_left(std::optional<double> amount) { return amount && *amount > 0.005; }

const char* money_settles_title(MoneyKind kind) { return kind == MoneyKind::receipt ? "Received" : "Paid"; }

}  // namespace tamsadle::database
