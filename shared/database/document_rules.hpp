// What a document's status allows, and when an amount is still money, said
// once for the pages and the tool: they never compare a status text or
// choose a tolerance of their own.
#pragma once

#include <optional>

#include "shared/database/document_records.hpp"

namespace tamsadle::database {

// The statuses a document passes through, each kept and shown by its name:
// a draft is issued (and may be sent); an invoice or bill is then partly
// paid or paid; an estimate is accepted, declined or converted to an
// invoice; an order is received, cancelled or billed; any issued document
// may be void.
enum class DocumentStatus {
    draft,
    issued,
    sent,
    partly_paid,
    paid,
    void_,
    accepted,
    declined,
    converted,
    received,
    cancelled,
    billed,
};
// "Draft", "Issued", "Sent", "Partly paid", "Paid", "Void", "Accepted",
// "Declined", "Converted", "Received", "Cancelled", "Billed".
const char* status_name(DocumentStatus status);
bool has_status(const Document& d, DocumentStatus status);
// The same rules inside a query, on a status column (NULL counts as a draft):
// the column's status read, and a condition true for an issued document.
std::string status_column(const std::string& column);
std::string issued_condition(const std::string& column);

bool is_draft(const Document& d);
bool is_void(const Document& d);
// Issued and not void: it has its number, and its journal when it posts.
bool is_issued(const Document& d);
// An issued estimate or order that may still become an invoice or bill.
bool may_convert(const Document& d);
// An estimate or order converted into its invoice or bill stays as it is:
// it is neither changed nor voided (its invoice or bill may be).
bool is_converted_away(const Document& d);
// Whether a document may be changed: not void, not converted away.
bool may_change(const Document& d);
// Whether an issued document may be voided.
bool may_void(const Document& d);
// The status an answer gives an estimate (accepted, declined) or an order
// (received, cancelled); absent for an answer the kind does not take.
std::optional<DocumentStatus> answer_status(DocumentKind kind, DocumentAnswer answer);
// Whether the document's status lets it take the answer now.
bool may_answer(const Document& d, DocumentAnswer answer);
// Whether what is owed, or left on account, is still money (half a penny or more).
bool is_money_left(std::optional<double> amount);
// What a receipt or payment does to a document, as a column reads it: "Received", "Paid".
const char* money_settles_title(MoneyKind kind);

}  // namespace tamsadle::database
