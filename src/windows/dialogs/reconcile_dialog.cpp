/*
 * Matches a bank account's lines against a statement, and lists the account's reconciliations with
 * a report of the chosen one. In ReconcileDialog the state lives in the books: load reads whether
 * a reconciliation is running and shows either the fields to start one or the lines to tick. Each
 * tick is written at once through the session, and the figures are then read back from the store.
 * Finish opens when the difference reaches zero. ReconciliationsDialog keeps its report in step
 * with the selected row, and saves that same table as PDF or CSV.
 */
#include "src/windows/dialogs/reconcile_dialog.hpp"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/models/report_model.hpp"
#include "src/windows/report_export.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "src/windows/widgets/money_field.hpp"

using namespace tamsadle;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString amount(double a) { return q(money::format_amount(a)); }

// The order here is the order on screen and must match TITLES in headerData. The last name,
// columns, is no column but their count, 6, so new ones go before it.
enum Column { ticked, date, description, money_in, money_out, nominal, columns };

// The bank account's name and currency, as the dialogs' titles show them.
QString account_title(database::DatabaseService& store, std::int64_t id) {
    for (const auto& a : listing::list_bank_accounts(store)) {
        // Both texts go into one arg call, which fills the places together; chained calls would
        // also replace a "%2" that happened to stand in the account's name. An id that matches no
        // account gives an empty title.
        if (a.id == id) return QStringLiteral("%1 (%2)").arg(q(a.name), q(a.currency));
    }
    return {};
}

// A change through the session (its right checked), its refusal shown in
// the dialog's own problem line.
bool change_showing(BooksSession& session, QLabel* problem, access::Operation operation, BooksSession::Changes what,
                    const std::function<database::ResultRecord()>& write) {
    QString refusal;
    // The write's result is caught on its way through, as the session hands back only a bool.
    // refusal stays empty when the write succeeds, so setting the text below also wipes the
    // message of an earlier failure.
    const bool made = session.change(operation, what, [&] {
        auto r = write();
        if (!r.success) refusal = q(r.error.value_or(""));
        return r;
    });
    problem->setText(refusal);
    return made;
}

}  // namespace

void ReconcilingLinesModel::setLines(std::vector<bank::ReconcilingLine> lines) {
    // The swap has to stand between begin and end, so that attached views drop their indexes into
    // the old lines. A reset also loses the current row and selection.
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

int ReconcilingLinesModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gets 0 rows; the same holds for columns.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ReconcilingLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Column::columns; }

QVariant ReconcilingLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& l = lines_[static_cast<std::size_t>(index.row())];
    if (role == Qt::CheckStateRole && index.column() == Column::ticked) return l.cleared ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && (index.column() == Column::money_in || index.column() == Column::money_out)) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Column::date: return q(l.date);
        case Column::description: return q(l.description);
        // One signed amount is split over two columns: 25 shows under In, -12.5 shows as 12.5
        // under Out, and 0 leaves both blank.
        case Column::money_in: return l.amount > 0 ? amount(l.amount) : QString();
        case Column::money_out: return l.amount < 0 ? amount(-l.amount) : QString();
        case Column::nominal: return q(l.nominal_code);
        default: return {};
    }
}

bool ReconcilingLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Column::ticked || role != Qt::CheckStateRole) return false;
    auto& l = lines_[static_cast<std::size_t>(index.row())];
    // Only the full check state counts as ticked; Qt's partial state would be read as unticked.
    const bool cleared = value.toInt() == Qt::Checked;
    // The order matters: an unchanged state stops before any write, and the books are written
    // through tick_ before the model changes, so a refused write leaves the box as it was. l
    // refers into lines_, so the callback must not call setLines.
    if (cleared == l.cleared || !tick_(l.id, cleared)) return false;
    l.cleared = cleared;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ReconcilingLinesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without this flag the view would draw the box but not let the user toggle it. setData
    // accepts the same single column.
    if (index.column() == Column::ticked) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ReconcilingLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The macro only marks the titles for translation; tr looks them up at each call, since the
    // static array holds the untranslated text.
    static const char* const TITLES[] = {QT_TR_NOOP("On the statement"), QT_TR_NOOP("Date"), QT_TR_NOOP("Description"),
                                         QT_TR_NOOP("In"), QT_TR_NOOP("Out"), QT_TR_NOOP("Nominal")};
    return section >= 0 && section < Column::columns ? tr(TITLES[section]) : QVariant();
}

