/*
 * A table view that puts a sort and filter proxy between itself and the model, so its indexes are
 * the proxy's and not the model's. Records are identified by the model's id role, which the
 * signals, currentId() and selectId() share. Sorting is done by the proxy by default;
 * keepModelOrder() turns that off, and sortInModel() builds on it to pass heading clicks to the
 * source model.
 */
#include "src/windows/widgets/list_view.hpp"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>

#include "src/windows/models/record_model.hpp"

ListView::ListView(QAbstractItemModel* model, QWidget* parent, QLineEdit* search) : QTableView(parent) {
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model);
    proxy_->setSortRole(roles::Sort);
    // Column -1 makes the filter look at all columns.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    if (search) {
        search->setClearButtonEnabled(true);
        connect(search, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    }
    setModel(proxy_);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setMaximumSectionSize(420);
    horizontalHeader()->setStretchLastSection(true);
    // Columns fit what they show (Qt measures the first thousand rows).
    connect(model, &QAbstractItemModel::modelReset, this, &QTableView::resizeColumnsToContents);
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        emit opened(index.data(roles::Id));
    });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { emit currentChanged(current.data(roles::Id)); });
}

void ListView::setStretchColumn(int column) {
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
}

void ListView::keepModelOrder() {
    setSortingEnabled(false);
    // Sorting by column -1 returns the proxy to the order of its source.
    proxy_->sort(-1);
}

void ListView::sortInModel(int column, Qt::SortOrder order, const QList<int>& sortable) {
    keepModelOrder();
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The indicator is set before the signal is connected, so the source is not asked to sort
    // here; the model should already be in this order.
    header->setSortIndicator(column, order);
    QAbstractItemModel* source = proxy_->sourceModel();
    connect(header, &QHeaderView::sortIndicatorChanged, source,
            [source, header, column, order, sortable](int section, Qt::SortOrder direction) mutable {
                if (!sortable.isEmpty() && !sortable.contains(section)) {
                    // A heading the list cannot sort by: the order stays as it was.
                    const QSignalBlocker quiet(header);
                    header->setSortIndicator(column, order);
                    return;
                }
                column = section;
                order = direction;
                source->sort(section, direction);
            });
}

void ListView::selectFirstWhenNone() {
    if (!currentIndex().isValid() && proxy_->rowCount() > 0) setCurrentIndex(proxy_->index(0, 0));
}

QVariant ListView::currentId() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.data(roles::Id) : QVariant();
}

// Searches the rows that pass the filter, so a record hidden by the search box is not found and
// the current row stays as it is.
void ListView::selectId(const QVariant& id) {
    for (int row = 0; row < proxy_->rowCount(); ++row) {
        const QModelIndex index = proxy_->index(row, 0);
        if (index.data(roles::Id) == id) {
            setCurrentIndex(index);
            scrollTo(index);
            return;
        }
    }
}
