// tamsadle-cli: settings and company.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {


class CliSettings : public CliBooksTest {};

TEST_F(CliSettings, GetSetList) {
    auto r = run("--format json settings set theme dark");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"key", "theme"}, {"saved", true}}));
    EXPECT_EQ(json_of(run("--format json settings get theme")), Json({{"key", "theme"}, {"value", "dark"}}));
    EXPECT_EQ(json_of(run("--format json settings get missing")), Json({{"key", "missing"}, {"value", nullptr}}));
    EXPECT_EQ(json_of(run("--format json settings list")), Json::parse(R"([{"key":"theme","value":"dark"}])"));
    EXPECT_EQ(run("settings").status, 2);
    EXPECT_EQ(run("settings set onlykey").status, 2);
}

TEST_F(CliSettings, CompanyKeepsWhatIsNotChanged) {
    auto r = run("--format json company set 'business_name=Acme & Sons' invoice_logo_width=220");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json profile = json_of(run("--format json company"));
    EXPECT_EQ(profile["business_name"], "Acme & Sons");
    EXPECT_EQ(profile["invoice_logo_width"], 220);
    EXPECT_EQ(profile["year_end"], "31/12/2024");  // kept
    EXPECT_EQ(profile["default_currency"], "GBP");
    EXPECT_TRUE(profile["logo_data_bytes"].is_null());
    EXPECT_FALSE(profile.contains("logo_data"));

    for (const std::string bad : {"company set nokey", "company set header_logo_size=big",
                                  "company set show_logo_in_header=maybe", "company set logo_data=abc",
                                  "company set colour=red"}) {
        auto failed = run(bad);
        EXPECT_EQ(failed.status, 2) << bad;
        EXPECT_FALSE(failed.err.empty()) << bad;
    }
    EXPECT_EQ(json_of(run("--format json company"))["business_name"], "Acme & Sons");
}

}  // namespace
