/*
 * Answers which right an operation needs and what a refusal calls it, both from one constant
 * table. The value of the enum is itself the index of the row, so a lookup is a single array
 * access with no search, and a check at compile time keeps rows and enum in step. need() turns a
 * row into a feature and a right, choosing sales or purchases by the side where the row leaves the
 * feature open, and gives nothing where no right is called for. operation_name() reads the wording
 * from the same row.
 */
#include "shared/access/operations.hpp"

namespace tamsadle::access {

namespace {

// The rows of TABLE fill these fields by position, so moving or inserting a field here shifts the
// meaning of the values in the rows.
struct Entry {
    Operation operation;
    // Also absent in the row for a user's own password, where it does not mean a side: need()
    // returns on anyone before it reads this field.
    std::optional<Feature> feature;  // absent: the side's area (sales or purchases)
    Right right;
    // When true it overrides the two fields above; the Right::edit in the row for
    // change_own_password is there only to fill the position.
    bool anyone = false;  // every signed-in user
    // A view of a string literal, which lives as long as the program, so the view can be handed
    // out without a copy.
    std::string_view name;
};

// One row per operation, in the order of the enum.
constexpr Entry TABLE[] = {
    {Operation::post_journal, Feature::journals, Right::add, false, "post a journal"},
    {Operation::change_journal, Feature::journals, Right::edit, false, "change a journal"},
    {Operation::delete_journal, Feature::journals, Right::remove, false, "delete a journal"},
    {Operation::enter_opening_balances, Feature::journals, Right::add, false, "enter opening balances"},
    {Operation::change_system_journal, Feature::journals, Right::edit, false, "change a system journal"},
    {Operation::delete_system_journals, Feature::journals, Right::remove, false, "delete system journals"},
    {Operation::add_account, Feature::chart_of_accounts, Right::add, false, "add an account"},
    {Operation::change_account, Feature::chart_of_accounts, Right::edit, false, "change an account"},
    {Operation::add_bank_account, Feature::banking, Right::add, false, "add a bank account"},
    {Operation::change_bank_account, Feature::banking, Right::edit, false, "change a bank account"},
    {Operation::delete_bank_account, Feature::banking, Right::remove, false, "remove a bank account"},
    {Operation::add_bank_line, Feature::banking, Right::add, false, "add a bank line"},
    {Operation::change_bank_line, Feature::banking, Right::edit, false, "change a bank line"},
    {Operation::delete_bank_line, Feature::banking, Right::remove, false, "delete a bank line"},
    {Operation::import_statement, Feature::banking, Right::add, false, "import a bank statement"},
    {Operation::undo_import, Feature::banking, Right::remove, false, "undo a statement's import"},
    {Operation::reconcile, Feature::banking, Right::edit, false, "reconcile a bank account"},
    {Operation::undo_reconciliation, Feature::banking, Right::remove, false, "undo a reconciliation"},
    {Operation::keep_csv_mapping, Feature::banking, Right::edit, false, "keep a CSV mapping"},
    {Operation::delete_csv_mapping, Feature::banking, Right::remove, false, "delete a CSV mapping"},
    {Operation::keep_bank_rule, Feature::banking, Right::edit, false, "keep a bank rule"},
    {Operation::delete_bank_rule, Feature::banking, Right::remove, false, "delete a bank rule"},
    {Operation::set_exchange_rate, Feature::banking, Right::add, false, "set an exchange rate"},
    {Operation::delete_exchange_rate, Feature::banking, Right::remove, false, "delete an exchange rate"},
    {Operation::add_party, Feature::parties, Right::add, false, "add a customer or supplier"},
    {Operation::change_party, Feature::parties, Right::edit, false, "change a customer or supplier"},
    {Operation::delete_party, Feature::parties, Right::remove, false, "delete a customer or supplier"},
    {Operation::add_item, Feature::parties, Right::add, false, "add an item"},
    {Operation::change_item, Feature::parties, Right::edit, false, "change an item"},
    {Operation::delete_item, Feature::parties, Right::remove, false, "delete an item"},
    {Operation::add_document, std::nullopt, Right::add, false, "add a document"},
    {Operation::change_document, std::nullopt, Right::edit, false, "change a document"},
    {Operation::issue_document, std::nullopt, Right::edit, false, "issue a document"},
    {Operation::void_document, std::nullopt, Right::remove, false, "void a document"},
    {Operation::answer_document, std::nullopt, Right::edit, false, "answer an estimate or order"},
    {Operation::convert_document, std::nullopt, Right::add, false, "convert an estimate or order"},
    {Operation::attach_file, std::nullopt, Right::edit, false, "attach a file"},
    {Operation::record_money, std::nullopt, Right::add, false, "record a receipt or payment"},
    {Operation::allocate, std::nullopt, Right::edit, false, "allocate money on account"},
    {Operation::delete_money, std::nullopt, Right::remove, false, "delete a receipt or payment"},
    {Operation::close_year, Feature::year_end, Right::add, false, "close a year"},
    {Operation::reverse_closing, Feature::year_end, Right::remove, false, "reverse a year-end closing"},
    {Operation::file_vat_return, Feature::year_end, Right::add, false, "file a VAT return"},
    {Operation::change_settings, Feature::company_settings, Right::edit, false, "change the company settings"},
    {Operation::change_email_settings, Feature::email, Right::edit, false, "change the e-mail settings"},
    {Operation::send_email, Feature::email, Right::add, false, "send e-mail"},
    {Operation::add_user, Feature::users, Right::add, false, "add a user"},
    {Operation::change_user, Feature::users, Right::edit, false, "change a user"},
    {Operation::delete_user, Feature::users, Right::remove, false, "delete a user"},
    {Operation::keep_budget, Feature::reports, Right::edit, false, "keep a budget"},
    {Operation::delete_budget, Feature::reports, Right::remove, false, "delete a budget"},
    {Operation::change_own_password, std::nullopt, Right::edit, true, "change your password"},
};

constexpr bool in_order() {
    for (std::size_t i = 0; i < std::size(TABLE); ++i) {
        // Catches a swapped, doubled or skipped row. With the second and third rows exchanged, row
        // 1 would hold delete_journal, whose value is 2, and the build would stop.
        if (static_cast<std::size_t>(TABLE[i].operation) != i) return false;
    }
    // The loop alone would pass a table that lacks its last rows. This compares the length with
    // the last enumerator: change_own_password is 51, and 51 + 1 makes the 52 rows. It works only
    // while that enumerator stays last, so a new operation goes before it.
    return static_cast<std::size_t>(Operation::change_own_password) + 1 == std::size(TABLE);
}
static_assert(in_order(), "one row per operation, in the order of the enum");

// The index is not checked, so the operation must be one of the declared enumerators; the
// assertion above then guarantees that its row exists and is the right one.
const Entry& entry(Operation operation) {
    return TABLE[static_cast<std::size_t>(operation)];
}

}  // namespace

std::optional<OperationNeed> need(Operation operation, database::PartyKind side) {
    const Entry& e = entry(operation);
    // Has to come before the feature is worked out: otherwise changing one's own password would
    // ask for the edit right on sales or purchases.
    if (e.anyone) return std::nullopt;
    const Feature side_feature = side == database::PartyKind::customer ? Feature::sales : Feature::purchases;
    // A row's own feature wins over the side. Voiding a supplier's document gives purchases and
    // remove; posting a journal gives journals and add, whatever side was passed.
    return OperationNeed{e.feature.value_or(side_feature), e.right};
}

// The text is worded to stand inside a sentence, without a capital or a full stop, and stays valid
// for the whole run.
std::string_view operation_name(Operation operation) { return entry(operation).name; }

}  // namespace tamsadle::access
