// Banking > Import Statement: a bank's statement file read into a preview of
// what importing it would do with each line (new, already in the books,
// likely in the books), each line ticked to be imported or not, then
// imported in one go. And the list of imports, each of which can be undone.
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
    QLabel* summary;
    // Reads the file into the preview; false (the problem shown) when it cannot.
    bool readFile();
    // The import the dialog made, once it has.
    std::optional<std::int64_t> importId() const { return import_id_; }
    // How a rule made from a line is kept (through the session, with its right).
    void setRuleRunner(std::function<bool(BankRuleDialog&)> run) { runRule_ = std::move(run); }
    // A rule made from the chosen line of the preview; the file is read again.
    void ruleFromLine();

protected:
    QString save() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPreview();
    void choose();
    tamsadle::database::DatabaseService& store_;
    std::int64_t account_;
    std::optional<tamsadle::bank::Preview> read_;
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
