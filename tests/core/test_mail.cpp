// E-mail sent to a real SMTP server on a loopback port (STARTTLS with the
// test's own certificate authority, AUTH): an invoice arrives with its
// template filled, its headers and its PDF byte for byte; each failure names
// its cause, marks nothing sent, is logged, and never shows the password.
#include <sodium.h>

#include <cstdlib>

#include "shared/mail/sending.hpp"
#include "shared/mail/templates.hpp"
#include "tests/support/smtp_fixture.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentKind;
using database::PartyKind;

namespace {

// The decoded parts of a MIME message: the text, then each attachment.
std::vector<std::string> decoded_parts(const std::string& eml) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while ((at = eml.find("Content-Transfer-Encoding: base64\r\n", at)) != std::string::npos) {
        const std::size_t start = eml.find("\r\n\r\n", at) + 4;
        const std::size_t end = eml.find("\r\n--", start);
        const std::string encoded = eml.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string bytes(encoded.size(), '\0');
        std::size_t length = 0;
        EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(),
                                    encoded.size(), "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        bytes.resize(length);
        parts.push_back(bytes);
        at = start;
    }
    return parts;
}

class Mail : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        server = std::make_unique<SmtpServer>(tmp / "smtp");
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        store = open();
        ASSERT_TRUE(store->save_company_profile({{"business_name", std::string("Harbour & Pine")}}).success);
        customer = *store->save_party(PartyKind::customer,
                                      {"C001", "Acme Ltd", "Jo Bloggs", "jo@acme.example", "", "", "Net 30"},
                                      std::nullopt)
                        .record_id;
        invoice = *store->save_document(DocumentKind::invoice,
                                        {customer, "2025-03-10", "", "PO 77", "", std::nullopt,
                                         {{"Survey of the site", std::nullopt, 1, 1200, "1030"}}},
                                        std::nullopt, true)
                       .record_id;
        configure();
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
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
        ASSERT_TRUE(store->save_email_settings(access::Session::owner(), s, password).success);
    }
    std::string status() { return store->find_document(DocumentKind::invoice, invoice)->status; }
    std::unique_ptr<SmtpServer> server;
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, invoice = 0;
};

TEST_F(Mail, AnInvoiceArrivesFilledWithItsHeadersAndItsPdf) {
    auto draft = mail::compose_document(*store, DocumentKind::invoice, invoice);
    EXPECT_TRUE(draft.unfilled.empty());
    EXPECT_EQ(draft.message.to, std::vector<std::string>{"jo@acme.example"});
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 3000; ++i) pdf += static_cast<char>(i % 256);  // every byte value, zero too
    draft.message.attachments.push_back({"INV-0001.pdf", "application/pdf", pdf});
    draft.message.cc = {"books@harbour.example"};
    draft.message.reply_to = "reply@harbour.example";
    const auto result = mail::send_draft(*store, "live", draft);
    ASSERT_TRUE(result.sent) << result.message;

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1u);
    const std::string& eml = received.front();
    for (const char* header : {"Subject: Invoice INV-0001 from Harbour & Pine\r\n",
                               "From: \"Harbour & Pine Accounts\" <accounts@harbour.example>\r\n",
                               "To: jo@acme.example\r\n", "Cc: books@harbour.example\r\n",
                               "Reply-To: reply@harbour.example\r\n", "Message-ID: <",
                               "X-Envelope-To: jo@acme.example, books@harbour.example\r\n", "Date: "}) {
        EXPECT_NE(eml.find(header), std::string::npos) << header << " in\n" << eml.substr(0, 800);
    }
    const auto parts = decoded_parts(eml);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0],
              "Dear Jo Bloggs,\n\nPlease find attached invoice INV-0001 dated 2025-03-10.\n\nTotal Amount: 1,200.00 GBP\n"
              "Due Date: 2025-04-09\n\nPlease make payment by the due date.\n\nBest regards,\nHarbour & Pine");
    EXPECT_TRUE(parts[1] == pdf);  // byte for byte
    EXPECT_EQ(status(), "Sent");
    EXPECT_EQ(store->list_document_activity(DocumentKind::invoice, invoice).front().type, "sent");
}

