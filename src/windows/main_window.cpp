#include "src/windows/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "shared/assets.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/money.hpp"
#include "shared/platform.hpp"
#include "shared/reports/reports.hpp"
#include "src/windows/entry_dialogs.hpp"
#include "src/windows/journal_dialog.hpp"
#include "src/windows/long_work.hpp"
#include "src/windows/report_model.hpp"
#include "src/windows/rows_model.hpp"

using namespace tamsadle;
using database::Rows;
using database::Value;

namespace {

QString asset_text(const std::optional<std::string>& text, const QString& fallback) {
    return text ? QString::fromStdString(*text) : fallback;
}

QVariant to_variant(const Value& v) {
    if (v.is_null()) return {};
    if (v.is_integer()) return QVariant::fromValue<qlonglong>(v.integer());
    if (v.is_real()) return v.real();
    if (v.is_text()) return QString::fromStdString(v.text());
    return QStringLiteral("<%1 bytes>").arg(v.blob().size());
}

QVector<QVector<QVariant>> to_rows(const Rows& rows) {
    QVector<QVector<QVariant>> out;
    for (const auto& row : rows) {
        QVector<QVariant> cells;
        for (const auto& [name, value] : row.columns()) cells << to_variant(value);
        out << cells;
    }
    return out;
}


// A filter over every column of a model, driven by a search box and blind
// to letter case.
QSortFilterProxyModel* search_filter(QAbstractItemModel* model, QLineEdit* search, QObject* parent) {
    auto* filter = new QSortFilterProxyModel(parent);
    filter->setSourceModel(model);
    filter->setFilterKeyColumn(-1);
    filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    QObject::connect(search, &QLineEdit::textChanged, filter, &QSortFilterProxyModel::setFilterFixedString);
    return filter;
}

QString iso(const QDateEdit* edit) { return edit->date().toString(Qt::ISODate); }
std::string iso_day(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

QDateEdit* date_edit(const QDate& date, QWidget* parent) {
    auto* edit = new QDateEdit(date, parent);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

QTableView* table_view(QAbstractItemModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(false);
    // Columns fit what they show (Qt measures the first thousand rows), up
    // to a width that leaves room for the others.
    view->horizontalHeader()->setMaximumSectionSize(420);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, &QTableView::resizeColumnsToContents);
    view->verticalHeader()->hide();
    view->setAlternatingRowColors(true);
    return view;
}

}  // namespace

MainWindow::MainWindow() {
    setObjectName(QStringLiteral("MainWindow"));
    if (auto icon = assets::get_software_logo_path()) setWindowIcon(QIcon(QString::fromStdString(icon->string())));
    resize(1200, 760);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->addTab(buildDashboard(), tr("Dashboard"));
    tabs_->addTab(buildAccounts(), tr("Chart of Accounts"));
    tabs_->addTab(buildJournals(), tr("Journals"));
    tabs_->addTab(buildBanking(), tr("Banking"));
    tabs_->addTab(buildReports(), tr("Reports"));
    tabs_->addTab(buildYearEnd(), tr("Year End"));
    setCentralWidget(tabs_);

    buildMenus();
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("booksStatus"));
    statusBar()->addWidget(statusLabel_);
    openBooks(false);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* live = file->addAction(tr("Open &Live Books"), this, &MainWindow::openLiveBooks);
    live->setShortcut(QKeySequence(tr("Ctrl+L")));
    QAction* demo = file->addAction(tr("Open &Demo Books"), this, &MainWindow::openDemoBooks);
    demo->setShortcut(QKeySequence(tr("Ctrl+D")));
    file->addAction(tr("&Company Settings..."), this, &MainWindow::editCompanySettings);
    file->addSeparator();
    QAction* refresh_action = file->addAction(tr("&Refresh"), this, &MainWindow::refresh);
    refresh_action->setShortcut(QKeySequence::Refresh);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu* journals = menuBar()->addMenu(tr("&Journals"));
    QAction* add = journals->addAction(tr("&New Journal..."), this, &MainWindow::newJournal);
    add->setShortcut(QKeySequence(tr("Ctrl+J")));

    QMenu* reports = menuBar()->addMenu(tr("&Reports"));
    reports->addAction(tr("&Run Report"), this, &MainWindow::runReport)->setShortcut(QKeySequence(tr("Ctrl+R")));
    reports->addAction(tr("Export &CSV..."), this, [this] { exportReportCsv(); });
    reports->addAction(tr("Export &PDF..."), this, [this] { exportReportPdf(); });
    reports->addAction(tr("&Print..."), this, &MainWindow::printReport)->setShortcut(QKeySequence::Print);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About"), this, &MainWindow::showAbout);
    about->setObjectName(QStringLiteral("actionAbout"));

