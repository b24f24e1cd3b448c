// Reports of the sales and purchase ledgers: who owes what and for how long,
// a customer's or supplier's statement, sales by customer and purchases by
// supplier, and the VAT return. Each reads its tables in one pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

// Ages of what is owed, by days past the due date.
inline constexpr std::size_t AGE_BANDS = 5;
inline constexpr const char* AGE_TITLES[AGE_BANDS] = {"Current", "1-30 days", "31-60 days", "61-90 days",
                                                      "Over 90 days"};

// What one customer owes (or is owed by one supplier) at a date, in the
// books' currency as the control account holds it: each issued invoice or
// bill less what settles it, by age, and money received or paid on account.
struct AgedParty {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::array<double, AGE_BANDS> bands{};
    double on_account = 0.0;  // receipts, payments and notes set against no document
    double total = 0.0;
};
struct AgedBalances {
    std::vector<AgedParty> parties;  // in the order of their codes; those owing nothing are left out
    std::array<double, AGE_BANDS> bands{};
    double on_account = 0.0;
    double total = 0.0;    // equals the control account's balance when documents alone post to it
    double overdue = 0.0;  // the bands past their due date
};
// With `only`, those parties' balances alone, each as the whole reading gives it.
AgedBalances aged_balances(database::DatabaseService& books, database::PartyKind party, const std::string& as_of,
                           const std::optional<std::vector<std::int64_t>>& only = std::nullopt);
ReportTable aged_report(database::DatabaseService& books, database::PartyKind party, const std::string& as_of);

// A customer's or supplier's account for a period in its currency: the
// balance brought forward, each document and receipt or payment with the
// running balance, and the balance carried forward.
ReportTable party_statement(database::DatabaseService& books, database::PartyKind party, const std::string& code,
                            const std::string& from, const std::string& to);

// Net, VAT and total of the period's invoices less credit notes per
// customer (or bills less debit notes per supplier), in the books' currency
// as posted.
ReportTable trade_by_party(database::DatabaseService& books, database::PartyKind party, const std::string& from,
                           const std::string& to);

// The nine boxes of the United Kingdom's VAT return for a period, from the
// VAT and net amounts the period's entries posted (a filed period's as filed,
// an open one's with its late items).
struct VatReturn {
    std::array<double, 9> boxes{};
};
VatReturn vat_return(database::DatabaseService& books, const std::string& from, const std::string& to);
ReportTable vat_return_report(database::DatabaseService& books, const std::string& from, const std::string& to);
// The entries behind boxes 1, 4, 6 and 7 of the period's return (a filed
// one's as filed, late items marked), each box closed by its amount.
ReportTable vat_detail_report(database::DatabaseService& books, const std::string& from, const std::string& to);
// Every entry of the period with a VAT code or VAT, in date order: its code,
// net and VAT, the document, bank line or journal it is.
ReportTable vat_audit_report(database::DatabaseService& books, const std::string& from, const std::string& to);

}  // namespace tamsadle::reports
