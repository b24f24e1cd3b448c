// Filing VAT returns with HMRC against a real HTTPS server that answers as
// HMRC publishes: connecting, refreshing, obligations, submitting with the
// receipt kept, never twice, HMRC's errors, a connection cut after the
// return was sent, the fraud-prevention headers, and no token in clear.
#include "tests/support/store_fixture.hpp"

#include <fstream>
#include <thread>

#include "shared/ledger/entries.hpp"
#include "shared/mtd/vat_api.hpp"
#include "shared/secrets.hpp"
#include "tests/support/hmrc_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using Json = nlohmann::json;

namespace {

const vat::VatPeriod Q1{"2025-01-01", "2025-03-31"}, Q2{"2025-04-01", "2025-06-30"};
const mtd::Display DISPLAY{{{1920, 1080, 1.0, 24}}, mtd::WindowSize{1200, 760}};

class Mtd : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        hmrc = std::make_unique<HmrcServer>(tmp / "hmrc");
        hmrc->control("today", {{"today", "2025-04-15"}});
        store = open();
        vat::VatSettings settings;
        settings.registration_number = "GB123456782";
        settings.first_period_start = "2025-01-01";
        ASSERT_TRUE(vat::save_vat_settings(*store, settings).success);
        mtd::MtdSettings s = mtd::mtd_settings(*store);
        s.base_url = hmrc->base_url();
        s.client_id = HmrcServer::CLIENT_ID;
        s.redirect_ports = {free_port(), free_port()};
        ASSERT_TRUE(mtd::save_mtd_settings(*store, s, std::string(HmrcServer::CLIENT_SECRET)).success);
        const auto bank = ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP"}, std::nullopt).record_id;
        ASSERT_TRUE(ledger::add_bank_line(*store, {*bank, "2025-02-01", "Sale", 1200.0, "1000", "S"}).success);
        ASSERT_TRUE(ledger::add_bank_line(*store, {*bank, "2025-02-03", "Chairs", -240.0, "2000", "S"}).success);
        // What the windows record of the screen, as they do before calling HMRC.
        mtd::record_display(DISPLAY);
    }
    static int free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // The user connects: the browser goes to HMRC's address and is sent on
    // to the program, which exchanges the answer for tokens.
    database::ResultRecord connect() {
        mtd::Authorisation a;
        const auto begun = mtd::begin_connect(*store, a);
        if (!begun.success) return begun;
        std::thread browser([address = a.address] { HmrcServer::answer_in_browser(address); });
        const auto finished = mtd::finish_connect(*store, a, 20);
        browser.join();
        return finished;
    }
    std::string file_bytes() {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<HmrcServer> hmrc;
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Mtd, AQuarterIsSubmittedOnceWithItsReceiptKept) {
    EXPECT_EQ(mtd::obligations(*store, "2025-01-01", "2025-12-31").problem.value_or(""),
              "The books are not connected to HMRC: connect to HMRC first.");
    const auto connected = connect();
    ASSERT_TRUE(connected.success) << connected.error.value_or("");
    EXPECT_TRUE(mtd::connection_status(*store).connected);

    const auto listed = mtd::obligations(*store, "2025-01-01", "2025-12-31");
    ASSERT_FALSE(listed.problem) << *listed.problem;
    ASSERT_EQ(listed.obligations.size(), 2u);  // up to the quarter holding HMRC's today
    EXPECT_EQ(listed.obligations[0].period_key, "25A1");
    EXPECT_FALSE(listed.obligations[0].fulfilled);

    EXPECT_NE(mtd::submit_return(*store, Q1, false, "2025-04-15").error.value_or("").find("declaration"), std::string::npos);
    const auto sent = mtd::submit_return(*store, Q1, true, "2025-04-15", DISPLAY);
    ASSERT_TRUE(sent.success) << sent.error.value_or("");
    ASSERT_TRUE(sent.receipt);
    EXPECT_EQ(sent.receipt->status, "accepted");
    EXPECT_EQ(sent.receipt->period_key, "25A1");
    EXPECT_EQ(sent.receipt->form_bundle_number.size(), 12u);
    EXPECT_FALSE(sent.receipt->receipt_id.empty());
    EXPECT_FALSE(sent.receipt->correlation_id.empty());
    EXPECT_TRUE(vat::prepare_return(*store, Q1).filed);

    // HMRC holds the books' figures.
    const auto posted = hmrc->requests_to("POST", "/returns");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["body"], Json::parse(R"({"periodKey": "25A1", "vatDueSales": 200.0, "vatDueAcquisitions": 0.0,
        "totalVatDue": 200.0, "vatReclaimedCurrPeriod": 40.0, "netVatDue": 160.0, "totalValueSalesExVAT": 1000,
        "totalValuePurchasesExVAT": 200, "totalValueGoodsSuppliedExVAT": 0, "totalAcquisitionsExVAT": 0,
        "finalised": true})"));
    const auto held = mtd::hmrc_return(*store, "25A1");
    ASSERT_TRUE(held.boxes);
    EXPECT_EQ(*held.boxes, vat::prepare_return(*store, Q1).boxes);
    EXPECT_EQ(mtd::liabilities(*store, "2025-01-01", "2025-04-15").liabilities.size(), 1u);

    // Never sent twice.
    const auto again = mtd::submit_return(*store, Q1, true, "2025-04-15");
    EXPECT_NE(again.error.value_or("").find("it is not sent again"), std::string::npos) << again.error.value_or("");
    EXPECT_EQ(hmrc->requests_to("POST", "/returns").size(), 1u);

    // Every call carried headers that pass HMRC's checks, and no token is
    // kept in clear.
    for (const auto& r : hmrc->requests_to("GET", "/organisations/")) {
        EXPECT_EQ(r["header_problems"], Json::array()) << r.dump();
    }
    EXPECT_EQ(posted[0]["header_problems"], Json::array()) << posted[0].dump();
    for (const char* key : {"mtd_access_token", "mtd_refresh_token", "mtd_client_secret"}) {
        EXPECT_TRUE(secrets::is_sealed(store->get_app_setting(key).as_text().value_or(""))) << key;
    }
    EXPECT_EQ(file_bytes().find(HmrcServer::CLIENT_SECRET), std::string::npos);
}

