/*
 * Builds the entry form for one sales or purchase document and turns it into a draft that the
 * trade functions preview or save. The constructor loads the parties, items and VAT codes before
 * it adds lines, because addLine() and fill() build the rows from those lists. Changes to the
 * party, date, currency, rate or lines lead to updateTotals(), which reads the form through
 * draft(), the reader save() uses too, so the totals shown and the document saved come from the
 * same fields. filling_ is the shared flag that keeps the form's own writes from setting off that
 * calculation.
 */
#include "src/windows/dialogs/document_dialog.hpp"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QDate>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <set>

#include "shared/database/document_rules.hpp"
#include "shared/money.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/entry_table.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "shared/trade/vat_invoice.hpp"

using namespace tamsadle;
using Col = DocumentDialog::LineColumn;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The enum's values are the table's column numbers, so its order must match the header labels and
// the column count of 7 given in the constructor.
int c(Col column) { return static_cast<int>(column); }
QString amount(double value) { return q(money::format_amount(value)); }
}  // namespace

// An id of 0 means a new document, which starts with one empty line; any other id is loaded by
// fill(). The form's own signals are connected after that, so loading a document does not run the
// handlers meant for the user's edits.
DocumentDialog::DocumentDialog(database::DatabaseService& store, database::DocumentKind kind, QWidget* parent,
                               std::int64_t id)
    : EntryDialog(QString(), parent), store_(store), kind_(kind), id_(id) {
    setShowsRecord(id != 0);
    if (id != 0) offerHistory(std::string(database::kind_info(kind).table), id);
    const auto& k = database::kind_info(kind);
    setWindowTitle((id ? tr("Edit %1") : tr("New %1")).arg(q(std::string(k.title))));
    setMinimumWidth(1240);  // an item's code and name, and a VAT code's title, whole
    party = new QComboBox(this);
    party->setObjectName(QStringLiteral("documentParty"));
    party->setEditable(true);
    party->setInsertPolicy(QComboBox::NoInsert);
    party->completer()->setCompletionMode(QCompleter::PopupCompletion);
    party->completer()->setFilterMode(Qt::MatchContains);
    parties_ = trade::list_parties(store, k.party);
    // Only active parties can be picked, while parties_ keeps the whole listing for looking up a
    // party's currency and VAT code.
    for (const auto& p : parties_) {
        if (p.active) party->addItem(q(p.code + "  " + p.name), QVariant::fromValue<qlonglong>(p.id));
    }
    // A combo box selects its first entry as soon as one is added, so the choice is cleared here;
    // otherwise a new document would silently belong to the first party.
    party->setCurrentIndex(-1);
    date = new DateField(QDate::currentDate(), this);
    // An invalid QDate stands for no due date: draft() then leaves due_date unset.
    due = new DateField(QDate(), this);
    reference = new QLineEdit(this);
    currency = new QComboBox(this);
    for (const auto& code : listing::list_currencies(store)) currency->addItem(q(code), q(code));
    currency->setCurrentIndex(currency->findData(q(listing::default_currency(store))));
    rate = new QLineEdit(this);
    rate->setPlaceholderText(tr("The rate of the day"));
    issue = new QCheckBox(tr("Issue it when saved: give it its number and post it"), this);
    issue->setObjectName(QStringLiteral("issueWhenSaved"));
    form_->addRow(k.party == database::PartyKind::customer ? tr("&Customer") : tr("&Supplier"), party);
    form_->addRow(tr("&Date"), date);
    // A kind without a due date still gets the field, so fill() and draft() can use it without a
    // null check. It has to be hidden, since a child widget outside the layout would otherwise
    // show on top of the form.
    if (!k.due_column.empty()) form_->addRow(kind == database::DocumentKind::estimate ? tr("E&xpires") : tr("D&ue"), due);
    else due->hide();
    form_->addRow(tr("&Reference"), reference);
    auto* money_row = new QHBoxLayout;
    money_row->addWidget(currency);
    money_row->addWidget(new QLabel(tr("Rate to %1").arg(q(listing::default_currency(store))), this));
    money_row->addWidget(rate, 1);
    auto* currency_label = new QLabel(tr("C&urrency"), this);
    currency_label->setBuddy(currency);
    form_->addRow(currency_label, money_row);

    // Every item, so that a line keeps one since deactivated (which saving
    // then refuses, saying why); new lines offer the active ones.
    items_ = trade::list_items(store);
    // The blank code comes first, so index 0 of each VAT box means no code, and setLineVat() falls
    // back on it.
    vat_codes_.emplace_back(QString(), QString());
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    for (const auto& choice : trade::vat_code_choices(store, today)) vat_codes_.emplace_back(q(choice.code), q(choice.title));

    auto* grid = new EntryTable(7, this);
    grid->setAddLine([this] { addLine(); });
    lines = grid;
    lines->setObjectName(QStringLiteral("documentLines"));
    lines->setHorizontalHeaderLabels({tr("Item"), tr("Description"), tr("Quantity"), tr("Unit price"), tr("Account"),
                                      tr("VAT"), tr("Total")});
    lines->horizontalHeader()->setSectionResizeMode(c(Col::description), QHeaderView::Stretch);
    lines->setMinimumHeight(200);
    lines->setColumnWidth(c(Col::item), 170);
    // The VAT column as wide as its longest title, with the box's arrow.
    int vat_width = lines->horizontalHeader()->fontMetrics().horizontalAdvance(tr("VAT"));
    for (const auto& [code, title] : vat_codes_) vat_width = std::max(vat_width, lines->fontMetrics().horizontalAdvance(title));
    lines->setColumnWidth(c(Col::vat), vat_width + 44);
    auto* line_buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("&Add Line"), this);
    auto* remove = new QPushButton(tr("Re&move Line"), this);
    line_buttons->addWidget(add);
    line_buttons->addWidget(remove);
    line_buttons->addStretch(1);
    totals = new QLabel(this);
    totals->setObjectName(QStringLiteral("documentTotals"));
    line_buttons->addWidget(totals);
    form_->addRow(lines);
    form_->addRow(line_buttons);
    form_->addRow(issue);

    if (id) {
        if (const auto doc = trade::find_document(store, kind, id)) {
            fill(*doc);
            issue->setChecked(false);
            // Only a draft can still be issued. save() tests that the box is visible as well as
            // ticked, so hiding it is enough to rule out issuing.
            issue->setVisible(database::is_draft(*doc));
            if (database::is_void(*doc)) showProblem(tr("%1 is void and stays as it is.").arg(q(doc->number)));
        }
    } else {
        addLine();
    }
    connect(add, &QPushButton::clicked, this, [this] { addLine(); });
    connect(remove, &QPushButton::clicked, this, &DocumentDialog::removeLine);
    // activated comes only from a choice by the user, so the currency and VAT codes that fill()
    // sets are not overwritten by partyChosen().
    connect(party, qOverload<int>(&QComboBox::activated), this, &DocumentDialog::partyChosen);
    connect(date, &DateField::dateChanged, this, [this] {
        // On a new document a changed date clears the due date, even one typed by hand, so that
        // saving works it out again from the new date. An existing document keeps the one it has.
        if (!id_) due->setDate({});
        updateTotals();
    });
    connect(currency, qOverload<int>(&QComboBox::activated), this, &DocumentDialog::updateTotals);
    connect(rate, &QLineEdit::textEdited, this, &DocumentDialog::updateTotals);
    // itemChanged also fires for cells written by code, the totals among them. updateTotals()
    // returns at once while filling_ is set, and without that its own writes would call it again.
    connect(lines, &QTableWidget::itemChanged, this, [this] {
        markChanged();
        updateTotals();
    });
    watchFields();
    updateTotals();
}