ReconcileDialog::ReconcileDialog(BooksSession& session, std::int64_t bank_account_id, QWidget* parent)
    : QDialog(parent), session_(session), account_(bank_account_id) {
    setWindowTitle(tr("Reconcile %1").arg(account_title(session.store(), bank_account_id)));
    setMinimumSize(900, 560);
    date = new DateField(QDate::currentDate(), this);
    balance = new MoneyField(this);
    balance->setObjectName(QStringLiteral("statementBalance"));
    startButton = new QPushButton(tr("&Start"), this);
    startButton->setObjectName(QStringLiteral("startReconciliation"));
    auto* statement = new QHBoxLayout;
    statement->addWidget(new QLabel(tr("Statement &date"), this));
    statement->addWidget(date);
    statement->addWidget(new QLabel(tr("Closing &balance"), this));
    statement->addWidget(balance);
    statement->addWidget(startButton);
    statement->addStretch(1);
    // The labels were added without names, so they are found by position: 0 is the date's label, 2
    // the balance's. Putting a widget before them in the row shifts these numbers and breaks the
    // casts or the shortcuts.
    static_cast<QLabel*>(statement->itemAt(0)->widget())->setBuddy(date);
    static_cast<QLabel*>(statement->itemAt(2)->widget())->setBuddy(balance);

    // The callback uses problem_ and figures, which are created further down. That works because
    // it reads the members when a box is ticked, not now; nothing may tick a line before the
    // constructor has made them.
    model_ = new ReconcilingLinesModel(
        [this](std::int64_t line, bool cleared) {
            const bool done = change_showing(session_, problem_, access::Operation::reconcile, {},
                                             [&] { return bank::clear_lines(session_.store(), account_, {line}, cleared); });
            // The row itself is updated by setData once this returns true, so only the totals are
            // refreshed here. Calling load instead would replace the lines while setData still
            // holds one of them.
            if (done) showFigures();
            return done;
        },
        this);
    lines = new QTableView(this);
    lines->setObjectName(QStringLiteral("reconcilingLines"));
    lines->setModel(model_);
    lines->verticalHeader()->hide();
    lines->setSelectionBehavior(QAbstractItemView::SelectRows);
    lines->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lines->horizontalHeader()->setSectionResizeMode(Column::description, QHeaderView::Stretch);
    figures = new QLabel(this);
    figures->setObjectName(QStringLiteral("reconcileFigures"));
    figures->setWordWrap(true);
    hints = new QListWidget(this);
    hints->setObjectName(QStringLiteral("reconcileHints"));
    hints->setWordWrap(true);
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setWordWrap(true);
    findButton_ = new QPushButton(tr("&Find the Difference"), this);
    tickAllButton_ = new QPushButton(tr("&Tick All to the Date"), this);
    finishButton = new QPushButton(tr("F&inish"), this);
    finishButton->setObjectName(QStringLiteral("finishReconciliation"));
    cancelButton_ = new QPushButton(tr("Forget This &Reconciliation"), this);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* buttons = new QHBoxLayout;
    for (auto* b : {tickAllButton_, findButton_, finishButton, cancelButton_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(lines);
    split->addWidget(hints);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(statement);
    layout->addWidget(split, 1);
    layout->addWidget(figures);
    layout->addWidget(problem_);
    layout->addLayout(buttons);
    // Find the Difference is left out of this loop because it makes no change through the session,
    // so it stays open to users without the right to reconcile.
    const bool may = session_.may(access::Operation::reconcile);
    for (auto* b : {startButton, tickAllButton_, finishButton, cancelButton_}) {
        b->setEnabled(may);
        if (!may) b->setToolTip(session_.whyNot(access::Operation::reconcile));
    }
    connect(startButton, &QPushButton::clicked, this, [this] { start(); });
    connect(findButton_, &QPushButton::clicked, this, &ReconcileDialog::findDifference);
    connect(tickAllButton_, &QPushButton::clicked, this, [this] { tickToTheDate(); });
    connect(finishButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(cancelButton_, &QPushButton::clicked, this, &ReconcileDialog::cancelReconciliation);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An imported statement proposes its date and closing balance.
    if (const auto proposed = bank::proposed_statement(session_.store(), account_)) {
        date->setDate(QDate::fromString(q(proposed->date), Qt::ISODate));
        balance->setAmount(proposed->amount);
    }
    load();
}

QString ReconcileDialog::problem() const { return problem_->text(); }

void ReconcileDialog::load() {
    const auto status = bank::reconciliation_status(session_.store(), account_);
    // With nothing running the fields are left alone, so a proposal, or what was typed before a
    // refused start, survives the reload.
    if (status) {
        date->setDate(QDate::fromString(q(status->reconciliation.statement_date), Qt::ISODate));
        balance->setAmount(status->reconciliation.closing_balance);
    }
    // The statement is fixed once started: a new one is a new reconciliation.
    date->setEnabled(!status);
    balance->setEnabled(!status);
    startButton->setVisible(!status);
    for (auto* b : {tickAllButton_, findButton_, finishButton, cancelButton_}) b->setVisible(status.has_value());
    // The lines come from the store, not from the earlier model, so the ticks shown are those the
    // books hold. No running reconciliation gives an empty table.
    model_->setLines(status ? bank::reconciling_lines(session_.store(), account_) : std::vector<bank::ReconcilingLine>{});
    hints->clear();
    showFigures();
}

void ReconcileDialog::showFigures() {
    const auto status = bank::reconciliation_status(session_.store(), account_);
    if (!status) {
        figures->setText(tr("Type the statement's date and closing balance, then Start."));
        return;
    }
    // For example, opening 1,000 plus cleared lines of 250 gives 1,250; against a closing balance
    // of 1,250 the difference is 0 and Finish opens.
    figures->setText(tr("Opening balance %1 + cleared lines %2 = %3. The statement's closing balance %4. Difference %5.")
                         .arg(amount(status->reconciliation.opening_balance), amount(status->cleared),
                              amount(status->cleared_balance), amount(status->reconciliation.closing_balance),
                              amount(status->difference)));
    // The right is asked for again because this line runs after the constructor's loop and would
    // otherwise enable the button for a user who may not reconcile. Unticking a line can close it
    // again.
    finishButton->setEnabled(status->difference == 0.0 && session_.may(access::Operation::reconcile));
}

bool ReconcileDialog::start() {
    const auto closing = balance->amount();
    // An amount that can't be read stops here, before anything reaches the books; the dialog's
    // state is unchanged.
    if (!closing) {
        problem_->setText(tr("Type the statement's closing balance as money, such as 1,234.56."));
        return false;
    }
    const bool started = change_showing(session_, problem_, access::Operation::reconcile, BooksSession::Change::banking, [&] {
        return bank::start_reconciliation(session_.store(), account_, date->isoText().toStdString(), *closing);
    });
    // Loaded on refusal too: the fields then stay open, and the reason stays visible since load
    // does not touch the problem line.
    load();
    return started;
}

bool ReconcileDialog::tick(int row, bool cleared) {
    // Goes through setData as a click on the box does, so it has the same write and the same
    // result: false when the line already has that state or the write is refused.
    return model_->setData(model_->index(row, Column::ticked), cleared ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool ReconcileDialog::tickToTheDate() {
    const auto status = bank::reconciliation_status(session_.store(), account_);
    if (!status) return false;
    std::vector<std::int64_t> ids;
    for (const auto& l : model_->lines()) {
        // The dates are compared as text, which follows the calendar while both are YYYY-MM-DD: a
        // line of 2024-01-31 sorts before a statement of 2024-02-01. A line on the statement's own
        // day is included, and lines already ticked are passed over.
        if (!l.cleared && l.date <= status->reconciliation.statement_date) ids.push_back(l.id);
    }
    // Nothing left to tick counts as success and writes nothing.
    if (ids.empty()) return true;
    const bool ticked = change_showing(session_, problem_, access::Operation::reconcile, {},
                                       [&] { return bank::clear_lines(session_.store(), account_, ids, true); });
    // All ids went in one write, past the model's setData, so the model still shows the old ticks
    // and takes its lines anew from the store.
    if (ticked) model_->setLines(bank::reconciling_lines(session_.store(), account_));
    showFigures();
    return ticked;
}

void ReconcileDialog::findDifference() {
    hints->clear();
    const auto found = bank::find_discrepancies(session_.store(), account_);
    for (const auto& h : found) hints->addItem(q(h.text));
    if (found.empty()) hints->addItem(tr("Nothing found that usually explains a difference."));
}

bool ReconcileDialog::finish() {
    const bool finished = change_showing(session_, problem_, access::Operation::reconcile, BooksSession::Change::banking,
                                         [&] { return bank::finish_reconciliation(session_.store(), account_); });
    // On a refusal the dialog stays open with the reason in the problem line and the ticks as they
    // were.
    if (finished) accept();
    return finished;
}

void ReconcileDialog::cancelReconciliation() {
    session_.change(access::Operation::reconcile, BooksSession::Change::banking,
                    [&] { return bank::cancel_reconciliation(session_.store(), account_); });
    // Once the reconciliation is gone, load finds no status: the lines empty, Start returns and
    // the fields can be edited, still holding the forgotten statement's date and balance.
    load();
}

ReconciliationsDialog::ReconciliationsDialog(BooksSession& session, std::int64_t bank_account_id, QWidget* parent)
    : QDialog(parent), session_(session), account_(bank_account_id) {
    setWindowTitle(tr("Reconciliations of %1").arg(account_title(session.store(), bank_account_id)));
    setMinimumSize(900, 600);
    using Record = bank::Reconciliation;
    // The last function gives each record's id, which is what currentId returns and showReport
    // uses to find the report.
    reconciliations_ = new RecordModel<Record>(
        {{tr("Id"), CellKind::text, [](const Record& r) { return QVariant::fromValue<qlonglong>(r.id); }},
         {tr("Statement"), CellKind::text, [](const Record& r) { return q(r.statement_date); }},
         {tr("Opening"), CellKind::money, [](const Record& r) { return r.opening_balance; }},
         {tr("Closing"), CellKind::money, [](const Record& r) { return r.closing_balance; }},
         {tr("Lines"), CellKind::text, [](const Record& r) { return QVariant(r.lines); }},
         {tr("Finished"), CellKind::text,
          [](const Record& r) {
              // Gives the time alone, or with the user after it, as in "time (user)"; a
              // reconciliation without a finishing time is still running.
              return r.finished_at ? q(*r.finished_at + (r.finished_by ? " (" + *r.finished_by + ")" : ""))
                                   : tr("In progress");
          }}},
        [](const Record& r) { return QVariant::fromValue<qlonglong>(r.id); }, this);
    view = new ListView(reconciliations_, this);
    view->setObjectName(QStringLiteral("reconciliationsView"));
    view->keepModelOrder();
    // Counted from 0, so 5 is the Finished column; adding a column before it means changing this
    // number.
    view->setStretchColumn(5);
    report = new ReportTableModel(this);
    auto* report_view = new ListView(report, this);
    report_view->setObjectName(QStringLiteral("reconciliationReport"));
    report_view->keepModelOrder();
    auto* pdf = new QPushButton(tr("Save the Report as P&DF..."), this);
    auto* csv = new QPushButton(tr("Save the Report as &CSV..."), this);
    auto* undo = new QPushButton(tr("&Undo the Latest..."), this);
    undo->setEnabled(session_.may(access::Operation::undo_reconciliation));
    if (!undo->isEnabled()) undo->setToolTip(session_.whyNot(access::Operation::undo_reconciliation));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* row = new QHBoxLayout;
    for (auto* b : {pdf, csv, undo}) row->addWidget(b);
    row->addStretch(1);
    row->addWidget(close);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(view);
    split->addWidget(report_view);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(row);
    connect(view, &ListView::currentChanged, this, [this] { showReport(); });
    connect(pdf, &QPushButton::clicked, this, [this] { saveReportPdf(); });
    connect(csv, &QPushButton::clicked, this, [this] { saveReportCsv(); });
    // The lambda drops the checked flag that clicked carries. Connected directly, undoLatest would
    // take that flag, false for a plain button, as ask and skip the question.
    connect(undo, &QPushButton::clicked, this, [this] { undoLatest(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    load();
}

void ReconciliationsDialog::load() {
    reconciliations_->setRecords(bank::list_reconciliations(session_.store(), account_));
    view->selectFirstWhenNone();
    // Called outright because the selection need not change on a reload, and then no signal would
    // refresh the report; after an undo the same row can have a different report.
    showReport();
}

void ReconciliationsDialog::showReport() {
    const QVariant id = view->currentId();
    // With no row selected the report is emptied, so it never shows a reconciliation that is no
    // longer chosen.
    report->setTable(id.isValid() ? bank::reconciliation_report(session_.store(), id.toLongLong()) : reports::ReportTable{});
}

QString ReconciliationsDialog::reportFile(const QString& given, const QString& extension) {
    // With no reconciliation selected the answer is empty whatever was given, and a given path is
    // used without asking. Past this line a row is selected and no path was given, so the user is
    // asked; cancelling that also returns empty.
    if (!given.isEmpty() || !view->currentId().isValid()) return view->currentId().isValid() ? given : QString();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(this, tr("Save the Report"),
                                        folder + QStringLiteral("/Bank Reconciliation.") + extension,
                                        tr("%1 files (*.%2)").arg(extension.toUpper(), extension));
}

void ReconciliationsDialog::saveReportPdf(const QString& file) {
    const QString path = reportFile(file, QStringLiteral("pdf"));
    // Writes the table already on screen rather than building it again, so the file matches what
    // the user sees.
    if (!path.isEmpty()) write_report_pdf(report->table(), path);
}

void ReconciliationsDialog::saveReportCsv(const QString& file) {
    const QString path = reportFile(file, QStringLiteral("csv"));
    if (path.isEmpty()) return;
    // The writer returns its problem as text, empty when the file was written. It is passed on
    // through the session's signal, as this dialog has no problem line of its own.
    if (const QString problem = write_report_csv(report->table(), path); !problem.isEmpty()) emit session_.problem(problem);
}

void ReconciliationsDialog::undoLatest(bool ask) {
    // With ask false the question is skipped. Closing the box without choosing Yes counts as a no.
    if (ask && QMessageBox::question(this, tr("Undo the Latest Reconciliation"),
                                     tr("Open the latest finished reconciliation again, its lines ticked?")) !=
                   QMessageBox::Yes) {
        return;
    }
    // Just the account is passed, so the row selected in the list plays no part in which
    // reconciliation is undone.
    session_.change(access::Operation::undo_reconciliation, BooksSession::Change::banking,
                    [&] { return bank::undo_reconciliation(session_.store(), account_); });
    load();
}
