// The dashboard: the reporting year's profit, retained earnings, the bank
// accounts in their own and the books' currency, unrealised exchange
// differences; on new books, where to begin.
#pragma once

#include "shared/reports/report_table.hpp"
#include "src/windows/pages/page.hpp"

class QLabel;

class DashboardPage : public Page {
    Q_OBJECT

public:
    DashboardPage(BooksSession& session, QWidget* parent = nullptr);

signals:
    // A figure was clicked: the report it comes from.
    void reportAsked(tamsadle::reports::ReportKind kind);

protected:
    void load() override;

private:
    QLabel* text_;
};