    QToolBar* bar = addToolBar(tr("Books"));
    bar->setObjectName(QStringLiteral("booksToolBar"));
    bar->addAction(live);
    bar->addAction(demo);
    bar->addAction(refresh_action);
    bar->addAction(add);
}

// ---- Books -------------------------------------------------------------------------

void MainWindow::openBooks(bool demo) {
    try {
        auto store = demo ? std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME)
                          : std::make_unique<database::DatabaseService>();
        store_ = std::move(store);
        demo_ = demo;
    } catch (const std::exception& e) {
        showProblem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    setPeriodsFromBooks();
    refresh();
}

MainWindow::ReportingYear MainWindow::reportingYear() {
    const auto period = reports::reporting_period(*store_, QDate::currentDate().toString(Qt::ISODate).toStdString());
    const auto day = [](const std::string& text) { return QDate::fromString(QString::fromStdString(text), Qt::ISODate); };
    return ReportingYear{day(period.year.first_day), day(period.year.last_day), day(period.to), period.behind};
}

void MainWindow::setPeriodsFromBooks() {
    const ReportingYear year = reportingYear();
    const QSignalBlocker block_from(journalsFrom_), block_to(journalsTo_);
    journalsFrom_->setDate(year.start.addYears(-1));
    journalsTo_->setDate(year.end);
    reportFrom_->setDate(year.start);
    reportTo_->setDate(year.end);
    // The year end to close next: the one after the latest closing, else the
    // one before the reporting year.
    const auto closing = store_->get_latest_year_end_closing();
    const QDate closed = closing ? QDate::fromString(QString::fromStdString(closing->text("year_end_date").value_or("")),
                                                     Qt::ISODate)
                                 : QDate();
    const QDate next = closed.isValid()
                           ? QDate::fromString(QString::fromStdString(
                                                   reports::financial_year(*store_, iso_day(closed.addDays(1))).last_day),
                                               Qt::ISODate)
                           : year.start.addDays(-1);
    yearEndDate_->setDate(next);
}

void MainWindow::refresh() {
    if (!store_) return;
    const auto profile = store_->get_company_settings();
    const QString company =
        profile ? QString::fromStdString(profile->text("business_name").value_or("")) : QString();
    const QString books = demo_ ? tr("Demo books") : tr("Live books");
    const QString name = asset_text(assets::get_software_name(), QStringLiteral("Tamsadle"));
    setWindowTitle(company.isEmpty() ? QStringLiteral("%1 - %2").arg(name, books)
                                     : QStringLiteral("%1 - %2 - %3").arg(name, company, books));
    statusLabel_->setText(QStringLiteral("%1: %2   %3").arg(books, company, QString::fromStdString(store_->db_path.string())));
    refreshDashboard();
    refreshAccounts();
    refreshJournals();
    refreshBanking();
    refreshClosings();
    runReport();
}

void MainWindow::changeBooks(const std::function<void()>& change) {
    const bool guard = demo_ && platform::is_exe_mode();
    if (guard) demo_database_protection::ensure_demo_writable_for_operation();
    try {
        change();
    } catch (const std::exception& e) {
        showProblem(QString::fromUtf8(e.what()));
    }
    if (guard) demo_database_protection::restore_demo_protection();
}

bool MainWindow::runDialog(QDialog& dialog) {
    bool saved = false;
    changeBooks([&] { saved = dialog.exec() == QDialog::Accepted; });
    return saved;
}

void MainWindow::showProblem(const QString& what) {
    statusBar()->showMessage(what, 10000);
    if (isVisible()) QMessageBox::warning(this, tr("Tamsadle"), what);
}

// ---- Dashboard -----------------------------------------------------------------------

QWidget* MainWindow::buildDashboard() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    dashboard_ = new QLabel(page);
    dashboard_->setObjectName(QStringLiteral("dashboard"));
    dashboard_->setTextFormat(Qt::RichText);
    dashboard_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(dashboard_);
    return page;
}

