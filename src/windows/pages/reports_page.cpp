/*
 * Builds the chosen report from the controls above it and shows it as a table, with notes and,
 * where the report allows one, a chart. The controls lead to run, which gathers them into one
 * request, works the report out under the session's progress display and puts the result in the
 * model. Exports, printing and drill-down read that stored table, so they give the report on
 * screen even if the controls have changed since. What a kind of report can use is decided twice,
 * in chosenLayout for the request and in showChoices for the controls, and the two must agree.
 */
#include "src/windows/pages/reports_page.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <memory>

#include "shared/books/error.hpp"
#include "shared/dates.hpp"
#include "shared/reports/budgets.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/reports.hpp"
#include "src/windows/dialogs/postings_dialog.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/report_export.hpp"
#include "src/windows/models/report_model.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/charts.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

// The boxes are filled before their signals are connected, so building the page does not run a
// report. The page refreshes after every kind of change, as a report may draw on any part of the
// books.
ReportsPage::ReportsPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::everything, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("reportKind"));
    kind_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kind_->setMinimumContentsLength(18);
    for (const auto kind : reports::ALL_REPORT_KINDS) {
        kind_->addItem(QString::fromStdString(reports::report_title(kind)), static_cast<int>(kind));
    }
    period_ = new QComboBox(this);
    period_->setObjectName(QStringLiteral("reportPeriod"));
    period_->setToolTip(tr("A period by name: the current month, quarter and year run to today; "
                           "quarters and years are those of the financial year"));
    // Minus one marks the entry without a named period. It must stay first, because a changed date
    // selects index 0.
    period_->addItem(tr("Custom"), -1);
    for (const auto choice : reports::ALL_PERIOD_CHOICES) {
        period_->addItem(tr(reports::period_choice_title(choice)), static_cast<int>(choice));
    }
    const QDate today = QDate::currentDate();
    // The calendar year is a starting value, which setPeriod can replace before the first run.
    from_ = new DateField(QDate(today.year(), 1, 1), this);
    from_->setObjectName(QStringLiteral("reportFrom"));
    to_ = new DateField(QDate(today.year(), 12, 31), this);
    to_->setObjectName(QStringLiteral("reportTo"));
    account_ = new AccountBox(this);
    account_->setObjectName(QStringLiteral("reportAccount"));
    account_->setToolTip(tr("The account of the general ledger; empty for all accounts"));
    account_->lineEdit()->setPlaceholderText(tr("All accounts"));
    account_->hide();
    party_ = new QComboBox(this);
    party_->setObjectName(QStringLiteral("reportParty"));
    party_->setToolTip(tr("The customer or supplier of the statement"));
    party_->hide();
    auto* run_button = new QPushButton(tr("&Run"), this);
    // Exporting and printing share one button.
    auto* output = new QToolButton(this);
    output->setText(tr("&Export"));
    output->setPopupMode(QToolButton::InstantPopup);
    output->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(output);
    QAction* csv = menu->addAction(tr("Export CSV..."));
    QAction* pdf = menu->addAction(tr("Export PDF..."));
    QAction* print = menu->addAction(tr("Print..."));
    QAction* chart_png = menu->addAction(tr("Save Chart as PNG..."));
    output->setMenu(menu);
    fromLabel_ = new QLabel(tr("From"), this);
    toLabel_ = new QLabel(tr("To"), this);
    bar->addWidget(kind_, 1);
    bar->addWidget(account_, 1);
    bar->addWidget(party_, 1);
    bar->addWidget(period_);
    bar->addWidget(fromLabel_);
    bar->addWidget(from_);
    bar->addWidget(toLabel_);
    bar->addWidget(to_);
    bar->addWidget(run_button);
    bar->addWidget(output);
    layout->addLayout(bar);
    // The columns of the profit and loss, balance sheet and trial balance.
    layoutBar_ = new QWidget(this);
    auto* choices = new QHBoxLayout(layoutBar_);
    choices->setContentsMargins(0, 0, 0, 0);
    columns_ = new QComboBox(layoutBar_);
    columns_->setObjectName(QStringLiteral("reportColumns"));
    // Minus one means no step; chosenLayout sets one for values from zero up.
    columns_->addItem(tr("One column"), -1);
    columns_->addItem(tr("By month"), static_cast<int>(reports::ColumnStep::month));
    columns_->addItem(tr("By quarter"), static_cast<int>(reports::ColumnStep::quarter));
    columns_->addItem(tr("By year"), static_cast<int>(reports::ColumnStep::year));
    previous_ = new QCheckBox(tr("Previous period"), layoutBar_);
    previous_->setObjectName(QStringLiteral("reportPrevious"));
    lastYear_ = new QCheckBox(tr("A year before"), layoutBar_);
    lastYear_->setObjectName(QStringLiteral("reportLastYear"));
    yearToDate_ = new QCheckBox(tr("Year to date"), layoutBar_);
    yearToDate_->setObjectName(QStringLiteral("reportYearToDate"));
    budget_ = new QComboBox(layoutBar_);
    budget_->setObjectName(QStringLiteral("reportBudget"));
    budget_->setToolTip(tr("The profit and loss against a budget, month and year to date"));
    choices->addWidget(new QLabel(tr("Columns"), layoutBar_));
    choices->addWidget(columns_);
    choices->addWidget(previous_);
    choices->addWidget(lastYear_);
    choices->addWidget(yearToDate_);
    choices->addWidget(budget_);
    choices->addStretch(1);
    layout->addWidget(layoutBar_);
    model_ = new ReportTableModel(this);
    view_ = new ListView(model_, this);
    auto* view = view_;
    view->setObjectName(QStringLiteral("reportView"));
    // Rows have to stay in the report's order: headings and totals belong where the report puts
    // them, and drillDown uses the row number as an index into the table.
    view->keepModelOrder();
    view->horizontalHeader()->setStretchLastSection(false);
    // A report's texts (a VAT box's description, a ledger line's) whole.
    view->horizontalHeader()->setMaximumSectionSize(720);
    view->setToolTip(tr("Double-click an amount to see the postings that make it"));
    layout->addWidget(view, 1);
    // A chart of the report's total across its columns, when it has several.
    chart_ = new QtCharts::QChartView(this);
    chart_->setObjectName(QStringLiteral("reportChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setFixedHeight(240);
    chart_->hide();
    layout->addWidget(chart_);
    connect(view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { drillDown(index.row(), index.column()); });
    // QComboBox::activated, like QCheckBox::clicked below, comes from the user and not from code.
    // Refilling the budgets or calling setLayout therefore does not start a report.
    connect(columns_, qOverload<int>(&QComboBox::activated), this, [this] { showChoices(); run(); });
    connect(budget_, qOverload<int>(&QComboBox::activated), this, [this] { showChoices(); run(); });
    for (QCheckBox* box : {previous_, lastYear_, yearToDate_}) {
        connect(box, &QCheckBox::clicked, this, [this] { showChoices(); run(); });
    }
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("reportNote"));
    note_->setWordWrap(true);
    layout->addWidget(note_);
    connect(run_button, &QPushButton::clicked, this, &ReportsPage::run);
    connect(period_, qOverload<int>(&QComboBox::activated), this, &ReportsPage::periodChosen);
    // A date typed by hand makes the period a custom one.
    for (DateField* field : {from_, to_}) {
        connect(field, &DateField::dateChanged, this, [this] {
            // periodChosen raises the flag while it writes the dates. Without it, choosing a
            // quarter would at once turn the box back to Custom. Dates set through setPeriod by
            // other callers do make it Custom.
            if (!settingPeriod_) period_->setCurrentIndex(0);
        });
    }
    // Unlike the other boxes, this one also reacts to changes made by code, which choose relies
    // on. It has to be connected after filling, since adding the first item to an empty combo box
    // already signals a new index.
    connect(kind_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReportsPage::kindChosen);
    connect(account_, qOverload<int>(&QComboBox::activated), this, &ReportsPage::run);
    connect(party_, qOverload<int>(&QComboBox::activated), this, &ReportsPage::run);
    // The lambdas leave the file argument at its default, so the menu commands ask for a name.
    connect(csv, &QAction::triggered, this, [this] { exportCsv(); });
    connect(pdf, &QAction::triggered, this, [this] { exportPdf(); });
    connect(print, &QAction::triggered, this, &ReportsPage::print);
    connect(chart_png, &QAction::triggered, this, [this] {
        if (const QString problem = saveChart(); !problem.isEmpty()) emit session_.problem(problem);
    });
    // These two come last because they use the widgets created above; they give the controls a
    // consistent state before any books are read.
    fillBudgets();
    showChoices();
}

