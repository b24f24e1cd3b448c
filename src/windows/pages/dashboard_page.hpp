// The dashboard: the reporting year's profit, retained earnings, the bank
// accounts in their own and the books' currency, unrealised exchange
// differences; on new books, where to begin.
#pragma once

#include "shared/reports/chart_data.hpp"
#include "shared/reports/report_table.hpp"
#include "src/windows/pages/page.hpp"

class QLabel;
namespace QtCharts {
class QChartView;
}

class DashboardPage : public Page {
    Q_OBJECT

public:
    DashboardPage(BooksSession& session, QWidget* parent = nullptr);

    enum class Chart { income_and_expenses, cash, debtors };
    // The chart as the dashboard shows it.
    QtCharts::QChartView* chartView(Chart which) const;
    // Writes a chart as a PNG file (asked for without one); an empty text, or why not.
    QString saveChart(Chart which, const QString& file = {});

signals:
    // A figure was clicked: the report it comes from.
    void reportAsked(tamsadle::reports::ReportKind kind);

protected:
    void load() override;

private:
    void showCharts();
    QLabel* text_;
    QtCharts::QChartView* views_[3] = {};
    tamsadle::reports::DashboardCharts charts_;
};