void MainWindow::refreshDashboard() {
    // The figures are worked out on a worker thread: on years of books they
    // take more than a moment.
    reports::Dashboard board;
    database::DatabaseService& store = *store_;
    const std::string today = iso_day(QDate::currentDate());
    try {
        run_long_work(
            this, tr("Working out the dashboard..."), [&] { board = reports::dashboard(store, today); },
            [&store] { store.interrupt(); });
    } catch (const SQLite::Exception& e) {
        dashboard_->setText(e.getErrorCode() == SQLITE_INTERRUPT
                                ? tr("The dashboard was stopped; choose File > Refresh (F5) to work it out again.")
                                : tr("The dashboard could not be worked out: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    const QString currency = QString::fromStdString(board.currency).toHtmlEscaped();
    const QString to = QString::fromStdString(board.period.to);
    const auto amount = [](double x, const QString& in) {
        return QStringLiteral("%1 %2").arg(QString::fromStdString(money::format_amount(x)), in);
    };
    QString html = tr("<h2>Financial year %1 to %2</h2>")
                       .arg(QString::fromStdString(board.period.year.first_day),
                            QString::fromStdString(board.period.year.last_day));
    html += board.period.behind ? tr("<p>The latest year with entries; figures to %1.</p>").arg(to)
                                : tr("<p>Figures to today, %1.</p>").arg(to);
    html += QStringLiteral("<table cellpadding='4'>");
    auto row = [&](const QString& label, double value) {
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td></tr>").arg(label, amount(value, currency));
    };
    row(tr("Revenue"), board.income.total_revenue);
    row(tr("Expenses"), board.income.total_expenses);
    row(tr("Net income"), board.income.net_income);
    row(tr("Retained earnings brought forward"), board.retained.brought_forward + board.retained.earlier_years_open);
    row(tr("Retained earnings, this year's profit included"), board.retained.total());
    html += QStringLiteral("</table><h3>%1</h3><table cellpadding='4'>").arg(tr("Bank accounts"));
    if (board.banks.empty()) html += QStringLiteral("<tr><td>%1</td></tr>").arg(tr("None."));
    for (const auto& b : board.banks) {
        const QString own_currency = QString::fromStdString(b.currency).toHtmlEscaped();
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td></tr>")
                    .arg(QString::fromStdString(b.name).toHtmlEscaped(), amount(b.own_balance, own_currency),
                         b.booked ? amount(*b.booked, currency) : tr("not in the ledger"));
    }
    html += QStringLiteral("</table><h3>%1</h3>").arg(tr("Unrealised exchange differences on %1").arg(to));
    if (board.exchange.empty()) html += tr("None.");
    for (const auto& [code, r] : board.exchange) {
        html += QStringLiteral("%1 (%2): %3<br>")
                    .arg(QString::fromStdString(r.account_name).toHtmlEscaped(),
                         QString::fromStdString(r.currency).toHtmlEscaped(), amount(r.adjustment, currency));
    }
    dashboard_->setText(html);
}

// ---- Chart of accounts -----------------------------------------------------------------

QWidget* MainWindow::buildAccounts() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("accountSearch"));
    search->setPlaceholderText(tr("Search code, name or category"));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    accounts_ = new RowsModel(page);
    accountsFilter_ = search_filter(accounts_, search, page);
    accountsView_ = table_view(accountsFilter_, page);
    accountsView_->setObjectName(QStringLiteral("accountsView"));
    accountsView_->setSortingEnabled(true);
    accountsView_->sortByColumn(0, Qt::AscendingOrder);
    layout->addWidget(accountsView_);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("&New Account..."), page);
    auto* edit = new QPushButton(tr("&Edit..."), page);
    auto* toggle = new QPushButton(tr("Activate / &Deactivate"), page);
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(toggle);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &MainWindow::newAccount);
    connect(edit, &QPushButton::clicked, this, &MainWindow::editSelectedAccount);
    connect(accountsView_, &QTableView::doubleClicked, this, &MainWindow::editSelectedAccount);
    connect(toggle, &QPushButton::clicked, this, &MainWindow::toggleSelectedAccount);
    return page;
}

void MainWindow::refreshAccounts() {
    // The general ledger's account choice follows the chart.
    const QString chosen = reportAccount_->currentData().toString();
    reportAccount_->clear();
    reportAccount_->addItem(tr("All accounts"), QString());
    for (const auto& a : store_->query("SELECT code, name FROM chart_of_accounts ORDER BY code")) {
        const QString code = QString::fromStdString(a.text("code").value_or(""));
        reportAccount_->addItem(QStringLiteral("%1 %2").arg(code, QString::fromStdString(a.text("name").value_or(""))),
                                code);
    }
    reportAccount_->setCurrentIndex(std::max(0, reportAccount_->findData(chosen)));

    accounts_->setRows({tr("Code"), tr("Name"), tr("Category"), tr("Type"), tr("Active"), tr("System")},
                       to_rows(store_->query("SELECT a.code, a.name, a.category, a.type, "
                                             "CASE WHEN a.is_active = 1 THEN 'Yes' ELSE 'No' END, "
                                             "CASE WHEN a.is_system = 1 THEN 'Yes' ELSE 'No' END "
                                             "FROM chart_of_accounts a LEFT JOIN coa_categories c ON c.name = a.category "
                                             "ORDER BY c.display_order, a.code")));
}

