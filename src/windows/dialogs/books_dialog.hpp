// A dialog that changes the books. Its save goes through the door the
// session opens for it when it runs the dialog: the books' one entry for
// changes, with the change's operation, so that the right is checked again
// at the moment of saving and any failure of the books comes back in one
// wording, shown in the dialog. A dialog showing a record that is already in
// the books opens read-only for a user who may see it but not change it.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tamsadle::database {
class DatabaseService;
}

class BooksDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Runs a save and answers its problem, empty when it saved.
    using Door = std::function<QString(const std::function<QString()>& save)>;
    void setDoor(Door door) { door_ = std::move(door); }
    // Whether it shows a record already in the books (not a new one).
    bool showsRecord() const { return showsRecord_; }
    // Shows the record without letting it change: every field read-only,
    // Save gone and Cancel become Close, the reason in the title's tooltip.
    virtual void showReadOnly(const QString& why);
    bool isReadOnly() const { return readOnly_; }
    // Opens a record's history (kind: a table or a kind the history knows);
    // set once by the main window. Without it, dialogs offer no History.
    using HistoryOpener = std::function<void(QWidget* parent, const std::string& kind, std::int64_t id)>;
    static void setHistoryOpener(HistoryOpener opener);

protected:
    // The save through the door (as it is, when no session runs the dialog).
    // A new entry refused for its date lying in a filed VAT period is
    // offered as a late item of the next return, where the dialog said it
    // may be (offerLateEntries), and saved again as one if the user agrees.
    QString throughDoor(const std::function<QString()>& save);
    void setShowsRecord(bool shows) { showsRecord_ = shows; }
    // A History... button beside the dialog's buttons, for the record shown.
    void offerHistory(const std::string& kind, std::int64_t id);
    void showEvent(QShowEvent* event) override;
    // A dialog entering something dated (its date as the form holds it).
    void offerLateEntries(tamsadle::database::DatabaseService& store, std::function<std::string()> date) {
        lateStore_ = &store;
        lateDate_ = std::move(date);
    }

private:
    Door door_;
    tamsadle::database::DatabaseService* lateStore_ = nullptr;
    std::function<std::string()> lateDate_;
    bool showsRecord_ = false;
    bool readOnly_ = false;
    std::string historyKind_;
    std::int64_t historyId_ = 0;
    bool historyOffered_ = false;
};
