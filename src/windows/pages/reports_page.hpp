// The reports of the core, chosen by kind, for a period or at a date; shown
// as the core builds them, exported to CSV and PDF, printed.
#pragma once

#include "shared/database/document_records.hpp"
#include "shared/reports/reports.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class AccountBox;
class ListView;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;
class ReportTableModel;
namespace QtCharts {
class QChartView;
}

class ReportsPage : public Page {
    Q_OBJECT

public:
    ReportsPage(BooksSession& session, QWidget* parent = nullptr);
    // The period of the next report run.
    void setPeriod(const QDate& from, const QDate& to);
    void choose(tamsadle::reports::ReportKind kind);
    const tamsadle::reports::ReportTable& table() const;
    // The columns of the next report run: by month, quarter or year, beside
    // other periods, to the year's date, against a budget.
    void setLayout(const tamsadle::reports::ColumnLayout& layout);
    // Opens the postings behind an amount (a double-click on it); false when
    // the amount is no one account's.
    bool drillDown(int row, int column);

signals:
    void ownerAsked(const tamsadle::database::SystemOwner& owner);

public slots:
    void run();
    // Without a file name, the user is asked for one.
    void exportCsv(const QString& file = {});
    void exportPdf(const QString& file = {});
    // The chart beside the report, as PNG; empty, or why it was not written.
    QString saveChart(const QString& file = {});
    void print();

protected:
    // The accounts to choose from, and the chosen report again.
    void load() override;
    void forgetChoices() override;

private:
    QString suggestedFile(const QString& extension) const;
    // The file to export to: the one given, else the one the user chooses
    // (empty when they cancel), with its extension.
    QString exportFile(const QString& given, const QString& title, const QString& extension, const QString& filter);
    void kindChosen();
    // Sets the dates of the period chosen by name, and runs the report.
    void periodChosen();
    void fillParties();
    void fillBudgets();
    // Which of the layout's choices the report takes, and whether the
    // From field is needed.
    void showChoices();
    tamsadle::reports::ColumnLayout chosenLayout() const;
    QComboBox* kind_;
    QWidget* layoutBar_;
    QComboBox* columns_;
    QCheckBox* previous_;
    QCheckBox* lastYear_;
    QCheckBox* yearToDate_;
    QComboBox* budget_;
    ListView* view_;
    QtCharts::QChartView* chart_;
    AccountBox* account_;
    QComboBox* party_;  // the customer or supplier of a statement
    QLabel* fromLabel_;
    QLabel* toLabel_;
    QComboBox* period_;  // a period by name: this month, last quarter...
    DateField* from_;
    DateField* to_;
    ReportTableModel* model_;
    QLabel* note_;
    bool settingPeriod_ = false;
};
