// A dialog that changes the books. Its save goes through the door the
// session opens for it when it runs the dialog: the books' one entry for
// changes, with the change's operation, so that the right is checked again
// at the moment of saving and any failure of the books comes back in one
// wording, shown in the dialog. A dialog showing a record that is already in
// the books opens read-only for a user who may see it but not change it.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <utility>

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

protected:
    // The save through the door (as it is, when no session runs the dialog).
    QString throughDoor(const std::function<QString()>& save) const { return door_ ? door_(save) : save(); }
    void setShowsRecord(bool shows) { showsRecord_ = shows; }

private:
    Door door_;
    bool showsRecord_ = false;
    bool readOnly_ = false;
};
