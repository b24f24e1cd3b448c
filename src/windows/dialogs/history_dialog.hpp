// One record's history: each version with who made it, when and from which
// program, what changed, the record as it then stood; and Restore This
// Version, a change through the books' door like any other.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "shared/history/history.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class ListView;
class QPlainTextEdit;
class QPushButton;

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    HistoryDialog(BooksSession& session, std::string kind, std::int64_t record_id, QWidget* parent);
    // The versions shown, oldest first.
    const std::vector<tamsadle::history::RecordVersion>& versions() const { return versions_->records(); }
    // Brings the chosen version back (a confirmation first when asked).
    bool restoreVersion(int version, bool confirm);

private:
    void load();
    void showVersion();
    BooksSession& session_;
    std::string kind_;
    std::int64_t record_id_;
    RecordModel<tamsadle::history::RecordVersion>* versions_;
    ListView* view_;
    QPlainTextEdit* detail_;
    QPushButton* restore_;
};

// The text of a change: "name: Rent -> Premises rent" per column, or the
// record's values for one added or deleted.
QString changeText(const tamsadle::history::HistoryEntry& entry);
QString valuesText(const tamsadle::history::Values& values);
// Who made a change, as the windows show it.
QString changedBy(const tamsadle::history::HistoryEntry& entry);
