// The tool's e-mail against a real SMTP server on a loopback port: the
// settings kept with the password read from standard input, an invoice sent
// with its PDF, a wrong password refused with exit status 1, and the
// password printed nowhere.
#include "tests/support/cli_support.hpp"
#include "tests/support/smtp_fixture.hpp"

using namespace tamsadle::test;

namespace {

class CliEmail : public CliBooksTest {
protected:
    void SetUp() override {
        CliBooksTest::SetUp();
        server = std::make_unique<SmtpServer>(tmp / "smtp");
        ASSERT_EQ(run("customers add C001 --name 'Acme Ltd' --email jo@acme.example --terms 'Net 30'").status, 0);
        write_file(tmp / "inv.json",
                   R"({"party": "C001", "date": "2025-03-10", "lines": [{"description": "Survey", "unit_price": 1200, "account": "1030"}]})");
        ASSERT_EQ(run("doc invoice create --json '" + (tmp / "inv.json").string() + "'").status, 0);
        ASSERT_EQ(run("doc invoice issue DRAFT-1").status, 0);
    }
    ProcessResult mail(const std::string& args) {
        return run_process(std::string(TAMSADLE_CLI) + " --db '" + books().string() + "' " + args,
                           {{"XDG_DATA_HOME", (tmp / "xdg").string()}, {"SSL_CERT_FILE", server->ca_file().string()}});
    }
    ProcessResult set(const std::string& password) {
        write_file(tmp / "password", password + "\n");
        return mail("email set --server localhost --port " + std::to_string(server->port()) +
                    " --username mailer --from-email accounts@harbour.example --from-name 'Harbour Accounts' "
                    "--password-stdin < '" + (tmp / "password").string() + "'");
    }
    std::unique_ptr<SmtpServer> server;
};

TEST_F(CliEmail, AnInvoiceGoesWithItsPdfAndAWrongPasswordIsRefused) {
    auto r = set(SmtpServer::PASSWORD);
    ASSERT_EQ(r.status, 0) << r.err;
    r = mail("--format json email settings");
    EXPECT_EQ(json_of(r)["password_kept"], true);
    EXPECT_EQ(r.out.find(SmtpServer::PASSWORD), std::string::npos);

    r = mail("--format json email send-document invoice INV-0001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["subject"], "Invoice INV-0001 from My Company");
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].find("Content-Type: application/pdf; name=\"INV-0001.pdf\""), std::string::npos);
    EXPECT_NE(received[0].find("JVBERi0"), std::string::npos);  // "%PDF-" in base64
    EXPECT_EQ(json_of(run("--format json doc invoice show INV-0001"))["status"], "Sent");

    ASSERT_EQ(set("wrong-password-1").status, 0);
    r = mail("email send-document invoice INV-0001");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The mail server refused the username or the password."), std::string::npos) << r.err;
    for (const auto* secret : {SmtpServer::PASSWORD, "wrong-password-1"}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
    }
    EXPECT_EQ(server->received().size(), 1u);
}

}  // namespace
