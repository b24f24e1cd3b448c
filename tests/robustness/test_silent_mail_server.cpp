// E-mail against a mail server that takes the whole message after DATA and
// then never answers: the tool gives up within its time limit and records
// the e-mail as failed, saying it may have gone; killed while the server
// holds the message, it leaves "sending" in the invoice's activity as
// evidence. Either way the books stay sound and the invoice is not Sent.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/robustness/attack_support.hpp"
#include "tests/support/smtp_fixture.hpp"

using namespace tamsadle::test;
using namespace tamsadle::test::attack;

namespace {

// Short, so that the attack takes seconds; long enough that waiting it out
// twice (as libcurl's own wait for the QUIT once did) shows.
constexpr int LIMIT_SECONDS = 3;

struct Attack {
    const char* name;
    bool kill_while_held;
    // The newest activity of the invoice afterwards.
    const char* activity_type;
    const char* activity_starts;
};
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class SilentMailServer : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        server = std::make_unique<SmtpServer>(tmp / "smtp", SmtpServer::Answer::never_after_data);
        write_file(tmp / "invoice.json",
                   R"({"party": "C001", "date": "2025-03-10", "lines": [{"description": "Survey", "unit_price": 1200, "account": "1030"}]})");
        write_file(tmp / "password", std::string(SmtpServer::PASSWORD) + "\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"open"},
              {"customers", "add", "C001", "--name", "Acme Ltd", "--email", "jo@acme.example", "--terms", "Net 30"},
              {"doc", "invoice", "create", "--json", (tmp / "invoice.json").string()},
              {"doc", "invoice", "issue", "DRAFT-1"},
              {"email", "set", "--server", "localhost", "--port", std::to_string(server->port()), "--username",
               SmtpServer::USER, "--from-email", "accounts@harbour.example", "--password-stdin"}}) {
            const auto r = run_process(tool(books(), data_home(), args).shell_line() + " < '" +
                                       (tmp / "password").string() + "'");
            ASSERT_EQ(r.status, 0) << args.front() << ": " << r.err;
        }
    }
    fs::path books() const { return tmp / "books.db"; }
    fs::path data_home() const { return tmp / "xdg"; }
    std::string last_activity() {
        return rows_text(books(),
                         "SELECT activity_type || ': ' || activity_description FROM document_activity_log WHERE "
                         "document_type = 'invoice' ORDER BY id DESC LIMIT 1");
    }

    TempDir tmp;
    std::unique_ptr<SmtpServer> server;
};

TEST_P(SilentMailServer, TheRunEndsWithinItsLimitAndTheBooksTellWhatMayHaveGone) {
    const Attack& attack = GetParam();
    auto command = tool(books(), data_home(),
                        {"email", "send-document", "invoice", "INV-0001", "--time-limit", std::to_string(LIMIT_SECONDS)});
    command.env["SSL_CERT_FILE"] = server->ca_file().string();

    const Ending ending = attack.kill_while_held ? run_killed_when(command, [&] { return server->held() > 0; })
                                                 : run(command);
    const auto ended = fs::file_time_type::clock::now();
    ASSERT_EQ(server->held(), 1) << ending.describe();
    // From the moment the server held the message to the end of the run: the limit, and not twice over.
    EXPECT_LE(ended - *server->first_held_at(), std::chrono::milliseconds(LIMIT_SECONDS * 1000 + 2000))
        << ending.describe();
    if (attack.kill_while_held) {
        EXPECT_TRUE(ending.killed_by(SIGKILL)) << ending.describe();
    } else {
        EXPECT_TRUE(ending.exited) << ending.describe();
        EXPECT_EQ(ending.status, 1) << ending.describe();
        EXPECT_NE(ending.err.find("received the whole e-mail but did not confirm it within 3 seconds: it may have "
                                  "been delivered"),
                  std::string::npos)
            << ending.describe();
    }

    EXPECT_EQ(damage(books()), "");
    const std::string activity = last_activity();
    EXPECT_EQ(activity.rfind(std::string(attack.activity_type) + ": " + attack.activity_starts, 0), 0u) << activity;
    EXPECT_EQ(rows_text(books(), "SELECT status FROM sales_invoices WHERE invoice_number = 'INV-0001'"), "Issued\n");
    // And the tool still works on them.
    const Ending shown = run(tool(books(), data_home(), {"doc", "invoice", "show", "INV-0001"}));
    EXPECT_EQ(shown.status, 0) << shown.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SilentMailServer,
    ::testing::Values(Attack{"waited_out", false, "send failed", "E-mail to jo@acme.example failed: The mail server at"},
                      Attack{"killed_while_held", true, "sending", "E-mailing to jo@acme.example"}),
    [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
