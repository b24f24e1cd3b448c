// tamsadle-cli: documents from JSON, issued, paid and voided.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

class CliDocuments : public CliBooksTest {};

TEST_F(CliDocuments, AnInvoiceFromJsonIsIssuedPaidAndShown) {
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd' --terms 'Net 30'").status, 0);
    ASSERT_EQ(run("items add SRV --name Consulting --type Service --price 450 --account 1030").status, 0);
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    write_file(tmp / "inv.json",
               R"({"party": "C001", "date": "2025-03-10", "lines": [{"item": "SRV", "quantity": 2},
                   {"description": "Travel", "unit_price": 40, "account": "1040"}]})");
    auto r = run("--format json doc invoice create --json '" + (tmp / "inv.json").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Json doc = json_of(r);
    EXPECT_EQ(doc["number"], "DRAFT-1");
    EXPECT_EQ(doc["total"], 940.0);
    EXPECT_EQ(doc["due_date"], "2025-04-09");

    doc = json_of(run("--format json doc invoice issue DRAFT-1"));
    EXPECT_EQ(doc["number"], "INV-0001");
    EXPECT_EQ(doc["status"], "Issued");
    // What show prints is what create takes.
    write_file(tmp / "again.json", json_of(run("--format json doc invoice show INV-0001")).dump());
    EXPECT_EQ(json_of(run("--format json doc invoice create --json '" + (tmp / "again.json").string() + "'"))["total"],
              940.0);

    r = run("--format json doc receipt create C001 --against INV-0001 --bank Current --date 2025-04-01 --amount 900");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["number"], "RCP-0001");
    EXPECT_EQ(json_of(r)["outstanding"], 40.0);
    EXPECT_EQ(json_of(run("--format json doc invoice show INV-0001"))["status"], "Partly paid");
    EXPECT_EQ(json_of(run("--format json balance 5500 --as-of 2025-12-31"))["balance"], 40.0);

    r = run("doc receipt create C001 --against INV-0001 --bank Current --date 2025-04-02 --amount 50");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("More than is outstanding on INV-0001 (40.00 GBP)."), std::string::npos) << r.err;
    r = run("doc invoice void INV-0001");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(run("doc invoice show INV-9999").status, 1);
    write_file(tmp / "bad.json", "{not json");
    EXPECT_EQ(run("doc invoice create --json '" + (tmp / "bad.json").string() + "'").status, 1);
}

}  // namespace
