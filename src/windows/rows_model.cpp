#include "src/windows/rows_model.hpp"

#include <QRegularExpression>

#include "shared/money.hpp"

void RowsModel::setRows(const QStringList& headers, QVector<QVector<QVariant>> rows, QVector<int> money_columns) {
    beginResetModel();
    headers_ = headers;
    rows_ = std::move(rows);
    money_columns_ = std::move(money_columns);
    endResetModel();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= rows_[index.row()].size()) return {};
    const QVariant& value = rows_[index.row()][index.column()];
    const bool money = money_columns_.contains(index.column());
    if (role == Qt::DisplayRole) {
        if (money && value.isValid() && !value.isNull()) {
            return QString::fromStdString(tamsadle::money::format_2f(value.toDouble()));
        }
        return value;
    }
    if (role == Qt::EditRole || role == Qt::UserRole) return value;  // sorting uses the figure itself
    if (role == Qt::TextAlignmentRole && money) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < headers_.size()) return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString RowsModel::toCsv() const {
    auto field = [](QString text) {
        if (text.contains(QRegularExpression(QStringLiteral("[\",\r\n]")))) {
            text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return QStringLiteral("\"%1\"").arg(text);
        }
        return text;
    };
    QString out;
    QStringList header;
    for (const auto& h : headers_) header << field(h);
    out += header.join(',') + QStringLiteral("\r\n");
    for (int r = 0; r < rows_.size(); ++r) {
        QStringList cells;
        for (int c = 0; c < headers_.size(); ++c) cells << field(data(index(r, c)).toString());
        out += cells.join(',') + QStringLiteral("\r\n");
    }
    return out;
}
