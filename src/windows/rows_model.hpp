// A table model over rows of values, for the lists and reports of the windows.
// Figures are shown with two decimals and right-aligned.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <QVector>

class RowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Columns whose values are money are listed in money_columns.
    void setRows(const QStringList& headers, QVector<QVector<QVariant>> rows, QVector<int> money_columns = {});
    const QVector<QVariant>& row(int r) const { return rows_[r]; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_.size(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : headers_.size(); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table as CSV (RFC 4180), as shown.
    QString toCsv() const;

private:
    QStringList headers_;
    QVector<QVector<QVariant>> rows_;
    QVector<int> money_columns_;
};
