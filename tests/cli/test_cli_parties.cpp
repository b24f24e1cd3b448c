// tamsadle-cli: customers, suppliers and items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

class CliParties : public CliBooksTest {};

TEST_F(CliParties, AddEditListAndRefuse) {
    auto r = run("--format json customers add C001 --name 'Acme Ltd' --terms 'Net 30' --credit-limit 2500");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["credit_limit"], 2500.0);
    ASSERT_EQ(run("customers edit C001 --email jo@acme.test").status, 0);
    const Json listed = json_of(run("--format json customers list"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["email"], "jo@acme.test");
    EXPECT_EQ(listed[0]["payment_terms"], "Net 30");  // kept
    EXPECT_EQ(listed[0]["vat_code"], nullptr);          // the books' default
    EXPECT_EQ(json_of(run("--format json customers edit C001 --vat-code Z"))["vat_code"], "Z");
    EXPECT_EQ(json_of(run("--format json customers edit C001 --email jo@acme.test"))["vat_code"], "Z");  // kept

    r = run("customers add C001 --name Again");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Customer code C001 is already taken."), std::string::npos) << r.err;
    EXPECT_EQ(run("customers edit C404 --name Nobody").status, 1);

    ASSERT_EQ(run("--format json items add SRV --name Consulting --type Service --price 95 --account 1030").status, 0);
    r = run("--format json items edit SRV --vat-code R --purchase-price 60 --purchase-account 2000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["vat_code"], "R");
    EXPECT_EQ(json_of(r)["purchase_price"], 60.0);
    EXPECT_EQ(json_of(r)["purchase_account_code"], "2000");
    EXPECT_EQ(json_of(r)["unit_price"], 95.0);
    ASSERT_EQ(run("items deactivate SRV").status, 0);
    EXPECT_EQ(json_of(run("--format json items list"))[0]["active"], false);
    ASSERT_EQ(run("suppliers add S1 --name 'Paper Co' --currency EUR").status, 0);
    EXPECT_EQ(json_of(run("--format json suppliers list"))[0]["currency"], "EUR");
    ASSERT_EQ(run("suppliers delete S1").status, 0);
    EXPECT_TRUE(json_of(run("--format json suppliers list")).empty());
}

}  // namespace
