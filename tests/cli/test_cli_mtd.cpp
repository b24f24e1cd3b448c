// tamsadle-cli mtd: the books connected to a real HTTPS server answering as
// HMRC does, a quarter submitted once and read back, with no secret in any
// output.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/cli_support.hpp"
#include "tests/support/hmrc_fixture.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

class CliMtd : public CliBooksTest {
protected:
    void SetUp() override {
        CliBooksTest::SetUp();
        hmrc = std::make_unique<HmrcServer>(tmp / "hmrc");
        hmrc->control("today", {{"today", "2025-04-15"}});
    }
    // `mtd connect` as a user runs it: the address it prints opened in the
    // browser while it waits.
    ProcessResult connect() {
        const std::string command = "env XDG_DATA_HOME='" + (tmp / "xdg").string() + "' " + TAMSADLE_CLI + " --db '" +
                                    books().string() + "' --format json mtd connect --wait 20 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ProcessResult r;
        char line[4096];
        std::thread browser;
        while (std::fgets(line, sizeof line, pipe)) {
            r.out += line;
            const std::string text(line);
            if (text.rfind("https://", 0) == 0 && !browser.joinable()) {
                browser = std::thread([address = text.substr(0, text.find_last_not_of("\r\n") + 1)] {
                    HmrcServer::answer_in_browser(address);
                });
            }
        }
        if (browser.joinable()) browser.join();
        const int raw = ::pclose(pipe);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return r;
    }
    std::unique_ptr<HmrcServer> hmrc;
};

TEST_F(CliMtd, AQuarterIsSubmittedOnceAndReadBack) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    ASSERT_EQ(run("vat set --registration GB123456782 --first-period 2025-01-01").status, 0);
    ASSERT_EQ(run("bank lines add Current --date 2025-02-01 --amount 1200 --description Sale --nominal 1000 --vat S").status, 0);
    write_file(tmp / "secret", std::string(HmrcServer::CLIENT_SECRET) + "\n");
    auto r = run("--format json mtd settings set --environment sandbox --base-url " + hmrc->base_url() +
                 " --client-id " + HmrcServer::CLIENT_ID + " --ports 50991,50992 --client-secret-stdin < '" +
                 (tmp / "secret").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), (Json{{"environment", "sandbox"},
                                {"base_url", hmrc->base_url()},
                                {"client_id", HmrcServer::CLIENT_ID},
                                {"client_secret_set", true},
                                {"redirect_ports", {50991, 50992}},
                                {"connected", false}}));
    r = run("mtd obligations");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("connect to HMRC first"), std::string::npos) << r.err;

    r = connect();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("sign in to HMRC and allow Tamsadle"), std::string::npos);
    EXPECT_EQ(json_of(run("--format json mtd status"))["connected"], true);

    const Json listed = json_of(run("--format json mtd obligations --from 2025-01-01 --to 2025-12-31"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["period_key"], "25A1");
    EXPECT_EQ(listed[0]["status"], "open");
    EXPECT_EQ(listed[0]["books"], "open");

    r = run("mtd submit 2025-02-01");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("legal declaration"), std::string::npos) << r.err;
    r = run("--format json mtd submit 2025-02-01 --declare");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json sent = json_of(r);
    EXPECT_EQ(sent["sent"], true);
    EXPECT_EQ(sent["receipt"]["status"], "accepted");
    EXPECT_EQ(sent["receipt"]["period_key"], "25A1");
    r = run("mtd submit 2025-02-01 --declare");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is not sent again"), std::string::npos) << r.err;
    EXPECT_EQ(hmrc->requests_to("POST", "/returns").size(), 1u);
    EXPECT_EQ(json_of(run("--format json vat periods --until 2025-04-15"))[0]["status"], "filed");

    const Json back = json_of(run("--format json mtd return 2025-02-01"));
    EXPECT_EQ(back["hmrc"], back["books"]);
    EXPECT_EQ(back["hmrc"]["box1"], 200.0);
    EXPECT_EQ(json_of(run("--format json mtd liabilities --from 2025-01-01 --to 2025-04-15")).size(), 1u);

    // The device keeps its id; no output shows a secret.
    const Json headers = json_of(run("--format json mtd headers"));
    EXPECT_EQ(headers["Gov-Client-Connection-Method"], "DESKTOP_APP_DIRECT");
    EXPECT_EQ(headers["Gov-Client-Device-ID"], json_of(run("--format json mtd headers"))["Gov-Client-Device-ID"]);
    for (const std::string& out : {run("mtd settings").out, run("mtd status").out, run("--format json mtd settings").out}) {
        EXPECT_EQ(out.find(HmrcServer::CLIENT_SECRET), std::string::npos);
        EXPECT_EQ(out.find("sealed"), std::string::npos);
    }
}

}  // namespace