// ---- Journals ---------------------------------------------------------------------------

QWidget* MainWindow::buildJournals() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QHBoxLayout;
    const QDate today = QDate::currentDate();
    journalsFrom_ = date_edit(QDate(today.year() - 2, 1, 1), page);
    journalsTo_ = date_edit(QDate(today.year(), 12, 31), page);
    auto* search = new QLineEdit(page);
    search->setPlaceholderText(tr("Search reference or description"));
    search->setClearButtonEnabled(true);
    auto* add = new QPushButton(tr("&New Journal"), page);
    auto* edit = new QPushButton(tr("&Edit..."), page);
    auto* remove = new QPushButton(tr("De&lete"), page);
    remove->setObjectName(QStringLiteral("deleteJournal"));
    bar->addWidget(new QLabel(tr("From"), page));
    bar->addWidget(journalsFrom_);
    bar->addWidget(new QLabel(tr("To"), page));
    bar->addWidget(journalsTo_);
    bar->addWidget(search, 1);
    bar->addWidget(add);
    bar->addWidget(edit);
    bar->addWidget(remove);
    layout->addLayout(bar);
    connect(edit, &QPushButton::clicked, this, &MainWindow::editSelectedJournal);

    journals_ = new RowsModel(page);
    journalsFilter_ = search_filter(journals_, search, page);
    journalsView_ = table_view(journalsFilter_, page);
    journalsView_->setObjectName(QStringLiteral("journalsView"));
    journalLines_ = new RowsModel(page);
    auto* split = new QSplitter(Qt::Vertical, page);
    split->addWidget(journalsView_);
    split->addWidget(table_view(journalLines_, page));
    layout->addWidget(split, 1);

    connect(journalsFrom_, &QDateEdit::dateChanged, this, &MainWindow::refreshJournals);
    connect(journalsTo_, &QDateEdit::dateChanged, this, &MainWindow::refreshJournals);
    connect(journalsView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::refreshJournalLines);
    connect(add, &QPushButton::clicked, this, &MainWindow::newJournal);
    connect(remove, &QPushButton::clicked, this, &MainWindow::deleteSelectedJournal);
    return page;
}

void MainWindow::refreshJournals() {
    if (!store_) return;
    journals_->setRows({tr("Id"), tr("Date"), tr("Reference"), tr("Description"), tr("Debits"), tr("Year end")},
                       to_rows(store_->query(
                           "SELECT je.id, je.entry_date, je.reference, je.description, "
                           "(SELECT SUM(debit) FROM journal_entry_lines WHERE journal_entry_id = je.id), "
                           "CASE WHEN je.is_year_end = 1 THEN 'Closing' ELSE '' END "
                           "FROM journal_entries je WHERE je.entry_date BETWEEN ? AND ? ORDER BY je.entry_date, je.id",
                           {iso(journalsFrom_).toStdString(), iso(journalsTo_).toStdString()})),
                       {4});
    journalLines_->setRows({tr("Account"), tr("Debit"), tr("Credit"), tr("Description")}, {}, {1, 2});
}

void MainWindow::refreshJournalLines() {
    const QModelIndex current = journalsFilter_->mapToSource(journalsView_->currentIndex());
    if (!current.isValid()) return;
    const qlonglong id = journals_->row(current.row())[0].toLongLong();
    journalLines_->setRows({tr("Account"), tr("Debit"), tr("Credit"), tr("Description")},
                           to_rows(store_->query("SELECT account_code, debit, credit, description FROM "
                                                 "journal_entry_lines WHERE journal_entry_id = ? ORDER BY id",
                                                 {static_cast<std::int64_t>(id)})),
                           {1, 2});
}

void MainWindow::newJournal() {
    if (!store_) return;
    JournalDialog dialog(*store_, this);
    if (runDialog(dialog)) refresh();
}

void MainWindow::editSelectedJournal() {
    const QModelIndex current = journalsFilter_->mapToSource(journalsView_->currentIndex());
    if (!current.isValid()) return;
    JournalDialog dialog(*store_, this, journals_->row(current.row())[0].toLongLong());
    if (runDialog(dialog)) refresh();
}

