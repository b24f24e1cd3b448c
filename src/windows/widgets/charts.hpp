// Charts of the dashboard and the reports, drawn with Qt Charts from the
// core's figures; saved as PNG and drawn into a report's PDF.
#pragma once

#include <QImage>
#include <QString>
#include <QtCharts/QChart>

#include "shared/reports/chart_data.hpp"
#include "shared/reports/report_table.hpp"

// Income and expenses by month, this year's beside the year before's.
QtCharts::QChart* incomeAndExpensesChart(const tamsadle::reports::DashboardCharts& figures);
// The bank and cash balance at each month's end, and the forecast after it.
QtCharts::QChart* cashChart(const tamsadle::reports::DashboardCharts& figures);
// What customers owe, by age.
QtCharts::QChart* debtorsChart(const tamsadle::reports::DashboardCharts& figures);
// A report's total row (its net profit, its total assets...) across its
// columns of figures; null for a report with fewer than two such columns.
QtCharts::QChart* reportChart(const tamsadle::reports::ReportTable& table);

// The chart drawn at a size, on white (no window needed).
QImage chartImage(QtCharts::QChart* chart, const QSize& size);
// Writes the chart as a PNG file; an empty text, or why it could not.
QString saveChartPng(QtCharts::QChart* chart, const QString& file, const QSize& size = QSize(1200, 600));
