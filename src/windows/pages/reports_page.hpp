// The reports of the core, chosen by kind, for a period or at a date; shown
// as the core builds them, exported to CSV and PDF, printed.
#pragma once

#include "shared/reports/report_table.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class AccountBox;
class QComboBox;
class QLabel;
class ReportTableModel;

class ReportsPage : public Page {
    Q_OBJECT

public:
    ReportsPage(BooksSession& session, QWidget* parent = nullptr);
    // The period of the next report run.
    void setPeriod(const QDate& from, const QDate& to);
    void choose(tamsadle::reports::ReportKind kind);
    const tamsadle::reports::ReportTable& table() const;

public slots:
    void run();
    // Without a file name, the user is asked for one.
    void exportCsv(const QString& file = {});
    void exportPdf(const QString& file = {});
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
    QComboBox* kind_;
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
