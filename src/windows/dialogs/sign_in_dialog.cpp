/*
 * Checks a username and password against the books and keeps the session of a successful sign-in
 * for the caller before closing as accepted. After a refusal the dialog stays open with the
 * answer's message, and its button is disabled for a wait that grows with each refusal. accept()
 * tests that button itself, so a call that does not come from the button keeps to the wait too.
 */
#include "src/windows/dialogs/sign_in_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace tamsadle;

namespace {
// The first wait after a failure, and the longest.
constexpr int FIRST_WAIT_MS = 1000;
constexpr int LONGEST_WAIT_MS = 30000;
}  // namespace

SignInDialog::SignInDialog(books::Books& books, const QString& books_name, QWidget* parent)
    : QDialog(parent), books_(books) {
    setWindowTitle(tr("Sign In"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Sign in to %1.").arg(books_name.toHtmlEscaped()), this));
    auto* form = new QFormLayout;
    username = new QLineEdit(this);
    username->setObjectName(QStringLiteral("signInUsername"));
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("signInPassword"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("&Username"), username);
    form->addRow(tr("&Password"), password);
    layout->addLayout(form);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("signInMessage"));
    message_->setStyleSheet(QStringLiteral("color: #b00020"));
    layout->addWidget(message_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(tr("Sign In"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SignInDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(360);
}

QString SignInDialog::message() const { return message_->text(); }

void SignInDialog::accept() {
    if (!ok_->isEnabled()) return;
    const std::string name = username->text().toStdString();
    const std::string secret = password->text().toStdString();
    // Emptied before the answer is known, so another attempt needs the password typed again, also
    // after an exception.
    password->clear();
    access::SignIn answer;
    try {
        answer = books_.sign_in(name, secret);
    } catch (const std::exception& e) {
        // Books that could not be read are not a refusal: no wait starts and wait_ms_ stays as it
        // was.
        message_->setText(tr("The books could not be read: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (answer.session) {
        session_ = std::move(answer.session);
        QDialog::accept();
        return;
    }
    message_->setText(QString::fromStdString(answer.message));
    // Refusals in a row wait 1000, 2000, 4000, 8000 and 16000 ms, then 30000, as 32000 is over the
    // limit.
    wait_ms_ = wait_ms_ == 0 ? FIRST_WAIT_MS : std::min(wait_ms_ * 2, LONGEST_WAIT_MS);
    ok_->setEnabled(false);
    QTimer::singleShot(wait_ms_, this, [this] { ok_->setEnabled(true); });
}
