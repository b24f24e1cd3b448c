// E-mail sent to a real SMTP server on a loopback port (STARTTLS with the
// test's own certificate authority, AUTH): an invoice arrives with its
// template filled, its headers and its PDF byte for byte; each failure names
// its cause, marks nothing sent, is logged, and never shows the password;
// where the password goes is an administrator's to change; the activity says
// "sending" before the server is contacted; a server that falls silent is
// given up on within the time limit; drafts and void documents are not sent.
#include <sodium.h>

#include <chrono>
#include <cstdlib>

#include "shared/mail/sending.hpp"
#include "shared/mail/templates.hpp"
#include "tests/support/smtp_fixture.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/access/users.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/mail/mail_store.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentKind;
using database::PartyKind;

namespace {

// The decoded parts of a MIME message: the text, then each attachment.
std::vector<std::string> decoded_parts(const std::string& eml) {
    // Looks for each part's transfer-encoding header, takes the text between the next blank line
    // and the next boundary, and decodes it. Only base64 parts are returned, in the order in which
    // they stand in the message.
    std::vector<std::string> parts;
    std::size_t at = 0;
    while ((at = eml.find("Content-Transfer-Encoding: base64\r\n", at)) != std::string::npos) {
        // The blank line that ends a part's headers is found as four characters, so adding 4 lands
        // on the first encoded one.
        const std::size_t start = eml.find("\r\n\r\n", at) + 4;
        // A boundary starts on a new line with two dashes, and the standard base64 alphabet has no
        // dash, so encoded data cannot be taken for one. Without a further boundary the rest of
        // the message is used.
        const std::size_t end = eml.find("\r\n--", start);
        const std::string encoded = eml.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Base64 writes three bytes as four characters, so a buffer as long as the encoded text
        // always has room. The decoder reports the true length, and the buffer is cut to it below.
        std::string bytes(encoded.size(), '\0');
        std::size_t length = 0;
        // The "\r\n" argument names the characters to skip, which lets wrapped lines decode as one
        // run. With a null end pointer, libsodium also reports failure when part of the input is
        // left unread, so 0 means that the whole part was valid.
        EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(),
                                    encoded.size(), "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        bytes.resize(length);
        parts.push_back(bytes);
        // Going on from the body just read puts the search past the header it matched; otherwise
        // the loop would find the same part again.
        at = start;
    }
    return parts;
}

// Gives each test a running SMTP server, books with one customer and one issued invoice of 1,200,
// and live settings that lead to that server. A test then departs from this working state in the
// one respect it is about.
class Mail : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The server must exist before the next steps: the certificate path comes from it, and
        // configure() asks it for its port.
        server = std::make_unique<SmtpServer>(tmp / "smtp");
        // Makes the server's own certificate authority the trusted one; tests that unset the
        // variable see the certificate refused. It belongs to the whole process, so TearDown
        // removes it again.
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        store = open();
        // The business name set here comes back in the e-mails' subjects and closing lines.
        ASSERT_TRUE(ledger::save_company_profile(*store, {{"business_name", std::string("Harbour & Pine")},
                                                          {"default_vat_code", std::string()}})
                        .success);
        customer = *trade::save_party(*store, PartyKind::customer,
                                      {"C001", "Acme Ltd", "Jo Bloggs", "jo@acme.example", "", "", "Net 30"},
                                      std::nullopt)
                        .record_id;
        // The last argument, true, issues the invoice at once; with false it would stay a draft,
        // which cannot be e-mailed. The customer's terms of Net 30 make it due on 2025-04-09, 30
        // days after 2025-03-10.
        invoice = *trade::save_document(*store, DocumentKind::invoice,
                                        {customer, "2025-03-10", "", "PO 77", "", std::nullopt,
                                         {{"Survey of the site", std::nullopt, 1, 1200, "1030"}}},
                                        std::nullopt, true)
                       .record_id;
        configure();
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    // Without arguments this writes settings that work. It fills a new settings object each time,
    // so calling it again in the middle of a test also undoes what an earlier case changed.
    void configure(const std::string& password = SmtpServer::PASSWORD, bool skip_verify = false,
                   std::optional<long> port = std::nullopt) {
        database::EmailSettings s;
        s.mode = "live";
        s.server = "localhost";
        s.port = port.value_or(server->port());
        s.username = SmtpServer::USER;
        s.use_tls = true;
        s.skip_ssl_verify = skip_verify;
        s.from_email = "accounts@harbour.example";
        s.from_name = "Harbour & Pine Accounts";
        // The password travels beside the settings and not in them. A failed ASSERT leaves only
        // this helper: the test is marked as failed, but the caller goes on.
        ASSERT_TRUE(mail::save_email_settings(*store, access::Session::owner(), s, password).success);
    }
    // Reads the invoice from the store on each call, so it shows what was written and not an
    // earlier copy.
    std::string status() { return trade::find_document(*store, DocumentKind::invoice, invoice)->status; }
    std::vector<database::DocumentActivity> activity(std::int64_t id) {
        return trade::list_document_activity(*store, DocumentKind::invoice, id);
    }
    // Joins the settings into one string, so that a single comparison before and after a save
    // shows whether something was written. In SQL, joining with NULL gives NULL, so the sender's
    // name and the password are replaced when absent; otherwise one empty column would hide the
    // others.
    std::string settings_row() {
        return sql_rows(*store, "SELECT smtp_server || '|' || smtp_port || '|' || use_tls || '|' || skip_ssl_verify || '|' || "
                            "IFNULL(from_name, '') || '|' || IFNULL(smtp_password, '(none)') AS r FROM email_settings")
            .front()
            .text("r")
            .value_or("");
    }
    std::unique_ptr<SmtpServer> server;
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, invoice = 0;
};

