// tamsadle-cli: VAT on bank lines and journals, and the return that counts it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

class CliVat : public CliBooksTest {
protected:
    // Boxes 1 to 9 of the return for the quarter.
    std::vector<double> boxes() {
        const Json report = json_of(run("--format json report vat-return --from 2025-04-01 --to 2025-06-30"));
        std::vector<double> out;
        for (const Json& row : report["rows"]) out.push_back(row["cells"][2].get<double>());
        return out;
    }
};

TEST_F(CliVat, BankLinesAndJournalsCarryVatCodes) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    auto r = run("--format json bank lines add Current --date 2025-05-01 --amount -120 --description Chairs "
                 "--nominal 2000 --vat S");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = std::to_string(json_of(r)["id"].get<int>());
    Json lines = json_of(run("--format json bank lines list Current"));
    EXPECT_EQ(lines[0]["vat_code"], "S");
    EXPECT_EQ(lines[0]["vat"], -20.0);
    EXPECT_EQ(boxes(), (std::vector<double>{0, 0, 0, 20, 20, 0, 100, 0, 0}));

    // A VAT amount of its own; then no VAT at all.
    ASSERT_EQ(run("bank lines edit " + line + " --vat-amount -19.99").status, 0);
    EXPECT_EQ(json_of(run("--format json bank lines list Current"))[0]["vat"], -19.99);
    ASSERT_EQ(run("bank lines edit " + line + " --vat none").status, 0);
    EXPECT_EQ(json_of(run("--format json bank lines list Current"))[0]["vat_code"], nullptr);
    EXPECT_EQ(boxes(), std::vector<double>(9, 0.0));
    r = run("bank lines edit " + line + " --vat Q");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("VAT: there is no VAT code Q in force on 2025-05-01."), std::string::npos) << r.err;

    // A journal with gross amounts reads back net, with its VAT.
    write_file(tmp / "journal.json",
               R"({"date": "2025-05-02", "reference": "ACC-1", "amounts_include_vat": true,
                   "lines": [{"account": "2260", "debit": 120, "vat_code": "S"}, {"account": "6020", "credit": 120}]})");
    r = run("--format json journals add --json '" + (tmp / "journal.json").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json journal = json_of(r);
    EXPECT_EQ(journal["lines"][0], (Json{{"account", "2260"}, {"debit", 100.0}, {"credit", 0.0}, {"description", ""},
                                         {"vat_code", "S"}, {"vat", 20.0}}));
    EXPECT_EQ(boxes(), (std::vector<double>{0, 0, 0, 20, 20, 0, 100, 0, 0}));
    // What show prints is taken back as it stands.
    const std::string id = std::to_string(journal["id"].get<int>());
    write_file(tmp / "again.json", run("--format json journals show " + id).out);
    ASSERT_EQ(run("journals edit " + id + " --json '" + (tmp / "again.json").string() + "'").status, 0);
    EXPECT_EQ(boxes(), (std::vector<double>{0, 0, 0, 20, 20, 0, 100, 0, 0}));
    EXPECT_EQ(json_of(run("--format json journals list")).size(), 1u);
    ASSERT_EQ(run("journals delete " + id).status, 0);
    EXPECT_EQ(boxes(), std::vector<double>(9, 0.0));
}

