// tamsadle-cli: bank statements imported, shown before anything is
// written, listed and undone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

// Adds nothing to its base class; it gives these tests a suite name of their own.
class CliBank : public CliBooksTest {};

// Follows one file through a dry run, a refusal, an import, a repeat and an undo. The ledger
// balance is checked after the import and after the undo, so a line written twice or left behind
// would show.
TEST_F(CliBank, AStatementIsPreviewedImportedOnceAndUndone) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    // This line has the amount and payee of the file's second record but is dated a day earlier,
    // so the import has to recognise it without an exact match.
    write("INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
          "VALUES (1, '2025-01-14', 'Acme Ltd', 1200, '1000')");
    const std::string file = (tmp / "january.qif").string();
    // The dates are day first: the 15 in the second record cannot be a month, and the refusal
    // below prints the first one as 2025-01-03.
    write_file(file, "!Type:Bank\nD03/01/2025\nT-45.50\nPCoffee Shop\n^\nD15/01/2025\nT1,200.00\nPAcme Ltd\n^\n");

    // The dry run writes nothing and says what would happen to each line.
    auto r = run("--format json bank import '" + file + "' --account current --otherwise 2230 --dry-run");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json preview = json_of(r);
    ASSERT_EQ(preview.size(), 2u);
    EXPECT_EQ(preview[0]["decision"], "new");
    EXPECT_EQ(preview[0]["account"], "2230");
    EXPECT_EQ(preview[1]["decision"], "likely in the books");  // typed by hand a day earlier
    EXPECT_EQ(preview[1]["books_line"], 1);
    // The empty list shows that the dry run did not record itself as an import either.
    EXPECT_EQ(json_of(run("--format json bank imports")), Json::array());

    // Without an account for the new line: refused, nothing written.
    r = run("bank import '" + file + "' --account Current");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Line 2 (2025-01-03, -45.50) has no account"), std::string::npos) << r.err;

    r = run("--format json bank import '" + file + "' --account Current --otherwise 2230");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json done = json_of(r);
    EXPECT_EQ(done["added"], 1);
    EXPECT_EQ(done["likely"], 1);
    // 1200.00 already in the books less 45.50 makes 1154.50. Had the likely match been added as
    // well, the balance would be 2354.50.
    EXPECT_EQ(json_of(run("--format json balance 5001 --as-of 2025-12-31"))["balance"], 1154.5);
    // The same file again adds no line, yet the run is still recorded, which is why two imports
    // are listed next.
    EXPECT_EQ(json_of(run("--format json bank import '" + file + "' --account Current --otherwise 2230"))["added"], 0);
    const Json imports = json_of(run("--format json bank imports"));
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[1]["file"], "january.qif");

    // The list has the newest import first, so entry 1 is the one that added the coffee line.
    // Undoing it brings the balance back to the 1200.00 typed by hand.
    r = run("--format json bank undo-import " + std::to_string(imports[1]["id"].get<int>()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(run("--format json balance 5001 --as-of 2025-12-31"))["balance"], 1200.0);
    EXPECT_EQ(run("bank undo-import 99").status, 1);
    EXPECT_NE(run("bank import '" + file + "' --account Savings").err.find("there is no bank account Savings"),
              std::string::npos);
}

