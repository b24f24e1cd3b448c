// A bank's statement as its file gives it, before anything is written to
// the books: each line's dates, amount, texts and the bank's own identifier
// of it, and the statement's balances. The readers of each format
// (statement_readers.hpp) make these; the import decides what to do with them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamsadle::bank {

struct StatementLine {
    std::string date;                       // booked, as YYYY-MM-DD
    std::optional<std::string> value_date;  // when the bank counts it, where the file says
    double amount = 0.0;                    // money in positive, out negative
    std::string description;                // the payee or counterparty, or the line's text
    std::string memo;                       // what else the bank wrote
    std::string reference;                  // a cheque number or the bank's reference
    // The bank's identifier of the line (OFX FITID, CAMT reference); absent
    // where the format has none (QIF, CSV).
    std::optional<std::string> bank_id;
    std::optional<double> balance;  // the account's balance after it, where the file says
    int source_line = 0;            // where in the file it starts (a CSV file's row), for messages
};

struct StatementBalance {
    double amount = 0.0;
    std::string date;
};

struct Statement {
    std::optional<std::string> currency;  // where the file names it
    std::optional<std::string> account;   // the account's number or name in the file
    std::optional<StatementBalance> opening;
    std::optional<StatementBalance> closing;
    std::vector<StatementLine> lines;
};

}  // namespace tamsadle::bank
