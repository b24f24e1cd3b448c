// The dashboard: the reporting year's profit, retained earnings, the bank
// accounts in their own and the books' currency, unrealised exchange
// differences; on new books, where to begin.
#pragma once

#include <QWidget>

class BooksSession;
class QLabel;

class DashboardPage : public QWidget {
    Q_OBJECT

public:
    DashboardPage(BooksSession& session, QWidget* parent = nullptr);

public slots:
    void refresh();

private:
    BooksSession& session_;
    QLabel* text_;
};