// A line that names an open invoice is shown as its receipt, and recorded as
// one; --no-documents posts it to an account instead.
TEST_F(CliBank, ALineThatPaysAnInvoiceIsRecordedAsItsReceipt) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd'").status, 0);
    // The invoice comes to 1,000.00 with nothing added for code Z, which is the full amount that
    // the preview shows further down.
    write_file(tmp / "inv.json", R"({"party": "C001", "date": "2025-03-10",
                                     "lines": [{"description": "Work", "unit_price": 1000, "account": "1000", "vat_code": "Z"}]})");
    ASSERT_EQ(run("doc invoice create --json '" + (tmp / "inv.json").string() + "'").status, 0);
    // Until it is issued the invoice is addressed as DRAFT-1; issuing gives it the number INV-0001
    // that the bank's text quotes.
    ASSERT_EQ(run("doc invoice issue DRAFT-1").status, 0);
    const std::string file = (tmp / "march.qif").string();
    // The payee is in capitals, unlike the customer's name, and 400.00 pays only part of the
    // invoice.
    write_file(file, "!Type:Bank\nD2025-03-20\nT400.00\nPACME LTD INV-0001\n^\n");

    const Json preview = json_of(run("--format json bank import '" + file + "' --account Current --dry-run"));
    EXPECT_EQ(preview[0]["decision"], "pays documents");
    EXPECT_EQ(preview[0]["party"], "C001 Acme Ltd");
    EXPECT_EQ(preview[0]["pays"], "INV-0001 (400.00 of 1,000.00)");
    // Both previews are dry runs, so the invoice is still fully open for the real import below. A
    // dry run also gets by without --otherwise, where a real import of a new line is refused.
    const Json posted = json_of(run("--format json bank import '" + file + "' --account Current --dry-run --no-documents"));
    EXPECT_EQ(posted[0]["decision"], "new");

    auto r = run("--format json bank import '" + file + "' --account Current");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json receipts = json_of(run("--format json doc receipt list"));
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]["amount"], 400.0);
    // 1,000.00 less the receipt of 400.00 leaves 600.00.
    EXPECT_EQ(json_of(run("--format json doc invoice show INV-0001"))["outstanding"], 600.0);

    // A rule whose lines are the customer's money.
    r = run("--format json bank rules add Stripe --contains stripe --in --account 1000 --party C001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["party"], "C001");
    // A rule that names a party must also say which way the money goes. The Stripe rule has --in;
    // this one has neither --in nor --out and is refused.
    EXPECT_NE(run("bank rules add Card --contains card --account 1000 --party C001").err.find("choose its money"),
              std::string::npos);
}

