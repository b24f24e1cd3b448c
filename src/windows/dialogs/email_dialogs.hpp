// E-mail in the windows: the SMTP settings of the books' mode (with a test
// e-mail), the seven templates, and the preview of an e-mail (recipient,
// subject and body editable, the PDF attached) sent on a worker thread.
#pragma once

#include <functional>

#include <QDialog>

#include "shared/mail/sending.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class EmailSettingsDialog : public EntryDialog {
    Q_OBJECT

public:
    EmailSettingsDialog(BooksSession& session, QWidget* parent = nullptr);
    QLineEdit* server;
    QSpinBox* port;
    QLineEdit* username;
    QLineEdit* password;  // empty: the kept one stays, unless the server, port, TLS or certificate check changes
    QCheckBox* use_tls;
    QCheckBox* skip_verify;
    QLineEdit* from_email;
    QLineEdit* from_name;

public slots:
    // Saves the settings and sends a short e-mail to the address (asked for when none is given).
    void sendTest(const QString& to = {});

protected:
    QString save() override;

private:
    BooksSession& session_;
};

class EmailTemplatesDialog : public EntryDialog {
    Q_OBJECT

public:
    EmailTemplatesDialog(BooksSession& session, QWidget* parent = nullptr);
    QComboBox* type;
    QLineEdit* subject;
    QPlainTextEdit* body;
    QLabel* placeholders;

protected:
    QString save() override;

private:
    void show_template();
    BooksSession& session_;
    std::vector<tamsadle::database::EmailTemplate> templates_;
};

// One e-mail as it will go: the user reads and changes it, then sends.
class SendEmailDialog : public QDialog {
    Q_OBJECT

public:
    SendEmailDialog(BooksSession& session, tamsadle::mail::Draft draft, QWidget* parent = nullptr);
    QLineEdit* to;
    QLineEdit* cc;
    QLineEdit* subject;
    QPlainTextEdit* body;
    QLabel* warning;  // placeholders left unfilled; why it was not sent; what the books could not record
    QString result() const { return result_; }
    bool sent() const { return sent_; }

public slots:
    void send();

private:
    BooksSession& session_;
    tamsadle::mail::Draft draft_;
    QPushButton* send_button_;
    QString result_;
    bool sent_ = false;
};

// Composes an e-mail and shows it in the preview to be sent; when it cannot
// be composed (no address, a document gone), says why through the session
// and shows nothing. True when the preview was shown.
bool previewEmail(BooksSession& session, const std::function<tamsadle::mail::Draft()>& compose, QWidget* parent);

// The reminders for overdue invoices, one per customer, chosen in a list
// and sent with progress and Cancel.
class RemindersDialog : public QDialog {
    Q_OBJECT

public:
    RemindersDialog(BooksSession& session, const QString& today, QWidget* parent = nullptr);
    QTableWidget* list;
    QLabel* outcome;
    // Sends the chosen ones; `cancel_after` stops after that many (a test's Cancel).
    void send(std::optional<std::size_t> cancel_after = std::nullopt);

private:
    BooksSession& session_;
    std::vector<tamsadle::mail::Draft> drafts_;
};

// The mode of the open books' e-mail settings.
inline std::string email_mode(const BooksSession& session) { return session.demo() ? "demo" : "live"; }