TEST_F(Mail, EachFailureNamesItsCauseMarksNothingSentAndIsLogged) {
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
             ASSERT_TRUE(store->save_party(PartyKind::customer,
                                           {"C001", "Acme Ltd", "Jo Bloggs", "jo@refused.example", "", "", "Net 30"},
                                           customer)
                             .success);
         },
         "The mail server refused a recipient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configure();
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        c.set_up();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto result = mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice));
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
        EXPECT_EQ(result.message.find(SmtpServer::PASSWORD), std::string::npos);
        EXPECT_EQ(printed.find(SmtpServer::PASSWORD), std::string::npos);
        EXPECT_EQ(status(), "Issued");
        const auto last = store->list_document_activity(DocumentKind::invoice, invoice).front();
        EXPECT_EQ(last.type, "send failed");
        EXPECT_NE(last.description.find(result.message), std::string::npos);
        EXPECT_EQ(last.description.find(SmtpServer::PASSWORD), std::string::npos);
    }
    EXPECT_TRUE(server->received().empty());

    // A certificate that cannot be verified is accepted only when the user said so.
    ASSERT_TRUE(store->save_party(PartyKind::customer,
                                  {"C001", "Acme Ltd", "Jo Bloggs", "jo@acme.example", "", "", "Net 30"}, customer)
                    .success);
    unsetenv("SSL_CERT_FILE");
    configure(SmtpServer::PASSWORD, true);
    EXPECT_TRUE(mail::send_draft(*store, "live", mail::compose_document(*store, DocumentKind::invoice, invoice)).sent);
    EXPECT_EQ(server->received().size(), 1u);
    // The password is kept sealed in the books.
    const auto stored = store->query("SELECT smtp_password FROM email_settings WHERE mode = 'live'").front();
    EXPECT_EQ(stored.text("smtp_password")->find(SmtpServer::PASSWORD), std::string::npos);
}

TEST_F(Mail, RemindersGoOnePerCustomerAndCancelLeavesTheRestUnsent) {
    const auto other = *store->save_party(PartyKind::customer, {"C002", "Bolt & Nut", "", "ap@bolt.example", "", "", "Net 30"},
                                          std::nullopt)
                            .record_id;
    for (const auto& [party, date] : {std::pair{customer, "2025-04-01"}, std::pair{other, "2025-05-01"}}) {
        ASSERT_TRUE(store->save_document(DocumentKind::invoice,
                                         {party, date, "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 100, "1030"}}},
                                         std::nullopt, true)
                        .success);
    }
    const auto drafts = mail::compose_reminders(*store, "2025-12-31");
    ASSERT_EQ(drafts.size(), 2u);  // Acme's two invoices in one e-mail
    EXPECT_EQ(drafts[0].message.to, std::vector<std::string>{"jo@acme.example"});
    EXPECT_NE(drafts[0].message.body.find("Days Overdue: 266"), std::string::npos) << drafts[0].message.body;
    EXPECT_NE(drafts[0].message.body.find("INV-0002 of 2025-04-01"), std::string::npos);
    EXPECT_EQ(drafts[0].message.subject, "Payment Reminder - Invoice INV-0001");

    std::atomic<bool> cancel{false};
    const auto results = mail::send_all(*store, "live", drafts, &cancel, [&](std::size_t done) {
        if (done == 1) cancel = true;  // Cancel pressed after the first
    });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].sent);
    EXPECT_FALSE(results[1].sent);
    EXPECT_EQ(server->received().size(), 1u);
    const auto second = *drafts[1].document;
    EXPECT_EQ(store->list_document_activity(second.first, second.second).front().description,
              "Not e-mailed to ap@bolt.example: Sending was cancelled before this e-mail.");
}

TEST_F(Mail, AReceiptIsConfirmed) {
    const auto bank = *store->save_bank_account({"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    ASSERT_TRUE(store->record_money(database::MoneyKind::receipt, {customer, invoice, bank, "2025-04-02", 1200}).success);
    const auto draft = mail::compose_receipt(*store, "RCP-0001");
    EXPECT_EQ(draft.message.subject, "Payment Receipt RCP-0001 from Harbour & Pine");
    ASSERT_TRUE(mail::send_draft(*store, "live", draft).sent);
    const auto parts = decoded_parts(server->received().front());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].find("Receipt Number: RCP-0001\nPayment Amount: 1,200.00 GBP\nPayment Date: 2025-04-02"),
              std::string::npos)
        << parts[0];
}

TEST(Templates, PlaceholdersTheContextCannotFillStayVisibleAndAreReported) {
    const auto filled = mail::fill("Dear {customer_name}, {unknown} {customer_name} {not closed", {{"customer_name", "Jo"}});
    EXPECT_EQ(filled.text, "Dear Jo, {unknown} Jo {not closed");
    EXPECT_EQ(filled.unfilled, std::vector<std::string>{"unknown"});
    EXPECT_EQ(mail::placeholders("{a}{b}{a}"), (std::vector<std::string>{"a", "b"}));
}

TEST(MimeMessages, HeadersAreEncodedAndCannotBeSplit) {
    mail::Message m;
    m.from_email = "a@b.example";
    m.from_name = "Zoë \"Z\" Ltd";
    m.to = {"c@d.example"};
    m.subject = "Facture n° 7\r\nBcc: evil@example.com";
    const std::string mime = mail::to_mime(m, "Tue, 15 Dec 2026 10:00:00 +0000", "id@b.example");
    EXPECT_EQ(mime.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(mime.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(mime.find("From: =?UTF-8?B?"), std::string::npos);
    EXPECT_FALSE(mail::is_plain_address("x@y.example>\r\nRCPT TO:<z@w.example"));
    EXPECT_TRUE(mail::is_plain_address("jo.bloggs+books@acme.example"));
}

}  // namespace
