// Lists of records as the pages show them: any column sorts, a search box
// filters every column, Enter and double-click open the record.
#pragma once

#include <QList>
#include <QTableView>
#include <QVariant>

class QLineEdit;
class QSortFilterProxyModel;

class ListView : public QTableView {
    Q_OBJECT

public:
    // The view shows the model through a sorting proxy; with a search box,
    // what is typed there filters the rows.
    ListView(QAbstractItemModel* model, QWidget* parent, QLineEdit* search = nullptr);
    // The id of the current record (the model's id role), invalid when none.
    QVariant currentId() const;
    // Makes the record with this id current, when it is listed.
    void selectId(const QVariant& id);
    QSortFilterProxyModel* proxy() const { return proxy_; }
    // The column that takes the room left over (the last one otherwise).
    void setStretchColumn(int column);
    // Shows the rows in the model's own order, not sortable (a report).
    void keepModelOrder();
    // Shows the rows in the model's order and lets a click on a column's
    // heading ask the model to sort (a list read a page at a time); with
    // `sortable`, only those columns' headings do (the others stay as they are).
    void sortInModel(int column, Qt::SortOrder order, const QList<int>& sortable = {});
    // Makes the first row current when none is.
    void selectFirstWhenNone();

signals:
    // Enter or a double-click on a record.
    void opened(const QVariant& id);
    // Another record became current.
    void currentChanged(const QVariant& id);

private:
    QSortFilterProxyModel* proxy_;
};