TEST_F(Mail, AnInvoiceArrivesFilledWithItsHeadersAndItsPdf) {
    auto draft = mail::compose_document(*store, DocumentKind::invoice, invoice);
    // No placeholder of the invoice template was left without a value.
    EXPECT_TRUE(draft.unfilled.empty());
    EXPECT_EQ(draft.message.to, std::vector<std::string>{"jo@acme.example"});
    std::string pdf = "%PDF-1.4\n";
    // 3,000 bytes run through all 256 values more than eleven times. Text handling that stopped at
    // a zero byte or converted line breaks would change them.
    for (int i = 0; i < 3000; ++i) pdf += static_cast<char>(i % 256);  // every byte value, zero too
    draft.message.attachments.push_back({"INV-0001.pdf", "application/pdf", pdf});
    draft.message.cc = {"books@harbour.example"};
    draft.message.reply_to = "reply@harbour.example";
    const auto result = mail::send_draft(*store, "live", draft);
    ASSERT_TRUE(result.sent) << result.message;

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1u);
    const std::string& eml = received.front();
    // The X-Envelope-To line shows that the Cc address was also given to the server as a
    // recipient; a Cc header alone would not get a copy delivered. On failure only the first 800
    // characters are printed, which keeps most of the encoded PDF out of the output.
    for (const char* header : {"Subject: Invoice INV-0001 from Harbour & Pine\r\n",
                               "From: \"Harbour & Pine Accounts\" <accounts@harbour.example>\r\n",
                               "To: jo@acme.example\r\n", "Cc: books@harbour.example\r\n",
                               "Reply-To: reply@harbour.example\r\n", "Message-ID: <",
                               "X-Envelope-To: jo@acme.example, books@harbour.example\r\n", "Date: "}) {
        EXPECT_NE(eml.find(header), std::string::npos) << header << " in\n" << eml.substr(0, 800);
    }
    const auto parts = decoded_parts(eml);
    // The message text and the PDF, in that order; the indexes below rely on there being two.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0],
              "Dear Jo Bloggs,\n\nPlease find attached invoice INV-0001 dated 2025-03-10.\n\nTotal Amount: 1,200.00 GBP\n"
              "Due Date: 2025-04-09\n\nPlease make payment by the due date.\n\nBest regards,\nHarbour & Pine");
    // Compared inside EXPECT_TRUE, so a difference does not print thousands of binary bytes.
    EXPECT_TRUE(parts[1] == pdf);  // byte for byte
    EXPECT_EQ(status(), "Sent");
    EXPECT_EQ(trade::list_document_activity(*store, DocumentKind::invoice, invoice).front().type, "sent");
}

