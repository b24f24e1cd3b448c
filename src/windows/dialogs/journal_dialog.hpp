// Entering a journal by hand. Each line names its account by code and name
// (typing either finds it) and its amount as typed ("1,000.00"); what is wrong
// is said as the user types, in the core's words, and Save waits until
// nothing is. A line may carry a VAT code: its VAT is posted beside it,
// split off its amount or added to it. A journal in a closed year opens to be
// read, not changed.
#pragma once

#include "src/windows/dialogs/books_dialog.hpp"

#include "shared/database.hpp"

class DateField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class JournalDialog : public BooksDialog {
    Q_OBJECT

public:
    // With a journal id the dialog edits that journal, else it enters a new one.
    JournalDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr, std::int64_t journal_id = 0);

    // vat_code: the line's VAT code; vat: its VAT when not the code's rate
    // (blank: worked out).
    enum class Column { account, description, debit, credit, vat_code, vat };

    void setEntry(const QDate& date, const QString& reference, const QString& description);
    void addLine(const QString& account, double debit, double credit, const QString& description = {},
                 const QString& vat_code = {}, std::optional<double> vat = std::nullopt);
    // Whether the amounts of lines with a VAT code include their VAT.
    void setAmountsIncludeVat(bool include);
    // The draft as entered; the second member says what is wrong, if anything.
    std::pair<tamsadle::database::JournalDraft, QString> draft() const;
    std::int64_t savedJournalId() const { return saved_id_; }
    bool isReadOnly() const { return read_only_; }
    // What wrote the journal, when only that may change it; and whether the
    // user asked to open it instead.
    const std::optional<tamsadle::database::SystemOwner>& owner() const { return owner_; }
    bool ownerAsked() const { return owner_asked_; }

public slots:
    void accept() override;
    void reject() override;

private slots:
    void updateTotals();

private:
    tamsadle::database::DatabaseService& store_;
    DateField* date_;
    QLineEdit* reference_;
    QLineEdit* description_;
    class EntryTable* lines_;
    QCheckBox* includeVat_;
    std::vector<std::pair<QString, QString>> vatCodes_;  // code, title
    QLabel* totals_;
    QLabel* problem_;
    QPushButton* save_;
    std::vector<tamsadle::database::AccountListing> accounts_;
    std::int64_t saved_id_ = 0;
    std::int64_t journal_id_ = 0;
    bool changed_ = false;
    bool loading_ = false;
    bool read_only_ = false;
    std::optional<tamsadle::database::SystemOwner> owner_;
    bool owner_asked_ = false;
};
