// Banking > Import Statement: a bank's statement file read into a preview of
// what importing it would do with each line (new, paying open invoices or
// bills, already in the books, likely in the books), each line ticked to be
// imported or not, posted to an account of its own or paying what it fits,
// shown by what it does, then imported in one go. And the list of imports,
// each of which can be undone.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "shared/bank/statement_import.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"
#include "src/windows/models/record_model.hpp"

class AccountBox;
class BankRuleDialog;
class BooksSession;
class ListView;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class StatementImportDialog : public EntryDialog {
    Q_OBJECT

public:
    StatementImportDialog(tamsadle::database::DatabaseService& store, std::int64_t bank_account_id, QWidget* parent);
    QLineEdit* file;
    QComboBox* mapping;    // the CSV mapping of the file's bank
    QComboBox* dateOrder;  // a QIF file's, when its dates do not tell
    AccountBox* otherwise;  // where lines nothing else explains post to
    QTableWidget* preview;
    QComboBox* show;  // which lines the preview shows, by what the import does with them
    QLabel* summary;
    // Reads the file into the preview; false (the problem shown) when it cannot.
    bool readFile();
    // The import the dialog made, once it has.
    std::optional<std::int64_t> importId() const { return import_id_; }
    // How a rule made from a line is kept (through the session, with its right).
    void setRuleRunner(std::function<bool(BankRuleDialog&)> run) { runRule_ = std::move(run); }
    // A rule made from the chosen line of the preview; the file is read again.
    void ruleFromLine();
    // The chosen lines of the preview posted to the account chosen below
    // (not paying documents, and added where they were likely in the books);
    // or paying again the documents they were found to fit.
    void postChosenLines();
    void payChosenLines();

protected:
    QString save() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPreview();
    void showLine(std::size_t index);
    void showSummary();
    void filter();
    std::vector<std::size_t> chosenLines() const;
    void choose();
    tamsadle::database::DatabaseService& store_;
    std::int64_t account_;
    std::optional<tamsadle::bank::Preview> read_;
    // Each line's offer of documents to pay, as read, and whether its account
    // is its own (a rule's, or chosen for it) rather than the one below.
    std::vector<std::optional<tamsadle::bank::MoneyMatch>> offers_;
    std::vector<bool> ownAccount_;
    std::optional<std::int64_t> import_id_;
    std::function<bool(BankRuleDialog&)> runRule_;
};

// The statements imported into the books, newest first, with Undo.
class StatementImportsDialog : public QDialog {
    Q_OBJECT

public:
    StatementImportsDialog(BooksSession& session, QWidget* parent);
    ListView* view;
    // Undoes the chosen import, asking first unless told not to.
    void undoChosen(bool ask = true);

private:
    void load();
    BooksSession& session_;
    RecordModel<tamsadle::bank::ImportRecord>* imports_;
};
