// Signing in to books that have users: username and password, before
// anything of the books is shown. A failed attempt gets one answer that does
// not say which of the two was wrong, and a wait that doubles with each
// failure before the next attempt.
#pragma once

#include <QDialog>
#include <optional>

#include "shared/books/books.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

class SignInDialog : public QDialog {
    Q_OBJECT

public:
    SignInDialog(tamsadle::books::Books& books, const QString& books_name, QWidget* parent = nullptr);
    QLineEdit* username;
    QLineEdit* password;
    QString message() const;
    // The session of the one who signed in.
    const std::optional<tamsadle::access::Session>& session() const { return session_; }
    // How long the next attempt waits after a failure, in ms.
    int wait() const { return wait_ms_; }

public slots:
    void accept() override;

private:
    tamsadle::books::Books& books_;
    QLabel* message_;
    QPushButton* ok_;
    std::optional<tamsadle::access::Session> session_;
    int wait_ms_ = 0;
};
