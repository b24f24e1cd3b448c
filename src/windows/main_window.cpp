/*
 * Builds the main window and ties its pages, menus and dialogs to one BooksSession. The tabs share
 * that session, and its signals drive the window: opened leads to booksOpened(), which sets the
 * title, status line, menu rights and periods, while closed hides the tabs. Menu commands test
 * that books are open before they use the store. Backups and seal checks go through background_
 * with copies of what they need, and report back through callbacks. The constructor connects the
 * session first, then makes the pages and menus, and opens books last.
 */
#include "src/windows/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "shared/assets.hpp"
#include "shared/books/recent.hpp"
#include "shared/dates.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/report_table.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/planning_dialogs.hpp"
#include "src/windows/dialogs/company_dialog.hpp"
#include "src/windows/dialogs/lock_dates_dialog.hpp"
#include "src/windows/pages/accounts_page.hpp"
#include "src/windows/pages/banking_page.hpp"
#include "src/windows/dialogs/opening_balances_dialog.hpp"
#include "src/windows/pages/dashboard_page.hpp"
#include "src/windows/pages/documents_page.hpp"
#include "src/windows/pages/parties_page.hpp"
#include "src/windows/pages/items_page.hpp"
#include "src/windows/pages/journals_page.hpp"
#include "src/windows/dialogs/email_dialogs.hpp"
#include "src/windows/dialogs/sign_in_dialog.hpp"
#include "src/windows/dialogs/users_dialog.hpp"
#include "src/windows/pages/reports_page.hpp"
#include "src/windows/pages/history_page.hpp"
#include "src/windows/dialogs/books_dialog.hpp"
#include "src/windows/dialogs/backup_settings_dialog.hpp"
#include "src/windows/dialogs/history_dialog.hpp"
#include "src/windows/background.hpp"
#include "shared/backup/backup.hpp"
#include "shared/history/history.hpp"
#include "src/windows/pages/vat_page.hpp"
#include "src/windows/pages/year_end_page.hpp"
#include "shared/access/users.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {

// The fallback is used only when there is no text at all; a text that is present but empty is
// returned as it is.
QString asset_text(const std::optional<std::string>& text, const QString& fallback) {
    return text ? QString::fromStdString(*text) : fallback;
}

// A text that is not an ISO date gives an invalid QDate rather than an error.
QDate day(const std::string& iso) { return QDate::fromString(QString::fromStdString(iso), Qt::ISODate); }

}  // namespace

