// A page of the main window over the open books. It reads the books when it
// is shown after they opened or changed in a way it shows, not before: a
// hidden page costs nothing, and the window is up before the first page has
// read anything (its long reads show progress).
#pragma once

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "src/windows/books_session.hpp"

class Page : public QWidget {
    Q_OBJECT

public:
    // changes: what the page shows; it reads the books again after those.
    Page(BooksSession& session, BooksSession::Changes changes, QWidget* parent);

    // Reads the books and shows them, now.
    void refresh();
    // Reads them now when the page is shown, else when it is next shown.
    void refreshWhenShown();
    // Reads them now if they changed since the page last did.
    void bringUpToDate();

protected:
    // What refresh does: read the books and show them.
    virtual void load() = 0;
    // Other books were opened: forget what was chosen in the last ones.
    virtual void forgetChoices() {}
    void showEvent(QShowEvent* event) override;
    // A reading of the books that may take a while on large books, with
    // progress and Cancel; false when it failed or was stopped, which the
    // status bar then says.
    bool read(const QString& label, const std::function<void()>& work);
    // A button or action that makes a change: disabled, saying why, while the
    // signed-in user lacks the right.
    void requireRight(QObject* control, BooksSession::Need need);
    // Applies the rights to the controls that need them.
    void applyRights();
    BooksSession& session_;

private:
    bool outdated_ = true;
    std::vector<std::pair<QObject*, BooksSession::Need>> guarded_;
};
