/*
 * Turns a bank's statement file into a table of proposed actions, and that table into one import.
 * readFile() fills read_, and showPreview() makes from it the table's rows and the lists offers_
 * and ownAccount_. From then on row i, line i and entry i belong together, which holds because
 * rows are hidden but never sorted or removed singly. Changes the user makes go into read_ and the
 * check boxes, and save() joins the two in a copy that it imports. A second dialog lists the
 * imports made and undoes a chosen one through the session.
 */
#include "src/windows/dialogs/statement_import_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shared/bank/csv_mappings.hpp"
#include "shared/books/error.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/bank_rules_dialog.hpp"
#include "src/windows/long_work.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;
using bank::Decision;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The order is that of the header labels, and the count that of the 7 columns the table is made
// with, so a new column has to go into all three places.
enum Column { import_it, date, description, amount, decision, account, books_line };

QString decision_text(const bank::PreviewLine& l) {
    switch (l.decision) {
        case Decision::add:
            return l.rule ? QObject::tr("New, by the rule %1").arg(q(*l.rule)) : QObject::tr("New");
        case Decision::already: return QObject::tr("Already in the books");
        case Decision::same: return QObject::tr("Likely in the books (%1 of 100)").arg(l.likeness.value_or(0));
        case Decision::leave: return QObject::tr("Left out");
        case Decision::pay:
            // The wording needs the match for its party and documents; a line without one gets an
            // empty cell.
            if (!l.money) return {};
            return (l.money->kind == database::MoneyKind::receipt ? QObject::tr("Receipt from %1 for %2")
                                                                  : QObject::tr("Payment to %1 for %2"))
                .arg(q(l.money->party), q(bank::paid_documents(*l.money)));
    }
    return {};
}

// What the preview's filter offers, in its order: every line, then by what
// the import does with them.
const std::vector<std::optional<Decision>> SHOWN{std::nullopt,     Decision::add,  Decision::pay,
                                                 Decision::already, Decision::same, Decision::leave};

}  // namespace

