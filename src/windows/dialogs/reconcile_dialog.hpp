// Banking > Reconcile: a bank account agreed with its statement. The
// statement's date and closing balance start a reconciliation (an imported
// statement proposes them); the account's lines not yet reconciled are
// ticked as the statement shows them, with the opening balance, the cleared
// balance and the difference kept up to date; the finder says what may
// explain a difference; Finish at none. And the account's reconciliations,
// each with its report, the latest undone.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <vector>

#include "shared/bank/reconciliation.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class DateField;
class ListView;
class MoneyField;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class ReportTableModel;

// The lines of a reconciliation in progress, the first column ticked for
// those cleared; a tick is written through `tick` and kept when it succeeds.
class ReconcilingLinesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Tick = std::function<bool(std::int64_t line, bool cleared)>;
    ReconcilingLinesModel(Tick tick, QObject* parent) : QAbstractTableModel(parent), tick_(std::move(tick)) {}
    void setLines(std::vector<tamsadle::bank::ReconcilingLine> lines);
    const std::vector<tamsadle::bank::ReconcilingLine>& lines() const { return lines_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    Tick tick_;
    std::vector<tamsadle::bank::ReconcilingLine> lines_;
};

class ReconcileDialog : public QDialog {
    Q_OBJECT

public:
    ReconcileDialog(BooksSession& session, std::int64_t bank_account_id, QWidget* parent);
    DateField* date;
    MoneyField* balance;
    QPushButton* startButton;
    QTableView* lines;
    QLabel* figures;  // the statement's balance, the cleared balance and the difference
    QListWidget* hints;
    QPushButton* finishButton;
    // Starts a reconciliation at the date and balance typed; false (the
    // reason shown) when it could not.
    bool start();
    // Ticks or unticks the line of a row of the list.
    bool tick(int row, bool cleared);
    // Ticks every line dated on or before the statement's date.
    bool tickToTheDate();
    void findDifference();
    bool finish();
    void cancelReconciliation();
    QString problem() const;

private:
    void load();
    void showFigures();
    BooksSession& session_;
    std::int64_t account_;
    ReconcilingLinesModel* model_;
    QLabel* problem_;
    QPushButton* cancelButton_;
    QPushButton* findButton_;
    QPushButton* tickAllButton_;
};

// An account's reconciliations, newest first: each one's report (shown,
// saved as PDF or CSV), and the latest undone.
class ReconciliationsDialog : public QDialog {
    Q_OBJECT

public:
    ReconciliationsDialog(BooksSession& session, std::int64_t bank_account_id, QWidget* parent);
    ListView* view;
    ReportTableModel* report;
    // The chosen reconciliation's report, below the list.
    void showReport();
    void saveReportPdf(const QString& file = {});
    void saveReportCsv(const QString& file = {});
    // Opens the latest finished reconciliation again, asking first unless told not to.
    void undoLatest(bool ask = true);

private:
    void load();
    // The file a report is saved to: the one given, else asked for; empty
    // when none is chosen (or no reconciliation is).
    QString reportFile(const QString& given, const QString& extension);
    BooksSession& session_;
    std::int64_t account_;
    RecordModel<tamsadle::bank::Reconciliation>* reconciliations_;
};
