// E-mail from the windows to a real SMTP server on a loopback port: the
// settings entered with a test e-mail, an invoice sent from the sales page
// through the preview with its PDF, reminders stopped half-way, the password
// forgotten when the server changes, and a draft not e-mailed.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QCheckBox>
#include <QStatusBar>

#include "src/windows/dialogs/email_dialogs.hpp"
#include "src/windows/pages/documents_page.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "tests/support/smtp_fixture.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/mail/mail_store.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentKind;
using database::PartyKind;

namespace {

// These tests send real SMTP messages from the windows to a server run by the fixture, then
// compare what the server received with what the windows and the books record. SetUp leaves two
// customers, one issued invoice each and working mail settings, and its own test e-mail is already
// the first message received. Every count of received messages in the tests therefore starts at
// one.
class EmailWindows : public BooksWindows {
protected:
    void SetUp() override {
        BooksWindows::SetUp();
        server = std::make_unique<SmtpServer>(tmp / "smtp");
        // The certificate file is named before any mail is sent, because OpenSSL takes its trusted
        // roots from this variable when it is set. It belongs to the whole process, so TearDown
        // removes it.
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        auto& store = *window->store();
        ASSERT_TRUE(trade::set_books_vat_code(store, "").success);
        // The order of this list matters: the tests expect INV-0001 to be Acme's invoice and
        // INV-0002 to be the one left over when reminders stop after the first.
        for (const auto& [code, name, email] : {std::tuple{"C001", "Acme Ltd", "jo@acme.example"},
                                                std::tuple{"C002", "Bolt & Nut", "ap@bolt.example"}}) {
            const auto id = *trade::save_party(store, PartyKind::customer, {code, name, "", email, "", "", "Net 30"}, std::nullopt)
                                 .record_id;
            // The closing true issues the invoice, where the draft test passes false. One unit at
            // 1200 gives the 1,200.00 looked for in the message body and in the reminder list.
            ASSERT_TRUE(trade::save_document(store, DocumentKind::invoice,
                                            {id, "2025-03-10", "", "", "", std::nullopt,
                                             {{"Survey", std::nullopt, 1, 1200, "1030"}}},
                                            std::nullopt, true)
                            .success);
        }
        // The settings as a user enters them, checked with a test e-mail.
        EmailSettingsDialog settings(window->session());
        settings.server->setText("localhost");
        settings.port->setValue(static_cast<int>(server->port()));
        settings.username->setText(SmtpServer::USER);
        settings.password->setText(SmtpServer::PASSWORD);
        settings.from_email->setText("accounts@harbour.example");
        settings.from_name->setText("Harbour Accounts");
        // Sending the test also keeps the settings: the other tests send from new dialogs without
        // entering the server or the user again.
        settings.sendTest("owner@harbour.example");
        EXPECT_EQ(settings.problem(), "The test e-mail went to owner@harbour.example.");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with mail
        // that does not work.
        ASSERT_EQ(server->received().size(), 1u);
        // The customers and invoices were written straight to the store, so the pages must read
        // the books again before a test can select a row.
        window->session().refreshAll();
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    std::unique_ptr<SmtpServer> server;
};

TEST_F(EmailWindows, AnInvoiceIsSentFromTheSalesPageThroughThePreview) {
    auto& sales = *window->findChild<DocumentsPage*>("salesPage");
    bringToFront(&sales);
    auto* view = window->findChild<ListView*>("salesDocumentsView");
    view->selectId(QVariant::fromValue<qlonglong>(trade::find_document_by_number(*window->store(), DocumentKind::invoice, "INV-0001")->id));
    // The answer is set up before emailSelected, which opens the preview and returns only after it
    // closes. The checks inside run while the preview is open.
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<SendEmailDialog&>(d);
        EXPECT_EQ(dialog.to->text(), "jo@acme.example");
        EXPECT_EQ(dialog.subject->text(), "Invoice INV-0001 from My Company");
        EXPECT_TRUE(dialog.body->toPlainText().contains("Total Amount: 1,200.00 GBP"));
        dialog.subject->setText("Your invoice INV-0001");
        dialog.send();
        EXPECT_TRUE(dialog.sent()) << dialog.result().toStdString();
        // A failed send can leave the preview open. Closing it here lets emailSelected return, so
        // the test reports the failure instead of hanging.
        if (dialog.isVisible()) dialog.reject();
    });
    sales.emailSelected();
    const auto received = server->received();
    // The test e-mail from SetUp is at index 0 and the invoice at index 1. The assertion stops the
    // test before a missing second message is indexed.
    ASSERT_EQ(received.size(), 2u);
    // The line ending is part of the search, so the subject must be exactly the edited one, with
    // nothing after it.
    EXPECT_NE(received[1].find("Subject: Your invoice INV-0001\r\n"), std::string::npos);
    EXPECT_NE(received[1].find("name=\"INV-0001.pdf\""), std::string::npos);
    EXPECT_EQ(trade::find_document_by_number(*window->store(), DocumentKind::invoice, "INV-0001")->status, "Sent");
    // No refresh is asked for here: the page must show the new activity by itself after sending.
    EXPECT_EQ(cell("salesActivityView", 0, 1), "sent");
}

