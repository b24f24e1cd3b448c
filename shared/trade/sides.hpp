// The two sides of the trade: sales (customers, invoices, credit notes,
// receipts, trade debtors) and purchases (suppliers, bills, debit notes,
// payments, trade creditors). Every table, column and account a side uses
// is named here once; the documents, the money, the system entries and the
// trade reports all read it.
#pragma once

#include "shared/database/document_records.hpp"
#include "shared/database/party_records.hpp"
#include "shared/database/records.hpp"

namespace tamsadle::trade {

struct TradeSide {
    database::PartyKind party;
    database::DocumentKind document;  // invoice or bill
    database::DocumentKind note;      // credit or debit note
    database::MoneyKind money;        // receipt or payment
    const char* control;              // trade debtors or creditors
    bool control_in_debit;            // what is owed is a debit balance
    const char* party_column;         // customer_id
    const char* settles;              // invoice_id: what money and notes settle
    const char* allocations;          // sales_allocations
    // The money's own table.
    const char* money_table;          // sales_receipts
    const char* money_number;         // receipt_number
    const char* money_date;           // receipt_date
    const char* money_prefix;         // RCP-, as numbers start by default
    const char* money_sequence;       // receipt: its counter and prefix settings
    const char* money_word;           // Receipt, as the bank line reads
    const char* money_key;            // receipt_id: its key in the allocations table
    const char* note_key;             // credit_note_id: a note's key in the allocations table
};

inline constexpr TradeSide SALES{database::PartyKind::customer, database::DocumentKind::invoice,
                                 database::DocumentKind::credit_note, database::MoneyKind::receipt,
                                 database::TRADE_DEBTORS_CODE, true, "customer_id", "invoice_id", "sales_allocations",
                                 "sales_receipts", "receipt_number", "receipt_date", "RCP-", "receipt", "Receipt",
                                 "receipt_id", "credit_note_id"};
inline constexpr TradeSide PURCHASES{database::PartyKind::supplier, database::DocumentKind::bill,
                                     database::DocumentKind::debit_note, database::MoneyKind::payment,
                                     database::TRADE_CREDITORS_CODE, false, "supplier_id", "bill_id",
                                     "purchase_allocations", "purchase_payments", "payment_number", "payment_date",
                                     "PAY-", "payment", "Payment", "payment_id", "debit_note_id"};
inline constexpr TradeSide BOTH_SIDES[] = {SALES, PURCHASES};

constexpr const TradeSide& side_of(database::PartyKind party) {
    return party == database::PartyKind::customer ? SALES : PURCHASES;
}
constexpr const TradeSide& side_of(database::MoneyKind money) {
    return money == database::MoneyKind::receipt ? SALES : PURCHASES;
}
// The side of a kind of document: an estimate, invoice or credit note is a
// sale; an order, bill or debit note a purchase.
constexpr const TradeSide& side_of(database::DocumentKind kind) {
    using database::DocumentKind;
    return kind == DocumentKind::invoice || kind == DocumentKind::estimate || kind == DocumentKind::credit_note
               ? SALES
               : PURCHASES;
}

}  // namespace tamsadle::trade
