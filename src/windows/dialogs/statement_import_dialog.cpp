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

enum Column { import_it, date, description, amount, decision, books_line };

QString decision_text(const bank::PreviewLine& l) {
    switch (l.decision) {
        case Decision::add: return QObject::tr("New");
        case Decision::already: return QObject::tr("Already in the books");
        case Decision::same: return QObject::tr("Likely in the books (%1 of 100)").arg(l.likeness.value_or(0));
        case Decision::leave: return QObject::tr("Left out");
    }
    return {};
}

}  // namespace

StatementImportDialog::StatementImportDialog(database::DatabaseService& store, std::int64_t bank_account_id,
                                             QWidget* parent)
    : EntryDialog(tr("Import Statement"), parent), store_(store), account_(bank_account_id) {
    setMinimumSize(820, 520);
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
    mapping->addItem(tr("(a QIF file, or none kept yet)"));
    for (const auto& m : bank::list_csv_mappings(store)) mapping->addItem(q(m.name));
    dateOrder = new QComboBox(this);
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
    preview = new QTableWidget(0, 6, this);
    preview->setObjectName(QStringLiteral("importPreview"));
    preview->setHorizontalHeaderLabels({tr("Import"), tr("Date"), tr("Description"), tr("Amount"), tr("What the import does"),
                                        tr("Books line")});
    preview->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    preview->horizontalHeader()->setSectionResizeMode(Column::description, QHeaderView::Stretch);
    preview->verticalHeader()->hide();
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("importSummary"));
    form_->addRow(preview);
    auto* below = new QHBoxLayout;
    below->addWidget(summary, 1);
    below->addWidget(rule);
    form_->addRow(below);
    connect(rule, &QPushButton::clicked, this, &StatementImportDialog::ruleFromLine);
    connect(browse, &QPushButton::clicked, this, &StatementImportDialog::choose);
    connect(read, &QPushButton::clicked, this, &StatementImportDialog::readFile);
    file->installEventFilter(this);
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
            return true;
        }
    }
    return EntryDialog::eventFilter(watched, event);
}

void StatementImportDialog::choose() {
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Choose the Bank's Statement"), file->text(),
                                                        tr("Statements (*.qif *.csv *.ofx *.qfx *.xml);;All files (*)"));
    if (chosen.isEmpty()) return;
    file->setText(chosen);
    readFile();
}

bool StatementImportDialog::readFile() {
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
                read_ = bank::preview_import(store_, account_, file->text().trimmed().toStdString(), options,
                                             code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
            },
            [this] { store_.interrupt(); });
    } catch (const std::exception& e) {
        read_.reset();
        showProblem(QString::fromUtf8(e.what()));
        return false;
    }
    showProblem(QString());
    showPreview();
    return true;
}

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
    rule.direction = line.amount < 0 ? bank::BankRule::Direction::money_out : bank::BankRule::Direction::money_in;
    rule.account = otherwise->code().toStdString();
    BankRuleDialog dialog(store_, rule, this);
    if (runRule_(dialog)) readFile();
}

void StatementImportDialog::showPreview() {
    const auto& lines = read_->lines;
    preview->setRowCount(static_cast<int>(lines.size()));
    int adding = 0, there = 0, likely = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const int row = static_cast<int>(i);
        auto* tick = new QTableWidgetItem;
        // Lines already imported are never imported again.
        const bool can = l.decision != Decision::already && l.decision != Decision::leave;
        tick->setFlags(can ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsSelectable);
        tick->setCheckState(l.decision == Decision::add ? Qt::Checked : Qt::Unchecked);
        preview->setItem(row, Column::import_it, tick);
        preview->setItem(row, Column::date, new QTableWidgetItem(q(l.line.date)));
        preview->setItem(row, Column::description, new QTableWidgetItem(q(l.line.description)));
        auto* money = new QTableWidgetItem(q(money::format_amount(l.line.amount)));
        money->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        preview->setItem(row, Column::amount, money);
        preview->setItem(row, Column::decision,
                         new QTableWidgetItem(l.rule && l.decision == Decision::add
                                                  ? tr("New, by the rule %1 (%2)").arg(q(*l.rule), q(l.account))
                                                  : decision_text(l)));
        preview->setItem(row, Column::books_line,
                         new QTableWidgetItem(l.books_line ? QString::number(*l.books_line) : QString()));
        adding += l.decision == Decision::add;
        there += l.decision == Decision::already;
        likely += l.decision == Decision::same;
    }
    summary->setText(tr("%1 lines: %2 new, %3 already in the books, %4 likely in the books (ticked lines are imported).")
                         .arg(lines.size())
                         .arg(adding)
                         .arg(there)
                         .arg(likely));
}

QString StatementImportDialog::save() {
    if (!read_ && !readFile()) return problem();
    bank::Preview chosen = *read_;
    const QString code = otherwise->code();
    for (std::size_t i = 0; i < chosen.lines.size(); ++i) {
        auto& l = chosen.lines[i];
        const bool ticked = preview->item(static_cast<int>(i), Column::import_it)->checkState() == Qt::Checked;
        if (l.decision == Decision::add && !ticked) l.decision = Decision::leave;
        if (l.decision == Decision::same && ticked) l.decision = Decision::add;
        l.account = code.toStdString();
    }
    const auto r = bank::import_statement(store_, chosen);
    if (r.success) import_id_ = r.record_id;
    return error_of(r);
}

StatementImportsDialog::StatementImportsDialog(BooksSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(tr("Statements Imported"));
    setMinimumSize(760, 360);
    using Record = bank::ImportRecord;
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
    view->setStretchColumn(4);
    auto* undo = new QPushButton(tr("&Undo Import..."), this);
    undo->setObjectName(QStringLiteral("undoImport"));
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
    connect(undo, &QPushButton::clicked, this, [this] { undoChosen(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    load();
}

void StatementImportsDialog::load() {
    imports_->setRecords(bank::list_imports(session_.store()));
    view->selectFirstWhenNone();
}

void StatementImportsDialog::undoChosen(bool ask) {
    const QVariant id = view->currentId();
    if (!id.isValid()) return;
    if (ask && QMessageBox::question(this, tr("Undo Import"),
                                     tr("Remove every line import %1 added?").arg(id.toLongLong())) != QMessageBox::Yes) {
        return;
    }
    session_.change(access::Operation::undo_import, BooksSession::Change::banking,
                    [&] { return bank::undo_import(session_.store(), id.toLongLong()); });
    load();
}
