// The users of the books, for an administrator, as one form: the list of
// users beside the chosen user's username, full name, role, whether active,
// a new password typed twice and the rights in each area (a grid), saved
// together; a new user made in the same form; a user deleted; and the failed
// sign-ins kept per name, each cleared to let the name try again at once.
// On books without users the form makes the first administrator. The core
// checks every change against the signed-in user's rights.
#pragma once

#include <QDialog>

#include "src/windows/books_session.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class UsersDialog : public QDialog {
    Q_OBJECT

public:
    UsersDialog(BooksSession& session, QWidget* parent = nullptr);
    enum class UserColumn { username, full_name, role, active };
    QTableWidget* users;
    // The form of the user chosen, or of a new one.
    QLineEdit* username;
    QLineEdit* full_name;
    QComboBox* role;
    QCheckBox* active;
    QLineEdit* password;
    QLineEdit* password_again;
    QTableWidget* rights;    // a row per area, its name first, then a column per right
    QTableWidget* failures;  // failed sign-ins: name, how many, last, waiting until
    QPushButton* saveButton;
    QString message() const;
    // The user chosen in the list; empty while a new one is entered.
    QString chosen() const;
    void choose(const QString& username);

public slots:
    // An empty form for a new user.
    void newUser();
    // The form saved: the new user made, or the chosen one changed.
    void saveUser();
    void deleteUser();
    // Forgets the failed sign-ins of the name chosen in their list.
    void clearFailures();

private:
    void load();
    void showUser();
    void showRights(const std::map<tamsadle::access::Feature, tamsadle::access::Rights>& given,
                    tamsadle::access::Role role);
    // Shows the outcome of a change and reads the users again.
    void changed(const tamsadle::database::ResultRecord& result, const QString& done);
    BooksSession& session_;
    std::vector<tamsadle::access::UserListing> listed_;
    QGroupBox* form_;
    QLabel* message_;
    bool new_user_ = false;
    bool filling_ = false;
};
