/*
 * Fills a form from an item, or leaves it blank for a new one, and turns it back into an ItemDraft
 * when saved. The base dialog calls save() from its accept(): a returned text keeps the window
 * open and is shown there, an empty one closes it. The id decides between the two uses throughout,
 * with 0 meaning a new item.
 */
#include "src/windows/dialogs/item_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ItemDialog::ItemDialog(database::DatabaseService& store, QWidget* parent, std::int64_t id)
    : EntryDialog(id ? tr("Edit Item") : tr("New Item"), parent), store_(store), id_(id) {
    setShowsRecord(id != 0);
    if (id != 0) offerHistory("inventory_items", id);
    code = new QLineEdit(this);
    name = new QLineEdit(this);
    type = new QComboBox(this);
    for (const auto t : database::ITEM_TYPES) type->addItem(q(std::string(t)));
    description = new QLineEdit(this);
    description->setPlaceholderText(tr("What a document line says; the name when empty"));
    price = new MoneyField(this);
    account = new AccountBox(this);
    account->setAccounts(listing::list_accounts(store));
    account->setCode({});
    form_->addRow(tr("&Code"), code);
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("&Type"), type);
    form_->addRow(tr("&Description"), description);
    vat_code = new VatCodeBox(store, tr("The books' default"), this);
    purchase_price = new MoneyField(this);
    purchase_price->setPlaceholderText(tr("Its unit price"));
    purchase_account = new AccountBox(this);
    purchase_account->setAccounts(listing::list_accounts(store));
    purchase_account->setCode({});
    purchase_account->setToolTip(tr("Where bills and orders post it; its account when none"));
    form_->addRow(tr("Unit &price"), price);
    form_->addRow(tr("&Account"), account);
    form_->addRow(tr("&VAT code"), vat_code);
    form_->addRow(tr("P&urchase price"), purchase_price);
    form_->addRow(tr("Purchase acc&ount"), purchase_account);
    if (id) {
        // The item is looked for in the full list; if the id is not there, the fields stay blank.
        for (const auto& item : trade::list_items(store)) {
            if (item.id != id) continue;
            code->setText(q(item.code));
            name->setText(q(item.name));
            type->setCurrentText(q(item.type));
            description->setText(q(item.description));
            price->setAmount(item.unit_price);
            account->setCode(q(item.account_code));
            vat_code->setCode(q(item.vat_code.value_or("")));
            // An item without a purchase price keeps the field blank, so the placeholder shows
            // that the unit price applies.
            if (item.purchase_price) purchase_price->setAmount(*item.purchase_price);
            purchase_account->setCode(q(item.purchase_account_code));
        }
    }
    // Comes last, when every field has been created and filled.
    watchFields();
}

// Amounts are checked before the draft goes to the core, so a mistyped price gets its own message
// and nothing is written.
QString ItemDialog::save() {
    const auto value = price->amount();
    if (!value) return tr("Type the unit price as an amount, such as 1,000.00.");
    database::ItemDraft draft{code->text().toStdString(),        name->text().toStdString(),
                              type->currentText().toStdString(), description->text().toStdString(),
                              *value,                            account->code().toStdString()};
    // With no code chosen the draft carries none, which the box shows as the books' default.
    if (!vat_code->code().isEmpty()) draft.vat_code = vat_code->code().toStdString();
    // Blank means no purchase price of its own; text that is not an amount stops the save rather
    // than passing as blank.
    if (!purchase_price->text().trimmed().isEmpty()) {
        const auto bought = purchase_price->amount();
        if (!bought) return tr("Type the purchase price as an amount, such as 1,000.00, or leave it empty.");
        draft.purchase_price = *bought;
    }
    draft.purchase_account_code = purchase_account->code().toStdString();
    // Id 0 becomes "no id", which enters a new item.
    const auto r = trade::save_item(store_, draft, id_ ? std::optional<std::int64_t>(id_) : std::nullopt);
    // savedId() stays 0 after a refusal. If the result names no record, the id being edited is
    // used.
    if (r.success) saved_ = r.record_id.value_or(id_);
    return error_of(r);
}
