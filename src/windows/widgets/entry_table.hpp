// The grid of lines a journal or a document is entered in, driven by the
// keyboard: Tab from the last cell of the last line adds a line and goes on
// into its first cell, instead of wrapping to the top.
#pragma once

#include <QTableWidget>
#include <functional>

class EntryTable : public QTableWidget {
public:
    EntryTable(int columns, QWidget* parent);
    // Adds a line at the end (the grid's owner knows what a line holds).
    void setAddLine(std::function<void()> add_line) { addLine_ = std::move(add_line); }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    std::function<void()> addLine_;
};
