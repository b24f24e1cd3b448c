// A report's table written to a file as the reports page exports it: CSV as
// the core writes it, or PDF on A4 (turned on its side when wide).
#pragma once

#include <QImage>
#include <QString>

#include "shared/reports/report_table.hpp"

// The problem, empty when the file was written.
QString write_report_csv(const tamsadle::reports::ReportTable& table, const QString& path);
// With a chart, its image follows the table.
void write_report_pdf(const tamsadle::reports::ReportTable& table, const QString& path, const QImage* chart = nullptr);