void DocumentDialog::fill(const database::Document& doc) {
    filling_ = true;
    // The kind is compared as well as the id, because an equal id of another kind is a different
    // document. Only the document being edited brings its date, due date, reference and rate; a
    // copy leaves those fields alone.
    const bool same = id_ && doc.id == id_ && doc.kind == kind_;
    // The edited document's link is taken even when it is empty. A copy changes settles_ only when
    // it carries a link, which is how creditFor() passes one in.
    if (same || doc.settles) settles_ = doc.settles;
    party->setCurrentIndex(-1);
    for (int i = 0; i < party->count(); ++i) {
        if (party->itemData(i).toLongLong() == doc.party_id) party->setCurrentIndex(i);
    }
    if (same) {
        date->setDate(QDate::fromString(q(doc.date), Qt::ISODate));
        due->setDate(QDate::fromString(q(doc.due_date), Qt::ISODate));
        reference->setText(q(doc.reference));
    }
    currency->setCurrentIndex(currency->findData(q(doc.currency)));
    // The rate is shown only when the edited document is in a foreign currency. A copy leaves the
    // field as it is, so a new document does not take over an old rate.
    if (same && doc.currency != listing::default_currency(store_)) rate->setText(QString::number(doc.exchange_rate, 'g', 10));
    // The rows are dropped first, so filling replaces the lines, including the empty one a new
    // dialog starts with.
    lines->setRowCount(0);
    for (const auto& l : doc.lines) {
        addLine();
        const int row = lines->rowCount() - 1;
        if (l.item_id) {
            auto* box = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::item)));
            const QVariant id = QVariant::fromValue<qlonglong>(*l.item_id);
            // addLine() offers active items only, so a deactivated one is added to this row's box
            // alone. If the item is not in items_ either, findData() gives -1 and max() turns that
            // into 0, the blank entry.
            if (box->findData(id) < 0) {
                for (const auto& i : items_) {
                    if (i.id == *l.item_id) box->addItem(tr("%1  %2 (inactive)").arg(q(i.code), q(i.name)), id);
                }
            }
            box->setCurrentIndex(std::max(0, box->findData(id)));
        }
        lines->item(row, c(Col::description))->setText(q(l.description));
        lines->item(row, c(Col::quantity))->setText(QString::number(l.quantity, 'g', 12));
        lines->item(row, c(Col::price))->setText(q(money::format_amount(l.unit_price, false)));
        lines->item(row, c(Col::account))->setText(q(l.account_code));
        auto* vat = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::vat)));
        vat->setCurrentIndex(std::max(0, vat->findData(q(l.vat_code))));
    }
    // The flag must be off before updateTotals(), which would otherwise return without doing
    // anything. This way the totals are worked out once for the whole document and not after each
    // cell.
    filling_ = false;
    if (!same) markChanged();
    updateTotals();
}