MainWindow::MainWindow() : session_(new BooksSession(this)), background_(new Background(this)) {
    setObjectName(QStringLiteral("MainWindow"));
    // Connected before the pages are, so that the periods are set before
    // the pages read the books.
    connect(session_, &BooksSession::problem, this, &MainWindow::showProblem);
    // Qt calls the slots of one signal in the order they were connected, so keep this connection
    // above those the pages make and above the seal check below.
    connect(session_, &BooksSession::opened, this, &MainWindow::booksOpened);
    // The seals are checked in the background each time books open.
    connect(session_, &BooksSession::opened, this, [this] {
        // Quiet, so opening books brings up a message only when the seals do not hold.
        verifyBooks(true);
        if (const int made = session_->dueEntriesMade(); made > 0) {
            statusBar()->showMessage(tr("Made %n repeating entries that were due.", "", made), 15000);
        }
    });
    // The opener is set on the class, not on one dialog, and it holds this window's pointer, so it
    // may be called only while the window exists.
    BooksDialog::setHistoryOpener([this](QWidget* parent, const std::string& kind, std::int64_t id) {
        if (!session_->isOpen()) return;
        HistoryDialog dialog(*session_, kind, id, parent);
        dialog.exec();
    });
    // The tabs are hidden, not destroyed; booksOpened() shows them again when the next books open.
    connect(session_, &BooksSession::closed, this, [this] {
        tabs_->setVisible(false);
        setWindowTitle(QStringLiteral("Tamsadle"));
        statusLabel_->setText(tr("Signed out. File > Switch User or Open Live Books signs in again."));
    });
    // Books with users ask who is working before they show anything.
    session_->setSignIn([this](books::Books& books) {
        SignInDialog dialog(books, QString::fromStdString(books.path().filename().string()), this);
        return dialog.exec() == QDialog::Accepted;
    });
    connect(session_, &BooksSession::changed, this, [this](BooksSession::Changes what) {
        // The changes are flags that can be combined, so the company bit is tested by itself. The
        // title and status line carry the company name and have to be made again.
        if (what & BooksSession::Change::company) booksOpened();
    });
    if (auto icon = assets::get_software_logo_path()) setWindowIcon(QIcon(QString::fromStdString(icon->string())));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    dashboard_ = new DashboardPage(*session_, tabs_);
    accounts_ = new AccountsPage(*session_, tabs_);
    journals_ = new JournalsPage(*session_, tabs_);
    banking_ = new BankingPage(*session_, tabs_);
    // Sales and purchases are one class told apart by the party kind, as are customers and
    // suppliers. Each instance therefore gets its own object name.
    sales_ = new DocumentsPage(*session_, tamsadle::database::PartyKind::customer, tabs_);
    sales_->setObjectName(QStringLiteral("salesPage"));
    purchases_ = new DocumentsPage(*session_, tamsadle::database::PartyKind::supplier, tabs_);
    purchases_->setObjectName(QStringLiteral("purchasesPage"));
    customers_ = new PartiesPage(*session_, tamsadle::database::PartyKind::customer, tabs_);
    customers_->setObjectName(QStringLiteral("customersPage"));
    suppliers_ = new PartiesPage(*session_, tamsadle::database::PartyKind::supplier, tabs_);
    suppliers_->setObjectName(QStringLiteral("suppliersPage"));
    items_ = new ItemsPage(*session_, tabs_);
    reports_ = new ReportsPage(*session_, tabs_);
    vat_ = new VatPage(*session_, tabs_);
    vat_->setObjectName(QStringLiteral("vatPage"));
    yearEnd_ = new YearEndPage(*session_, tabs_);
    history_ = new HistoryPage(*session_, tabs_);
    tabs_->addTab(dashboard_, tr("Dashboard"));
    tabs_->addTab(accounts_, tr("Chart of Accounts"));
    tabs_->addTab(journals_, tr("Journals"));
    tabs_->addTab(banking_, tr("Banking"));
    tabs_->addTab(sales_, tr("Sales"));
    tabs_->addTab(purchases_, tr("Purchases"));
    tabs_->addTab(customers_, tr("Customers"));
    tabs_->addTab(suppliers_, tr("Suppliers"));
    tabs_->addTab(items_, tr("Items"));
    tabs_->addTab(reports_, tr("Reports"));
    tabs_->addTab(vat_, tr("VAT"));
    tabs_->addTab(yearEnd_, tr("Year End"));
    tabs_->addTab(history_, tr("History"));
    setCentralWidget(tabs_);
    // A figure of the dashboard opens the report behind it.
    connect(dashboard_, &DashboardPage::reportAsked, this, [this](tamsadle::reports::ReportKind kind) {
        // The page is shown and brought up to date first, and run() comes last so that it works on
        // the kind just chosen.
        showPage(reports_);
        reports_->choose(kind);
        reports_->run();
    });
    // A journal that a document, receipt or payment wrote opens where it was made.
    // ... and an entry behind a VAT return's box likewise.
    const auto showOwner = [this](const tamsadle::database::SystemOwner& owner) {
        using Kind = tamsadle::database::SystemOwner::Kind;
        // Opening balances have a dialog and the closing of a year has its own page, so neither
        // takes part in the choice between sales and purchases below.
        if (owner.kind == Kind::opening) return editOpeningBalances();
        if (owner.kind == Kind::closing) return showPage(yearEnd_);
        // Receipts, invoices and credit notes belong to sales; other money and document kinds go
        // to purchases. A credit note therefore opens the Sales tab, and money that is not a
        // receipt opens Purchases.
        const bool sales = owner.kind == Kind::money
                               ? owner.money_kind == tamsadle::database::MoneyKind::receipt
                               : (owner.document_kind == tamsadle::database::DocumentKind::invoice ||
                                  owner.document_kind == tamsadle::database::DocumentKind::credit_note);
        DocumentsPage* documents = sales ? sales_ : purchases_;
        showPage(documents);
        // The owner is found by its number, typed into the page's search box, and not by an id.
        documents->searchBox()->setText(QString::fromStdString(owner.number));
    };
    connect(journals_, &JournalsPage::ownerAsked, this, showOwner);
    connect(vat_, &VatPage::ownerAsked, this, showOwner);
    connect(reports_, &ReportsPage::ownerAsked, this, showOwner);
    // A party's page opens its documents on the sales or purchases page.
    for (auto* parties : {customers_, suppliers_}) {
        connect(parties, &PartiesPage::documentsAsked, this, [this](tamsadle::database::PartyKind kind, std::int64_t id) {
            DocumentsPage* documents = kind == tamsadle::database::PartyKind::customer ? sales_ : purchases_;
            tabs_->setCurrentWidget(documents);
            // Brought up to date before the party filter is set, so the filter is applied to a
            // page that already shows the present books.
            documents->bringUpToDate();
            documents->filterBy({}, id, {}, {});
        });
    }

    // The menus hand the page pointers to onPage(), so the pages must have been made by now.
    buildMenus();
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("booksStatus"));
    // A long path to the books does not widen the window.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(statusLabel_, 1);

    // The window fits the screen it opens on (a 1366x768 laptop too).
    setMinimumSize(800, 560);
    resize(1200, 760);
    // The available area leaves out task bars, and 40 pixels of height are held back besides. With
    // 1366x768 all available, the window becomes 1200x728. The minimum size set above still holds
    // on a smaller screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        resize(std::min(width(), room.width()), std::min(height(), room.height() - 40));
    }
    // Opens the live books. This stays last because the handlers of opened and closed use the
    // tabs, the status label and the guarded actions made above.
    openBooks(false);
}

