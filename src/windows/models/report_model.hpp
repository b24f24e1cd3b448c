// A table model over a report of the core, shown as it is printed: amounts
// with thousands separators and right-aligned, headings and totals in bold.
#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <utility>

#include "shared/reports/report_table.hpp"

class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(tamsadle::reports::ReportTable table);
    const tamsadle::reports::ReportTable& table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(table_.columns.size());
    }
    // Display: the text as printed; UserRole: the amount itself.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const tamsadle::reports::ReportRow& rowAt(int row) const;
    tamsadle::reports::ReportTable table_;
    mutable std::optional<std::pair<int, tamsadle::reports::ReportRow>> cached_;
};