// An account code belongs to the books it was chosen in and could be missing, or mean something
// else, in the next ones. The report kind, dates and columns fit any books and are kept.
void ReportsPage::forgetChoices() { account_->setCode({}); }

// The lists are filled before run, which reads the chosen account, party and budget from them.
void ReportsPage::load() {
    account_->setAccounts(listing::list_accounts(session_.store()), false);
    fillParties();
    fillBudgets();
    run();
}

void ReportsPage::fillBudgets() {
    // Kept by name over the refill, since index numbers shift when budgets are added or removed.
    // If the name has gone, the box falls back to No budget.
    const QString chosen = budget_->currentData().toString();
    budget_->clear();
    budget_->addItem(tr("No budget"), QString());
    if (!session_.isOpen()) return;
    for (const auto& b : reports::list_budgets(session_.store())) {
        budget_->addItem(tr("Budget: %1").arg(QString::fromStdString(b.name)), QString::fromStdString(b.name));
    }
    const int index = budget_->findData(chosen);
    budget_->setCurrentIndex(index >= 0 ? index : 0);
}

// Turns the controls into the layout of the request. Kinds without columns get the default layout,
// so settings left in the hidden bar do not affect them.
reports::ColumnLayout ReportsPage::chosenLayout() const {
    reports::ColumnLayout layout;
    const auto kind = static_cast<reports::ReportKind>(kind_->currentData().toInt());
    const bool in_columns = kind == reports::ReportKind::profit_and_loss || kind == reports::ReportKind::balance_sheet ||
                            kind == reports::ReportKind::trial_balance ||
                            kind == reports::ReportKind::cumulative_trial_balance;
    if (!in_columns) return layout;
    if (columns_->currentData().toInt() >= 0) layout.step = static_cast<reports::ColumnStep>(columns_->currentData().toInt());
    // A budget takes the place of the comparisons. With By month, a budget and Previous period
    // ticked, the result has the month step and the budget but no comparison; the tick stays in
    // its box and counts again once the budget is taken off.
    const bool budgeted = kind == reports::ReportKind::profit_and_loss && !budget_->currentData().toString().isEmpty();
    if (budgeted) {
        layout.budget = budget_->currentData().toString().toStdString();
        return layout;
    }
    if (previous_->isChecked()) layout.compare.push_back(reports::Comparison::previous_period);
    if (lastYear_->isChecked()) layout.compare.push_back(reports::Comparison::last_year);
    // A balance sheet shows a position at a date, so year to date has no meaning for it. The
    // hidden box keeps its tick for the other kinds.
    layout.year_to_date = yearToDate_->isChecked() && kind != reports::ReportKind::balance_sheet;
    return layout;
}

