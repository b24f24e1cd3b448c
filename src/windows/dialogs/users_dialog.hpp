// The users of the books, for an administrator: add, change a role, allow or
// forbid each right in each area (a grid), deactivate, reset a password,
// delete; and the failed sign-ins kept per name, each cleared to let the
// name try again at once. On books without users it makes the first
// administrator. The core checks every change against the signed-in user's
// rights.
#pragma once

#include <QDialog>

#include "src/windows/books_session.hpp"

class QComboBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QTableWidget;

class UsersDialog : public QDialog {
    Q_OBJECT

public:
    UsersDialog(BooksSession& session, QWidget* parent = nullptr);
    enum class UserColumn { username, full_name, role, active };
    QTableWidget* users;
    QTableWidget* rights;  // a row per area, a column per right
    QTableWidget* failures;  // failed sign-ins: name, how many, last, waiting until
    QComboBox* role;
    QPushButton* addButton;  // "Add the First Administrator..." until there is one
    QString message() const;
    // The user chosen in the list.
    QString chosen() const;
    void choose(const QString& username);

public slots:
    // A new user with a password (asked for when none is given).
    void addUser(const QString& username = {}, const QString& full_name = {},
                 tamsadle::access::Role role = tamsadle::access::Role::standard, const QString& password = {});
    void applyRole();
    void toggleActive();
    void resetPassword(const QString& password = {});
    void deleteUser();
    // Forgets the failed sign-ins of the name chosen in their list.
    void clearFailures();

private:
    void load();
    void showRights();
    // Shows the outcome of a change and reads the users again.
    void changed(const tamsadle::database::ResultRecord& result);
    QString askPassword(const QString& title);
    BooksSession& session_;
    std::vector<tamsadle::access::UserListing> listed_;
    QLabel* message_;
    bool filling_ = false;
};
