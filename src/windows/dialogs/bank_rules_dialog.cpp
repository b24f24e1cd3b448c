/*
 * Keeps the ordered list of bank rules and the form for a single rule. The list dialog reads its
 * records from the store, opens the form or calls the bank functions through the session under the
 * operation each change needs, and then loads the list again, so what it shows comes from the
 * store and not from local edits. The form copies a rule into its fields when it is built and
 * makes a whole new rule from them when it saves.
 */
#include "src/windows/dialogs/bank_rules_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "src/windows/widgets/money_field.hpp"

using namespace tamsadle;
using Rule = bank::BankRule;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Copies what it needs from the rule into the fields and keeps only its id, so the caller's rule
// need not stay unchanged while the dialog runs. An id of 0 makes it a new rule, whatever the
// other fields hold.
BankRuleDialog::BankRuleDialog(database::DatabaseService& store, const Rule& rule, QWidget* parent)
    : EntryDialog(rule.id ? tr("Bank Rule") : tr("New Bank Rule"), parent), store_(store), id_(rule.id) {
    name = new QLineEdit(q(rule.name), this);
    match = new QComboBox(this);
    match->addItems({tr("Contains"), tr("Starts with"), tr("Matches (* any run, ? one character)")});
    // The choice's index is the enum's value, here and in save(), so the items must stand in the
    // order of Rule::Match. Inserting one in the middle would change the meaning of the choices
    // after it.
    match->setCurrentIndex(static_cast<int>(rule.match));
    text = new QLineEdit(q(rule.text), this);
    direction = new QComboBox(this);
    direction->addItems({tr("Money in or out"), tr("Money in"), tr("Money out")});
    // The same tie holds between these items and Rule::Direction.
    direction->setCurrentIndex(static_cast<int>(rule.direction));
    least = new MoneyField(this);
    most = new MoneyField(this);
    if (rule.min_amount) least->setAmount(*rule.min_amount);
    if (rule.max_amount) most->setAmount(*rule.max_amount);
    account = new AccountBox(this);
    account->setAccounts(listing::list_accounts(store));
    account->setCode(q(rule.account));
    vat_code = new VatCodeBox(store, tr("No VAT"), this);
    vat_code->setCode(q(rule.vat_code.value_or("")));
    description = new QLineEdit(q(rule.description.value_or("")), this);
    description->setPlaceholderText(tr("as the bank wrote it"));
    party = new QLineEdit(q(rule.party_code.value_or("")), this);
    party->setPlaceholderText(tr("a customer's code for money in, a supplier's for money out"));
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("The line's &description"), match);
    form_->addRow(tr("&Text"), text);
    form_->addRow(tr("&Money"), direction);
    form_->addRow(tr("&Least (blank: any)"), least);
    form_->addRow(tr("M&ost (blank: any)"), most);
    form_->addRow(tr("Posts to &account"), account);
    form_->addRow(tr("&VAT code"), vat_code);
    form_->addRow(tr("&Kept as"), description);
    form_->addRow(tr("Its &party"), party);
    watchFields();
}

// Starts from an empty rule, so an optional field left blank is saved as absent, not as an empty
// text, and a value cleared in the form is cleared in the rule.
QString BankRuleDialog::save() {
    Rule rule;
    rule.id = id_;
    rule.name = name->text().toStdString();
    rule.match = static_cast<Rule::Match>(match->currentIndex());
    rule.text = text->text().toStdString();
    rule.direction = static_cast<Rule::Direction>(direction->currentIndex());
    // Pairs each amount field with the bound it fills. A blank field is skipped and its bound
    // stays unset, while text that is no amount stops the save before the store is touched.
    for (auto [field, bound] : {std::pair{least, &rule.min_amount}, std::pair{most, &rule.max_amount}}) {
        if (field->text().trimmed().isEmpty()) continue;
        const auto value = field->amount();
        if (!value) return tr("Type the amounts as money, such as 500.00, or leave them blank.");
        *bound = *value;
    }
    rule.account = account->code().toStdString();
    if (!description->text().trimmed().isEmpty()) rule.description = description->text().trimmed().toStdString();
    if (!party->text().trimmed().isEmpty()) rule.party_code = party->text().trimmed().toStdString();
    if (!vat_code->code().isEmpty()) rule.vat_code = vat_code->code().toStdString();
    return error_of(bank::save_bank_rule(store_, rule));
}

