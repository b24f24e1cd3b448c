// The program's main window: a shell around the open books. It holds the
// menus, the pages (dashboard, chart of accounts, journals, banking, reports,
// year end) and the status bar; the books session owns the store, and the
// pages refresh themselves from what it says changed.
#pragma once

#include <QMainWindow>
#include <functional>
#include <vector>

#include "shared/access/operations.hpp"
#include "shared/database.hpp"

class AccountsPage;
class Background;
class HistoryPage;
class BankingPage;
class BooksSession;
class DashboardPage;
class DocumentsPage;
class ItemsPage;
class PartiesPage;
class JournalsPage;
class Page;
class QAction;
class QLabel;
class QTabWidget;
class ReportsPage;
class YearEndPage;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    BooksSession& session() { return *session_; }
    tamsadle::database::DatabaseService* store();
    bool showingDemo() const;

public slots:
    void showAbout();
    void openLiveBooks() { openBooks(false); }
    void openDemoBooks() { openBooks(true); }
    // Books kept in a file of their own (a client's, another business's):
    // asks for the file without one; with create, new books with the
    // default chart. True when they are open.
    bool newBooks(const QString& file = {});
    bool openBooksFile(const QString& file = {});
    void refresh();
    void editCompanySettings();
    void editLockDates();
    void editOpeningBalances();
    // The users of the books (an administrator's), or the first administrator.
    void manageUsers();
    void signOut();
    void switchUser();
    void changePassword();
    void editEmailSettings();
    void editEmailTemplates();
    // Backs the books up now, in the background; the status bar says where.
    void backUpNow();
    // Restores a backup (asked for without one): over the open books, which
    // are kept aside and opened again restored, or as new books (`as`),
    // which then open. Without `as`, asks which.
    void restoreFromBackup(const QString& archive = {}, const QString& as = {}, bool over = false);
    void editBackupSettings();
    // Checks the seals in the background; quiet: says only when it fails.
    void verifyBooks(bool quiet = false);
    Background& background() { return *background_; }

private:
    void openBooks(bool demo);
    void booksOpened();
    // Sets the pages' periods to the reporting year of the books.
    void setPeriodsFromBooks();
    void buildMenus();
    void showProblem(const QString& what);
    // Brings a page to the front, up to date.
    void showPage(Page* page);
    // A page's action, run with the page in front as the user then sees it.
    template <typename P, typename Action>
    std::function<void()> onPage(P* page, Action action) {
        return [this, page, action] {
            showPage(page);
            std::invoke(action, *page);
        };
    }

    BooksSession* session_;
    Background* background_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAction* openingAction_ = nullptr;
    // Menu items that change the books: disabled, saying why, for a user
    // who may not make the change (nor, for one that shows a record, see it).
    struct GuardedAction {
        QAction* action;
        tamsadle::access::Operation operation;
        bool readable;  // opens read-only for a user who may only see it
    };
    std::vector<GuardedAction> guardedActions_;
    void guard(QAction* action, tamsadle::access::Operation operation, bool readable = false);
    void applyMenuRights();
    DashboardPage* dashboard_ = nullptr;
    AccountsPage* accounts_ = nullptr;
    JournalsPage* journals_ = nullptr;
    BankingPage* banking_ = nullptr;
    ReportsPage* reports_ = nullptr;
    class VatPage* vat_ = nullptr;
    YearEndPage* yearEnd_ = nullptr;
    DocumentsPage* sales_ = nullptr;
    DocumentsPage* purchases_ = nullptr;
    PartiesPage* customers_ = nullptr;
    PartiesPage* suppliers_ = nullptr;
    ItemsPage* items_ = nullptr;
    HistoryPage* history_ = nullptr;
};