// The registration and periods set, a quarter prepared with the entries
// behind a box, filed once, and its period closed to changes.
TEST_F(CliVat, AQuarterIsPreparedShownAndFiled) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    auto r = run("--format json vat set --registration 'GB123 4567 82' --first-period 2025-04-01");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), (Json{{"registration_number", "GB123456782"}, {"stagger", "mar-jun-sep-dec"},
                                {"first_period_start", "2025-04-01"}, {"registered_on", nullptr}}));
    EXPECT_NE(run("vat set --stagger fortnightly").status, 0);  // not one of the staggers
    ASSERT_EQ(run("bank lines add Current --date 2025-05-01 --amount -120 --description Chairs --nominal 2000 "
                  "--vat S").status, 0);
    ASSERT_EQ(run("bank lines add Current --date 2025-05-03 --amount 600 --description Sale --nominal 1000 "
                  "--vat S").status, 0);

    const Json shown = json_of(run("--format json vat show 2025-05-20 --box 4"));
    EXPECT_EQ(shown["start"], "2025-04-01");
    EXPECT_EQ(shown["status"], "open");
    EXPECT_EQ(shown["boxes"]["box1"], 100.0);
    EXPECT_EQ(shown["boxes"]["box4"], 20.0);
    ASSERT_EQ(shown["lines"].size(), 1u);  // the chairs alone are behind box 4
    EXPECT_EQ(shown["lines"][0]["number"], "Chairs");

    r = run("--format json vat file 2025-04-01");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["boxes"]["box5"], 80.0);
    EXPECT_EQ(run("vat file 2025-04-01").status, 1);
    const Json periods = json_of(run("--format json vat periods --until 2025-07-15"));
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(periods[0]["status"], "filed");
    EXPECT_EQ(periods[1]["status"], "open");
    r = run("bank lines add Current --date 2025-06-01 --amount -5 --description Late --nominal 2000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lies in the VAT return for 2025-04-01 to 2025-06-30"), std::string::npos) << r.err;
    // Taken as a late item of the next return.
    r = run("--late-vat bank lines add Current --date 2025-06-01 --amount -6 --description Late --nominal 2000 --vat S");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json next = json_of(run("--format json vat show 2025-07-01"));
    EXPECT_EQ(next["boxes"]["box4"], 1.0);
    ASSERT_EQ(next["lines"].size(), 1u);
    EXPECT_EQ(next["lines"][0]["late"], true);
}

// A scheme chosen from a period, the return naming it, the entries behind
// box 5, and a correction within the threshold (one above it refused).
TEST_F(CliVat, SchemesAndCorrections) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    ASSERT_EQ(run("vat set --first-period 2025-04-01 --registered-on 2015-01-01").status, 0);
    auto r = run("--format json vat scheme set 2025-04-01 flat-rate --flat-rate 12.5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), (Json::array({Json{{"from", "2025-04-01"}, {"scheme", "flat-rate"}, {"flat_rate", 12.5}}})));
    EXPECT_EQ(run("vat scheme set 2025-04-01 barter").status, 2);
    ASSERT_EQ(run("bank lines add Current --date 2025-05-03 --amount 1200 --description Sale --nominal 1000 "
                  "--vat S").status, 0);
    Json shown = json_of(run("--format json vat show 2025-05-01 --box 5"));
    EXPECT_EQ(shown["scheme"], "Flat rate 12.5% (limited-cost business: 16.5%)");
    EXPECT_EQ(shown["boxes"]["box1"], 198.0);  // 16.5% of 1,200.00
    EXPECT_EQ(shown["boxes"]["box6"], 1200.0);
    ASSERT_EQ(shown["lines"].size(), 1u);
    EXPECT_EQ(shown["lines"][0]["vat"], 198.0);

    r = run("--format json vat adjust add 2025-05-10 --side sales --vat 10 --net 50 --reason 'Sale left out of Q1'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string id = std::to_string(json_of(r)["id"].get<int>());
    EXPECT_EQ(json_of(run("--format json vat prepare 2025-05-01"))["boxes"]["box1"], 208.0);
    const Json listed = json_of(run("--format json vat adjust list 2025-05-01"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["reason"], "Sale left out of Q1");
    r = run("vat adjust add 2025-05-10 --vat 10000 --reason Large");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("form VAT652"), std::string::npos) << r.err;
    ASSERT_EQ(run("vat adjust remove " + id).status, 0);
    EXPECT_EQ(json_of(run("--format json vat adjust list 2025-05-01")).size(), 0u);
    ASSERT_EQ(run("vat scheme remove 2025-04-01").status, 0);
    EXPECT_EQ(json_of(run("--format json vat prepare 2025-05-01"))["scheme"], "Standard (invoice basis)");
}

}  // namespace