// The reverse of chosenLayout: it sets the controls from a layout and leaves running the report to
// the caller.
void ReportsPage::setLayout(const reports::ColumnLayout& layout) {
    columns_->setCurrentIndex(layout.step ? columns_->findData(static_cast<int>(*layout.step)) : 0);
    const auto compared = [&](reports::Comparison c) {
        return std::find(layout.compare.begin(), layout.compare.end(), c) != layout.compare.end();
    };
    previous_->setChecked(compared(reports::Comparison::previous_period));
    lastYear_->setChecked(compared(reports::Comparison::last_year));
    yearToDate_->setChecked(layout.year_to_date);
    // The budgets are read again before the search below, as the box may not yet list the one
    // asked for.
    fillBudgets();
    const int budget = layout.budget ? budget_->findData(QString::fromStdString(*layout.budget)) : 0;
    // An unknown budget gives -1 from findData, and the box then shows No budget.
    budget_->setCurrentIndex(budget >= 0 ? budget : 0);
    showChoices();
}

// Fits the controls to the report kind and the current choices without running anything. It must
// be called after each change to the kind, the columns, the comparisons or the budget.
void ReportsPage::showChoices() {
    const auto kind = static_cast<reports::ReportKind>(kind_->currentData().toInt());
    const bool balance_sheet = kind == reports::ReportKind::balance_sheet;
    const bool in_columns = kind == reports::ReportKind::profit_and_loss || balance_sheet ||
                            kind == reports::ReportKind::trial_balance ||
                            kind == reports::ReportKind::cumulative_trial_balance;
    layoutBar_->setVisible(in_columns);
    const bool budgeted = kind == reports::ReportKind::profit_and_loss && !budget_->currentData().toString().isEmpty();
    budget_->setVisible(kind == reports::ReportKind::profit_and_loss);
    // Disabled rather than cleared, matching chosenLayout, which passes over these boxes while a
    // budget is chosen.
    for (QCheckBox* box : {previous_, lastYear_}) box->setEnabled(!budgeted);
    yearToDate_->setVisible(!balance_sheet);
    yearToDate_->setEnabled(!budgeted);
    // A period report has its first day; a balance sheet in columns, or
    // beside the one before, divides a period too.
    const auto layout = chosenLayout();
    // A balance sheet in one column without a comparison shows At and a single date; by month it
    // shows From and To. The cumulative trial balance is excluded by name, so its From field stays
    // hidden.
    const bool period = (reports::is_period_report(kind) && kind != reports::ReportKind::cumulative_trial_balance) ||
                        (balance_sheet && (layout.step || !layout.compare.empty()));
    fromLabel_->setVisible(period);
    from_->setVisible(period);
    toLabel_->setText(reports::is_period_report(kind) || period ? tr("To") : tr("At"));
}