// Lines typed through the tool, a statement agreed with them, the line it
// holds locked until the reconciliation is undone, and its report.
TEST_F(CliBank, AStatementIsReconciledFromTheTool) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    // The three amounts run to 500, 450 and 370, the last being the balance expected of the third
    // line.
    for (const char* args : {"--date 2025-01-02 --amount 500 --description Deposit --nominal 1400",
                             "--date 2025-01-05 --amount -50 --description Refund --nominal 1400",
                             "--date 2025-01-30 --amount -80 --description 'Cheque 101' --nominal 2230"}) {
        auto r = run(std::string("--format json bank lines add Current ") + args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // An account that is not in the chart is refused, and the count of three lines below shows
    // that nothing was kept of it.
    EXPECT_NE(run("bank lines add Current --date 2025-01-06 --amount 5 --description X --nominal 9999").status, 0);
    Json lines = json_of(run("--format json bank lines list Current --to 2025-01-31"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["balance"], 370.0);

    auto r = run("--format json bank reconcile start Current --date 2025-01-31 --balance 450");
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing is cleared yet, so the difference is the whole statement balance of 450. Clearing
    // the deposit and the refund gives 500 - 50 = 450 and brings it to zero, while the cheque
    // stays open.
    EXPECT_EQ(json_of(r)["difference"], 450.0);
    const std::string deposit = std::to_string(lines[0]["id"].get<int>()), refund = std::to_string(lines[1]["id"].get<int>());
    r = run("--format json bank reconcile clear Current " + deposit + " " + refund);
    EXPECT_EQ(json_of(r)["difference"], 0.0);
    EXPECT_EQ(json_of(run("--format json bank reconcile status Current"))["cleared_balance"], 450.0);
    r = run("--format json bank reconcile finish Current");
    ASSERT_EQ(r.status, 0) << r.err;
    const int id = json_of(r)["id"].get<int>();
    EXPECT_TRUE(json_of(run("--format json bank reconciliations Current"))[0]["finished_at"].is_string());
    // The deposit now carries the id of the reconciliation that holds it.
    EXPECT_EQ(json_of(run("--format json bank lines list Current"))[0]["reconciliation"], id);

    // The report: the books' 370.00, less the cheque not yet through, is the bank's 450.00.
    const Json report = json_of(run("--format json report reconciliation " + std::to_string(id)));
    EXPECT_EQ(report["title"], "Bank Reconciliation: Current");
    EXPECT_EQ(report["balanced"], true);
    EXPECT_EQ(report["rows"].back()["cells"][3], 450.0);

    // A reconciled line refuses a new amount, as that would upset the agreed balance, but its
    // description may still change.
    r = run("bank lines edit " + refund + " --amount -55");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is reconciled in reconciliation " + std::to_string(id) + " of Current"), std::string::npos) << r.err;
    EXPECT_EQ(run("bank lines edit " + refund + " --description 'Refund to Smith'").status, 0);
    ASSERT_EQ(run("bank reconcile undo Current").status, 0);
    EXPECT_EQ(run("bank lines edit " + refund + " --amount -55").status, 0);
    // Undoing reopens the reconciliation with its cleared lines kept. The refund is now -55, so
    // 500 - 55 = 445 is cleared and 450 - 445 = 5 is missing.
    EXPECT_EQ(json_of(run("--format json bank reconcile status Current"))["difference"], 5.0);
    EXPECT_EQ(run("bank lines delete " + refund).status, 0);
}

// A bank's CSV layout kept once under its name, then used for each of its files.
TEST_F(CliBank, ACsvMappingIsKeptAndReadsItsBanksFiles) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    // Columns are counted from 1, in the order of the file's heading: date, text, out, in,
    // balance.
    auto r = run("--format json bank csv-mappings add 'Harbour Bank' --date 1 --date-format DD.MM.YYYY --description 2 "
                 "--debit 3 --credit 4 --balance 5 --delimiter ';' --decimal-comma");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["debit"], 3);
    EXPECT_EQ(json_of(run("--format json bank csv-mappings list")).size(), 1u);
    // A date format without day and month is refused, and so is a single amount column given
    // together with a debit column.
    EXPECT_EQ(run("bank csv-mappings add Bad --date 1 --date-format YYYY --description 2 --amount 3").status, 1);
    EXPECT_NE(run("bank csv-mappings add Bad --date 1 --date-format DD/MM/YYYY --description 2 --amount 3 --debit 4").status, 0);

    const std::string file = (tmp / "export.csv").string();
    // The quoted payee contains the delimiter and must stay one field. With a decimal comma,
    // "1.250,00" is 1250.00, and it carries no sign because its column already says that it is
    // money out.
    write_file(file, "Datum;Text;Out;In;Balance\n02.03.2025;Rent;1.250,00;;-1.250,00\n05.03.2025;\"Acme; Ltd\";;2.000,50;750,50\n");
    // The mapping is found by its name in lower case, though it was kept as 'Harbour Bank'.
    r = run("--format json bank import '" + file + "' --account Current --mapping 'harbour bank' --otherwise 2050");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["added"], 2);
    // -1250.00 + 2000.50 = 750.50, the same as the closing balance in the file's last row.
    EXPECT_EQ(json_of(run("--format json balance 5001 --as-of 2025-12-31"))["balance"], 750.5);
    EXPECT_NE(run("bank import '" + file + "' --account Current --mapping Other").err.find("there is no CSV mapping Other"),
              std::string::npos);
    ASSERT_EQ(run("bank csv-mappings remove 'Harbour Bank'").status, 0);
    // A second removal finds nothing and has to fail rather than pass silently.
    EXPECT_EQ(run("bank csv-mappings remove 'Harbour Bank'").status, 1);
}