// Works on a copy whose settles is the original's id. In a new dialog id_ is 0, so fill() treats
// it as another document and takes the party, currency and lines but not the date or reference.
void DocumentDialog::creditFor(const database::Document& document) {
    database::Document note = document;
    note.settles = document.id;
    fill(note);
    reference->setText(tr("Credit for %1").arg(q(document.number)));
}

void DocumentDialog::addLine(const QString& item_code) {
    // The earlier state is kept and put back, because fill() calls this with the flag already set
    // and needs it to stay set. Called from the button, the flag returns to false and the totals
    // are worked out at the end.
    const bool was = filling_;
    filling_ = true;
    const int row = lines->rowCount();
    lines->insertRow(row);
    auto* item = new QComboBox(lines);
    // The blank entry at index 0 means a line without an item, which is why draft() and
    // partyChosen() test for an index above 0.
    item->addItem(QString());
    for (const auto& i : items_) {
        if (i.active) item->addItem(q(i.code + "  " + i.name), QVariant::fromValue<qlonglong>(i.id));
    }
    lines->setCellWidget(row, c(Col::item), item);
    // The item and VAT columns hold combo boxes. The other five need a table item from the start,
    // because fill(), itemChosen() and draft() use item() without a null check.
    for (Col col : {Col::description, Col::quantity, Col::price, Col::account, Col::total}) {
        lines->setItem(row, c(col), new QTableWidgetItem);
    }
    lines->item(row, c(Col::quantity))->setText(QStringLiteral("1"));
    // With only the enabled flag the total can be neither edited nor selected; updateTotals()
    // alone writes it.
    lines->item(row, c(Col::total))->setFlags(Qt::ItemIsEnabled);
    lines->item(row, c(Col::total))->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* vat = new QComboBox(lines);
    for (const auto& [code, title] : vat_codes_) vat->addItem(title, code);
    vat->view()->setMinimumWidth(240);  // the titles whole in the list
    lines->setCellWidget(row, c(Col::vat), vat);
    setLineVat(row, lineVatCode(nullptr));
    connect(item, qOverload<int>(&QComboBox::activated), this, [this, item] {
        for (int r = 0; r < lines->rowCount(); ++r) {
            if (lines->cellWidget(r, c(Col::item)) == item) itemChosen(r);
        }
    });
    connect(vat, qOverload<int>(&QComboBox::activated), this, &DocumentDialog::updateTotals);
    if (!item_code.isEmpty()) {
        // The search starts at 1 to pass over the blank entry. An entry reads as code, two spaces,
        // name, so the part before the first double space is the code: "A1  Paper" gives "A1".
        for (int i = 1; i < item->count(); ++i) {
            if (item->itemText(i).section(QStringLiteral("  "), 0, 0) == item_code) item->setCurrentIndex(i);
        }
        itemChosen(row);
    }
    filling_ = was;
    updateTotals();
}

