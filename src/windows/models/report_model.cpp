/*
 * Presents one report to Qt views as a read-only table. setTable swaps the whole report inside a
 * model reset; afterwards the views pull body cells through data and column titles through
 * headerData, both reading table_. Body cells pass through rowAt, which keeps a copy of one row in
 * cached_, so that copy must be dropped whenever table_ changes.
 */
#include "src/windows/models/report_model.hpp"

#include <QFont>

#include "shared/money.hpp"

using namespace tamsadle;

namespace {
bool is_figure(reports::ColumnType type) {
    return type == reports::ColumnType::money || type == reports::ColumnType::percent;
}
}  // namespace

// The kept row is cleared inside the reset. Otherwise row 4 of the old report, if it was the last
// one read, would be shown as row 4 of the new one.
void ReportTableModel::setTable(reports::ReportTable table) {
    beginResetModel();
    table_ = std::move(table);
    cached_.reset();
    endResetModel();
}

// The reference points into cached_ and holds only until another row is asked for or setTable
// runs, so a caller must not keep two rows at once. The row number must be below rowCount(); data
// checks that before calling.
const reports::ReportRow& ReportTableModel::rowAt(int row) const {
    // A view asks for the cells of one row in turn; the general ledger makes
    // a row when asked, so the last one is kept.
    if (!cached_ || cached_->first != row) cached_.emplace(row, table_.row(static_cast<std::size_t>(row)));
    return cached_->second;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const reports::ReportRow& row = rowAt(index.row());
    // A row may hold fewer cells than the table has columns; the places past its last cell come
    // out empty instead of reading beyond the vector.
    if (index.column() >= static_cast<int>(row.cells.size())) return {};
    const reports::Cell& cell = row.cells[static_cast<std::size_t>(index.column())];
    const auto* amount = std::get_if<double>(&cell);
    const auto* text = std::get_if<std::string>(&cell);
    switch (role) {
        case Qt::DisplayRole:
            if (amount) {
                return QString::fromStdString(
                    reports::cell_text(cell, table_.columns[static_cast<std::size_t>(index.column())].type, true));
            }
            if (text) return QString::fromStdString(*text);
            return {};
        case Qt::UserRole:
            if (amount) return *amount;
            if (text) return QString::fromStdString(*text);
            return {};
        case Qt::TextAlignmentRole:
            if (is_figure(table_.columns[static_cast<std::size_t>(index.column())].type)) {
                return int(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        case Qt::FontRole:
            if (row.kind != reports::RowKind::line) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const auto& column = table_.columns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromStdString(column.title);
    if (role == Qt::TextAlignmentRole && is_figure(column.type)) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}
