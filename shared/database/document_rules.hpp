// What a document's status allows, and when an amount is still money, said
// once for the pages and the tool: they never compare a status text or
// choose a tolerance of their own.
#pragma once

#include <optional>

#include "shared/database/document_records.hpp"

namespace tamsadle::database {

bool is_draft(const Document& d);
bool is_void(const Document& d);
// Issued and not void: it has its number, and its journal when it posts.
bool is_issued(const Document& d);
// An issued estimate or order that may still become an invoice or bill.
bool may_convert(const Document& d);
// Whether what is owed, or left on account, is still money (half a penny or more).
bool is_money_left(std::optional<double> amount);
// What a receipt or payment does to a document, as a column reads it: "Received", "Paid".
const char* money_settles_title(MoneyKind kind);

}  // namespace tamsadle::database
