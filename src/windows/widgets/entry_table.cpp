/*
 * Intercepts the table's MoveNext step in the bottom-right cell and calls the owner's callback,
 * provided one is set and the grid is editable; other moves go to the base class.
 */
#include "src/windows/widgets/entry_table.hpp"

EntryTable::EntryTable(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {}

QModelIndex EntryTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const bool at_last_cell = current.isValid() && current.row() == rowCount() - 1 && current.column() == columnCount() - 1;
    if (action == MoveNext && at_last_cell && addLine_ && editTriggers() != NoEditTriggers) {
        addLine_();
        // The row count is read again here, because the callback has to have appended its row by
        // now.
        return model()->index(rowCount() - 1, 0);
    }
    return QTableWidget::moveCursor(action, modifiers);
}