MainWindow::~MainWindow() = default;

// Null while no books are open, so callers must test the result. The session keeps ownership of
// the store.
database::DatabaseService* MainWindow::store() { return session_->isOpen() ? &session_->store() : nullptr; }

bool MainWindow::showingDemo() const { return session_->demo(); }

// Makes the actions and passes those that need a right to guard(). Their enabled state is not
// settled here, because rights depend on the books and the user; applyMenuRights() sets it
// whenever booksOpened() runs. Passing true to guard() marks a dialog that may also be opened just
// to read it.
void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* live = file->addAction(tr("Open &Live Books"), this, &MainWindow::openLiveBooks);
    live->setShortcut(QKeySequence(tr("Ctrl+L")));
    QAction* demo = file->addAction(tr("Open &Demo Books"), this, &MainWindow::openDemoBooks);
    demo->setShortcut(QKeySequence(tr("Ctrl+D")));
    file->addAction(tr("&New Books..."), this, [this] { newBooks(); });
    file->addAction(tr("Open &Books..."), this, [this] { openBooksFile(); })->setShortcut(QKeySequence::Open);
    QMenu* recent = file->addMenu(tr("Recent Boo&ks"));
    recent->setObjectName(QStringLiteral("recentBooks"));
    // Filled each time the menu is about to show, so books opened since the last time are listed.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        for (const auto& path : books::recent_books()) {
            const QString shown = QString::fromStdString(path.string());
            // The path is captured by value, so each entry keeps its own.
            recent->addAction(shown, this, [this, shown] { openBooksFile(shown); });
        }
        // A disabled entry stands in for an empty list, so that the submenu still has something to
        // show.
        if (recent->isEmpty()) recent->addAction(tr("(none yet)"))->setEnabled(false);
    });
    file->addSeparator();
    // Qt menus do not show tool tips unless told to, and applyMenuRights() puts the reason for a
    // disabled action there.
    file->setToolTipsVisible(true);
    guard(file->addAction(tr("&Company Settings..."), this, &MainWindow::editCompanySettings),
          access::Operation::change_settings, true);
    guard(file->addAction(tr("Lock D&ates..."), this, &MainWindow::editLockDates), access::Operation::change_settings,
          true);
    file->addSeparator();
    file->addAction(tr("Back Up &Now"), this, &MainWindow::backUpNow);
    guard(file->addAction(tr("Restore from Bac&kup..."), this, [this] { restoreFromBackup(); }),
          access::Operation::change_settings);
    guard(file->addAction(tr("Backup Se&ttings..."), this, &MainWindow::editBackupSettings),
          access::Operation::change_settings, true);
    file->addAction(tr("&Verify Books"), this, [this] { verifyBooks(false); });
    file->addSeparator();
    // Kept in a member and not passed to guard(), because it depends on the state of the books as
    // well as on the user's rights; booksOpened() decides both.
    openingAction_ = file->addAction(tr("&Opening Balances..."), this, &MainWindow::editOpeningBalances);
    openingAction_->setObjectName(QStringLiteral("actionOpeningBalances"));
    guard(file->addAction(tr("&E-mail Settings..."), this, &MainWindow::editEmailSettings),
          access::Operation::change_email_settings, true);
    guard(file->addAction(tr("E-mail &Templates..."), this, &MainWindow::editEmailTemplates),
          access::Operation::change_email_settings, true);
    file->addAction(tr("&Users..."), this, &MainWindow::manageUsers);
    file->addAction(tr("Change &Password..."), this, &MainWindow::changePassword);
    file->addAction(tr("S&witch User..."), this, &MainWindow::switchUser);
    file->addAction(tr("Sign &Out"), this, &MainWindow::signOut);
    file->addSeparator();
    QAction* refresh_action = file->addAction(tr("&Refresh"), this, &MainWindow::refresh);
    refresh_action->setShortcut(QKeySequence::Refresh);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu* journals = menuBar()->addMenu(tr("&Journals"));
    journals->setToolTipsVisible(true);
    QAction* add = journals->addAction(tr("&New Journal..."), this, onPage(journals_, &JournalsPage::newJournal));
    journals->addAction(tr("&Repeating Entries..."), this, [this] {
        if (!session_->isOpen()) return;
        RecurringDialog dialog(*session_, this);
        dialog.exec();
    });
    add->setShortcut(QKeySequence(tr("Ctrl+J")));
    // Posting is not marked readable, so without the right the action is disabled even for a user
    // who may view journals.
    guard(add, access::Operation::post_journal);

    QMenu* banking = menuBar()->addMenu(tr("&Banking"));
    banking->setToolTipsVisible(true);
    guard(banking->addAction(tr("New Bank &Account..."), this, onPage(banking_, &BankingPage::newBankAccount)),
          access::Operation::add_bank_account);
    guard(banking->addAction(tr("New Bank &Line..."), this, onPage(banking_, &BankingPage::newBankLine)),
          access::Operation::add_bank_line);
    guard(banking->addAction(tr("New Exchange &Rate..."), this, onPage(banking_, &BankingPage::newExchangeRate)),
          access::Operation::set_exchange_rate);

    QMenu* report = menuBar()->addMenu(tr("&Reports"));
    report->addAction(tr("&Run Report"), this, onPage(reports_, &ReportsPage::run))
        ->setShortcut(QKeySequence(tr("Ctrl+R")));
    report->addAction(tr("Export &CSV..."), this, onPage(reports_, [](ReportsPage& page) { page.exportCsv(); }));
    report->addAction(tr("Export &PDF..."), this, onPage(reports_, [](ReportsPage& page) { page.exportPdf(); }));
    report->addAction(tr("&Print..."), this, onPage(reports_, &ReportsPage::print))->setShortcut(QKeySequence::Print);
    report->addSeparator();
    report->addAction(tr("&Budgets..."), this, [this] {
        if (!session_->isOpen()) return;
        BudgetsDialog dialog(*session_, this);
        dialog.exec();
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About"), this, &MainWindow::showAbout);
    about->setObjectName(QStringLiteral("actionAbout"));

    // The bar reuses the menu's own actions, so a disabled New Journal is disabled in both places.
    QToolBar* bar = addToolBar(tr("Books"));
    bar->setObjectName(QStringLiteral("booksToolBar"));
    bar->addAction(live);
    bar->addAction(demo);
    bar->addAction(refresh_action);
    bar->addAction(add);
}

// ---- Books -------------------------------------------------------------------------

void MainWindow::openBooks(bool demo) { session_->open(demo); }

// Without a path the user is asked for one. The result is false when the dialog is cancelled or
// the file exists, else whatever the session reports.
bool MainWindow::newBooks(const QString& file) {
    QString chosen = file;
    if (chosen.isEmpty()) {
        // The file dialog's overwrite question is turned off, because an existing file is refused
        // below and agreeing to replace it would have no effect.
        chosen = QFileDialog::getSaveFileName(this, tr("New Books"),
                                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                              tr("Books (*.db)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (chosen.isEmpty()) return false;
        // Added before the test for an existing file, so that the name tested is the name used:
        // "shop" is checked as "shop.db".
        if (!chosen.endsWith(QStringLiteral(".db"))) chosen += QStringLiteral(".db");
    }
    // New books never replace a file that is there.
    if (QFileInfo::exists(chosen)) {
        showProblem(tr("%1 is there already; open it with File > Open Books.").arg(chosen));
        return false;
    }
    // The true asks for new books to be made; openBooksFile() passes false for books that should
    // be there already.
    return session_->openFile(chosen.toStdString(), true);
}

// Recent Books passes a path and skips the file dialog. A cancelled dialog returns false and
// leaves the present books open.
bool MainWindow::openBooksFile(const QString& file) {
    QString chosen = file;
    if (chosen.isEmpty()) {
        chosen = QFileDialog::getOpenFileName(this, tr("Open Books"),
                                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                              tr("Books (*.db);;All files (*)"));
        if (chosen.isEmpty()) return false;
    }
    return session_->openFile(chosen.toStdString(), false);
}

// Brings the window's own parts in line with the open books. It runs on opening, after a company
// change and on refresh, so it must bear being repeated. It uses the store without a test, so
// books must be open.
void MainWindow::booksOpened() {
    auto& store = session_->store();
    const auto profile = store.get_company_settings();
    const QString company =
        profile ? QString::fromStdString(profile->text("business_name").value_or("")) : QString();
    // Books opened from a file go by the file name without its last extension, "shop.db" as
    // "shop"; without a file they are either the demo or the live books.
    const QString books = session_->file()   ? QString::fromStdString(session_->file()->stem().string())
                          : session_->demo() ? tr("Demo books")
                                             : tr("Live books");
    const QString name = asset_text(assets::get_software_name(), QStringLiteral("Tamsadle"));
    setWindowTitle(company.isEmpty() ? QStringLiteral("%1 - %2").arg(name, books)
                                     : QStringLiteral("%1 - %2 - %3").arg(name, company, books));
    // There is no user id when nobody has signed in, and the status line then leaves this part
    // out.
    const auto& user = session_->user();
    const QString who = user.user_id ? tr("   Signed in as %1 (%2)").arg(QString::fromStdString(user.username),
                                                                       QString::fromUtf8(access::role_name(user.role).data()))
                                     : QString();
    const QString readOnly = store.is_read_only() ? tr("   (read only: changes cannot be saved)") : QString();
    // All five texts go into one arg() call, which fills the markers in a single pass. With
    // chained calls, a company name or path containing "%3" would itself be taken for a marker.
    statusLabel_->setText(QStringLiteral("%1: %2   %3%4%5")
                              .arg(books, company, QString::fromStdString(store.db_path.string()), who, readOnly));
    tabs_->setVisible(true);
    applyMenuRights();
    // Opening balances are entered until the first year is closed.
    const auto opening_refusal = trade::opening_balances_refusal(session_->store());
    // Both the books and the user's rights must allow it. The tool tip gives the books' refusal
    // first, since that one holds for every user.
    openingAction_->setEnabled(!opening_refusal && session_->may(access::Operation::enter_opening_balances));
    openingAction_->setToolTip(opening_refusal ? QString::fromStdString(*opening_refusal)
                                               : session_->whyNot(access::Operation::enter_opening_balances));
    setPeriodsFromBooks();
}

// Only notes the action; its state is set by applyMenuRights(). The menu owns the action, and the
// list holds a plain pointer to it.
void MainWindow::guard(QAction* action, access::Operation operation, bool readable) {
    guardedActions_.push_back({action, operation, readable});
}

// Goes through all guarded actions each time, so both enabled states and tool tips follow a change
// of user or books.
void MainWindow::applyMenuRights() {
    for (const auto& [action, operation, readable] : guardedActions_) {
        const QString why = session_->whyNot(operation);
        const auto needed = access::need(operation);
        // An empty reason means the user may do it. Otherwise a readable action stays enabled when
        // the user may view the feature behind it. With the right to view settings but not change
        // them, Company Settings opens while Restore from Backup is disabled. An operation without
        // a stated need cannot be enabled this way.
        const bool may = why.isEmpty() || (readable && needed && session_->mayView(needed->feature));
        action->setEnabled(may);
        // The reason is cleared once the action is allowed, or the tool tip from an earlier user
        // would remain.
        action->setToolTip(may ? QString() : why);
    }
}

// The three pages get their dates from one opening_periods() call, so they agree on what today is
// even around midnight.
void MainWindow::setPeriodsFromBooks() {
    auto& store = session_->store();
    const auto periods = reports::opening_periods(store, dates::today_iso());
    journals_->setPeriod(day(periods.journals.first_day), day(periods.journals.last_day));
    reports_->setPeriod(day(periods.reports.first_day), day(periods.reports.last_day));
    yearEnd_->setYearEnd(day(periods.year_end));
}

// The update is called for explicitly, so callers can choose a report or fill the search box
// straight afterwards on a page that is already current.
void MainWindow::showPage(Page* page) {
    tabs_->setCurrentWidget(page);
    page->bringUpToDate();
}

// The window's title, rights and periods are renewed before the pages read again, the same order
// as when books open.
void MainWindow::refresh() {
    if (!session_->isOpen()) return;
    booksOpened();
    session_->refreshAll();
}

// The status bar always gets the message, but the modal box needs a visible window. A problem
// while the constructor opens books thus does not stop the start with a box before the window is
// shown.
void MainWindow::showProblem(const QString& what) {
    statusBar()->showMessage(what, 10000);
    if (isVisible()) QMessageBox::warning(this, tr("Tamsadle"), what);
}

void MainWindow::editOpeningBalances() {
    if (!session_->isOpen()) return;
    // Tested here as well as for the menu, because a journal's owner link also leads here, past
    // the disabled action. The refusal goes out through the session's signal and so arrives in
    // showProblem().
    if (const auto refusal = trade::opening_balances_refusal(session_->store())) {
        emit session_->problem(QString::fromStdString(*refusal));
        return;
    }
    OpeningBalancesDialog dialog(session_->store(), this);
    session_->runDialog(dialog, access::Operation::enter_opening_balances, BooksSession::Change::everything);
}

void MainWindow::editCompanySettings() {
    if (!session_->isOpen()) return;
    CompanyDialog dialog(session_->store(), this);
    // The session runs the dialog and is given the right it calls for and the kind of change it
    // makes, so this method does neither the check nor the refreshing.
    session_->runDialog(dialog, access::Operation::change_settings, BooksSession::Change::everything);
}

void MainWindow::editLockDates() {
    if (!session_->isOpen()) return;
    LockDatesDialog dialog(session_->store(), this);
    session_->runDialog(dialog, access::Operation::change_settings, BooksSession::Change::everything);
}

void MainWindow::editBackupSettings() {
    if (!session_->isOpen()) return;
    BackupSettingsDialog dialog(session_->store(), this);
    // Only the company part is named as changed here, not everything, as backup settings leave the
    // accounts and entries alone.
    session_->runDialog(dialog, access::Operation::change_settings, BooksSession::Change::company);
}

void MainWindow::backUpNow() {
    if (!session_->isOpen()) return;
    backup::BackupSettings settings;
    try {
        // The settings are read now, before the background work starts, and a failure to read them
        // is shown at once instead of starting a backup.
        settings = session_->books().read([&] { return backup::backup_settings(session_->store()); });
    } catch (const std::exception& e) {
        return showProblem(QString::fromUtf8(e.what()));
    }
    const auto books = session_->store().db_path;
    statusBar()->showMessage(tr("Backing up %1...").arg(QString::fromStdString(books.filename().string())));
    // The work holds copies of the path and settings and touches neither the window nor the
    // session, because this method has returned by the time it ends. Only the two callbacks use
    // the window.
    background_->run<backup::BackupInfo>(
        [books, settings] { return backup::make_backup(books, settings.folder, "by hand", settings.keep); },
        [this](const backup::BackupInfo& made) {
            statusBar()->showMessage(tr("Backed up to %1").arg(QString::fromStdString(made.file.string())), 15000);
        },
        [this](const QString& why) { showProblem(tr("The books were not backed up: %1").arg(why)); });
}

// Empty arguments are asked for. A path in "as" restores to new books without the question, and
// "over" replaces the open books; when both are given, "over" wins. Replacing books closes the
// session and opens it again, while a restore to new books leaves the present ones open until it
// has succeeded.
void MainWindow::restoreFromBackup(const QString& archive, const QString& as, bool over) {
    QString chosen = archive;
    const QString folder = QString::fromStdString(
        (session_->isOpen() ? backup::backup_settings(session_->store()).folder : backup::default_backup_folder()).string());
    if (chosen.isEmpty()) {
        chosen = QFileDialog::getOpenFileName(this, tr("Restore from Backup"), folder, tr("Backups (*.tar.gz)"));
        if (chosen.isEmpty()) return;
    }
    QString target = as;
    if (target.isEmpty() && !over) {
        // With no books open there is nothing to restore over, so the question is skipped and a
        // new name is asked for.
        if (session_->isOpen()) {
            QMessageBox ask(QMessageBox::Question, tr("Restore from Backup"),
                            tr("Restore %1 over the open books (they are kept aside first, under a name that says "
                               "so), or as new books?")
                                .arg(QFileInfo(chosen).fileName()),
                            QMessageBox::Cancel, this);
            QPushButton* overButton = ask.addButton(tr("&Over These Books"), QMessageBox::AcceptRole);
            QPushButton* newButton = ask.addButton(tr("As &New Books..."), QMessageBox::ActionRole);
            ask.exec();
            if (ask.clickedButton() == overButton) {
                over = true;
            } else if (ask.clickedButton() != newButton) {
                // Neither button chosen, which covers Cancel and closing the box: nothing has been
                // touched yet.
                return;
            }
        }
        if (!over) {
            target = QFileDialog::getSaveFileName(this, tr("Restore as New Books"),
                                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                  tr("Books (*.db)"), nullptr, QFileDialog::DontConfirmOverwrite);
            if (target.isEmpty()) return;
            // As in newBooks(), the ending is added before the test for an existing file, so that
            // the final name is the one tested.
            if (!target.endsWith(QStringLiteral(".db"))) target += QStringLiteral(".db");
            if (QFileInfo::exists(target)) return showProblem(tr("%1 is there already; choose a new name.").arg(target));
        }
    }
    if (over) {
        if (!session_->isOpen()) return;
        // The refusals come before the session is closed, so a user who is turned away keeps the
        // books open. Where the books have users, the right to change settings is not enough: the
        // user must be an administrator too.
        const QString why = session_->whyNot(access::Operation::change_settings);
        if (!why.isEmpty()) return showProblem(why);
        if (access::has_users(session_->store()) && !session_->user().administrator()) {
            return showProblem(tr("Only an administrator may restore the books from a backup."));
        }
        // Copied before close(), as the store, file and demo flag are needed afterwards to restore
        // to the right place and open the same books again.
        const auto books = session_->store().db_path;
        const auto file = session_->file();
        const bool demo = session_->demo();
        // Closed first so that the session does not hold the database while its file is being
        // replaced.
        session_->close();
        try {
            const auto restored = backup::restore_backup(chosen.toStdString(), books);
            statusBar()->showMessage(tr("Restored; the books that were open are kept as %1")
                                         .arg(QString::fromStdString(restored.kept_aside ? restored.kept_aside->string() : "")),
                                     15000);
        } catch (const std::exception& e) {
            // There is no return here: whether the restore worked or failed, the code below opens
            // the books again.
            showProblem(tr("The backup was not restored: %1").arg(QString::fromUtf8(e.what())));
        }
        // Books opened from a file are opened by that path, the others by the live or demo flag.
        if (file) {
            session_->openFile(*file, false);
        } else {
            session_->open(demo);
        }
        return;
    }
    // The session is still untouched at this point, so after a failure the user goes on with the
    // books that were open.
    try {
        backup::restore_backup(chosen.toStdString(), target.toStdString());
    } catch (const std::exception& e) {
        return showProblem(tr("The backup was not restored: %1").arg(QString::fromUtf8(e.what())));
    }
    session_->openFile(target.toStdString(), false);
}

// Seals that do not hold are reported in both modes. A good result, or a check that could not be
// carried out, is shown only when the user asked for the check.
void MainWindow::verifyBooks(bool quiet) {
    if (!session_->isOpen()) return;
    const auto books = session_->store().db_path;
    if (!quiet) statusBar()->showMessage(tr("Checking the seals of the books..."));
    // The check is given the path and not the open store, so it does not share the session's store
    // with the window.
    background_->run<history::VerifyResult>(
        [books] { return history::verify(books); },
        [this, quiet](const history::VerifyResult& result) {
            const QString summary = QString::fromStdString(result.summary());
            if (!result.ok()) {
                showProblem(tr("%1 The books may have been edited by other software: compare them with a backup.")
                                .arg(summary));
            } else if (!quiet) {
                statusBar()->showMessage(summary, 15000);
                if (isVisible()) QMessageBox::information(this, tr("Verify Books"), summary);
            }
        },
        [this, quiet](const QString& why) {
            if (!quiet) showProblem(tr("The books could not be checked: %1").arg(why));
        });
}

void MainWindow::manageUsers() {
    if (!session_->isOpen()) return;
    auto& store = session_->store();
    // Remembered before the dialog runs, to tell afterwards whether the first user was made in it.
    // Books without users let anyone in here, since otherwise nobody could make the first
    // administrator.
    const bool had_users = access::has_users(store);
    if (had_users && !session_->mayView(access::Feature::users)) {
        showProblem(session_->whyNotView(access::Feature::users));
        return;
    }
    UsersDialog dialog(*session_, this);
    dialog.exec();
    // The first administrator made: the books now ask who is working.
    if (!had_users && access::has_users(store)) session_->switchUser();
}

void MainWindow::editEmailSettings() {
    if (!session_->isOpen()) return;
    EmailSettingsDialog dialog(*session_, this);
    // E-mail has an operation of its own, so the right to change it can be given apart from the
    // other settings.
    session_->runDialog(dialog, access::Operation::change_email_settings, BooksSession::Change::company);
}

void MainWindow::editEmailTemplates() {
    if (!session_->isOpen()) return;
    EmailTemplatesDialog dialog(*session_, this);
    session_->runDialog(dialog, access::Operation::change_email_settings, BooksSession::Change::company);
}

// Books without users stay open, as there is nobody to sign out. Otherwise closing the session
// hides the tabs through the closed signal.
void MainWindow::signOut() {
    if (session_->isOpen() && access::has_users(session_->store())) session_->close();
}

void MainWindow::switchUser() {
    // After signing out no books are open, so this command opens the live ones.
    if (!session_->isOpen()) return openBooks(false);
    if (!access::has_users(session_->store())) {
        showProblem(tr("These books have no users; File > Users makes the first administrator."));
        return;
    }
    session_->switchUser();
}

void MainWindow::changePassword() {
    // Without a user id nobody is signed in, so there is no password to change.
    if (!session_->isOpen() || !session_->user().user_id) {
        showProblem(tr("These books have no users; File > Users makes the first administrator."));
        return;
    }
    // Tells a cancelled box from an empty entry: cancelling ends the change, while an empty text
    // goes on to access::change_password().
    bool ok = false;
    const QString old_password =
        QInputDialog::getText(this, tr("Change Password"), tr("Present password:"), QLineEdit::Password, {}, &ok);
    if (!ok) return;
    const QString new_password =
        QInputDialog::getText(this, tr("Change Password"), tr("New password:"), QLineEdit::Password, {}, &ok);
    if (!ok) return;
    const QString again =
        QInputDialog::getText(this, tr("Change Password"), tr("The new password again:"), QLineEdit::Password, {}, &ok);
    if (!ok) return;
    // Compared before the core is called, so a slip in the hidden text changes nothing.
    if (again != new_password) return showProblem(tr("The two new passwords differ; the password stays as it was."));
    const auto r = access::change_password(session_->store(), session_->user(), old_password.toStdString(), new_password.toStdString());
    if (!r.success) showProblem(QString::fromStdString(r.error.value_or("")));
}

// The dialog lives on the stack and is the parent of its widgets, so they are all freed when
// exec() has returned and the method ends.
void MainWindow::showAbout() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("aboutDialog"));
    // Left empty when there is no name, so that the heading is skipped; the window title falls
    // back to Tamsadle instead.
    const QString software = asset_text(assets::get_software_name(), QString());
    const QString developer = asset_text(assets::get_developer_name(), QString());
    dialog.setWindowTitle(tr("About %1").arg(software.isEmpty() ? QStringLiteral("Tamsadle") : software));

    auto* layout = new QVBoxLayout(&dialog);
    // A logo that is missing or cannot be loaded adds no label, so no gap is left. Others are
    // fitted into 128 by 128 with their shape kept: a 400x200 image becomes 128x64.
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
        // The label shows HTML, so the name is escaped; a "<" or "&" in it would otherwise be read
        // as markup.
        auto* label = new QLabel(QStringLiteral("<h2>%1</h2>").arg(software.toHtmlEscaped()), &dialog);
        label->setObjectName(QStringLiteral("softwareName"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // TAMSADLE_VERSION has to be defined as a string literal, because QStringLiteral accepts
    // nothing else.
    auto* version = new QLabel(tr("Version %1").arg(QStringLiteral(TAMSADLE_VERSION)), &dialog);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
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
