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
#include <algorithm>
#include <iostream>
#include <map>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "shared/assets.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/money.hpp"
#include "shared/platform.hpp"
#include "src/windows/entry_dialogs.hpp"
#include "src/windows/journal_dialog.hpp"
#include "src/windows/long_work.hpp"
#include "src/windows/rows_model.hpp"

using namespace tamsadle;
using database::Rows;
using database::Value;
using money::format_2f;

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

// Profit figures print their diagnostics on standard output, which is not
// for the windows: it is silenced while one is worked out, and given back
// however the work ends.
class QuietStdout {
public:
    QuietStdout() : saved_(std::cout.rdbuf(nullptr)) {}
    ~QuietStdout() { std::cout.rdbuf(saved_); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    std::streambuf* saved_;
};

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

// The start of the financial year that contains `today`, from the profile's
// year end written day/month/year.
QDate financial_year_start(const QString& year_end, const QDate& today) {
    const QDate end = QDate::fromString(year_end, QStringLiteral("dd/MM/yyyy"));
    if (!end.isValid()) return QDate(today.year(), 1, 1);
    QDate candidate(today.year(), end.month(), end.day());
    if (!candidate.isValid()) candidate = QDate(today.year(), end.month(), 28);
    if (candidate >= today) candidate = candidate.addYears(-1);
    return candidate.addDays(1);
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
    const auto profile = store_->get_company_settings();
    const QString year_end = profile ? QString::fromStdString(profile->text("year_end").value_or("")) : QString();
    const QDate today = QDate::currentDate();
    const auto latest = store_->query(
        "SELECT MAX(day) AS day FROM (SELECT MAX(entry_date) AS day FROM journal_entries "
        "WHERE is_year_end IS NULL OR is_year_end = 0 UNION ALL SELECT MAX(transaction_date) FROM bank_transactions)");
    const QDate last = QDate::fromString(
        QString::fromStdString(latest.empty() ? std::string() : latest.front().text("day").value_or("")), Qt::ISODate);
    ReportingYear year;
    year.behind = last.isValid() && last < financial_year_start(year_end, today);
    year.start = financial_year_start(year_end, year.behind ? last : today);
    year.end = year.start.addYears(1).addDays(-1);
    return year;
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
    yearEndDate_->setDate(closed.isValid() ? closed.addYears(1) : year.start.addDays(-1));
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
    const auto profile = store_->get_company_settings();
    const ReportingYear year = reportingYear();
    const std::string from = year.start.toString(Qt::ISODate).toStdString();
    const std::string to = (year.behind ? year.end : QDate::currentDate()).toString(Qt::ISODate).toStdString();
    const auto currency = profile ? profile->text("default_currency").value_or("") : std::string("GBP");

    // The figures are worked out on a worker thread: on years of books they
    // take more than a moment.
    struct BankFigure {
        QString name, currency;
        double own = 0.0, booked = 0.0;
    };
    database::NetIncome income{};
    double retained = 0.0;
    std::vector<BankFigure> banks;
    database::FxAdjustments fx;
    database::DatabaseService& store = *store_;
    try {
        run_long_work(
            this, tr("Working out the dashboard..."),
            [&] {
                {
                    QuietStdout quiet;
                    income = store.calculate_net_income(from, to);
                }
                retained = store.calculate_retained_earnings(to);
                // Each account's own balance in its currency, all in one query;
                // the booked value in the default currency from the ledger.
                for (const auto& account : store.query(
                         "SELECT ba.name, ba.coa_code, ba.currency, COALESCE(SUM(bt.amount), 0) AS own "
                         "FROM bank_accounts ba LEFT JOIN bank_transactions bt "
                         "ON bt.bank_account_id = ba.id AND bt.transaction_date <= ? GROUP BY ba.id ORDER BY ba.id",
                         {to})) {
                    BankFigure figure{QString::fromStdString(account.text("name").value_or("")),
                                      QString::fromStdString(account.text("currency").value_or(""))};
                    if (const auto code = account.text("coa_code")) {
                        figure.own = account.real("own").value_or(0.0);
                        figure.booked = store.get_account_balance(*code, to);
                    }
                    banks.push_back(std::move(figure));
                }
                fx = store.calculate_unrealized_fx_adjustments(to);
            },
            [&store] { store.interrupt(); });
    } catch (const SQLite::Exception& e) {
        dashboard_->setText(e.getErrorCode() == SQLITE_INTERRUPT
                                ? tr("The dashboard was stopped; choose File > Refresh (F5) to work it out again.")
                                : tr("The dashboard could not be worked out: %1").arg(QString::fromUtf8(e.what())));
        return;
    }

    QString html = tr("<h2>Financial year %1 to %2</h2>")
                       .arg(year.start.toString(Qt::ISODate), year.end.toString(Qt::ISODate));
    html += year.behind ? tr("<p>The latest year with entries; figures to %1.</p>").arg(QString::fromStdString(to))
                        : tr("<p>Figures to today, %1.</p>").arg(QString::fromStdString(to));
    html += QStringLiteral("<table cellpadding='4'>");
    auto row = [&](const QString& label, double value) {
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td></tr>")
                    .arg(label, QString::fromStdString(format_2f(value)));
    };
    row(tr("Revenue"), income.total_revenue);
    row(tr("Expenses"), income.total_expenses);
    row(tr("Net income"), income.net_income);
    row(tr("Retained earnings"), retained);
    html += QStringLiteral("</table><h3>%1</h3><table cellpadding='4'>").arg(tr("Bank accounts"));
    if (banks.empty()) html += QStringLiteral("<tr><td>%1</td></tr>").arg(tr("None."));
    for (const auto& b : banks) {
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2 %3</td><td align='right'>%4 %5</td></tr>")
                    .arg(b.name.toHtmlEscaped(), QString::fromStdString(format_2f(b.own)), b.currency,
                         QString::fromStdString(format_2f(b.booked)), QString::fromStdString(currency));
    }
    html += QStringLiteral("</table><h3>%1</h3>").arg(tr("Unrealised exchange differences on %1").arg(QString::fromStdString(to)));
    if (fx.empty()) html += tr("None.");
    for (const auto& [code, r] : fx) {
        html += QStringLiteral("%1 (%2): %3<br>")
                    .arg(QString::fromStdString(r.account_name).toHtmlEscaped(), QString::fromStdString(r.currency),
                         QString::fromStdString(format_2f(r.adjustment)));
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
    reportKind_->addItems({tr("Trial Balance (period)"), tr("Trial Balance (from the beginning)"), tr("General Ledger"),
                           tr("Profit and Loss"), tr("Balance Sheet"), tr("Unrealised Exchange Differences")});
    const QDate today = QDate::currentDate();
    reportFrom_ = date_edit(QDate(today.year(), 1, 1), page);
    reportFrom_->setObjectName(QStringLiteral("reportFrom"));
    reportTo_ = date_edit(QDate(today.year(), 12, 31), page);
    reportTo_->setObjectName(QStringLiteral("reportTo"));
    reportAccount_ = new QComboBox(page);
    reportAccount_->setObjectName(QStringLiteral("reportAccount"));
    reportAccount_->setToolTip(tr("The account of the general ledger"));
    reportAccount_->setEnabled(false);
    auto* run = new QPushButton(tr("&Run"), page);
    auto* csv = new QPushButton(tr("Export CSV"), page);
    auto* pdf = new QPushButton(tr("Export PDF"), page);
    auto* print = new QPushButton(tr("Print"), page);
    bar->addWidget(reportKind_, 1);
    bar->addWidget(reportAccount_, 1);
    bar->addWidget(new QLabel(tr("From"), page));
    bar->addWidget(reportFrom_);
    bar->addWidget(new QLabel(tr("To"), page));
    bar->addWidget(reportTo_);
    bar->addWidget(run);
    bar->addWidget(csv);
    bar->addWidget(pdf);
    bar->addWidget(print);
    layout->addLayout(bar);
    report_ = new RowsModel(page);
    auto* view = table_view(report_, page);
    view->setObjectName(QStringLiteral("reportView"));
    layout->addWidget(view, 1);
    reportNote_ = new QLabel(page);
    reportNote_->setObjectName(QStringLiteral("reportNote"));
    layout->addWidget(reportNote_);
    connect(run, &QPushButton::clicked, this, &MainWindow::runReport);
    connect(reportKind_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int kind) {
        reportAccount_->setEnabled(kind == 2);
        runReport();
    });
    connect(reportAccount_, qOverload<int>(&QComboBox::activated), this, &MainWindow::runReport);
    connect(csv, &QPushButton::clicked, this, [this] { exportReportCsv(); });
    connect(pdf, &QPushButton::clicked, this, [this] { exportReportPdf(); });
    connect(print, &QPushButton::clicked, this, &MainWindow::printReport);
    return page;
}

namespace {

// A report as the Reports tab shows it.
struct ReportTable {
    QStringList headers;
    QVector<QVector<QVariant>> rows;
    QVector<int> money_columns;
    QString note;
};

// A trial balance's accounts in the order of their codes.
std::vector<database::TrialBalance::Entry> by_code(const database::TrialBalance& tb) {
    auto entries = tb.entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// Works a report out of the books; runs on a worker thread, so it touches no
// widget.
// account narrows the general ledger to one account (empty: all).
ReportTable compute_report(database::DatabaseService& store, int kind, const std::string& from, const std::string& to,
                           const std::string& account) {
    auto tr = [](const char* text) { return MainWindow::tr(text); };
    ReportTable out;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> categories;
    for (const auto& a : store.query("SELECT code, name, category FROM chart_of_accounts")) {
        names[a.text("code").value_or("")] = a.text("name").value_or("");
        categories[a.text("code").value_or("")] = a.text("category").value_or("");
    }
    auto name_of = [&](const std::string& code) { return QString::fromStdString(names.count(code) ? names[code] : ""); };
    QVector<QVector<QVariant>> rows;
    QString note;
    if (kind == 0 || kind == 1) {
        const auto tb = store.get_trial_balance(from, to, kind == 0);
        double debit = 0, credit = 0;
        for (const auto& [code, t] : by_code(tb)) {
            rows << QVector<QVariant>{QString::fromStdString(code), name_of(code), t.debit, t.credit};
            debit += t.debit;
            credit += t.credit;
        }
        rows << QVector<QVariant>{tr("Total"), QString(), debit, credit};
        note = money::round2(debit) == money::round2(credit)
                   ? tr("The trial balance balances.")
                   : tr("WARNING: debits and credits differ by %1.")
                         .arg(QString::fromStdString(format_2f(debit - credit)));
        out.headers = QStringList{tr("Code"), tr("Account"), tr("Debit"), tr("Credit")};
        out.money_columns = {2, 3};
    } else if (kind == 2) {
        // Per account: opening balance, postings by date, closing balance.
        // Every account with postings or a balance is shown, or the one asked for.
        const auto postings = store.get_gl_postings(from, to);
        std::map<std::string, std::vector<const database::PostingRecord*>> by_account;
        if (!account.empty()) by_account[account];
        for (const auto& p : postings) {
            if (account.empty() || p.account_code == account) by_account[p.account_code].push_back(&p);
        }
        const std::string day_before =
            QDate::fromString(QString::fromStdString(from), Qt::ISODate).addDays(-1).toString(Qt::ISODate).toStdString();
        const auto opening_tb = store.get_trial_balance("0001-01-01", day_before, false);
        if (account.empty()) {
            for (const auto& [code, t] : opening_tb.entries()) {
                if (money::round2(t.debit - t.credit) != 0.0) by_account[code];
            }
        }
        for (auto& [code, list] : by_account) {
            std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->date < b->date; });
            const auto o = opening_tb.totals(code);
            double balance = money::round2(o.debit - o.credit);
            rows << QVector<QVariant>{QString::fromStdString(code), name_of(code), tr("Opening balance"), QVariant(),
                                      QVariant(), balance};
            for (const auto* p : list) {
                balance = money::round2(balance + p->debit - p->credit);
                rows << QVector<QVariant>{QString::fromStdString(p->date), QString::fromStdString(p->source),
                                          QString::fromStdString(p->description), p->debit, p->credit, balance};
            }
            rows << QVector<QVariant>{QString::fromStdString(code), name_of(code), tr("Closing balance"), QVariant(),
                                      QVariant(), balance};
        }
        note = tr("%1 postings.").arg(postings.size());
        out.headers = QStringList{tr("Date / Code"), tr("Source / Account"), tr("Description"), tr("Debit"), tr("Credit"),
                       tr("Balance")};
        out.money_columns = {3, 4, 5};
    } else if (kind == 3) {
        const auto ni = [&] {
            QuietStdout quiet;
            return store.calculate_net_income(from, to);
        }();
        const auto tb = store.get_trial_balance(from, to, true, true);
        for (const auto& [code, t] : by_code(tb)) {
            const std::string& category = categories[code];
            const bool pl = category == "Income" || category == "Cost of Sale" || category == "Admin Expenses" ||
                            category == "Depreciation(P&L)" || category == "Finance Cost" ||
                            category == "Taxation(P&L)" || code == "2044";
            if (pl) rows << QVector<QVariant>{QString::fromStdString(category), QString::fromStdString(code),
                                              name_of(code), t.credit - t.debit};
        }
        rows << QVector<QVariant>{tr("Total revenue"), QString(), QString(), ni.total_revenue};
        rows << QVector<QVariant>{tr("Total expenses"), QString(), QString(), ni.total_expenses};
        rows << QVector<QVariant>{tr("Net income"), QString(), QString(), ni.net_income};
        out.headers = QStringList{tr("Category"), tr("Code"), tr("Account"), tr("Amount")};
        out.money_columns = {3};
    } else if (kind == 4) {
        const auto tb = store.get_trial_balance(from, to, false, true);
        const double retained = store.calculate_retained_earnings(to);
        double assets = 0, liabilities = 0;
        for (const auto& [code, t] : by_code(tb)) {
            const std::string& category = categories[code];
            const bool asset = category == "Fixed Assets" || category == "Accumulated Depreciation(BS)" ||
                               category == "Bank & Cash" || category == "Current Assets";
            const bool liability = category == "Current Liabilities" || category == "Long Term Liabilities" ||
                                   (category == "Equity and Reserves" && code != "7001" && code != "7002");
            if (asset) {
                assets += t.debit - t.credit;
                rows << QVector<QVariant>{QString::fromStdString(category), QString::fromStdString(code), name_of(code),
                                          t.debit - t.credit};
            } else if (liability) {
                liabilities += t.credit - t.debit;
                rows << QVector<QVariant>{QString::fromStdString(category), QString::fromStdString(code), name_of(code),
                                          t.credit - t.debit};
            }
        }
        rows << QVector<QVariant>{tr("Retained earnings (all years to date)"), QString(), QString(), retained};
        rows << QVector<QVariant>{tr("Total assets"), QString(), QString(), assets};
        rows << QVector<QVariant>{tr("Total liabilities, equity and earnings"), QString(), QString(),
                                  liabilities + retained};
        note = money::round2(assets) == money::round2(liabilities + retained)
                   ? tr("The balance sheet balances.")
                   : tr("WARNING: the balance sheet is out by %1.")
                         .arg(QString::fromStdString(format_2f(assets - liabilities - retained)));
        out.headers = QStringList{tr("Section"), tr("Code"), tr("Account"), tr("Amount")};
        out.money_columns = {3};
    } else {
        for (const auto& [code, r] : store.calculate_unrealized_fx_adjustments(to)) {
            rows << QVector<QVariant>{QString::fromStdString(code), QString::fromStdString(r.account_name),
                                      QString::fromStdString(r.currency), r.foreign_balance, r.balance_in_default,
                                      r.balance_at_report_rate, r.adjustment};
        }
        out.headers = QStringList{tr("Code"), tr("Bank account"), tr("Currency"), tr("Foreign balance"), tr("Booked value"),
                       tr("Value at report rate"), tr("Difference")};
        out.money_columns = {3, 4, 5, 6};
    }
    out.rows = std::move(rows);
    out.note = note;
    return out;
}

}  // namespace