TEST_F(Mail, EachFailureNamesItsCauseMarksNothingSentAndIsLogged) {
    // set_up breaks one thing in a working configuration; message is how the result must begin,
    // since what follows may hold details of the connection.
    struct Case {
        const char* what;
        std::function<void()> set_up;
        const char* message;
    };
    const std::vector<Case> cases{
        {"wrong password", [&] { configure("not-the-password"); }, "The mail server refused the username or the password."},
        {"server down", [&] { configure(SmtpServer::PASSWORD, false, 1); }, "Cannot connect to the mail server at localhost:1"},
        {"untrusted certificate", [&] { unsetenv("SSL_CERT_FILE"); }, "The mail server's certificate was refused"},
        {"refused recipient",
         [&] {
             // Passing the customer's id changes the existing record, so the next composed e-mail
             // goes to the refused address. The loop does not undo this: the case stands last, and
             // the address is put back after the loop.
             ASSERT_TRUE(trade::save_party(*store, PartyKind::customer,
                                           {"C001", "Acme Ltd", "Jo Bloggs", "jo@refused.example", "", "", "Net 30"},
                                           customer)
                             .success);
         },
         "The mail server refused a recipient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings and the certificate variable are restored first, and only then does the
        // case break its one thing. In the other order the repair would undo the fault, and
        // without it the wrong password of the first case would spoil the second.
        configure();
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        c.set_up();
        // Both streams are captured around composing and sending, so the search for the password
        // covers what is printed as well as what is returned.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto result = mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice));
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.sent);
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the expected text.
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
        EXPECT_EQ(result.message.find(SmtpServer::PASSWORD), std::string::npos);
        EXPECT_EQ(printed.find(SmtpServer::PASSWORD), std::string::npos);
        // The invoice stays Issued after each failure, which is also why the next case can send
        // the same one.
        EXPECT_EQ(status(), "Issued");
        // The activity is listed newest first, so the front entry belongs to the attempt just
        // made.
        const auto last = trade::list_document_activity(*store, DocumentKind::invoice, invoice).front();
        EXPECT_EQ(last.type, "send failed");
        EXPECT_NE(last.description.find(result.message), std::string::npos);
        EXPECT_EQ(last.description.find(SmtpServer::PASSWORD), std::string::npos);
    }
    EXPECT_TRUE(server->received().empty());

    // A certificate that cannot be verified is accepted only when the user said so.
    ASSERT_TRUE(trade::save_party(*store, PartyKind::customer,
                                  {"C001", "Acme Ltd", "Jo Bloggs", "jo@acme.example", "", "", "Net 30"}, customer)
                    .success);
    // This is the state in which the untrusted certificate case failed; the only difference now is
    // the true passed to configure().
    unsetenv("SSL_CERT_FILE");
    configure(SmtpServer::PASSWORD, true);
    EXPECT_TRUE(mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice)).sent);
    EXPECT_EQ(server->received().size(), 1u);
    // The password is kept sealed in the books.
    const auto stored = sql_rows(*store, "SELECT smtp_password FROM email_settings WHERE mode = 'live'").front();
    EXPECT_EQ(stored.text("smtp_password")->find(SmtpServer::PASSWORD), std::string::npos);
}

TEST_F(Mail, RemindersGoOnePerCustomerAndCancelLeavesTheRestUnsent) {
    const auto other = *trade::save_party(*store, PartyKind::customer, {"C002", "Bolt & Nut", "", "ap@bolt.example", "", "", "Net 30"},
                                          std::nullopt)
                            .record_id;
    // Acme gets a second invoice and the new customer a first one. With 30 days to pay, they fall
    // due on 2025-05-01 and 2025-05-31, so all three invoices are overdue on the reminder date.
    for (const auto& [party, date] : {std::pair{customer, "2025-04-01"}, std::pair{other, "2025-05-01"}}) {
        ASSERT_TRUE(trade::save_document(*store, DocumentKind::invoice,
                                         {party, date, "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 100, "1030"}}},
                                         std::nullopt, true)
                        .success);
    }
    const auto drafts = mail::compose_reminders(*store, "2025-12-31");
    ASSERT_EQ(drafts.size(), 2u);  // Acme's two invoices in one e-mail
    EXPECT_EQ(drafts[0].message.to, std::vector<std::string>{"jo@acme.example"});
    // INV-0001 was due on 2025-04-09. To 2025-12-31 that is 21 days left in April, 245 from May to
    // the end of December, 266 together.
    EXPECT_NE(drafts[0].message.body.find("Days Overdue: 266"), std::string::npos) << drafts[0].message.body;
    EXPECT_NE(drafts[0].message.body.find("INV-0002 of 2025-04-01"), std::string::npos);
    // The subject names only the first of the customer's invoices; the body lists both.
    EXPECT_EQ(drafts[0].message.subject, "Payment Reminder - Invoice INV-0001");

    std::atomic<bool> cancel{false};
    // The callback runs after an e-mail is done, with the number done so far. Setting the flag at
    // 1 therefore cannot touch the first e-mail, and the second is stopped before it starts.
    const auto results = mail::send_all(*store, "live", drafts, &cancel, [&](std::size_t done) {
        if (done == 1) cancel = true;  // Cancel pressed after the first
    });
    // An e-mail that was cancelled still has its result, so results and drafts keep the same
    // indexes.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].sent);
    EXPECT_FALSE(results[1].sent);
    EXPECT_EQ(server->received().size(), 1u);
    // A draft carries the kind and id of the document it is about; the cancelled reminder is
    // logged on that invoice, with the reason.
    const auto second = *drafts[1].document;
    EXPECT_EQ(trade::list_document_activity(*store, second.first, second.second).front().description,
              "Not e-mailed to ap@bolt.example: Sending was cancelled before this e-mail.");
}

TEST_F(Mail, AReceiptIsConfirmed) {
    const auto bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    // The receipt pays the invoice's 1,200 in full. It is the first one in these books, hence the
    // number RCP-0001 below.
    ASSERT_TRUE(trade::record_money(*store, database::MoneyKind::receipt, {customer, invoice, bank, "2025-04-02", 1200}).success);
    const auto draft = mail::compose_receipt(*store, "RCP-0001");
    EXPECT_EQ(draft.message.subject, "Payment Receipt RCP-0001 from Harbour & Pine");
    ASSERT_TRUE(mail::send_draft(*store, "live", draft).sent);
    const auto parts = decoded_parts(server->received().front());
    // No attachment was added, so the text is the only part.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].find("Receipt Number: RCP-0001\nPayment Amount: 1,200.00 GBP\nPayment Date: 2025-04-02"),
              std::string::npos)
        << parts[0];
}