void DocumentDialog::removeLine() {
    // Without a current row the last line goes. In an empty table that gives 0 - 1 = -1, and
    // nothing is removed.
    const int row = lines->currentRow() >= 0 ? lines->currentRow() : lines->rowCount() - 1;
    if (row >= 0) lines->removeRow(row);
    markChanged();
    updateTotals();
}

void DocumentDialog::itemChosen(int row) {
    // The item fills in its description, price and account, all still editable.
    auto* box = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::item)));
    const qlonglong id = box->currentData().toLongLong();
    for (const auto& i : items_) {
        if (i.id != id) continue;
        // The flag holds back a calculation for each cell written below; the call at the end of
        // the method does it once.
        const bool was = filling_;
        filling_ = true;
        lines->item(row, c(Col::description))->setText(q(i.description.empty() ? i.name : i.description));
        // The item's price is in the books' currency: on a document in
        // another it is converted at the document's rate, and says so.
        const std::string books_currency = listing::default_currency(store_);
        const std::string shown_in = currency->currentData().toString().toStdString();
        double exchange_rate = 1.0;
        if (!shown_in.empty() && shown_in != books_currency) {
            bool typed = false;
            const double value = rate->text().trimmed().toDouble(&typed);
            // A typed rate above zero wins, then the stored rate for the document's date, then 1.
            // So "0.85" is used as it stands, while an empty field, "abc" or "0" goes to the
            // store.
            exchange_rate = typed && value > 0 ? value
                                               : store_.get_exchange_rate_to_default(shown_in, date->isoText().toStdString())
                                                     .value_or(1.0);
        }
        const trade::ItemOnLine filled = trade::item_on_line(i, database::kind_info(kind_).party, exchange_rate);
        lines->item(row, c(Col::price))->setText(q(money::format_amount(filled.unit_price, false)));
        // A rate of 1 sets an empty tooltip, which clears the note left by an item converted
        // earlier on the same line.
        lines->item(row, c(Col::price))
            ->setToolTip(exchange_rate == 1.0 ? QString()
                                              : tr("%1 %2 at %3 %2 to 1 %4")
                                                    .arg(q(money::format_amount(filled.price_in_books_currency)),
                                                         q(books_currency), QString::number(exchange_rate, 'g', 10),
                                                         q(shown_in)));
        lines->item(row, c(Col::account))->setText(q(filled.account_code));
        setLineVat(row, lineVatCode(&i));
        filling_ = was;
    }
    markChanged();
    updateTotals();
}

QString DocumentDialog::lineVatCode(const database::ItemListing* item) {
    // The party box is editable, so its current index can differ from the text in it. The text is
    // what counts, and text that matches no entry gives id 0.
    const int index = party->findText(party->currentText());
    const qlonglong id = index < 0 ? 0 : party->itemData(index).toLongLong();
    database::PartyListing chosen;  // none chosen: the books' default
    for (const auto& p : parties_) {
        if (p.id == id) chosen = p;
    }
    return q(trade::line_vat_code(store_, chosen, item));
}

// An unknown code selects the blank entry, as findData() gives -1 and max() makes it 0. Setting
// the index from code does not emit activated, so the callers run updateTotals() themselves.
void DocumentDialog::setLineVat(int row, const QString& code) {
    auto* vat = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::vat)));
    if (vat) vat->setCurrentIndex(std::max(0, vat->findData(code)));
}

void DocumentDialog::partyChosen() {
    // The party's currency and VAT treatment; the due date follows from its
    // terms when saved.
    const qlonglong id = party->currentData().toLongLong();
    for (const auto& p : parties_) {
        if (p.id == id) currency->setCurrentIndex(currency->findData(q(p.currency)));
    }
    // Each line's VAT code is worked out anew from the new party and the line's item, so a code
    // picked by hand before is replaced.
    for (int row = 0; row < lines->rowCount(); ++row) {
        auto* box = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::item)));
        const database::ItemListing* item = nullptr;
        for (const auto& i : items_) {
            if (box && box->currentIndex() > 0 && i.id == box->currentData().toLongLong()) item = &i;
        }
        setLineVat(row, lineVatCode(item));
    }
    markChanged();
    updateTotals();
}