TEST_F(EmailWindows, RemindersStoppedHalfWayLeaveTheRestUnsent) {
    // Invoices of 2025-03-10 on Net 30 fall due on 2025-04-09, so both customers are long overdue
    // on the date given.
    RemindersDialog dialog(window->session(), "2026-12-16");
    ASSERT_EQ(dialog.list->rowCount(), 2);
    // Whom each is to and what it asks for, every column whole.
    dialog.show();
    QStringList first;
    for (int column = 1; column < 5; ++column) first << dialog.list->item(0, column)->text();
    EXPECT_EQ(first.join('|').toStdString(), "Acme Ltd|jo@acme.example|1 invoice|1,200.00 GBP");
    for (int column = 1; column < 5; ++column) {
        // A column narrower than its text would cut it off, so each width is measured against the
        // text in the dialog's own font.
        EXPECT_GE(dialog.list->columnWidth(column),
                  dialog.list->fontMetrics().horizontalAdvance(dialog.list->item(0, column)->text()))
            << column;
    }
    dialog.send(1);  // Cancel after the first
    EXPECT_TRUE(dialog.outcome->text().startsWith("1 of 2 sent.")) << dialog.outcome->text().toStdString();
    EXPECT_EQ(server->received().size(), 2u);  // the test e-mail and one reminder
    const auto second = trade::find_document_by_number(*window->store(), DocumentKind::invoice, "INV-0002")->id;
    // The customer not reached still gets an entry, so the invoice's own activity shows that its
    // reminder did not go.
    EXPECT_EQ(trade::list_document_activity(*window->store(), DocumentKind::invoice, second).front().type, "send failed");
}

TEST_F(EmailWindows, ChangingTheServerForgetsThePasswordAndTheDialogSaysSo) {
    EmailSettingsDialog settings(window->session());
    // Any port other than the stored one will do; nothing is sent to it.
    settings.port->setValue(static_cast<int>(server->port()) + 1);
    settings.accept();
    EXPECT_EQ(settings.problem(),
              "The stored password was forgotten because the port changed: type the password again before sending.");
    EXPECT_EQ(settings.result(), QDialog::Rejected);  // still open, for the password
    EXPECT_EQ(settings.password->placeholderText(), "forgotten; type it again");
    // The settings themselves are still there to be read; only the password has gone from them.
    EXPECT_FALSE(mail::email_settings(*window->store(), "live")->password.has_value());

    // Typed again (and the port put back), the test e-mail goes.
    settings.port->setValue(static_cast<int>(server->port()));
    // Putting the old port back does not bring the password back, so it has to be typed even for
    // the same server.
    settings.password->setText(SmtpServer::PASSWORD);
    settings.sendTest("owner@harbour.example");
    EXPECT_EQ(settings.problem(), "The test e-mail went to owner@harbour.example.");
    // Good news is not shown in red.
    EXPECT_TRUE(settings.findChild<QLabel*>("problem")->styleSheet().isEmpty());
    // One message is from SetUp and one from the test just sent; the refused accept sent none.
    EXPECT_EQ(server->received().size(), 2u);
}

TEST_F(EmailWindows, ADraftIsNotEmailed) {
    auto& store = *window->store();
    const auto customer = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    const auto draft = *trade::save_document(store, DocumentKind::invoice,
                                            {customer, "2025-03-11", "", "", "", std::nullopt,
                                             {{"Work", std::nullopt, 1, 100, "1030"}}},
                                            std::nullopt, false)
                            .record_id;
    // The draft was saved behind the pages' backs, and selectId needs its row in the list.
    window->session().refreshAll();
    auto& sales = *window->findChild<DocumentsPage*>("salesPage");
    bringToFront(&sales);
    window->findChild<ListView*>("salesDocumentsView")->selectId(QVariant::fromValue<qlonglong>(draft));
    sales.emailSelected();  // refused before any preview opens
    // The number is read from the books, so the expected message does not depend on how drafts are
    // numbered.
    const std::string number = trade::find_document(store, DocumentKind::invoice, draft)->number;
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(),
              "Invoice " + number + " is a draft (status Draft): issue it before e-mailing it.");
    EXPECT_EQ(server->received().size(), 1u);  // the test e-mail only
}

}  // namespace