TEST_F(Mail, WhereThePasswordGoesIsAnAdministratorsToChangeAndAChangeForgetsIt) {
    // The owner's session adds ann as administrator and ann adds sam as a standard user, so the
    // cases can save the same settings with different rights.
    ASSERT_TRUE(access::add_user(*store, access::Session::owner(), {"ann", "Ann", access::Role::administrator}, "ann password 1").success);
    const auto ann = *access::sign_in(*store, "ann", "ann password 1").session;
    ASSERT_TRUE(access::add_user(*store, ann, {"sam", "Sam", access::Role::standard}, "sam password 1").success);
    const auto sam = *access::sign_in(*store, "sam", "sam password 1").session;
    // refusal and notice are compared exactly, so nullopt means that there must be none.
    // password_kept says whether a password is still stored after the save, whether it is the old
    // one or one just typed.
    struct Case {
        const char* what;
        access::Session by;
        std::function<void(database::EmailSettings&)> change;
        std::optional<std::string> password;
        std::optional<std::string> refusal;
        std::optional<std::string> notice;
        bool password_kept;
    };
    // Ends at the open bracket; each case adds the setting that would change and who is signed in.
    const std::string only_admin = "Only an administrator may change the mail server, its port, TLS or the certificate check (";
    const std::vector<Case> cases{
        {"a standard user points the server at their own", sam, [](auto& s) { s.server = "mail.evil.example"; },
         std::nullopt, only_admin + "the server would change); sam is signed in as Standard.", std::nullopt, true},
        {"a standard user turns TLS off", sam, [](auto& s) { s.use_tls = false; }, std::nullopt,
         only_admin + "TLS would change); sam is signed in as Standard.", std::nullopt, true},
        {"a standard user skips the certificate check", sam, [](auto& s) { s.skip_ssl_verify = true; }, std::nullopt,
         only_admin + "the certificate check would change); sam is signed in as Standard.", std::nullopt, true},
        {"a standard user changes the port, with a password", sam, [](auto& s) { s.port = 2525; }, "their own",
         only_admin + "the port would change); sam is signed in as Standard.", std::nullopt, true},
        {"a standard user changes the sender's name", sam, [](auto& s) { s.from_name = "Harbour Sales"; }, std::nullopt,
         std::nullopt, std::nullopt, true},
        {"an administrator moves the server", ann, [](auto& s) { s.server = "smtp.other.example"; }, std::nullopt,
         std::nullopt, "The stored password was forgotten because the server changed: type the password again before sending.",
         false},
        {"an administrator turns TLS off and skips the check", ann,
         [](auto& s) {
             // Two guarded settings change in one save, and the one notice has to name both.
             s.use_tls = false;
             s.skip_ssl_verify = true;
         },
         std::nullopt, std::nullopt,
         "The stored password was forgotten because TLS and the certificate check changed: type the password again "
         "before sending.",
         false},
        {"an administrator changes the port and types the password", ann, [](auto& s) { s.port = 2525; },
         SmtpServer::PASSWORD, std::nullopt, std::nullopt, true},
        {"the owner of books without users changes the port", access::Session::owner(), [](auto& s) { s.port = 2526; },
         std::nullopt, std::nullopt,
         "The stored password was forgotten because the port changed: type the password again before sending.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the server and the password back, because the administrator's cases move the one
        // and lose the other.
        configure();
        const std::string before = settings_row();
        // The case edits a copy of the stored settings, so only the fields it touches differ from
        // the books and can be refused or make the password be forgotten.
        auto s = *mail::email_settings(*store, "live");
        c.change(s);
        // A password of nullopt means that none was typed. The stored one then survives a new
        // sender's name, but not a change of server, port, TLS or certificate check.
        const auto saved = mail::save_email_settings(*store, c.by, s, c.password);
        EXPECT_EQ(saved.success, !c.refusal.has_value());
        EXPECT_EQ(saved.error, c.refusal);
        EXPECT_EQ(saved.notice, c.notice);
        // The row includes the password column, so this also shows that a password typed along
        // with a refused change did not replace the stored one.
        if (c.refusal) EXPECT_EQ(settings_row(), before);  // nothing written
        const auto after = *mail::email_settings(*store, "live");
        EXPECT_EQ(after.password.has_value(), c.password_kept);
        if (!c.refusal) EXPECT_EQ(after.server, s.server);
    }
}

TEST_F(Mail, TheActivitySaysSendingBeforeTheServerIsContacted) {
    // Sent: "sending", then "sent".
    ASSERT_TRUE(mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice)).sent);
    auto rows = activity(invoice);
    // Older entries of the invoice may follow, so only a minimum is required; it must hold before
    // the two newest are read by index.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].type, "sent");
    EXPECT_EQ(rows[0].description, "E-mailed to jo@acme.example");
    EXPECT_EQ(rows[1].type, "sending");
    EXPECT_EQ(rows[1].description, "E-mailing to jo@acme.example");

    // Books that cannot record the sending send nothing and write nothing.
    const auto draft = mail::compose_document(*store, DocumentKind::invoice, invoice);
    // The draft and the count are taken while the books are still writable, so what fails below is
    // the sending and not the preparation.
    const auto logged = activity(invoice).size();
    // SQLite refuses writes on this connection while query_only is on, so the "sending" entry
    // cannot be made. It is switched off before the checks, because the rest of the test has to
    // write again.
    sql_rows(*store, "PRAGMA query_only = ON");
    const auto refused = mail::send_draft(*store, "live", draft);
    sql_rows(*store, "PRAGMA query_only = OFF");
    EXPECT_FALSE(refused.sent);
    EXPECT_EQ(refused.message.rfind("The e-mail was not sent: the books could not record its sending (", 0), 0u)
        << refused.message;
    // Still only the e-mail from the start of the test: when the entry fails, the server gets no
    // message.
    EXPECT_EQ(server->received().size(), 1u);
    EXPECT_EQ(activity(invoice).size(), logged);

    // Sent, but the outcome cannot be written: the result says it went, and
    // the activity keeps "sending" as evidence.
    sql_run(*store, 
        "CREATE TRIGGER no_outcome BEFORE INSERT ON document_activity_log WHEN NEW.activity_type != 'sending' "
        "BEGIN SELECT RAISE(ABORT, 'the log is full'); END");
    const auto unrecorded = mail::send_draft(*store, "live", draft);
    sql_run(*store, "DROP TRIGGER no_outcome");
    // sent tells what happened to the e-mail and warning what happened to the books. Reporting
    // this as a failure would invite sending the invoice twice.
    EXPECT_TRUE(unrecorded.sent) << unrecorded.message;
    EXPECT_EQ(unrecorded.warning.rfind("The e-mail was sent, but the books could not record it (", 0), 0u)
        << unrecorded.warning;
    EXPECT_NE(unrecorded.warning.find("Do not send it again."), std::string::npos);
    EXPECT_EQ(server->received().size(), 2u);
    EXPECT_EQ(activity(invoice).front().type, "sending");
}