// Builds the columns, the view and the buttons, and loads the rules last, when the model and view
// that load() uses exist.
BankRulesDialog::BankRulesDialog(BooksSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setWindowTitle(tr("Bank Rules"));
    setMinimumSize(760, 360);
    rules_ = new RecordModel<Rule>(
        {{tr("Order"), CellKind::text, [](const Rule& r) { return QVariant(r.position); }},
         {tr("Name"), CellKind::text, [](const Rule& r) { return q(r.name); }},
         {tr("Description"), CellKind::text,
          [](const Rule& r) { return q(bank::match_name(r.match) + " \"" + r.text + "\""); }},
         {tr("Money"), CellKind::text,
          [](const Rule& r) {
              // The direction comes first and each bound is added only if set, so a rule for money
              // out with just a lower bound reads "out, from" and the amount.
              QString money = r.direction == Rule::Direction::money_in    ? tr("in")
                              : r.direction == Rule::Direction::money_out ? tr("out")
                                                                          : tr("in or out");
              if (r.min_amount) money += tr(", from %1").arg(q(money::format_amount(*r.min_amount)));
              if (r.max_amount) money += tr(", to %1").arg(q(money::format_amount(*r.max_amount)));
              return money;
          }},
         {tr("Account"), CellKind::text, [](const Rule& r) { return q(r.account); }},
         {tr("Kept as"), CellKind::text, [](const Rule& r) { return q(r.description.value_or("")); }},
         {tr("Party"), CellKind::text,
          [](const Rule& r) { return r.party_code ? q(*r.party_code + " " + r.party_name) : QString(); }}},
        [](const Rule& r) { return QVariant::fromValue<qlonglong>(r.id); }, this);
    view = new ListView(rules_, this);
    view->setObjectName(QStringLiteral("bankRulesView"));
    // The rows must stay in the order of the rules' positions, because Move Up and Move Down work
    // on that order.
    view->keepModelOrder();
    // Columns count from 0, so 2 is the Description column; it has to follow if columns are added
    // before it.
    view->setStretchColumn(2);
    auto* add = new QPushButton(tr("&New Rule..."), this);
    auto* edit = new QPushButton(tr("&Open..."), this);
    auto* remove = new QPushButton(tr("&Remove"), this);
    auto* up = new QPushButton(tr("Move &Up"), this);
    auto* down = new QPushButton(tr("Move &Down"), this);
    // Adding, changing and moving share one right, and removing has its own. The same operations
    // are passed again when a change is run, so the two places must agree.
    for (auto* b : {add, edit, up, down}) b->setEnabled(session_.may(access::Operation::keep_bank_rule));
    remove->setEnabled(session_.may(access::Operation::delete_bank_rule));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* row = new QHBoxLayout;
    for (auto* b : {add, edit, remove, up, down}) row->addWidget(b);
    row->addStretch(1);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, &BankRulesDialog::newRule);
    connect(edit, &QPushButton::clicked, this, &BankRulesDialog::editChosen);
    connect(view, &ListView::opened, this, &BankRulesDialog::editChosen);
    connect(remove, &QPushButton::clicked, this, &BankRulesDialog::removeChosen);
    connect(up, &QPushButton::clicked, this, [this] { moveChosen(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveChosen(1); });
    // Close has the reject role in a button box, so pressing it arrives as rejected.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    load();
}

// Remembers the chosen id before the records are replaced and selects it again afterwards, so a
// moved rule stays chosen at its new place. If nothing is selected then, as after a removal, the
// view is asked to take its first row.
void BankRulesDialog::load() {
    const QVariant current = view->currentId();
    rules_->setRecords(bank::list_bank_rules(session_.store()));
    view->selectId(current);
    view->selectFirstWhenNone();
}

void BankRulesDialog::newRule() {
    BankRuleDialog dialog(session_.store(), Rule{}, this);
    session_.runDialog(dialog, access::Operation::keep_bank_rule, BooksSession::Change::banking);
    load();
}

// Finds the chosen rule by its id among the loaded records and opens it. With nothing chosen no
// record matches, and nothing happens.
void BankRulesDialog::editChosen() {
    const QVariant id = view->currentId();
    for (const Rule& r : rules_->records()) {
        if (!id.isValid() || r.id != id.toLongLong()) continue;
        BankRuleDialog dialog(session_.store(), r, this);
        session_.runDialog(dialog, access::Operation::keep_bank_rule, BooksSession::Change::banking);
        // Loading replaces the records being looped over, so the method must return straight after
        // it and not touch the rule again.
        load();
        return;
    }
}

void BankRulesDialog::removeChosen() {
    const QVariant id = view->currentId();
    if (!id.isValid()) return;
    session_.change(access::Operation::delete_bank_rule, BooksSession::Change::banking,
                    [&] { return bank::delete_bank_rule(session_.store(), id.toLongLong()); });
    load();
}

// Moves by position, which counts from 1. With five rules, moving the first up gives 0 and moving
// the last down gives 6; both fall outside 1 to 5 and leave the list as it is.
void BankRulesDialog::moveChosen(int by) {
    const QVariant id = view->currentId();
    if (!id.isValid()) return;
    for (const Rule& r : rules_->records()) {
        if (r.id != id.toLongLong()) continue;
        const int to = r.position + by;
        if (to < 1 || to > static_cast<int>(rules_->records().size())) return;
        session_.change(access::Operation::keep_bank_rule, BooksSession::Change::banking,
                        [&] { return bank::move_bank_rule(session_.store(), r.id, to); });
        // Leaves the loop before load() replaces the records it runs over.
        break;
    }
    load();
}
