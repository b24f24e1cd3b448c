// Entering a journal by hand: it can only be saved when every line names an
// account and debits equal credits to the penny.
#pragma once

#include <QDialog>

#include "shared/database.hpp"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class JournalDialog : public QDialog {
    Q_OBJECT

public:
    // With a journal id the dialog edits that journal, else it enters a new one.
    JournalDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr, std::int64_t journal_id = 0);

    // Fills the entry (used by the window's own tests and by copy-journal).
    void setEntry(const QDate& date, const QString& reference, const QString& description);
    void addLine(const QString& account, double debit, double credit, const QString& description = {});
    // The draft as entered; the second member says what is wrong, if anything.
    std::pair<tamsadle::database::JournalDraft, QString> draft() const;
    std::int64_t savedJournalId() const { return saved_id_; }

public slots:
    void accept() override;

private slots:
    void updateTotals();

private:
    tamsadle::database::DatabaseService& store_;
    QDateEdit* date_;
    QLineEdit* reference_;
    QLineEdit* description_;
    QTableWidget* lines_;
    QLabel* totals_;
    QLabel* problem_;
    QPushButton* save_;
    std::int64_t saved_id_ = 0;
    std::int64_t journal_id_ = 0;
};
