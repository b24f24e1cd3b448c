// A table model over a list of the core's records: each column says how to
// read its value from a record and whether it is money (right-aligned, with
// thousands separators, negatives in red) or text; each row gives its
// record's id. Sorting uses the values themselves, not their text.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <functional>
#include <vector>

#include "shared/money.hpp"

// The roles every list of the windows answers besides Qt's own.
namespace roles {
inline constexpr int Sort = Qt::UserRole;
inline constexpr int Id = Qt::UserRole + 1;
}  // namespace roles

enum class CellKind { text, money };

template <typename Record>
class RecordModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        CellKind kind;
        std::function<QVariant(const Record&)> value;
        // What the column sorts by, when not its value.
        std::function<QVariant(const Record&)> sort_value = nullptr;
    };

    RecordModel(std::vector<Column> columns, std::function<QVariant(const Record&)> id, QObject* parent)
        : QAbstractTableModel(parent), columns_(std::move(columns)), id_(std::move(id)) {}

    void setRecords(std::vector<Record> records) {
        beginResetModel();
        records_ = std::move(records);
        endResetModel();
    }
    // Adds records after those shown.
    void appendRecords(std::vector<Record> more) {
        if (more.empty()) return;
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
        for (auto& r : more) records_.push_back(std::move(r));
        endInsertRows();
    }
    const std::vector<Record>& records() const { return records_; }
    // Changes the records of rows [first, first + count) in place (columns
    // worked out after the rows were shown) and repaints them.
    void updateRecords(int first, int count, const std::function<void(Record*, std::size_t)>& change) {
        if (first < 0 || count <= 0 || first + count > rowCount()) return;
        change(&records_[static_cast<std::size_t>(first)], static_cast<std::size_t>(count));
        emit this->dataChanged(this->index(first, 0), this->index(first + count - 1, columnCount() - 1));
    }
    const Record* record(int row) const {
        return row >= 0 && row < static_cast<int>(records_.size()) ? &records_[static_cast<std::size_t>(row)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(records_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        const Record* r = index.isValid() ? record(index.row()) : nullptr;
        if (!r || index.column() >= columnCount()) return {};
        const Column& column = columns_[static_cast<std::size_t>(index.column())];
        switch (role) {
            case Qt::DisplayRole: {
                const QVariant value = column.value(*r);
                if (column.kind == CellKind::money && value.isValid()) {
                    return QString::fromStdString(tamsadle::money::format_amount(value.toDouble()));
                }
                return value;
            }
            case roles::Sort: return column.sort_value ? column.sort_value(*r) : column.value(*r);
            case roles::Id: return id_(*r);
            case Qt::TextAlignmentRole:
                return column.kind == CellKind::money ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
            case Qt::ForegroundRole:
                if (column.kind == CellKind::money) {
                    const QVariant value = column.value(*r);
                    if (value.isValid() && tamsadle::money::round2(value.toDouble()) < 0) return QBrush(QColor(0xb0, 0, 0x20));
                }
                return {};
            default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        const Column& column = columns_[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) return column.title;
        if (role == Qt::TextAlignmentRole && column.kind == CellKind::money) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }

private:
    std::vector<Column> columns_;
    std::function<QVariant(const Record&)> id_;
    std::vector<Record> records_;
};