// Opens the postings behind a cell and returns true, or returns false when the cell has none to
// show or the indexes are out of use, such as -1 for no row.
bool ReportsPage::drillDown(int row, int column) {
    if (!session_.isOpen() || row < 0 || column < 0) return false;
    const auto request = reports::drill_down(table(), static_cast<std::size_t>(row), static_cast<std::size_t>(column));
    if (!request) return false;
    auto* dialog = new PostingsDialog(session_, *request, this);
    // The dialog is shown without waiting, so several can be open beside the report; each deletes
    // itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PostingsDialog::ownerAsked, this, &ReportsPage::ownerAsked);
    dialog->show();
    return true;
}

// Fills the party box for a statement and empties it for the other kinds, so run finds no current
// party there and sends none.
void ReportsPage::fillParties() {
    const auto kind = static_cast<reports::ReportKind>(kind_->currentData().toInt());
    const QString chosen = party_->currentData().toString();
    party_->clear();
    if (!reports::is_party_report(kind) || !session_.isOpen()) return;
    const auto who = kind == reports::ReportKind::customer_statement ? database::PartyKind::customer
                                                                     : database::PartyKind::supplier;
    for (const auto& p : trade::list_parties(session_.store(), who)) {
        party_->addItem(QString::fromStdString(p.code + "  " + p.name), QString::fromStdString(p.code));
    }
    // The earlier party is found again by code. If it is not listed, the first one stays current,
    // because a combo box selects the first item added to it.
    const int index = party_->findData(chosen);
    if (index >= 0) party_->setCurrentIndex(index);
}

void ReportsPage::setPeriod(const QDate& from, const QDate& to) {
    from_->setDate(from);
    to_->setDate(to);
}

void ReportsPage::periodChosen() {
    const int choice = period_->currentData().toInt();
    // Custom has no dates of its own, so the present ones stay.
    if (choice < 0 || !session_.isOpen()) return;
    const auto period = reports::period_of(session_.store(), static_cast<reports::PeriodChoice>(choice),
                                           dates::today_iso());
    // Both dates are written under the flag and the report runs once afterwards, not once per
    // date.
    settingPeriod_ = true;
    setPeriod(QDate::fromString(QString::fromStdString(period.first_day), Qt::ISODate),
              QDate::fromString(QString::fromStdString(period.last_day), Qt::ISODate));
    settingPeriod_ = false;
    run();
}

void ReportsPage::choose(reports::ReportKind kind) {
    const int index = kind_->findData(static_cast<int>(kind));
    // QComboBox signals a change only when the index differs. The same kind must therefore be run
    // here, while another kind reaches run through kindChosen; either way the report runs once.
    if (index == kind_->currentIndex()) {
        run();
    } else {
        kind_->setCurrentIndex(index);
    }
}

const reports::ReportTable& ReportsPage::table() const { return model_->table(); }

// The party list and the controls must fit the new kind before run reads them.
void ReportsPage::kindChosen() {
    const auto kind = static_cast<reports::ReportKind>(kind_->currentData().toInt());
    account_->setVisible(kind == reports::ReportKind::general_ledger);
    party_->setVisible(reports::is_party_report(kind));
    fillParties();
    // A balance sheet stands at one date; the cumulative trial balance runs
    // from the beginning of the books.
    showChoices();
    run();
}

