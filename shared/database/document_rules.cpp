/*
 * Holds the status rules of documents as small predicates over one table of names. A document
 * carries its status as text, so has_status compares that text with status_name, and the
 * predicates build on it: draft and void first, then issued, then what may be converted, changed
 * or voided. Two functions give the draft and issued tests as SQL text for queries. Answers to
 * estimates and orders go through a table of allowed transitions, which answer_status and
 * may_answer both read.
 */
#include "shared/database/document_rules.hpp"

#include "shared/money.hpp"

namespace tamsadle::database {

const char* status_name(DocumentStatus status) {
    switch (status) {
        case DocumentStatus::draft: return "Draft";
        case DocumentStatus::issued: return "Issued";
        case DocumentStatus::sent: return "Sent";
        case DocumentStatus::partly_paid: return "Partly paid";
        case DocumentStatus::paid: return "Paid";
        case DocumentStatus::void_: return "Void";
        case DocumentStatus::accepted: return "Accepted";
        case DocumentStatus::declined: return "Declined";
        case DocumentStatus::converted: return "Converted";
        case DocumentStatus::received: return "Received";
        case DocumentStatus::cancelled: return "Cancelled";
        case DocumentStatus::billed: return "Billed";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new status lacks a name.
    return "Draft";
}

bool has_status(const Document& d, DocumentStatus status) { return d.status == status_name(status); }

// The column is pasted into the SQL as written, so it must be a column expression: "d.status"
// gives IFNULL(d.status, 'Draft').
std::string status_column(const std::string& column) {
    return "IFNULL(" + column + ", '" + status_name(DocumentStatus::draft) + "')";
}

// Reading NULL as a draft makes the condition plainly false for such a row; a bare NULL NOT IN
// (...) would be NULL, and stay NULL under a NOT.
std::string issued_condition(const std::string& column) {
    return status_column(column) + " NOT IN ('" + status_name(DocumentStatus::draft) + "', '" +
           status_name(DocumentStatus::void_) + "')";
}

bool is_draft(const Document& d) { return has_status(d, DocumentStatus::draft); }

bool is_void(const Document& d) { return has_status(d, DocumentStatus::void_); }

// Defined by exclusion: a status text other than "Draft" or "Void" counts as issued, including one
// that has no name in the enumeration.
bool is_issued(const Document& d) { return !is_draft(d) && !is_void(d); }

bool may_convert(const Document& d) {
    return is_issued(d) && !d.converted && !has_status(d, DocumentStatus::declined) &&
           !has_status(d, DocumentStatus::cancelled);
}

bool is_converted_away(const Document& d) {
    return d.converted.has_value() && (d.kind == DocumentKind::estimate || d.kind == DocumentKind::order);
}

bool may_change(const Document& d) { return !is_void(d) && !is_converted_away(d); }

// Narrower than may_change: a draft may be changed but not voided.
bool may_void(const Document& d) { return is_issued(d) && !is_converted_away(d); }

namespace {

struct AnswerRule {
    DocumentKind kind;
    DocumentAnswer answer;
    DocumentStatus status;
    // The list does not own its elements; they last because the table below is initialised in
    // place at namespace scope.
    std::initializer_list<DocumentStatus> from;
};
// An estimate's answer can be reversed, from accepted to declined and back. An order's cannot:
// neither received nor cancelled appears in a from list.
const AnswerRule ANSWER_RULES[] = {
    {DocumentKind::estimate, DocumentAnswer::accepted, DocumentStatus::accepted,
     {DocumentStatus::issued, DocumentStatus::sent, DocumentStatus::declined}},
    {DocumentKind::estimate, DocumentAnswer::declined, DocumentStatus::declined,
     {DocumentStatus::issued, DocumentStatus::sent, DocumentStatus::accepted}},
    {DocumentKind::order, DocumentAnswer::received, DocumentStatus::received, {DocumentStatus::issued, DocumentStatus::sent}},
    {DocumentKind::order, DocumentAnswer::cancelled, DocumentStatus::cancelled, {DocumentStatus::issued, DocumentStatus::sent}},
};

const AnswerRule* answer_rule(DocumentKind kind, DocumentAnswer answer) {
    for (const AnswerRule& r : ANSWER_RULES) {
        if (r.kind == kind && r.answer == answer) return &r;
    }
    return nullptr;
}

}  // namespace

std::optional<DocumentStatus> answer_status(DocumentKind kind, DocumentAnswer answer) {
    const AnswerRule* rule = answer_rule(kind, answer);
    return rule ? std::optional(rule->status) : std::nullopt;
}

bool may_answer(const Document& d, DocumentAnswer answer) {
    const AnswerRule* rule = answer_rule(d.kind, answer);
    // A converted document takes no answer, whatever its status text says.
    if (!rule || d.converted) return false;
    for (const DocumentStatus from : rule->from) {
        if (has_status(d, from)) return true;
    }
    return false;
}

// An absent amount is not money, and one exactly equal to the tolerance counts as settled.
bool is_money_left(std::optional<double> amount) { return amount && *amount > money::HALF_PENNY; }

const char* money_settles_title(MoneyKind kind) {
    return status_name(kind == MoneyKind::receipt ? DocumentStatus::received : DocumentStatus::paid);
}

}  // namespace tamsadle::database