TEST_F(Mail, DraftsAndVoidDocumentsAreNotEmailed) {
    // The final false leaves this invoice a draft, while the next one is issued.
    const auto draft_id = *trade::save_document(*store, DocumentKind::invoice,
                                                {customer, "2025-03-11", "", "", "", std::nullopt,
                                                 {{"Work", std::nullopt, 1, 100, "1030"}}},
                                                std::nullopt, false)
                               .record_id;
    const auto voided = *trade::save_document(*store, DocumentKind::invoice,
                                              {customer, "2025-03-12", "", "", "", std::nullopt,
                                               {{"Work", std::nullopt, 1, 100, "1030"}}},
                                              std::nullopt, true)
                             .record_id;
    // Composed while issued, voided before it goes.
    const auto composed = mail::compose_document(*store, DocumentKind::invoice, voided);
    // The invoice was still issued when composed was made, so the check made while composing let
    // it pass. Only a second look at the status while sending can stop it.
    ASSERT_TRUE(trade::void_document(*store, DocumentKind::invoice, voided).success);
    const std::string draft_number = trade::find_document(*store, DocumentKind::invoice, draft_id)->number;
    // attempt covers composing and sending together, because the refusal may come from either.
    struct Case {
        const char* what;
        std::function<mail::SendResult()> attempt;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a draft, composed",
         [&] { return mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, draft_id)); },
         "Invoice " + draft_number + " is a draft (status Draft): issue it before e-mailing it."},
        {"a void invoice, composed",
         [&] { return mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, voided)); },
         "Invoice INV-0002 is void (status Void) and is not e-mailed."},
        {"a void invoice, reminded of",
         [&] { return mail::send_draft(*store, "live", mail::compose_reminder(*store, voided, "2025-12-31")); },
         "Invoice INV-0002 is void (status Void) and is not e-mailed."},
        {"an invoice voided after it was composed", [&] { return mail::send_draft(*store, "live", composed); },
         "Invoice INV-0002 is void (status Void) and is not e-mailed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Composing refuses by throwing std::invalid_argument, sending by a result that is not
        // sent. Both are brought down to their text, so one comparison holds them to the same
        // wording. Another type of exception would fail the test.
        try {
            const auto result = c.attempt();
            EXPECT_FALSE(result.sent);
            message = result.message;
        } catch (const std::invalid_argument& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
    EXPECT_TRUE(server->received().empty());
    for (const auto id : {draft_id, voided}) {
        // "sen" is common to "sent", "sending" and "send failed", so one search rules out all
        // three: a refused document shows no trace of an attempt.
        for (const auto& row : activity(id)) EXPECT_EQ(row.type.find("sen"), std::string::npos) << row.type;
    }
}

TEST_F(Mail, ASilentServerIsGivenUpOnWithinTheTimeLimit) {
    // A second server, which takes the whole message and then never answers. It has its own
    // certificate authority and port, so both the variable and the settings are pointed at it;
    // otherwise the attempt would fail earlier, for another reason.
    SmtpServer silent(tmp / "silent", SmtpServer::Answer::never_after_data);
    setenv("SSL_CERT_FILE", silent.ca_file().c_str(), 1);
    configure(SmtpServer::PASSWORD, false, silent.port());
    constexpr long LIMIT = 2;
    mail::Limits limits;
    limits.time_limit_seconds = LIMIT;

    const auto result = mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice),
                                         nullptr, limits);
    // Taken on the file clock because the server gives the moment it began to hold on that clock,
    // and only times of one clock can be subtracted.
    const auto given_up = fs::file_time_type::clock::now();
    // Must hold before first_held_at() is dereferenced: without a held message there is no such
    // time.
    ASSERT_EQ(silent.held(), 1);
    // Counted from the moment the server fell silent, not from the start of the connection. The
    // allowance is 2 * 1000 + 1500 = 3,500 milliseconds: the limit and a second and a half for
    // slow machines.
    EXPECT_LE(given_up - *silent.first_held_at(), std::chrono::milliseconds(LIMIT * 1000 + 1500));
    EXPECT_FALSE(result.sent);
    // The whole message had been handed over, so the wording must leave open whether it arrived. A
    // plain failure would lead the user to send it twice.
    EXPECT_EQ(result.message,
              "The mail server at localhost:" + std::to_string(silent.port()) +
                  " received the whole e-mail but did not confirm it within 2 seconds: it may have been delivered, so "
                  "check with the recipient before sending it again.");
    const auto rows = activity(invoice);
    EXPECT_EQ(rows[0].type, "send failed");
    EXPECT_EQ(rows[0].description, "E-mail to jo@acme.example failed: " + result.message);
    EXPECT_EQ(rows[1].type, "sending");
    // Without a confirmation the invoice does not become Sent.
    EXPECT_EQ(status(), "Issued");

    // A run with a deadline: the e-mail under way is cut off at it, the next never starts.
    const auto other = *trade::save_party(*store, PartyKind::customer, {"C002", "Bolt & Nut", "", "ap@bolt.example", "", "", "Net 30"},
                                          std::nullopt)
                            .record_id;
    ASSERT_TRUE(trade::save_document(*store, DocumentKind::invoice,
                                     {other, "2025-04-01", "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 100, "1030"}}},
                                     std::nullopt, true)
                    .success);
    const auto drafts = mail::compose_reminders(*store, "2025-12-31");
    ASSERT_EQ(drafts.size(), 2u);
    // The limit for one e-mail is raised to 60 seconds, so that only the deadline of the run, 2
    // seconds from now, can end the first one.
    limits.time_limit_seconds = 60;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LIMIT);
    const auto started = std::chrono::steady_clock::now();
    const auto results = mail::send_all(*store, "live", drafts, nullptr, nullptr, limits);
    // Both e-mails together stay within the same 3,500 milliseconds, which leaves no room for the
    // second to wait for a time limit of its own.
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(LIMIT * 1000 + 1500));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].sent);
    // The reason differs from the one above: here the run's time ended, not the e-mail's own
    // limit. The doubt about delivery stays, since this message was also handed over.
    EXPECT_NE(results[0].message.find("did not confirm it in the time left for the run: it may have been delivered"),
              std::string::npos)
        << results[0].message;
    // The second e-mail was never begun, so its message holds no doubt about delivery.
    EXPECT_EQ(results[1].message, "The time allowed for sending ran out before this e-mail.");
    const auto second = *drafts[1].document;
    EXPECT_EQ(trade::list_document_activity(*store, second.first, second.second).front().description,
              "Not e-mailed to ap@bolt.example: The time allowed for sending ran out before this e-mail.");
}