// Books set up from the tool alone: bank accounts and exchange rates, with
// the checks the windows make.
TEST_F(CliBank, BankAccountsAndRatesAreSetUpFromTheTool) {
    auto r = run("--format json bank accounts add 'Euro Account' --bank Harbour --currency EUR");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["currency"], "EUR");
    EXPECT_EQ(json_of(r)["chart_code"], "5005");  // a new account of Bank & Cash
    // The account is found by its name in other letter case, and later commands use the new name.
    r = run("--format json bank accounts edit 'euro account' --name 'Euro' --number 42");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["account_number"], "42");
    EXPECT_EQ(json_of(run("--format json bank accounts list"))[0]["name"], "Euro");
    EXPECT_EQ(run("bank accounts add Bad --currency XYZ").status, 1);

    ASSERT_EQ(run("rates add eur --from 2025-01-01 --rate 0.85").status, 0);
    EXPECT_EQ(json_of(run("--format json rates list"))[0]["rate"], 0.85);
    // The only rate starts in January, so it still applies in June.
    EXPECT_EQ(json_of(run("--format json rate EUR --date 2025-06-01"))["rate"], 0.85);
    // 30 February has the right form but is no date, and the message must quote it back.
    r = run("rates add EUR --from 2025-02-30 --rate 0.9");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("2025-02-30"), std::string::npos) << r.err;
    EXPECT_EQ(run("rates add EUR --from 2025-03-01 --rate 0").status, 1);
    ASSERT_EQ(run("rates delete EUR --from 2025-01-01").status, 0);
    // The empty list also proves that the two refused rates, the bad date and the zero, left
    // nothing behind.
    EXPECT_EQ(json_of(run("--format json rates list")), Json::array());

    ASSERT_EQ(run("bank accounts delete Euro").status, 0);
    EXPECT_EQ(json_of(run("--format json bank accounts list")), Json::array());
}

// Checks how rules are added, refused, matched and moved, with a preview in between to show which
// rule takes which line.
TEST_F(CliBank, RulesAreKeptOrderedAndShownInThePreview) {
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    ASSERT_EQ(run("bank rules add Coffee --contains coffee --out --account 2160").status, 0);
    auto r = run("--format json bank rules add Rent --starts-with 'landlord' --min 500 --max 2000 --account 2050 "
                 "--description 'Office rent'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The new rule goes to the end of the list, after Coffee.
    EXPECT_EQ(json_of(r)["position"], 2);
    EXPECT_EQ(json_of(r)["match"], "starts with");
    // One rule cannot have two ways of matching the text.
    EXPECT_NE(run("bank rules add Both --contains a --starts-with b --account 2160").status, 0);
    EXPECT_EQ(run("bank rules add Nowhere --contains a --account 9999").status, 1);
    const std::string file = (tmp / "march.qif").string();
    // The first amount is -750.00, yet it has to fall within --min 500 and --max 2000, so the
    // limits apply to its size without the sign. The rule's 'landlord' must also match "Landlord",
    // and its own description replaces the payee in the preview.
    write_file(file, "!Type:Bank\nD2025-03-01\nT-750.00\nPLandlord Ltd\n^\nD2025-03-02\nT-3.20\nPCoffee Cart\n^\n");
    const Json preview = json_of(run("--format json bank import '" + file + "' --account Current --dry-run"));
    EXPECT_EQ(preview[0]["rule"], "Rent");
    EXPECT_EQ(preview[0]["account"], "2050");
    EXPECT_EQ(preview[0]["description"], "Office rent");
    EXPECT_EQ(preview[1]["rule"], "Coffee");
    // Moving Rent to position 1 puts it ahead of Coffee, and the command answers with the rules in
    // their new order.
    const Json moved = json_of(run("--format json bank rules order Rent 1"));
    EXPECT_EQ(moved[0]["name"], "Rent");
    ASSERT_EQ(run("bank rules remove Coffee").status, 0);
    EXPECT_EQ(json_of(run("--format json bank rules list")).size(), 1u);
}

}  // namespace
