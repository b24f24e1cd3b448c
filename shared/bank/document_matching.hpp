// Offering a statement's lines as the receipts and payments of open
// invoices and bills: money in against the invoices, money out against the
// bills of the bank account's currency. A line is offered only when its
// text and amount fit: the numbers (or the references) of documents it
// names, taking what it pays oldest first, part of a debt or several; or a
// party it names and an amount that is exactly what one of its documents
// owes, or its oldest documents together. What a line is offered is taken
// off those documents for the lines after it, so that no debt is offered
// twice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/bank/statement.hpp"
#include "shared/database.hpp"
#include "shared/database/document_records.hpp"

namespace tamsadle::bank {

// A document a line pays and what it takes, in the document's currency.
struct DocumentPart {
    std::int64_t document_id = 0;
    std::string number;
    double amount = 0.0;
    double owed = 0.0;  // what it owed before the line
};

// How a line was found to pay documents: the numbers or references it
// names, the party it names and its amount, or a bank rule's party.
enum class MatchedBy { number, reference, party, rule };

// What a line pays: documents of one party, oldest first (none: all of it
// on account); what is left of the line stays on the party's account.
struct MoneyMatch {
    database::MoneyKind kind = database::MoneyKind::receipt;
    std::int64_t party_id = 0;
    std::string party;  // its code and name
    std::vector<DocumentPart> parts;
    MatchedBy by = MatchedBy::number;
};
// "INV-0001, INV-0002 (40.00 of 100.00)", as the preview shows what a line
// pays; "on account" for none.
std::string paid_documents(const MoneyMatch& match);

class DocumentMatcher {
public:
    // Reads the open invoices and bills in this currency, and their parties, once.
    DocumentMatcher(database::DatabaseService& store, const std::string& currency);
    ~DocumentMatcher();
    DocumentMatcher(const DocumentMatcher&) = delete;
    DocumentMatcher& operator=(const DocumentMatcher&) = delete;
    // What the line pays, when its text and amount fit.
    std::optional<MoneyMatch> match(const StatementLine& line);
    // The money of a party a bank rule names (a customer's for money in, a
    // supplier's for money out): paying the document of that party that owes
    // exactly its amount, or its oldest ones that together do, else standing
    // on its account.
    MoneyMatch for_party(const StatementLine& line, std::int64_t party_id, const std::string& shown);

private:
    struct Side;
    std::unique_ptr<Side> money_in_, money_out_;
};

}  // namespace tamsadle::bank