TEST_F(Mail, AddressesAndTheSendersNameAreCheckedWhenSaved) {
    // save runs one attempt to store a bad value; refusal is the full text expected, which repeats
    // a bad address as it was given.
    struct Case {
        const char* what;
        std::function<database::ResultRecord()> save;
        std::string refusal;
    };
    // Changes only the sender's address and name in a copy of the stored settings and types no
    // password. Server, port and TLS stay the same, so a refusal can come only from the two values
    // under test.
    auto settings = [&](const std::string& from_email, const std::string& from_name) {
        auto s = *mail::email_settings(*store, "live");
        s.from_email = from_email;
        s.from_name = from_name;
        return mail::save_email_settings(*store, access::Session::owner(), s, std::nullopt);
    };
    const std::vector<Case> cases{
        {"a sender's address with a line break", [&] { return settings("a@b.example\r\nBcc: x@y.example", "Harbour"); },
         "The sender's address \"a@b.example\r\nBcc: x@y.example\" is not an e-mail address (name@example.com)."},
        {"a sender's address with a space", [&] { return settings("a b@c.example", "Harbour"); },
         "The sender's address \"a b@c.example\" is not an e-mail address (name@example.com)."},
        {"a sender's address without @", [&] { return settings("accounts", "Harbour"); },
         "The sender's address \"accounts\" is not an e-mail address (name@example.com)."},
        {"a sender's name with a line break", [&] { return settings("a@b.example", "Evil\r\nBcc: x@y.example"); },
         "The sender's name may not hold a line break or another control character."},
        {"a customer's address with a line break",
         [&] {
             // Saves over the existing customer. The address holds a bare line feed without a
             // carriage return, which must be refused just like the pair.
             return trade::save_party(*store, PartyKind::customer,
                                      {"C001", "Acme Ltd", "Jo Bloggs", "jo@acme.example\nBcc: x@y.example", "", "", "Net 30"},
                                      customer);
         },
         "The e-mail address jo@acme.example\nBcc: x@y.example is not one."},
    };
    // Read once before the cases and compared once after them, since each case must leave the
    // settings as they were.
    const std::string before = settings_row();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = c.save();
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error.value_or(""), c.refusal);
    }
    EXPECT_EQ(settings_row(), before);
    EXPECT_EQ(trade::find_party(*store, PartyKind::customer, customer)->email, "jo@acme.example");
}