// Reads the form from top to bottom and returns the first problem, or an empty string when there
// is none. After a problem, out may be half filled, so callers must not use it.
QString DocumentDialog::draft(database::DocumentDraft& out) const {
    const int index = party->findText(party->currentText());
    if (index < 0) return tr("Choose the %1 from the list.").arg(
                           database::kind_info(kind_).party == database::PartyKind::customer ? tr("customer") : tr("supplier"));
    out.party_id = party->itemData(index).toLongLong();
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    out.date = date->isoText().toStdString();
    if (due->date().isValid()) out.due_date = due->isoText().toStdString();
    out.reference = reference->text().toStdString();
    out.currency = currency->currentData().toString().toStdString();
    if (!rate->text().trimmed().isEmpty()) {
        bool ok = false;
        const double value = rate->text().trimmed().toDouble(&ok);
        if (!ok) return tr("Type the exchange rate as a number, such as 0.85, or leave it empty.");
        out.exchange_rate = value;
    }
    out.settles = settles_;
    for (int row = 0; row < lines->rowCount(); ++row) {
        const QString where = tr("Line %1: ").arg(row + 1);
        database::DocumentLineDraft line;
        auto* box = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::item)));
        if (box->currentIndex() > 0) line.item_id = box->currentData().toLongLong();
        line.description = lines->item(row, c(Col::description))->text().toStdString();
        bool ok = false;
        line.quantity = lines->item(row, c(Col::quantity))->text().trimmed().toDouble(&ok);
        if (!ok) return where + tr("type the quantity as a number.");
        const QString price = lines->item(row, c(Col::price))->text();
        // A blank price is allowed when the line has an item, and unit_price is then left unset in
        // the draft. A line without an item has its price parsed even when it is blank.
        if (!price.trimmed().isEmpty() || !line.item_id) {
            const auto value = amount_from_text(price);
            if (!value) return where + tr("type the unit price as an amount, such as 1,000.00.");
            line.unit_price = *value;
        }
        line.account_code = lines->item(row, c(Col::account))->text().trimmed().toStdString();
        line.vat_code = static_cast<QComboBox*>(lines->cellWidget(row, c(Col::vat)))->currentData().toString().toStdString();
        out.lines.push_back(std::move(line));
    }
    return {};
}

void DocumentDialog::updateTotals() {
    if (filling_) return;
    database::DocumentDraft d;
    database::Document doc;
    // An unfinished form is normal while typing, so neither the form's problem nor the preview's
    // refusal is shown here; save() is where the reason is reported.
    if (!draft(d).isEmpty() || !trade::preview_document(store_, kind_, d, doc).success) {
        totals->setText(tr("Totals appear when the form is complete."));
        return;
    }
    filling_ = true;
    // draft() adds the lines in row order, so the preview's line at an index belongs to the row of
    // that number. The second bound keeps the access in range if the preview holds fewer lines.
    for (int row = 0; row < lines->rowCount() && row < static_cast<int>(doc.lines.size()); ++row) {
        lines->item(row, c(Col::total))->setText(amount(doc.lines[static_cast<std::size_t>(row)].total));
    }
    filling_ = false;
    totals->setText(tr("Subtotal %1   VAT %2   Total %3 %4")
                        .arg(amount(doc.subtotal), amount(doc.vat), amount(doc.total), q(doc.currency)));
}

void DocumentDialog::forbidIssue(const QString& why) {
    // Disabling alone would not do: save() looks at the tick and not at whether the box is
    // enabled.
    issue->setChecked(false);
    issue->setEnabled(false);
    issue->setToolTip(why);
}

QString DocumentDialog::save() {
    database::DocumentDraft d;
    if (const QString problem = draft(d); !problem.isEmpty()) return problem;
    // Saved and issued together: a refused issue leaves nothing written.
    const auto r = trade::save_document(store_, kind_, d, id_ ? std::optional<std::int64_t>(id_) : std::nullopt,
                                        issue->isVisible() && issue->isChecked());
    if (!r.success) return error_of(r);
    // If the result names no record, the id being edited stands.
    saved_ = r.record_id.value_or(id_);
    return {};
}
