// Every change a user can make to the books, and the one right each needs:
// which area of the program (feature) and which right in it. Books::run, the
// windows' buttons and the tool all read this table, so that they never
// disagree about what a user may do.
#pragma once

#include <optional>
#include <string_view>

#include "shared/access/access.hpp"
#include "shared/database/party_records.hpp"

namespace tamsadle::access {

enum class Operation {
    // Journals, opening balances and the journals the program wrote.
    post_journal,
    change_journal,
    delete_journal,
    enter_opening_balances,
    change_system_journal,  // a system journal's date moved with its record
    delete_system_journals,
    // The chart of accounts.
    add_account,
    change_account,  // its name and details, or whether it is active
    // Bank accounts, their lines and the exchange rates.
    add_bank_account,
    change_bank_account,
    delete_bank_account,
    add_bank_line,
    change_bank_line,
    delete_bank_line,
    import_statement,  // a bank's statement: lines added
    undo_import,       // the lines an import added removed
    reconcile,         // a statement agreed with the books: started, lines ticked, finished or cancelled
    undo_reconciliation,  // the latest finished reconciliation opened again
    keep_csv_mapping,  // a bank's CSV layout kept, or changed
    delete_csv_mapping,
    keep_bank_rule,    // a rule added, changed or moved in the order
    delete_bank_rule,
    set_exchange_rate,
    delete_exchange_rate,
    // Customers, suppliers and items.
    add_party,
    change_party,  // its details, or whether it is active
    delete_party,
    add_item,
    change_item,
    delete_item,
    // Sales and purchase documents, receipts and payments: in the area of
    // their side (sales or purchases).
    add_document,      // a new draft, a copy, a credit or debit note
    change_document,   // a draft or an issued document changed
    issue_document,
    void_document,     // its journal goes: a removal
    answer_document,   // an estimate accepted or declined, an order received or cancelled
    convert_document,  // a new invoice or bill from an estimate or order: an addition
    attach_file,       // a change of the document
    record_money,
    allocate,          // money or a note on account set against a document: a change
    delete_money,
    // The year end.
    close_year,
    reverse_closing,  // an administrator's alone
    file_vat_return,  // a VAT period closed with its return
    // The company, its settings, currency and VAT codes.
    change_settings,
    // E-mail.
    change_email_settings,
    send_email,
    // Users.
    add_user,
    change_user,  // role, rights, active, password reset, failed sign-ins forgotten
    delete_user,
    // Budgets: added, filled, imported or changed; deleted.
    keep_budget,
    delete_budget,
    change_own_password,  // any signed-in user, for themselves
};

struct OperationNeed {
    Feature feature;
    Right right;
};
// The right an operation needs; absent for one every signed-in user may make
// (their own password). A document's operation is in its side's area: sales
// for a customer's, purchases for a supplier's; other operations ignore side.
std::optional<OperationNeed> need(Operation operation,
                                  database::PartyKind side = database::PartyKind::customer);
// What the operation is called in a refusal ("void a document").
std::string_view operation_name(Operation operation);

}  // namespace tamsadle::access
