/*
 * Lets a customer or a supplier be entered or changed in one form. The constructor creates the
 * fields with the defaults for a new party and, when an id is given, writes the stored party over
 * them; save() copies the fields into a draft and hands it to the store. An id of 0 stands for a
 * new party throughout, and kind_ decides whether the credit limit takes part.
 */
#include "src/windows/dialogs/party_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

PartyDialog::PartyDialog(database::DatabaseService& store, database::PartyKind kind, QWidget* parent, std::int64_t id)
    : EntryDialog(kind == database::PartyKind::customer ? (id ? tr("Edit Customer") : tr("New Customer"))
                                                        : (id ? tr("Edit Supplier") : tr("New Supplier")),
                  parent),
      store_(store),
      kind_(kind),
      id_(id) {
    setShowsRecord(id != 0);
    if (id != 0) offerHistory(kind == database::PartyKind::customer ? "customers" : "suppliers", id);
    code = new QLineEdit(this);
    name = new QLineEdit(this);
    contact = new QLineEdit(this);
    email = new QLineEdit(this);
    phone = new QLineEdit(this);
    address = new QPlainTextEdit(this);
    // Room for four lines of text at the current font, with 12 pixels over.
    address->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    // Tab moves on to the next field, as it does in the one-line fields, and does not type a tab
    // into the address.
    address->setTabChangesFocus(true);
    terms = new QLineEdit(QStringLiteral("Net 30"), this);
    terms->setToolTip(tr("\"Net 30\" gives 30 days to pay; \"Due on receipt\" none"));
    currency = new QComboBox(this);
    // The code is both the text and the data of each entry, so findData can select by it and
    // save() can read it back.
    for (const auto& c : listing::list_currencies(store)) currency->addItem(q(c), q(c));
    currency->setCurrentIndex(currency->findData(q(listing::default_currency(store))));
    credit_limit = new MoneyField(this);
    vat_code = new VatCodeBox(store, tr("The item's or the books' default"), this);
    vat_code->setToolTip(tr("The VAT its lines take, such as zero rated for a customer abroad"));
    form_->addRow(tr("&Code"), code);
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("C&ontact"), contact);
    form_->addRow(tr("&E-mail"), email);
    form_->addRow(tr("&Phone"), phone);
    form_->addRow(tr("&Address"), address);
    form_->addRow(tr("Payment &terms"), terms);
    form_->addRow(tr("C&urrency"), currency);
    // The limit field is created for both kinds, so the pointer is valid for a supplier too; there
    // it is hidden and left out of the form.
    if (kind == database::PartyKind::customer) {
        form_->addRow(tr("Credit &limit"), credit_limit);
    } else {
        credit_limit->hide();
    }
    form_->addRow(tr("&VAT code"), vat_code);
    if (id) {
        // When the id finds no party, the fields keep the defaults set above.
        if (const auto p = trade::find_party(store, kind, id)) {
            code->setText(q(p->code));
            name->setText(q(p->name));
            contact->setText(q(p->contact_name));
            email->setText(q(p->email));
            phone->setText(q(p->phone));
            address->setPlainText(q(p->address));
            terms->setText(q(p->payment_terms));
            currency->setCurrentIndex(currency->findData(q(p->currency)));
            // A party without a limit leaves the field empty, which save() turns back into no
            // limit and not into a limit of zero.
            if (p->credit_limit) credit_limit->setAmount(*p->credit_limit);
            vat_code->setCode(q(p->vat_code.value_or("")));
        }
    }
    watchFields();
}

QString PartyDialog::save() {
    database::PartyDraft draft;
    draft.code = code->text().toStdString();
    draft.name = name->text().toStdString();
    draft.contact_name = contact->text().toStdString();
    draft.email = email->text().toStdString();
    draft.phone = phone->text().toStdString();
    draft.address = address->toPlainText().toStdString();
    draft.payment_terms = terms->text().toStdString();
    draft.currency = currency->currentData().toString().toStdString();
    // Empty text is tested before parsing, so that no limit and a mistyped limit are told apart:
    // the first leaves the draft's limit unset, the second stops the save.
    if (kind_ == database::PartyKind::customer && !credit_limit->text().trimmed().isEmpty()) {
        const auto limit = credit_limit->amount();
        if (!limit) return tr("Type the credit limit as an amount, such as 5,000.00.");
        draft.credit_limit = *limit;
    }
    if (!vat_code->code().isEmpty()) draft.vat_code = vat_code->code().toStdString();
    // The id 0 becomes an absent id here, which asks for a new party.
    const auto r = trade::save_party(store_, kind_, draft, id_ ? std::optional<std::int64_t>(id_) : std::nullopt);
    // Takes the id the store reports, or the one being edited when it reports none. After a failed
    // first save savedId() still gives 0.
    if (r.success) saved_ = r.record_id.value_or(id_);
    return error_of(r);
}