TEST(Templates, PlaceholdersTheContextCannotFillStayVisibleAndAreReported) {
    // A known name is replaced wherever it occurs. An unknown one keeps its braces and is
    // reported, while a brace that is never closed counts as plain text: it stays and is not
    // reported.
    const auto filled = mail::fill("Dear {customer_name}, {unknown} {customer_name} {not closed", {{"customer_name", "Jo"}});
    EXPECT_EQ(filled.text, "Dear Jo, {unknown} Jo {not closed");
    EXPECT_EQ(filled.unfilled, std::vector<std::string>{"unknown"});
    // Each name is listed once, in the order of first appearance, although {a} occurs twice.
    EXPECT_EQ(mail::placeholders("{a}{b}{a}"), (std::vector<std::string>{"a", "b"}));
}

TEST(MimeMessages, HeadersAreEncodedAndCannotBeSplit) {
    mail::Message m;
    m.from_email = "a@b.example";
    m.from_name = "Zoë \"Z\" Ltd";
    m.to = {"c@d.example"};
    // The subject holds both a letter beyond ASCII and a line break followed by what would be a
    // header of its own.
    m.subject = "Facture n° 7\r\nBcc: evil@example.com";
    // The date and the message id are passed in, so the result does not depend on the clock or on
    // chance.
    const std::string mime = mail::to_mime(m, "Tue, 15 Dec 2026 10:00:00 +0000", "id@b.example");
    // The encoded subject carries the line break inside its base64 text, so the Bcc never starts a
    // line.
    EXPECT_EQ(mime.find("\r\nBcc:"), std::string::npos);
    // =?UTF-8?B? opens an encoded word: UTF-8 text written as base64, the form in which mail
    // headers carry letters beyond ASCII.
    EXPECT_NE(mime.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(mime.find("From: =?UTF-8?B?"), std::string::npos);
    // An address also ends up in an SMTP command, where a line break would begin another one. The
    // check below shows that dots and a plus sign remain allowed.
    EXPECT_FALSE(mail::is_plain_address("x@y.example>\r\nRCPT TO:<z@w.example"));
    EXPECT_TRUE(mail::is_plain_address("jo.bloggs+books@acme.example"));
}

// Each sender's name and attachment's name as the header that carries it.
TEST(MimeMessages, NamesAreQuotedOrEncodedAndNeverEndAHeader) {
    // headers holds pieces that must occur in the message exactly as written, mostly with the line
    // break that ends them.
    struct Case {
        const char* what;
        std::string from_name;
        std::string file_name;
        std::vector<std::string> headers;
    };
    // A plain ASCII sender's name is put in quotes: each character of a line break becomes a
    // space, hence the two before Bcc, and quotes and backslashes get a backslash in front. Zoë
    // goes as an encoded word instead. A file name with letters beyond ASCII or a line break takes
    // the filename*= form, where bytes are written as percent codes: the degree sign is C2 B0 in
    // UTF-8 and so becomes %C2%B0, and a line break becomes %0D%0A.
    const std::vector<Case> cases{
        {"a name with a line break", "Evil\r\nBcc: x@y.example", "INV-0001.pdf",
         {"From: \"Evil  Bcc: x@y.example\" <a@b.example>\r\n", "name=\"INV-0001.pdf\"\r\n"}},
        {"quotes and a backslash", "Harbour \"& Pine\" \\ Co", "INV\"; name=\"evil.exe.pdf",
         {"From: \"Harbour \\\"& Pine\\\" \\\\ Co\" <a@b.example>\r\n",
          "Content-Type: application/pdf; name=\"INV\\\"; name=\\\"evil.exe.pdf\"\r\n",
          "Content-Disposition: attachment; filename=\"INV\\\"; name=\\\"evil.exe.pdf\"\r\n"}},
        {"letters beyond ASCII", "Zoë", "Facture n° 7.pdf",
         {"From: =?UTF-8?B?Wm/Dqw==?= <a@b.example>\r\n",
          "Content-Type: application/pdf; name*=UTF-8''Facture%20n%C2%B0%207.pdf\r\n",
          "Content-Disposition: attachment; filename*=UTF-8''Facture%20n%C2%B0%207.pdf\r\n"}},
        {"a file name with a line break", "Harbour", "INV\r\nX-Evil: 1.pdf",
         {"From: \"Harbour\" <a@b.example>\r\n", "filename*=UTF-8''INV%0D%0AX-Evil%3A%201.pdf\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mail::Message m;
        m.from_email = "a@b.example";
        m.from_name = c.from_name;
        m.to = {"c@d.example"};
        m.subject = "Invoice";
        m.attachments.push_back({c.file_name, "application/pdf", "%PDF-1.4"});
        const std::string mime = mail::to_mime(m, "Tue, 15 Dec 2026 10:00:00 +0000", "id@b.example");
        for (const auto& header : c.headers) EXPECT_NE(mime.find(header), std::string::npos) << header << "\nin\n" << mime;
        // These appear only if a name has broken out: as a header on a line of its own, or as a
        // second name after a quote that closed too early. Properly escaped, the last one has a
        // backslash before its quote and does not match.
        for (const char* injected : {"\r\nBcc:", "\r\nX-Evil:", "; name=\"evil.exe"}) {
            EXPECT_EQ(mime.find(injected), std::string::npos) << injected;
        }
        // Every line break is a CRLF that ends a header or a body line.
        for (std::size_t at = 0; (at = mime.find('\n', at)) != std::string::npos; ++at) {
            // A line feed at position 0 would have no character before it, so this must hold
            // before at - 1 is read.
            ASSERT_GT(at, 0u);
            EXPECT_EQ(mime[at - 1], '\r');
        }
    }
}

}  // namespace