void MainWindow::deleteSelectedJournal() {
    const QModelIndex current = journalsFilter_->mapToSource(journalsView_->currentIndex());
    if (!current.isValid()) return;
    const qlonglong id = journals_->row(current.row())[0].toLongLong();
    if (QMessageBox::question(this, tr("Delete Journal"), tr("Delete journal %1 and all its lines?").arg(id)) !=
        QMessageBox::Yes) {
        return;
    }
    changeBooks([&] {
        const auto result = store_->delete_journal(id);
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refresh();
}

// ---- Banking ------------------------------------------------------------------------------

QWidget* MainWindow::buildBanking() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    bankAccounts_ = new RowsModel(page);
    bankAccountsView_ = table_view(bankAccounts_, page);
    bankAccountsView_->setObjectName(QStringLiteral("bankAccountsView"));
    bankLines_ = new RowsModel(page);
    bankLinesView_ = table_view(bankLines_, page);
    bankLinesView_->setObjectName(QStringLiteral("bankLinesView"));
    auto* split = new QSplitter(Qt::Vertical, page);
    split->addWidget(bankAccountsView_);
    split->addWidget(bankLinesView_);
    rates_ = new RowsModel(page);
    ratesView_ = table_view(rates_, page);
    ratesView_->setObjectName(QStringLiteral("ratesView"));
    split->addWidget(ratesView_);
    split->setStretchFactor(1, 3);
    layout->addWidget(split);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("New &Bank Line..."), page);
    auto* edit_line = new QPushButton(tr("Edit Bank Line..."), page);
    auto* remove = new QPushButton(tr("Delete Bank Line"), page);
    auto* rate = new QPushButton(tr("Exchange &Rate..."), page);
    auto* remove_rate = new QPushButton(tr("Delete Rate"), page);
    buttons->addWidget(add);
    buttons->addWidget(edit_line);
    buttons->addWidget(remove);
    buttons->addWidget(rate);
    connect(edit_line, &QPushButton::clicked, this, &MainWindow::editSelectedBankLine);
    connect(bankLinesView_, &QTableView::doubleClicked, this, &MainWindow::editSelectedBankLine);
    buttons->addWidget(remove_rate);
    buttons->addStretch(1);
    connect(remove_rate, &QPushButton::clicked, this, &MainWindow::deleteSelectedRate);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &MainWindow::newBankLine);
    connect(remove, &QPushButton::clicked, this, &MainWindow::deleteSelectedBankLine);
    connect(rate, &QPushButton::clicked, this, &MainWindow::newExchangeRate);
    connect(bankAccountsView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::refreshBankLines);
    return page;
}

void MainWindow::refreshBanking() {
    bankAccounts_->setRows({tr("Id"), tr("Name"), tr("Bank"), tr("Account number"), tr("Chart code"), tr("Currency")},
                           to_rows(store_->query("SELECT id, name, bank_name, account_number, coa_code, currency "
                                                 "FROM bank_accounts ORDER BY id")));
    bankLines_->setRows({}, {});
    if (bankAccounts_->rowCount() > 0) bankAccountsView_->selectRow(0);
    rates_->setRows({tr("Currency"), tr("From date"), tr("Rate to the default currency"), tr("Source")},
                    to_rows(store_->query("SELECT currency_code, effective_date, rate_to_default, source "
                                          "FROM exchange_rates ORDER BY effective_date DESC, currency_code")));
}

void MainWindow::refreshBankLines() {
    const QModelIndex current = bankAccountsView_->currentIndex();
    if (!current.isValid()) return;
    const qlonglong id = bankAccounts_->row(current.row())[0].toLongLong();
    QVector<QVector<QVariant>> rows;
    double running = 0.0;
    for (const auto& line : store_->query("SELECT id, transaction_date, description, amount, nominal_code FROM "
                                          "bank_transactions WHERE bank_account_id = ? ORDER BY transaction_date, id",
                                          {static_cast<std::int64_t>(id)})) {
        const double amount = line.real("amount").value_or(0.0);
        running = money::round2(running + amount);  // to the penny, however long the account
        rows << QVector<QVariant>{to_variant(line["transaction_date"]), to_variant(line["description"]),
                                  amount > 0 ? QVariant(amount) : QVariant(), amount < 0 ? QVariant(-amount) : QVariant(),
                                  to_variant(line["nominal_code"]), running, to_variant(line["id"])};
    }
    bankLines_->setRows({tr("Date"), tr("Description"), tr("In"), tr("Out"), tr("Nominal"), tr("Balance"), tr("Id")},
                        std::move(rows), {2, 3, 5});
    bankLinesView_->scrollToBottom();  // the latest lines
}

// ---- Reports -------------------------------------------------------------------------------

