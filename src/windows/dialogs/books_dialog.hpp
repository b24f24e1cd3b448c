// A dialog that changes the books. Its save goes through the door the
// session opens for it when it runs the dialog: the books' one entry for
// changes, with the change's operation, so that the right is checked again
// at the moment of saving and any failure of the books comes back in one
// wording, shown in the dialog.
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

protected:
    // The save through the door (as it is, when no session runs the dialog).
    QString throughDoor(const std::function<QString()>& save) const { return door_ ? door_(save) : save(); }

private:
    Door door_;
};