TEST_F(Mtd, AnExpiredTokenIsRenewedAndALapsedConnectionAsksToConnectAgain) {
    // Tokens that last 5 seconds: each is renewed before it is used, with a
    // minute in hand.
    hmrc->control("expires-in", {{"seconds", 5}});
    ASSERT_TRUE(connect().success);
    for (int call = 0; call < 2; ++call) {
        const auto listed = mtd::obligations(*store, "2025-01-01", "2025-06-30");
        ASSERT_FALSE(listed.problem) << *listed.problem;
    }
    int refreshes = 0;
    for (const auto& r : hmrc->requests_to("POST", "/oauth/token")) {
        refreshes += r["body"].value("grant_type", "") == "refresh_token";
    }
    EXPECT_EQ(refreshes, 2);

    hmrc->control("revoke-refresh-tokens", Json::object());
    EXPECT_EQ(mtd::obligations(*store, "2025-01-01", "2025-06-30").problem.value_or(""),
              "HMRC no longer accepts this program's connection (it has lapsed or was revoked): connect to HMRC again.");
    EXPECT_FALSE(mtd::connection_status(*store).connected);
}

// Each refusal HMRC gives comes back as one message; the return stays open.
TEST_F(Mtd, HmrcsErrorsAreToldAndNothingIsFiled) {
    ASSERT_TRUE(connect().success);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* words;
    };
    const Case cases[] = {
        {"server error", [&] { hmrc->control("fail-next", {{"path_prefix", "/organisations/vat/123456782/returns"}, {"status", 500}}); },
         "HMRC's service failed (HTTP 500): try again later."},
        {"unavailable", [&] { hmrc->control("fail-next", {{"path_prefix", "/organisations/vat/123456782/returns"}, {"status", 503}}); },
         "HMRC's service failed (HTTP 503): try again later."},
        {"too many requests", [&] { hmrc->control("fail-next", {{"path_prefix", "/organisations/vat/123456782/returns"}, {"status", 429}, {"retry_after", 7}}); },
         "HMRC is receiving too many requests from this program: try again in 7 seconds."},
        {"period not ended", [&] { hmrc->control("today", {{"today", "2025-03-31"}}); },
         "The period has not ended yet: submit its return after its last day."},
        {"scope lacking", [&] {
             hmrc->control("today", {{"today", "2025-04-15"}});
             hmrc->control("scope", {{"scope", "read:vat"}});
             ASSERT_TRUE(connect().success);
         },
         "The connection does not allow this (it lacks the VAT rights): connect to HMRC again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const auto sent = mtd::submit_return(*store, Q1, true, "2025-04-15", DISPLAY);
        EXPECT_FALSE(sent.success);
        EXPECT_EQ(sent.error.value_or("").substr(0, std::string(c.words).size()), c.words) << sent.error.value_or("");
        EXPECT_FALSE(vat::prepare_return(*store, Q1).filed);
        EXPECT_FALSE(mtd::receipt_for(*store, Q1));
    }
    // The registration number HMRC does not know for this sign-in.
    hmrc->control("scope", {{"scope", nullptr}});
    vat::VatSettings settings = vat::vat_settings(*store);
    settings.registration_number = "GB100000034";
    ASSERT_TRUE(vat::save_vat_settings(*store, settings).success) ;
    EXPECT_NE(mtd::obligations(*store, "2025-01-01", "2025-06-30").problem.value_or("").find("may not act for this VAT "
                                                                                            "registration"),
              std::string::npos);
}

