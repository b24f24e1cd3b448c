// Entering or changing a sales or purchase document of any kind: the party
// (typing finds it), dates, currency and rate, lines with item look-up, the
// totals as the core works them out while typing, and whether to issue it.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class DocumentDialog : public EntryDialog {
    Q_OBJECT

public:
    enum class LineColumn { item, description, quantity, price, account, vat, total };
    // With an id the dialog changes that document, else it enters a new draft.
    DocumentDialog(tamsadle::database::DatabaseService& store, tamsadle::database::DocumentKind kind,
                   QWidget* parent = nullptr, std::int64_t id = 0);
    std::int64_t savedId() const { return saved_; }
    QComboBox* party;
    DateField* date;
    DateField* due;
    QLineEdit* reference;
    QComboBox* currency;
    QLineEdit* rate;  // empty: the rate in force on the date
    QTableWidget* lines;
    QLabel* totals;
    QCheckBox* issue;  // a draft is issued when saved

    // Fills the form with a document: the one being changed, or another
    // copied into this new one (its party, currency and lines; dated today).
    void fill(const tamsadle::database::Document& doc);
    // A new credit or debit note set against an invoice or bill, with its lines.
    void creditFor(const tamsadle::database::Document& document);
    // Keeps the document from being issued as it is saved, saying why (the
    // user may add documents but not issue them).
    void forbidIssue(const QString& why);

public slots:
    // A new empty line, or one with an item chosen (by its code).
    void addLine(const QString& item_code = {});
    void removeLine();

protected:
    QString save() override;

private:
    // The draft as the form holds it; a problem the form itself finds.
    QString draft(tamsadle::database::DocumentDraft& out) const;
    void itemChosen(int row);
    void partyChosen();
    // The VAT code a line with the item takes under the chosen party.
    QString lineVatCode(const tamsadle::database::ItemListing* item);
    void setLineVat(int row, const QString& code);
    void updateTotals();
    tamsadle::database::DatabaseService& store_;
    tamsadle::database::DocumentKind kind_;
    std::int64_t id_;
    std::int64_t saved_ = 0;
    std::vector<tamsadle::database::ItemListing> items_;
    std::vector<tamsadle::database::PartyListing> parties_;
    // The VAT codes to choose from: each code and its title ("S – Standard rate 20%").
    std::vector<std::pair<QString, QString>> vat_codes_;
    std::optional<std::int64_t> settles_;  // the document a note being changed is set against
    bool filling_ = false;
};
