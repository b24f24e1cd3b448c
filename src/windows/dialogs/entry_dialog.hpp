// A dialog that enters or changes one thing in the books: it checks through
// the core and says what is wrong in its own window instead of closing, and
// asks before a changed form is thrown away.
#pragma once

#include <QString>

#include "src/windows/dialogs/books_dialog.hpp"

#include "shared/database.hpp"

class QFormLayout;
class QLabel;

class EntryDialog : public BooksDialog {
    Q_OBJECT

public:
    EntryDialog(const QString& title, QWidget* parent);
    QString problem() const;
    // Read-only, saying why where a problem would show.
    void showReadOnly(const QString& why) override;
    // Whether the form was changed since it opened.
    bool isChanged() const { return changed_; }

public slots:
    void accept() override;
    void reject() override;
    // Marks the form changed (connected to its fields' change signals).
    void markChanged() { changed_ = true; }

protected:
    // Writes the form; the problem, empty when done.
    virtual QString save() = 0;
    void showProblem(const QString& problem);
    // Says that something went well, where a problem would show, not in red.
    void showNote(const QString& note);
    // Watches the fields of the form for changes.
    void watchFields();
    QFormLayout* form_;

private:
    QLabel* problem_;
    bool changed_ = false;
};

// What a result of the core says to a user: empty when it succeeded.
QString error_of(const tamsadle::database::ResultRecord& result);