// Builds the form, the preview and its buttons, and reads no statement yet. The mappings and
// accounts on offer are fetched once, here, so those added while the dialog is open do not appear
// in its boxes.
StatementImportDialog::StatementImportDialog(database::DatabaseService& store, std::int64_t bank_account_id,
                                             QWidget* parent)
    : EntryDialog(tr("Import Statement"), parent), store_(store), account_(bank_account_id) {
    setMinimumSize(1040, 560);
    file = new QLineEdit(this);
    file->setObjectName(QStringLiteral("statementFile"));
    file->setPlaceholderText(tr("A QIF or CSV file from the bank"));
    auto* browse = new QPushButton(tr("&Choose..."), this);
    auto* read = new QPushButton(tr("&Read the File"), this);
    read->setObjectName(QStringLiteral("readStatement"));
    auto* rule = new QPushButton(tr("Make a &Rule from the Line..."), this);
    rule->setObjectName(QStringLiteral("ruleFromLine"));
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(file, 1);
    file_row->addWidget(browse);
    file_row->addWidget(read);
    mapping = new QComboBox(this);
    // This entry holds index 0, which readFile() takes as no mapping; names are looked up from
    // index 1 on.
    mapping->addItem(tr("(a QIF file, or none kept yet)"));
    for (const auto& m : bank::list_csv_mappings(store)) mapping->addItem(q(m.name));
    dateOrder = new QComboBox(this);
    // readFile() goes by the index: 1 sets day first, 2 month first, and 0 leaves the option at
    // its default.
    dateOrder->addItems({tr("As the file's dates show"), tr("Day first (31/01/2025)"), tr("Month first (01/31/2025)")});
    otherwise = new AccountBox(this);
    otherwise->setAccounts(listing::list_accounts(store));
    otherwise->setCode(QString());
    for (const auto& a : listing::list_bank_accounts(store)) {
        if (a.id == account_) setWindowTitle(tr("Import a Statement into %1").arg(q(a.name)));
    }
    form_->addRow(tr("File"), file_row);
    form_->addRow(tr("CSV &mapping"), mapping);
    form_->addRow(tr("QIF &dates"), dateOrder);
    form_->addRow(tr("New lines post &to"), otherwise);
    preview = new QTableWidget(0, 7, this);
    preview->setObjectName(QStringLiteral("importPreview"));
    preview->setHorizontalHeaderLabels({tr("Import"), tr("Date"), tr("Description"), tr("Amount"), tr("What the import does"),
                                        tr("Account"), tr("Books line")});
    preview->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    preview->horizontalHeader()->setSectionResizeMode(Column::description, QHeaderView::Stretch);
    // What a line pays can be long: its column keeps a width and the whole
    // text shows as the cell's tip.
    preview->horizontalHeader()->setSectionResizeMode(Column::decision, QHeaderView::Interactive);
    preview->setColumnWidth(Column::decision, 380);
    preview->verticalHeader()->hide();
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    show = new QComboBox(this);
    show->setObjectName(QStringLiteral("importShow"));
    // The order has to match SHOWN, which filter() reads by this box's index: entry 2, lines
    // paying documents, is Decision::pay there.
    show->addItems({tr("Every line"), tr("New lines"), tr("Lines paying documents"), tr("Already in the books"),
                    tr("Likely in the books"), tr("Left out")});
    auto* post = new QPushButton(tr("&Post to the Account Above"), this);
    post->setObjectName(QStringLiteral("postChosenLines"));
    post->setToolTip(tr("The chosen lines post to the account chosen above, paying no document"));
    auto* pay = new QPushButton(tr("Pa&y the Documents Found"), this);
    pay->setObjectName(QStringLiteral("payChosenLines"));
    pay->setToolTip(tr("The chosen lines pay the open invoices or bills they were found to fit"));
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("importSummary"));
    summary->setWordWrap(true);
    auto* above = new QHBoxLayout;
    above->addWidget(new QLabel(tr("&Show"), this));
    above->addWidget(show);
    above->addStretch(1);
    above->addWidget(post);
    above->addWidget(pay);
    above->addWidget(rule);
    // The label went into the row first, so item 0 is that label; as its buddy the box gets the
    // focus from the label's shortcut.
    static_cast<QLabel*>(above->itemAt(0)->widget())->setBuddy(show);
    form_->addRow(above);
    form_->addRow(preview);
    form_->addRow(summary);
    connect(rule, &QPushButton::clicked, this, &StatementImportDialog::ruleFromLine);
    connect(post, &QPushButton::clicked, this, &StatementImportDialog::postChosenLines);
    connect(pay, &QPushButton::clicked, this, &StatementImportDialog::payChosenLines);
    connect(show, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { filter(); });
    // Lines without an account of their own show the code chosen here, so the rows are written
    // again at each change. Testing read_ in the loop's condition ends it at once while no file is
    // read.
    connect(otherwise, &QComboBox::currentTextChanged, this, [this] {
        for (std::size_t i = 0; read_ && i < read_->lines.size(); ++i) showLine(i);
    });
    // The signal also comes when showLine() sets a cell's text; only the check boxes change the
    // counts, so other columns are passed over.
    connect(preview, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == Column::import_it) showSummary();
    });
    connect(browse, &QPushButton::clicked, this, &StatementImportDialog::choose);
    connect(read, &QPushButton::clicked, this, &StatementImportDialog::readFile);
    file->installEventFilter(this);
    // The base dialog made the buttons. button() gives null for one that is not there, so
    // whichever of Save and Ok exists gets the new label.
    if (auto* ok = findChild<QDialogButtonBox*>()) {
        if (auto* save_button = ok->button(QDialogButtonBox::Save)) save_button->setText(tr("&Import"));
        if (auto* ok_button = ok->button(QDialogButtonBox::Ok)) ok_button->setText(tr("&Import"));
    }
    file->setFocus();
}

bool StatementImportDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the file's field reads the file; it never imports.
    if (watched == file && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            readFile();
            // Returning true ends the key press here; passed on, it could reach the dialog and
            // press its default button.
            return true;
        }
    }
    return EntryDialog::eventFilter(watched, event);
}

void StatementImportDialog::choose() {
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Choose the Bank's Statement"), file->text(),
                                                        tr("Statements (*.qif *.csv *.ofx *.qfx *.xml);;All files (*)"));
    // A cancelled choice gives an empty name and leaves the field and the preview as they were.
    if (chosen.isEmpty()) return;
    file->setText(chosen);
    readFile();
}

