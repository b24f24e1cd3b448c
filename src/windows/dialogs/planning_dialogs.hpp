// Reports > Budgets: a budget's amounts in a grid of accounts by month, new
// budgets (empty or from last year's figures), a yearly figure spread, a
// CSV file imported. Journals > Repeating Entries: the entries that repeat,
// a journal, bank line, invoice or bill made to repeat on a schedule,
// removed, and what is due made now.
#pragma once

#include <QDialog>
#include <optional>

#include "shared/recurring/recurring.hpp"
#include "shared/reports/budgets.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class DateField;
class ListView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class BudgetsDialog : public QDialog {
    Q_OBJECT

public:
    BudgetsDialog(BooksSession& session, QWidget* parent);
    QComboBox* budgets;
    QTableWidget* grid;  // an account to a row, a month to a column, the year's total last
    void choose(const QString& name);
    // A new budget for the year holding the day, filled from the year
    // before's figures changed by the percentage when one is given.
    bool addBudget(const QString& name, const QDate& day, std::optional<double> from_actuals_percent);
    // The grid's amounts written as the budget's.
    bool saveGrid();
    bool spread(const QString& account, double yearly);
    bool importFile(const QString& file = {});
    bool deleteChosen();

private:
    void fillBudgets(const QString& chosen = {});
    void showGrid();
    std::optional<tamsadle::reports::Budget> chosen() const;
    BooksSession& session_;
    std::vector<std::string> months_;
};

class RecurringDialog : public QDialog {
    Q_OBJECT

public:
    RecurringDialog(BooksSession& session, QWidget* parent);
    ListView* view;
    const std::vector<tamsadle::recurring::Recurring>& entries() const { return model_->records(); }
    void addEntry();
    bool removeChosen();
    // Makes what is due up to today; how many were made.
    int makeDue();

private:
    void load();
    BooksSession& session_;
    RecordModel<tamsadle::recurring::Recurring>* model_;
};

// A journal, bank line, invoice or bill of the books made to repeat.
class NewRecurringDialog : public EntryDialog {
    Q_OBJECT

public:
    NewRecurringDialog(BooksSession& session, QWidget* parent);
    QLineEdit* name;
    QComboBox* kind;
    QLineEdit* source;  // the journal's or bank line's id, the invoice's or bill's number
    QComboBox* every;
    QSpinBox* day;  // 0: the start's day
    QCheckBox* last_day;
    DateField* start;
    DateField* end;  // empty: none
    QSpinBox* count;  // 0: no limit
    QCheckBox* issue;

protected:
    QString save() override;

private:
    BooksSession& session_;
};