void MainWindow::runReport() {
    if (!store_) return;
    const std::string from = iso(reportFrom_).toStdString();
    const std::string to = iso(reportTo_).toStdString();
    const int kind = reportKind_->currentIndex();
    const std::string account = reportAccount_->currentData().toString().toStdString();
    ReportTable table;
    try {
        database::DatabaseService& store = *store_;
        run_long_work(
            this, tr("Working out the %1...").arg(reportKind_->currentText().toLower()),
            [&] { table = compute_report(store, kind, from, to, account); }, [&store] { store.interrupt(); });
    } catch (const SQLite::Exception& e) {
        table = {};
        table.note = e.getErrorCode() == SQLITE_INTERRUPT ? tr("The report was stopped.")
                                                          : tr("The report failed: %1").arg(QString::fromUtf8(e.what()));
    }
    report_->setRows(table.headers, std::move(table.rows), std::move(table.money_columns));
    reportNote_->setText(table.note);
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
    out.write(report_->toCsv().toUtf8());
}

namespace {
QString report_html(const RowsModel& model, const QString& title, const QString& note) {
    QString html = QStringLiteral("<h2>%1</h2><table border='1' cellspacing='0' cellpadding='3'><tr>").arg(title.toHtmlEscaped());
    for (int c = 0; c < model.columnCount(); ++c) {
        html += QStringLiteral("<th>%1</th>").arg(model.headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
    for (int r = 0; r < model.rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < model.columnCount(); ++c) {
            const bool right = model.data(model.index(r, c), Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(right ? QStringLiteral(" align='right'") : QString(),
                             model.data(model.index(r, c)).toString().toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table><p>%1</p>").arg(note.toHtmlEscaped());
}
}  // namespace

void MainWindow::exportReportPdf(const QString& file) {
    const QString path = file.isEmpty() ? QFileDialog::getSaveFileName(this, tr("Export PDF"), {}, tr("PDF (*.pdf)"))
                                        : file;
    if (path.isEmpty()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QTextDocument document;
    document.setHtml(report_html(*report_, reportKind_->currentText(), reportNote_->text()));
    document.print(&printer);
}

void MainWindow::printReport() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QTextDocument document;
    document.setHtml(report_html(*report_, reportKind_->currentText(), reportNote_->text()));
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
        const auto figures = [&] {
            QuietStdout quiet;
            return store_->preview_year_end_closing(date.toStdString());
        }();
        if (!figures) return;
        const auto money = [](double x) { return QString::fromStdString(format_2f(x)); };
        QString text = tr("Close the year from %1 to %2?\n\n"
                          "Profit and loss for the year: %3\n"
                          "Exchange differences posted at the year end: %4\n"
                          "Net %5 to Retained Earnings: %6\n")
                           .arg(QString::fromStdString(figures->first_day), date, money(figures->profit_and_loss),
                                money(figures->exchange_difference),
                                figures->net_profit < 0 ? tr("loss") : tr("profit"), money(figures->net_profit));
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
