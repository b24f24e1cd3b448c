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

    r = run("customers add C001 --name Again");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Customer code C001 is already taken."), std::string::npos) << r.err;
    EXPECT_EQ(run("customers edit C404 --name Nobody").status, 1);

    ASSERT_EQ(run("--format json items add SRV --name Consulting --type Service --price 95 --account 1030").status, 0);
    ASSERT_EQ(run("items deactivate SRV").status, 0);
    EXPECT_EQ(json_of(run("--format json items list"))[0]["active"], false);
    ASSERT_EQ(run("suppliers add S1 --name 'Paper Co' --currency EUR").status, 0);
    EXPECT_EQ(json_of(run("--format json suppliers list"))[0]["currency"], "EUR");
    ASSERT_EQ(run("suppliers delete S1").status, 0);
    EXPECT_TRUE(json_of(run("--format json suppliers list")).empty());
}

}  // namespace