void ReportsPage::run() {
    if (!session_.isOpen()) return;
    reports::ReportRequest request;
    request.kind = static_cast<reports::ReportKind>(kind_->currentData().toInt());
    request.from = from_->isoText().toStdString();
    request.to = to_->isoText().toStdString();
    // The account is sent for the general ledger alone, so a code left in the hidden box does not
    // narrow other reports. An empty box means all accounts.
    if (request.kind == reports::ReportKind::general_ledger && !account_->code().isEmpty()) {
        request.account = account_->code().toStdString();
    }
    if (reports::is_party_report(request.kind) && party_->currentIndex() >= 0) {
        request.party = party_->currentData().toString().toStdString();
    }
    request.layout = chosenLayout();
    // Declared outside the try block, so it stays empty when the work fails or is stopped. The
    // model then shows no rows, and old figures cannot be taken for the new request.
    reports::ReportTable table;
    QString problem;
    try {
        session_.runLong(this, tr("Working out the %1...").arg(kind_->currentText().toLower()),
                         [&] { table = reports::build_report(session_.store(), request); });
    } catch (const books::Error& e) {
        // A refusal is shown in its own words, since it explains why the report cannot be made. A
        // stop by the user is not called a failure, and other errors get a prefix that says so.
        problem = e.kind() == books::ErrorKind::refused ? QString::fromUtf8(e.what())
                  : books::is_interruption(e)            ? tr("The report was stopped.")
                                                          : tr("The report failed: %1").arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        problem = books::is_interruption(e) ? tr("The report was stopped.")
                                               : tr("The report failed: %1").arg(QString::fromUtf8(e.what()));
    }
    // Read before the table is moved into the model, as are the notes; the local table must not be
    // used after that.
    const bool out_of_balance = table.balanced == false;
    QStringList notes;
    for (const auto& note : table.notes) notes << QString::fromStdString(note);
    model_->setTable(std::move(table));
    // QChartView hands the previous chart back to the caller when a new one is set, so the old one
    // is deleted here, after the swap. A report without a chart gets an empty one in a hidden
    // view, so no outdated chart stays behind.
    QtCharts::QChart* old = chart_->chart();
    QtCharts::QChart* made = reportChart(this->table());
    chart_->setChart(made ? made : new QtCharts::QChart);
    delete old;
    chart_->setVisible(made != nullptr);
    // A problem takes the place of the notes. The warning colour also marks a report that was
    // worked out but does not balance.
    note_->setText(problem.isEmpty() ? notes.join(QLatin1Char(' ')) : problem);
    note_->setStyleSheet(out_of_balance || !problem.isEmpty() ? QStringLiteral("color: #b00020; font-weight: bold")
                                                              : QString());
}

QString ReportsPage::suggestedFile(const QString& extension) const {
    const auto& t = table();
    QString name = QString::fromStdString(t.title + " " + t.period);
    // Slashes and colons cannot stand in file names on every platform: a period written 1/1 to
    // 31/3 becomes 1-1 to 31-3.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
}

// Returns the path to write to, or an empty one when the user cancelled, on which the callers
// stop. A given path skips the dialog but is completed in the same way.
QString ReportsPage::exportFile(const QString& given, const QString& title, const QString& extension,
                                const QString& filter) {
    QString path = given.isEmpty() ? QFileDialog::getSaveFileName(this, title, suggestedFile(extension), filter) : given;
    // The extension is added when the user left it out.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) {
        path += QLatin1Char('.') + extension;
    }
    return path;
}

void ReportsPage::exportCsv(const QString& file) {
    const QString path = exportFile(file, tr("Export CSV"), QStringLiteral("csv"), tr("CSV files (*.csv)"));
    if (path.isEmpty()) return;
    if (const QString problem = write_report_csv(table(), path); !problem.isEmpty()) emit session_.problem(problem);
}

void ReportsPage::exportPdf(const QString& file) {
    const QString path = exportFile(file, tr("Export PDF"), QStringLiteral("pdf"), tr("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    // A chart of its own is drawn for the export, because the one on the page belongs to its view.
    // The fixed size keeps the picture independent of the window.
    std::unique_ptr<QtCharts::QChart> chart(reportChart(table()));
    const QImage image = chart ? chartImage(chart.get(), QSize(1200, 500)) : QImage();
    write_report_pdf(table(), path, chart ? &image : nullptr);
}

// Returns a problem as text for the caller to show; the text is empty after a cancelled dialog as
// well as after success. The chart is made first, so the user is not asked for a file when there
// is nothing to save.
QString ReportsPage::saveChart(const QString& file) {
    std::unique_ptr<QtCharts::QChart> chart(reportChart(table()));
    if (!chart) return tr("This report has no chart: choose columns by month, quarter or year, or a comparison.");
    const QString path = exportFile(file, tr("Save Chart"), QStringLiteral("png"), tr("PNG images (*.png)"));
    if (path.isEmpty()) return {};
    return saveChartPng(chart.get(), path);
}

void ReportsPage::print() {
    QPrinter printer;
    // Set before the dialog is made, so that it opens with landscape proposed for a wide report
    // and the user can still change it.
    if (reports::wide_on_paper(table())) printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QTextDocument document;
    // The stored table is laid out as HTML and QTextDocument divides it into pages for the chosen
    // printer, without reading the books again.
    document.setHtml(QString::fromStdString(reports::to_html(table())));
    document.print(&printer);
}