QWidget* MainWindow::buildReports() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QHBoxLayout;
    reportKind_ = new QComboBox(page);
    reportKind_->setObjectName(QStringLiteral("reportKind"));
    for (const auto kind : reports::ALL_REPORT_KINDS) {
        reportKind_->addItem(QString::fromStdString(reports::report_title(kind)), static_cast<int>(kind));
    }
    const QDate today = QDate::currentDate();
    reportFrom_ = date_edit(QDate(today.year(), 1, 1), page);
    reportFrom_->setObjectName(QStringLiteral("reportFrom"));
    reportTo_ = date_edit(QDate(today.year(), 12, 31), page);
    reportTo_->setObjectName(QStringLiteral("reportTo"));
    reportAccount_ = new QComboBox(page);
    reportAccount_->setObjectName(QStringLiteral("reportAccount"));
    reportAccount_->setToolTip(tr("The account of the general ledger"));
    reportAccount_->setEnabled(false);
    reportAccount_->hide();
    auto* run = new QPushButton(tr("&Run"), page);
    auto* csv = new QPushButton(tr("Export CSV"), page);
    auto* pdf = new QPushButton(tr("Export PDF"), page);
    auto* print = new QPushButton(tr("Print"), page);
    auto* from_label = new QLabel(tr("From"), page);
    auto* to_label = new QLabel(tr("To"), page);
    bar->addWidget(reportKind_, 1);
    bar->addWidget(reportAccount_, 1);
    bar->addWidget(from_label);
    bar->addWidget(reportFrom_);
    bar->addWidget(to_label);
    bar->addWidget(reportTo_);
    bar->addWidget(run);
    bar->addWidget(csv);
    bar->addWidget(pdf);
    bar->addWidget(print);
    layout->addLayout(bar);
    report_ = new ReportTableModel(page);
    auto* view = table_view(report_, page);
    view->setObjectName(QStringLiteral("reportView"));
    layout->addWidget(view, 1);
    reportNote_ = new QLabel(page);
    reportNote_->setObjectName(QStringLiteral("reportNote"));
    reportNote_->setWordWrap(true);
    layout->addWidget(reportNote_);
    connect(run, &QPushButton::clicked, this, &MainWindow::runReport);
    connect(reportKind_, qOverload<int>(&QComboBox::currentIndexChanged), this, [=, this] {
        const auto kind = static_cast<reports::ReportKind>(reportKind_->currentData().toInt());
        reportAccount_->setEnabled(kind == reports::ReportKind::general_ledger);
        reportAccount_->setVisible(kind == reports::ReportKind::general_ledger);
        // A balance sheet stands at one date.
        const bool period = reports::is_period_report(kind) && kind != reports::ReportKind::cumulative_trial_balance;
        from_label->setVisible(period);
        reportFrom_->setVisible(period);
        to_label->setText(reports::is_period_report(kind) ? tr("To") : tr("At"));
        runReport();
    });
    connect(reportAccount_, qOverload<int>(&QComboBox::activated), this, &MainWindow::runReport);
    connect(csv, &QPushButton::clicked, this, [this] { exportReportCsv(); });
    connect(pdf, &QPushButton::clicked, this, [this] { exportReportPdf(); });
    connect(print, &QPushButton::clicked, this, &MainWindow::printReport);
    return page;
}

void MainWindow::runReport() {
    if (!store_) return;
    reports::ReportRequest request;
    request.kind = static_cast<reports::ReportKind>(reportKind_->currentData().toInt());
    request.from = iso(reportFrom_).toStdString();
    request.to = iso(reportTo_).toStdString();
    if (request.kind == reports::ReportKind::general_ledger && !reportAccount_->currentData().toString().isEmpty()) {
        request.account = reportAccount_->currentData().toString().toStdString();
    }
    reports::ReportTable table;
    QString problem;
    try {
        database::DatabaseService& store = *store_;
        run_long_work(
            this, tr("Working out the %1...").arg(reportKind_->currentText().toLower()),
            [&] { table = reports::build_report(store, request); }, [&store] { store.interrupt(); });
    } catch (const reports::ReportRefused& e) {
        problem = QString::fromUtf8(e.what());
    } catch (const SQLite::Exception& e) {
        problem = e.getErrorCode() == SQLITE_INTERRUPT ? tr("The report was stopped.")
                                                       : tr("The report failed: %1").arg(QString::fromUtf8(e.what()));
    }
    const bool out_of_balance = table.balanced == false;
    QStringList notes;
    for (const auto& note : table.notes) notes << QString::fromStdString(note);
    report_->setTable(std::move(table));
    reportNote_->setText(problem.isEmpty() ? notes.join(QLatin1Char(' ')) : problem);
    reportNote_->setStyleSheet(out_of_balance || !problem.isEmpty() ? QStringLiteral("color: #b00020; font-weight: bold")
                                                                    : QString());
}

void MainWindow::exportReportCsv(const QString& file) {
    const QString path = file.isEmpty() ? QFileDialog::getSaveFileName(this, tr("Export CSV"), {}, tr("CSV (*.csv)"))
                                        : file;
    if (path.isEmpty()) return;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showProblem(tr("Cannot write %1: %2").arg(path, out.errorString()));
        return;
    }
    const std::string csv = reports::to_csv(report_->table());
    if (out.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !out.flush()) {
        showProblem(tr("Cannot write %1: %2").arg(path, out.errorString()));
    }
}

