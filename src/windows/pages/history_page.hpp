// The history of the whole books: every change, newest first, filtered by
// kind of record, user, dates and text, read a batch at a time; the chosen
// change's values, and its record's history to restore a version from.
#pragma once

#include "shared/history/history.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class ListView;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class HistoryPage : public Page {
    Q_OBJECT

public:
    explicit HistoryPage(BooksSession& session, QWidget* parent = nullptr);
    // How many changes a reading brings.
    static constexpr std::size_t BATCH = 500;
    const std::vector<tamsadle::history::HistoryEntry>& entries() const { return entries_->records(); }
    // The history of the chosen change's record.
    void openRecordHistory();

protected:
    void load() override;

private:
    tamsadle::history::HistoryFilter filter() const;
    void loadMore();
    void showEntry();
    QComboBox* kind_;
    QLineEdit* user_;
    DateField* from_;
    DateField* to_;
    QLineEdit* text_;
    RecordModel<tamsadle::history::HistoryEntry>* entries_;
    ListView* view_;
    QPlainTextEdit* detail_;
    QPushButton* more_;
};
