// The program's main window: the open books (live or demo) and their views:
// dashboard, chart of accounts, journals, banking, reports and the year end.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "shared/database.hpp"

class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTabWidget;
class ReportTableModel;
class RowsModel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    tamsadle::database::DatabaseService* store() { return store_.get(); }
    bool showingDemo() const { return demo_; }

public slots:
    void showAbout();
    void openLiveBooks() { openBooks(false); }
    void openDemoBooks() { openBooks(true); }
    void refresh();
    void newJournal();
    void deleteSelectedJournal();
    void editSelectedJournal();
    void runReport();
    void exportReportCsv(const QString& file = {});
    void exportReportPdf(const QString& file = {});
    void printReport();
    void closeYear(bool confirm = true);
    void newAccount();
    void editSelectedAccount();
    void toggleSelectedAccount();
    void newBankLine();
    void deleteSelectedBankLine();
    void editSelectedBankLine();
    void newExchangeRate();
    void deleteSelectedRate();
    void editCompanySettings();
    void reverseLatestClosing(bool confirm = true);

private:
    // The financial year the books' figures run to: the one holding today, or
    // the one holding the latest entry when nothing is entered later (books
    // kept up a year behind); behind tells which.
    struct ReportingYear {
        QDate start;
        QDate end;
        QDate to;  // the date the figures run to
        bool behind = false;
    };
    ReportingYear reportingYear();
    // Sets the date pickers of the tabs to the reporting year of new books.
    void setPeriodsFromBooks();
    void openBooks(bool demo);
    void buildMenus();
    QWidget* buildDashboard();
    QWidget* buildAccounts();
    QWidget* buildJournals();
    QWidget* buildBanking();
    QWidget* buildReports();
    QWidget* buildYearEnd();
    void refreshDashboard();
    void refreshAccounts();
    void refreshJournals();
    void refreshJournalLines();
    void refreshBanking();
    void refreshBankLines();
    void refreshClosings();
    // Runs a change to the books; the packaged program's demo books are made
    // writable for it and read-only again afterwards.
    void changeBooks(const std::function<void()>& change);
    void showProblem(const QString& what);
    // Runs a dialog that changes the books; true when it was saved.
    bool runDialog(QDialog& dialog);

    std::unique_ptr<tamsadle::database::DatabaseService> store_;
    bool demo_ = false;
    QTabWidget* tabs_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* dashboard_ = nullptr;
    RowsModel* accounts_ = nullptr;
    QSortFilterProxyModel* accountsFilter_ = nullptr;
    RowsModel* journals_ = nullptr;
    QSortFilterProxyModel* journalsFilter_ = nullptr;
    QTableView* journalsView_ = nullptr;
    RowsModel* journalLines_ = nullptr;
    QDateEdit* journalsFrom_ = nullptr;
    QDateEdit* journalsTo_ = nullptr;
    RowsModel* bankAccounts_ = nullptr;
    QTableView* bankAccountsView_ = nullptr;
    QTableView* bankLinesView_ = nullptr;
    QTableView* accountsView_ = nullptr;
    RowsModel* bankLines_ = nullptr;
    RowsModel* rates_ = nullptr;
    QTableView* ratesView_ = nullptr;
    QComboBox* reportKind_ = nullptr;
    QComboBox* reportAccount_ = nullptr;
    QDateEdit* reportFrom_ = nullptr;
    QDateEdit* reportTo_ = nullptr;
    ReportTableModel* report_ = nullptr;
    QLabel* reportNote_ = nullptr;
    QDateEdit* yearEndDate_ = nullptr;
    RowsModel* closings_ = nullptr;
};