bool StatementImportDialog::readFile() {
    // What an earlier file left goes first, so a failed read leaves no old lines on show, and
    // save() finds read_ empty and reads again instead of importing them.
    read_.reset();
    preview->setRowCount(0);
    summary->clear();
    bank::ReadOptions options;
    if (mapping->currentIndex() > 0) options.mapping = bank::find_csv_mapping(store_, mapping->currentText().toStdString());
    if (dateOrder->currentIndex() == 1) options.date_order = bank::DateOrder::day_first;
    if (dateOrder->currentIndex() == 2) options.date_order = bank::DateOrder::month_first;
    const QString code = otherwise->code();
    if (file->text().trimmed().isEmpty()) {
        showProblem(tr("Choose the statement's file."));
        return false;
    }
    try {
        // A long statement is read on a worker thread, with progress and Cancel.
        run_long_work(
            this, tr("Reading the statement..."),
            [&] {
                // With no account chosen the preview is given nullopt, not an empty code.
                read_ = bank::preview_import(store_, account_, file->text().trimmed().toStdString(), options,
                                             code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
            },
            [this] { store_.interrupt(); });
    } catch (const std::exception& e) {
        // An empty read_ is how the other methods know that there are no lines to work on.
        read_.reset();
        showProblem(QString::fromUtf8(e.what()));
        return false;
    }
    showProblem(QString());
    showPreview();
    return true;
}

// Proposes a rule taken from the current line and, when the runner reports it kept, reads the file
// again so that the rule can take effect. The new reading rebuilds the preview, so ticks and
// accounts set by hand before it are gone. Without a file read or a runner set, nothing happens.
void StatementImportDialog::ruleFromLine() {
    if (!read_ || !runRule_) return;
    const int row = preview->currentRow();
    if (row < 0 || row >= static_cast<int>(read_->lines.size())) {
        showProblem(tr("Choose the line the rule is made from."));
        return;
    }
    const auto& line = read_->lines[static_cast<std::size_t>(row)].line;
    bank::BankRule rule;
    rule.name = line.description;
    rule.text = line.description;
    // The sign gives the direction: an amount of -1 is money out, while 0 and 1 are money in.
    rule.direction = line.amount < 0 ? bank::BankRule::Direction::money_out : bank::BankRule::Direction::money_in;
    rule.account = otherwise->code().toStdString();
    BankRuleDialog dialog(store_, rule, this);
    if (runRule_(dialog)) readFile();
}

void StatementImportDialog::showPreview() {
    const auto& lines = read_->lines;
    // offers_ keeps each match as read, so payChosenLines() can give it back to a line that was
    // posted to an account in between. ownAccount_ starts true only where a rule explained the
    // line; the other lines follow the account box.
    offers_.clear();
    ownAccount_.clear();
    for (const auto& l : lines) {
        offers_.push_back(l.money);
        ownAccount_.push_back(l.rule.has_value());
    }
    // Setting an item emits itemChanged, which would run showSummary() while later rows have no
    // check box item yet, and it would follow a null pointer. Blocking the widget's signals holds
    // that off until the table is full.
    const QSignalBlocker quiet(preview);
    preview->setRowCount(static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const int row = static_cast<int>(i);
        auto* tick = new QTableWidgetItem;
        // Lines already imported are never imported again.
        const bool can = l.decision != Decision::already && l.decision != Decision::leave;
        // Leaving out ItemIsEnabled greys the box and keeps the user from ticking it.
        tick->setFlags(can ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsSelectable);
        // A line likely in the books starts unticked and is imported only if the user ticks it.
        tick->setCheckState(l.decision == Decision::add || l.decision == Decision::pay ? Qt::Checked : Qt::Unchecked);
        preview->setItem(row, Column::import_it, tick);
        preview->setItem(row, Column::date, new QTableWidgetItem(q(l.line.date)));
        preview->setItem(row, Column::description, new QTableWidgetItem(q(l.line.description)));
        auto* money = new QTableWidgetItem(q(money::format_amount(l.line.amount)));
        money->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        preview->setItem(row, Column::amount, money);
        // These two cells start empty but have to exist before showLine(), which writes into them
        // without testing for null.
        preview->setItem(row, Column::decision, new QTableWidgetItem);
        preview->setItem(row, Column::account, new QTableWidgetItem);
        preview->setItem(row, Column::books_line,
                         new QTableWidgetItem(l.books_line ? QString::number(*l.books_line) : QString()));
        showLine(i);
    }
    // Called directly because the blocked signals could not do it, and only now that each row has
    // its check box. filter() then applies the choice still standing in the box to the new rows.
    showSummary();
    filter();
}

void StatementImportDialog::showLine(std::size_t index) {
    const auto& l = read_->lines[index];
    const int row = static_cast<int>(index);
    preview->item(row, Column::decision)->setText(decision_text(l));
    preview->item(row, Column::decision)->setToolTip(decision_text(l));
    // The account a line to add posts to: its own, else the one chosen above.
    const bool posts = l.decision == Decision::add || l.decision == Decision::same;
    // With 4000 chosen above, a line whose rule gave 6100 shows 6100, another line to add shows
    // 4000, and a line that pays documents shows nothing.
    preview->item(row, Column::account)
        ->setText(!posts ? QString() : ownAccount_[index] ? q(l.account) : otherwise->code());
}

void StatementImportDialog::showSummary() {
    if (!read_) return;
    int adding = 0, paying = 0, there = 0, likely = 0;
    for (std::size_t i = 0; i < read_->lines.size(); ++i) {
        const auto& l = read_->lines[i];
        const bool ticked = preview->item(static_cast<int>(i), Column::import_it)->checkState() == Qt::Checked;
        // A true condition adds 1. The first two counts take ticked lines only, the last two take
        // lines ticked or not, so a ticked likely line is in both adding and likely: 5 new lines
        // ticked and 1 of 2 likely ones give 6 to add and 2 likely.
        adding += ticked && (l.decision == Decision::add || l.decision == Decision::same);
        paying += ticked && l.decision == Decision::pay;
        there += l.decision == Decision::already;
        likely += l.decision == Decision::same;
    }
    summary->setText(tr("%1 lines: %2 to add, %3 paying documents, %4 already in the books, %5 likely in the books "
                        "(ticked lines are imported).")
                         .arg(read_->lines.size())
                         .arg(adding)
                         .arg(paying)
                         .arg(there)
                         .arg(likely));
}

void StatementImportDialog::filter() {
    if (!read_) return;
    // A box with nothing selected has index -1, which is raised to 0, the entry that shows every
    // line.
    const auto wanted = SHOWN[static_cast<std::size_t>(std::max(0, show->currentIndex()))];
    for (std::size_t i = 0; i < read_->lines.size(); ++i) {
        // Hiding leaves the row numbers alone, so row i is still line i. It leaves the ticks alone
        // too: a ticked line that is hidden is still counted and imported.
        preview->setRowHidden(static_cast<int>(i), wanted && read_->lines[i].decision != *wanted);
    }
}

std::vector<std::size_t> StatementImportDialog::chosenLines() const {
    std::vector<std::size_t> out;
    if (!read_) return out;
    for (const QModelIndex& index : preview->selectionModel()->selectedRows()) {
        // A row can stay selected after the filter has hidden it; such rows are passed over here.
        if (!preview->isRowHidden(index.row())) out.push_back(static_cast<std::size_t>(index.row()));
    }
    if (out.empty() && preview->currentRow() >= 0) out.push_back(static_cast<std::size_t>(preview->currentRow()));
    return out;
}

// Makes each chosen line an addition to the account in the box, also one that was to pay documents
// or was likely in the books. The changes go into read_ and reach the books only with save().
void StatementImportDialog::postChosenLines() {
    const QString code = otherwise->code();
    if (code.isEmpty()) {
        showProblem(tr("Choose above the account the lines post to."));
        return;
    }
    // Each tick set would otherwise count the whole table again; the summary is written once,
    // after the loop.
    const QSignalBlocker quiet(preview);
    // chosenLines() is empty while no file is read, so the loop never touches an empty read_.
    for (const std::size_t i : chosenLines()) {
        auto& l = read_->lines[i];
        if (l.decision == Decision::already || l.decision == Decision::leave) continue;
        l.decision = Decision::add;
        l.account = code.toStdString();
        // The line now keeps this account: if 4000 is posted here and the box is then changed to
        // 5000, this line stays at 4000 while lines without an account of their own move to 5000.
        ownAccount_[i] = true;
        preview->item(static_cast<int>(i), Column::import_it)->setCheckState(Qt::Checked);
        showLine(i);
    }
    showProblem(QString());
    showSummary();
}

void StatementImportDialog::payChosenLines() {
    const QSignalBlocker quiet(preview);
    for (const std::size_t i : chosenLines()) {
        auto& l = read_->lines[i];
        // A line can pay only if the reading found documents for it. Others chosen along with it
        // stay unchanged, so a mixed selection is allowed.
        if (!offers_[i] || l.decision == Decision::already || l.decision == Decision::leave) continue;
        l.decision = Decision::pay;
        l.money = offers_[i];
        preview->item(static_cast<int>(i), Column::import_it)->setCheckState(Qt::Checked);
        showLine(i);
    }
    showSummary();
}

QString StatementImportDialog::save() {
    // Importing before anything was read reads the file first and, if that works, goes straight on
    // with the ticks as proposed. If it fails, the problem readFile() showed is returned.
    if (!read_ && !readFile()) return problem();
    // The ticks are worked into a copy, so after a failed import read_ and the table still agree
    // and the user can change something and try again.
    bank::Preview chosen = *read_;
    const std::string code = otherwise->code().toStdString();
    for (std::size_t i = 0; i < chosen.lines.size(); ++i) {
        auto& l = chosen.lines[i];
        const bool ticked = preview->item(static_cast<int>(i), Column::import_it)->checkState() == Qt::Checked;
        // An unticked line to add or pay is left out, and a ticked likely line becomes an
        // addition. An unticked likely line, or one already in the books, goes on with its
        // decision unchanged.
        if ((l.decision == Decision::add || l.decision == Decision::pay) && !ticked) l.decision = Decision::leave;
        if (l.decision == Decision::same && ticked) l.decision = Decision::add;
        // The account is the one in the box now, which may differ from the one at reading; an
        // account from a rule or from postChosenLines() is kept.
        if (!ownAccount_[i]) l.account = code;
    }
    const auto r = bank::import_statement(store_, chosen);
    // Set only on success, so importId() stays empty after a failed import.
    if (r.success) import_id_ = r.record_id;
    return error_of(r);
}

StatementImportsDialog::StatementImportsDialog(BooksSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(tr("Statements Imported"));
    setMinimumSize(760, 360);
    using Record = bank::ImportRecord;
    // Each column is a heading, a kind and a function that takes its value from a record. The
    // function after the columns gives the record's id, the value undoChosen() gets back from the
    // view.
    imports_ = new RecordModel<Record>(
        {{tr("Id"), CellKind::text, [](const Record& r) { return QVariant::fromValue<qlonglong>(r.id); }},
         {tr("Imported"), CellKind::text, [](const Record& r) { return q(r.imported_at); }},
         {tr("By"), CellKind::text, [](const Record& r) { return q(r.imported_by); }},
         {tr("Account"), CellKind::text, [](const Record& r) { return q(r.bank_account); }},
         {tr("File"), CellKind::text, [](const Record& r) { return q(r.file_name + " (" + r.format + ")"); }},
         {tr("Added"), CellKind::text, [](const Record& r) { return QVariant(r.added); }},
         {tr("Already"), CellKind::text, [](const Record& r) { return QVariant(r.already); }},
         {tr("Likely"), CellKind::text, [](const Record& r) { return QVariant(r.same); }},
         {tr("Still held"), CellKind::text, [](const Record& r) { return QVariant(r.lines_now); }}},
        [](const Record& r) { return QVariant::fromValue<qlonglong>(r.id); }, this);
    view = new ListView(imports_, this);
    view->setObjectName(QStringLiteral("importsView"));
    view->keepModelOrder();
    // Counted from 0, this is the File column; a column put in before it moves the number.
    view->setStretchColumn(4);
    auto* undo = new QPushButton(tr("&Undo Import..."), this);
    undo->setObjectName(QStringLiteral("undoImport"));
    // The right is asked once, when the dialog is built; without it the button stays disabled and
    // its tip says why.
    undo->setEnabled(session_.may(access::Operation::undo_import));
    if (!undo->isEnabled()) undo->setToolTip(session_.whyNot(access::Operation::undo_import));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* row = new QHBoxLayout;
    row->addWidget(undo);
    row->addStretch(1);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(row);
    // The lambda drops the checked state that clicked() sends. Connected directly, that false
    // would arrive as ask and the import would be undone without the question.
    connect(undo, &QPushButton::clicked, this, [this] { undoChosen(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // load() selects a row in the view, so it has to come after the view is made.
    load();
}

void StatementImportsDialog::load() {
    imports_->setRecords(bank::list_imports(session_.store()));
    view->selectFirstWhenNone();
}

void StatementImportsDialog::undoChosen(bool ask) {
    const QVariant id = view->currentId();
    // With no import chosen, as in an empty list, there is no valid id and nothing to undo.
    if (!id.isValid()) return;
    if (ask && QMessageBox::question(this, tr("Undo Import"),
                                     tr("Remove every line import %1 added?").arg(id.toLongLong())) != QMessageBox::Yes) {
        return;
    }
    // The undo is handed to the session, which is told the operation and that banking data
    // changes, instead of being called on the store directly.
    session_.change(access::Operation::undo_import, BooksSession::Change::banking,
                    [&] { return bank::undo_import(session_.store(), id.toLongLong()); });
    // The list is read again whether the undo succeeded or was refused, so it shows what the books
    // now hold.
    load();
}