void MainWindow::exportReportPdf(const QString& file) {
    const QString path = file.isEmpty() ? QFileDialog::getSaveFileName(this, tr("Export PDF"), {}, tr("PDF (*.pdf)"))
                                        : file;
    if (path.isEmpty()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QTextDocument document;
    document.setHtml(QString::fromStdString(reports::to_html(report_->table())));
    document.print(&printer);
}

void MainWindow::printReport() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QTextDocument document;
    document.setHtml(QString::fromStdString(reports::to_html(report_->table())));
    document.print(&printer);
}

// ---- Year end -----------------------------------------------------------------------------------

QWidget* MainWindow::buildYearEnd() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QHBoxLayout;
    yearEndDate_ = date_edit(QDate(QDate::currentDate().year() - 1, 12, 31), page);
    yearEndDate_->setObjectName(QStringLiteral("yearEndDate"));
    auto* close = new QPushButton(tr("&Close Year..."), page);
    auto* reverse = new QPushButton(tr("Re&verse Latest Closing..."), page);
    bar->addWidget(new QLabel(tr("Year-end date"), page));
    bar->addWidget(yearEndDate_);
    bar->addWidget(close);
    bar->addWidget(reverse);
    bar->addStretch(1);
    layout->addLayout(bar);
    closings_ = new RowsModel(page);
    auto* view = table_view(closings_, page);
    view->setObjectName(QStringLiteral("closingsView"));
    layout->addWidget(view, 1);
    connect(close, &QPushButton::clicked, this, [this] { closeYear(true); });
    connect(reverse, &QPushButton::clicked, this, [this] { reverseLatestClosing(true); });
    return page;
}

void MainWindow::refreshClosings() {
    closings_->setRows({tr("Year end"), tr("Closing journal"), tr("Net profit or loss"), tr("Closed at")},
                       to_rows(store_->query("SELECT year_end_date, journal_entry_id, net_profit_loss, created_at "
                                             "FROM year_end_closings ORDER BY year_end_date DESC")),
                       {2});
}