// Each of HMRC's codes, in either of the shapes HMRC answers with, is told
// as what to do.
TEST(MtdErrors, EachCodeIsToldWithWhatToDo) {
    struct Case {
        long status;
        const char* body;
        const char* starts;
    };
    const Case cases[] = {
        {400, R"({"code":"VRN_INVALID","message":"The provided VRN is invalid"})",
         "HMRC does not accept the VAT registration number; check it in VAT Settings."},
        {400, R"({"code":"PERIOD_KEY_INVALID","message":"Invalid period key"})",
         "HMRC does not know the period this return is for"},
        {403, R"({"code":"DUPLICATE_SUBMISSION","message":"..."})", "HMRC already holds a return for this period."},
        {403, R"({"code":"BUSINESS_ERROR","errors":[{"code":"NOT_FINALISED","message":"..."}]})",
         "HMRC needs the declaration confirmed before it takes the return."},
        {403, R"({"code":"TAX_PERIOD_NOT_ENDED","message":"..."})", "The period has not ended yet"},
        {400, R"({"code":"INVALID_REQUEST","errors":[{"code":"INVALID_MONETARY_AMOUNT","message":"bad","path":"/vatDueSales"}]})",
         "HMRC refused an amount of the return; nothing was filed. HMRC says: bad (/vatDueSales)"},
        {403, R"({"code":"CLIENT_OR_AGENT_NOT_AUTHORISED","message":"..."})", "The HMRC sign-in used to connect may not act"},
        {403, R"({"code":"INVALID_SCOPE","message":"..."})", "The connection does not allow this"},
        {429, R"({"code":"MESSAGE_THROTTLED_OUT","message":"..."})", "HMRC is receiving too many requests from this program: try again in a minute."},
        {500, R"({"code":"INTERNAL_SERVER_ERROR","message":"..."})", "HMRC's service failed (HTTP 500): try again later."},
        {502, "<html>Bad gateway</html>", "HMRC's service failed (HTTP 502): try again later."},
    };
    for (const Case& c : cases) {
        net::HttpResponse r;
        r.status = c.status;
        r.body = c.body;
        const std::string told = mtd::hmrc_error(r);
        EXPECT_EQ(told.substr(0, std::string(c.starts).size()), c.starts) << told;
    }
}

// The answer is lost after HMRC took the return: the books say HMRC may have
// it; submitting again reads it back and files it, sending nothing.
TEST_F(Mtd, ACutConnectionAfterSendingIsReadBackNotSentTwice) {
    ASSERT_TRUE(connect().success);
    hmrc->control("drop-after-accept", {{"path_prefix", "/organisations/vat/123456782/returns"}});
    const auto lost = mtd::submit_return(*store, Q1, true, "2025-04-15", DISPLAY);
    EXPECT_FALSE(lost.success);
    EXPECT_NE(lost.error.value_or("").find("HMRC may have received it"), std::string::npos) << lost.error.value_or("");
    EXPECT_FALSE(vat::prepare_return(*store, Q1).filed);
    ASSERT_TRUE(mtd::receipt_for(*store, Q1));
    EXPECT_EQ(mtd::receipt_for(*store, Q1)->status, "unknown");

    const auto again = mtd::submit_return(*store, Q1, true, "2025-04-15", DISPLAY);
    ASSERT_TRUE(again.success) << again.error.value_or("");
    EXPECT_TRUE(again.nothing_sent);
    EXPECT_EQ(again.receipt->status, "duplicate");
    ASSERT_TRUE(again.receipt->hmrc_boxes);
    EXPECT_EQ((*again.receipt->hmrc_boxes)[4], 160.0);
    EXPECT_TRUE(vat::prepare_return(*store, Q1).filed);
    EXPECT_EQ(hmrc->requests_to("POST", "/returns").size(), 1u);
}

}  // namespace