void MainWindow::closeYear(bool confirm) {
    const QString date = iso(yearEndDate_);
    if (confirm) {
        // What the closing will post: the year's profit and loss, and the
        // exchange differences posted at the year end; the two reach
        // Retained Earnings together.
        const auto figures = store_->preview_year_end_closing(date.toStdString());
        if (!figures) return;
        const auto amount = [](double x) { return QString::fromStdString(money::format_amount(x)); };
        QString text = tr("Close the year from %1 to %2?\n\n"
                          "Profit and loss for the year: %3\n"
                          "Exchange differences posted at the year end: %4\n"
                          "Net %5 to Retained Earnings: %6\n")
                           .arg(QString::fromStdString(figures->first_day), date, amount(figures->profit_and_loss),
                                amount(figures->exchange_difference),
                                figures->net_profit < 0 ? tr("loss") : tr("profit"), amount(figures->net_profit));
        text += tr("\nDates up to %1 will be locked.").arg(date);
        if (QMessageBox::question(this, tr("Close Year"), text) != QMessageBox::Yes) return;
    }
    changeBooks([&] {
        const auto result = store_->perform_year_end_closing(date.toStdString());
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refresh();
}

void MainWindow::reverseLatestClosing(bool confirm) {
    const auto latest = store_->get_latest_year_end_closing();
    if (!latest) {
        showProblem(tr("No year has been closed."));
        return;
    }
    const QString date = QString::fromStdString(latest->text("year_end_date").value_or(""));
    if (confirm) {
        const QString text = tr("Reverse the closing of the year ending %1?\n\nThis removes closing journal %2 with all "
                                "its lines and the closing record; the year opens again.")
                                 .arg(date)
                                 .arg(latest->integer("journal_entry_id").value_or(0));
        if (QMessageBox::question(this, tr("Reverse Closing"), text) != QMessageBox::Yes) return;
    }
    changeBooks([&] {
        const auto result = store_->reverse_year_end_closing(date.toStdString());
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refresh();
}

// ---- Entering accounts, bank lines, rates and the profile --------------------------------------

namespace {
QString selected_code(QTableView* view, QSortFilterProxyModel* filter, RowsModel* model) {
    const QModelIndex current = filter->mapToSource(view->currentIndex());
    return current.isValid() ? model->row(current.row())[0].toString() : QString();
}
}  // namespace

void MainWindow::newAccount() {
    AccountDialog dialog(*store_, {}, this);
    if (runDialog(dialog)) refresh();
}

void MainWindow::editSelectedAccount() {
    const QString code = selected_code(accountsView_, accountsFilter_, accounts_);
    if (code.isEmpty()) return;
    AccountDialog dialog(*store_, code, this);
    if (runDialog(dialog)) refresh();
}

void MainWindow::toggleSelectedAccount() {
    const QModelIndex current = accountsFilter_->mapToSource(accountsView_->currentIndex());
    if (!current.isValid()) return;
    const auto& row = accounts_->row(current.row());
    const bool active = row[4].toString() == QStringLiteral("Yes");
    changeBooks([&] {
        const auto result = store_->set_account_active(row[0].toString().toStdString(), !active);
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refreshAccounts();
}

void MainWindow::newBankLine() {
    const QModelIndex current = bankAccountsView_->currentIndex();
    if (!current.isValid()) {
        showProblem(tr("Choose a bank account first."));
        return;
    }
    BankLineDialog dialog(*store_, bankAccounts_->row(current.row())[0].toLongLong(), this);
    if (runDialog(dialog)) {
        refreshBankLines();
        refreshDashboard();
    }
}

void MainWindow::editSelectedBankLine() {
    const QModelIndex account = bankAccountsView_->currentIndex();
    const QModelIndex current = bankLinesView_->currentIndex();
    if (!account.isValid() || !current.isValid()) return;
    BankLineDialog dialog(*store_, bankAccounts_->row(account.row())[0].toLongLong(), this,
                          bankLines_->row(current.row())[6].toLongLong());
    if (runDialog(dialog)) {
        refreshBankLines();
        refreshDashboard();
    }
}

void MainWindow::deleteSelectedBankLine() {
    const QModelIndex current = bankLinesView_->currentIndex();
    if (!current.isValid()) return;
    const qlonglong id = bankLines_->row(current.row())[6].toLongLong();
    if (QMessageBox::question(this, tr("Delete Bank Line"), tr("Delete this bank line?")) != QMessageBox::Yes) return;
    changeBooks([&] {
        const auto result = store_->delete_bank_line(id);
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refreshBankLines();
}

void MainWindow::newExchangeRate() {
    RateDialog dialog(*store_, this);
    runDialog(dialog);
    refreshBanking();
    refreshDashboard();
}

void MainWindow::deleteSelectedRate() {
    const QModelIndex current = ratesView_->currentIndex();
    if (!current.isValid()) return;
    const auto& row = rates_->row(current.row());
    if (QMessageBox::question(this, tr("Delete Rate"),
                              tr("Delete the %1 rate from %2?").arg(row[0].toString(), row[1].toString())) !=
        QMessageBox::Yes) {
        return;
    }
    changeBooks([&] {
        const auto result = store_->delete_exchange_rate(row[0].toString().toStdString(), row[1].toString().toStdString());
        if (!result.success) showProblem(QString::fromStdString(result.error.value_or("")));
    });
    refreshBanking();
    refreshDashboard();
}

void MainWindow::editCompanySettings() {
    CompanyDialog dialog(*store_, this);
    if (runDialog(dialog)) refresh();
}

// ---- About ----------------------------------------------------------------------------------------

void MainWindow::showAbout() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("aboutDialog"));
    const QString software = asset_text(assets::get_software_name(), QString());
    const QString developer = asset_text(assets::get_developer_name(), QString());
    dialog.setWindowTitle(tr("About %1").arg(software.isEmpty() ? QStringLiteral("Tamsadle") : software));

    auto* layout = new QVBoxLayout(&dialog);
    auto add_logo = [&](const std::optional<std::filesystem::path>& path, const char* object_name) {
        if (!path) return;
        QPixmap pixmap(QString::fromStdString(path->string()));
        if (pixmap.isNull()) return;
        auto* label = new QLabel(&dialog);
        label->setObjectName(QString::fromLatin1(object_name));
        label->setPixmap(pixmap.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    };
    add_logo(assets::get_software_logo_path(), "softwareLogo");
    if (!software.isEmpty()) {
        auto* label = new QLabel(QStringLiteral("<h2>%1</h2>").arg(software.toHtmlEscaped()), &dialog);
        label->setObjectName(QStringLiteral("softwareName"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto* blurb = new QLabel(tr("Double-entry bookkeeping for small businesses."), &dialog);
    blurb->setAlignment(Qt::AlignCenter);
    layout->addWidget(blurb);
    add_logo(assets::get_developer_logo_path(), "developerLogo");
    if (!developer.isEmpty()) {
        auto* label = new QLabel(tr("Made by %1").arg(developer.toHtmlEscaped()), &dialog);
        label->setObjectName(QStringLiteral("developerName"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}
