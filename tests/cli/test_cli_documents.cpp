// tamsadle-cli: documents from JSON, issued, paid and voided.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

// Runs the command-line tool against a books file and checks its exit status, its JSON, table or
// CSV output, its error text and the files it writes. The tests take documents through their life
// in order: a customer first, then a draft from a JSON file, then issuing, which gives the number
// that printing, receipts and conversion refer to. Steps within a test build on the books left by
// earlier steps, so moving a command changes the numbers and totals expected later. Every test
// counts on books whose first draft is DRAFT-1. Set-up steps mostly use ASSERT, so that a failed
// one ends the test instead of causing a trail of misleading failures.
class CliDocuments : public CliBooksTest {};

TEST_F(CliDocuments, AnInvoiceFromJsonIsIssuedPaidAndShown) {
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd' --terms 'Net 30'").status, 0);
    ASSERT_EQ(run("items add SRV --name Consulting --type Service --price 450 --account 1030").status, 0);
    // The bank account goes straight into the database by SQL; the receipts further down find it
    // by its name, Current.
    write("INSERT INTO bank_accounts (name, coa_code, currency) VALUES ('Current', '5001', 'GBP')");
    // The first line takes its price and account from item SRV, 2 x 450 = 900.00. The second gives
    // no quantity and counts as one, 40.00. Together they make the net 940.00.
    write_file(tmp / "inv.json",
               R"({"party": "C001", "date": "2025-03-10", "lines": [{"item": "SRV", "quantity": 2},
                   {"description": "Travel", "unit_price": 40, "account": "1040"}]})");
    auto r = run("--format json doc invoice create --json '" + (tmp / "inv.json").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Json doc = json_of(r);
    EXPECT_EQ(doc["number"], "DRAFT-1");
    // New books charge the standard rate: 940.00 and 20% VAT.
    EXPECT_EQ(doc["vat"], 188.0);
    EXPECT_EQ(doc["total"], 1128.0);
    // Net 30 counts from the invoice date: 10 March plus 30 days is 9 April.
    EXPECT_EQ(doc["due_date"], "2025-04-09");

    // Read as a table: amounts with their pennies, an address on one row.
    auto table = run("doc invoice list");
    // The correct text "1128.00" also contains "1128.0", so the next check looks for "1128.0"
    // followed by a space, which matches just an amount cut to one decimal.
    EXPECT_NE(table.out.find("  1128.00"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("1128.0 "), std::string::npos) << table.out;
    // The \n is a real line break by the time the shell sees it, inside single quotes, so the
    // stored address has two lines. The table has to join them with " / " to keep one customer on
    // one row.
    ASSERT_EQ(run("customers add C009 --name 'Two Lines' --address '1 Road\nTown'").status, 0);
    table = run("customers list");
    EXPECT_NE(table.out.find("1 Road / Town"), std::string::npos) << table.out;
    // C001 and C009 are the customers in the books, so skipping one and taking one leaves C009.
    const Json customers = json_of(run("--format json customers list --offset 1 --limit 1"));
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0]["code"], "C009");  // in the order of their codes

    // Issuing swaps the draft number for one from the invoice series, and later commands must use
    // INV-0001.
    doc = json_of(run("--format json doc invoice issue DRAFT-1"));
    EXPECT_EQ(doc["number"], "INV-0001");
    EXPECT_EQ(doc["status"], "Issued");
    // As the customer receives it.
    r = run("--format json doc invoice pdf INV-0001 --out '" + (tmp / "INV-0001.pdf").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The size the tool reports is held against the file on disk, so a figure that differs from
    // what was written fails here.
    EXPECT_EQ(json_of(r)["bytes"], fs::file_size(tmp / "INV-0001.pdf"));
    const std::string text = pdf_text(tmp / "INV-0001.pdf");
    // The PDF groups thousands, 1,128.00, where the table above prints 1128.00. The 900.00 is the
    // consulting line, 2 x 450.
    for (const char* expected : {"Sales invoice", "INV-0001", "Acme Ltd", "Consulting", "900.00", "Travel", "20%", "188.00", "1,128.00", "Net 30"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    // The target folder does not exist. The tool must fail, name the path in its message and not
    // create the folder.
    r = run("doc invoice pdf INV-0001 --out '" + (tmp / "no folder" / "x.pdf").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no folder/x.pdf"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "no folder"));
    EXPECT_EQ(run("doc invoice pdf INV-9999 --out '" + (tmp / "x.pdf").string() + "'").status, 1);
    // What show prints is what create takes.
    write_file(tmp / "again.json", json_of(run("--format json doc invoice show INV-0001")).dump());
    // The output of show carries more than create needs, such as a number and a status, and create
    // must still accept it. This also leaves a second invoice, DRAFT-2, in the books, which the
    // paging checks below rely on.
    EXPECT_EQ(json_of(run("--format json doc invoice create --json '" + (tmp / "again.json").string() + "'"))["total"],
              1128.0);
    // A page of the list, as a script reads it.
    const Json second = json_of(run("--format json doc invoice list --offset 1 --limit 1"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["number"], "DRAFT-2");
    EXPECT_EQ(second[0]["total"], 1128.0);
    EXPECT_EQ(json_of(run("--format json doc invoice list")).size(), 2u);
    EXPECT_EQ(json_of(run("--format json doc invoice list --all")).size(), 2u);
    // Asking for the whole list and for a limit at once contradicts itself, so the command must
    // fail; which non-zero status it gives is left open.
    EXPECT_NE(run("doc invoice list --all --limit 1").status, 0);
    // An offset past the end is not an error: a script that pages through gets an empty array and
    // knows to stop.
    EXPECT_EQ(json_of(run("--format json doc invoice list --offset 5")), Json::array());

    // Part payment: 1128.00 less 900.00 leaves 228.00 outstanding, the figure the balance and the
    // refusal below depend on.
    r = run("--format json doc receipt create C001 --against INV-0001 --bank Current --date 2025-04-01 --amount 900");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["number"], "RCP-0001");
    EXPECT_EQ(json_of(r)["outstanding"], 228.0);
    const Json receipts = json_of(run("--format json doc receipt list --limit 5"));
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]["number"], "RCP-0001");
    EXPECT_EQ(receipts[0]["amount"], 900.0);
    EXPECT_EQ(json_of(run("--format json doc receipt list --offset 1")), Json::array());
    EXPECT_NE(run("doc receipt list").out.find("900.00"), std::string::npos);
    EXPECT_EQ(json_of(run("--format json doc invoice show INV-0001"))["status"], "Partly paid");
    // The account holds what is still owed on INV-0001, 1128.00 - 900.00 = 228.00. DRAFT-2 has the
    // same total but is not issued, and it must add nothing here.
    EXPECT_EQ(json_of(run("--format json balance 5500 --as-of 2025-12-31"))["balance"], 228.0);

    // 250 is 22 more than the 228.00 left. The receipt is refused as a whole, not cut down to fit,
    // and the message states the amount that would be accepted.
    r = run("doc receipt create C001 --against INV-0001 --bank Current --date 2025-04-02 --amount 250");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("More than is outstanding on INV-0001 (228.00 GBP)."), std::string::npos) << r.err;
    // A receipt is already recorded against this invoice, and voiding it is expected to fail.
    r = run("doc invoice void INV-0001");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(run("doc invoice show INV-9999").status, 1);
    // Text that is not JSON must end in the ordinary failure status 1, not in a crash.
    write_file(tmp / "bad.json", "{not json");
    EXPECT_EQ(run("doc invoice create --json '" + (tmp / "bad.json").string() + "'").status, 1);
}

// The page a document's PDF is made from, as HTML on standard output or in a file.
TEST_F(CliDocuments, ADocumentsPageIsWrittenAsHtml) {
    // The ampersand in the name is there to show that customer text is escaped: the page must hold
    // "Acme &amp; Sons".
    ASSERT_EQ(run("customers add C001 --name 'Acme & Sons' --terms 'Net 30'").status, 0);
    write_file(tmp / "inv.json", R"({"party": "C001", "date": "2025-03-10", "reference": "PO 77",
                                     "lines": [{"description": "Work", "unit_price": 1250, "account": "1000"}]})");
    ASSERT_EQ(run("doc invoice create --json '" + (tmp / "inv.json").string() + "'").status, 0);
    ASSERT_EQ(run("doc invoice issue DRAFT-1").status, 0);

    auto r = run("doc invoice html INV-0001");
    ASSERT_EQ(r.status, 0) << r.err;
    // With no --out the page itself is the output, so nothing else may be printed. The two checks
    // below pin its first and last characters, which leaves no room for a leading message or a
    // trailing line break.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("<html>")) << r.out;
    EXPECT_TRUE(r.out.ends_with("</body></html>")) << r.out;
    for (const char* expected : {"<h1>Sales invoice</h1>", "<td>Number</td><td><b>INV-0001</b></td>",
                                 "<td>Due</td><td><b>2025-04-09</b></td>", "Acme &amp; Sons", "PO 77", "1,250.00",
                                 "Payment terms: Net 30."}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in\n" << r.out;
    }
    // The same bytes in a file, written as the tool writes its PDFs.
    const auto written = run("--format json doc invoice html INV-0001 --out '" + (tmp / "INV-0001.html").string() + "'");
    ASSERT_EQ(written.status, 0) << written.err;
    // Compared byte for byte with the earlier standard output, so the two ways of writing the page
    // cannot drift apart.
    EXPECT_EQ(read_file(tmp / "INV-0001.html"), r.out);
    EXPECT_EQ(json_of(written)["bytes"], r.out.size());

    // On failure standard output stays empty, so a script that redirects it does not take an error
    // message for a page.
    r = run("doc invoice html INV-0002");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tamsadle-cli: there is no invoice INV-0002\n");
    // INV-0001 exists, but as an invoice. The document type decides where the number is looked up,
    // so as a bill it is unknown, and no file may be left behind.
    r = run("doc bill html INV-0001 --out '" + (tmp / "bill.html").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tamsadle-cli: there is no bill INV-0001\n");
    EXPECT_FALSE(fs::exists(tmp / "bill.html"));
}

// A UK VAT invoice: the business's VAT number, each line's rate, the VAT per
// rate and, on a euro invoice, the VAT total in sterling; the company's
// registration and where to pay. The details are checked as entered.
TEST_F(CliDocuments, AnInvoiceStatesWhatAVatInvoiceMust) {
    // The values are entered the way people type them, with spaces or without a leading zero, and
    // the checks below expect one stored form: spaces removed, the company number filled up to
    // eight digits (1234567 becomes 01234567) and the sort code grouped in pairs.
    auto r = run("company set 'vat_registration_number=GB 123 4567 82' company_number=1234567 "
                 "'registered_office=1 High Street, Leeds LS1 1AA' 'bank_name=West Bank' bank_sort_code=123456 "
                 "bank_account_number=12345678 'bank_iban=GB82 WEST 1234 5698 7654 32'");
    ASSERT_EQ(r.status, 0) << r.err;
    Json profile = json_of(run("--format json company"));
    // The last two digits are a check on the first seven. Weighted 8 down to 2, the digits 1 to 7
    // sum to 112; taking 97 away twice gives -82, so 82 is right and the 89 tried below is not.
    EXPECT_EQ(profile["vat_registration_number"], "GB123456782");
    EXPECT_EQ(profile["company_number"], "01234567");
    EXPECT_EQ(profile["bank_sort_code"], "12-34-56");
    EXPECT_EQ(profile["bank_iban"], "GB82WEST12345698765432");
    // A number HMRC never issues, or an IBAN with a wrong check, is refused
    // and nothing changes.
    for (const auto& [assignment, said] :
         {std::pair{"vat_registration_number=GB123456789", "its check digits are wrong"},
          std::pair{"bank_iban=GB82WEST12345698765433", "is not a valid IBAN"},
          std::pair{"bank_sort_code=12345", "six digits"}}) {
        // A valid business_name is sent along with each bad value. The command must reject both
        // together, which the reading of the profile after the loop confirms.
        r = run(std::string("company set '") + assignment + "' business_name=Other");
        EXPECT_EQ(r.status, 1) << assignment;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
    profile = json_of(run("--format json company"));
    EXPECT_EQ(profile["vat_registration_number"], "GB123456782");
    EXPECT_NE(profile["business_name"], "Other");

    ASSERT_EQ(run("customers add C002 --name 'Lyon SARL' --currency EUR").status, 0);
    // The rate is pounds per euro. Design carries 20% of 100, so 20.00 EUR of VAT, and Books is
    // zero rated; 20.00 x 0.85 gives the 17.00 GBP expected on the page and in the ledger.
    write_file(tmp / "eur.json", R"({"party": "C002", "date": "2025-03-10", "exchange_rate": 0.85,
        "lines": [{"description": "Design", "unit_price": 100, "account": "1030", "vat_code": "S"},
                  {"description": "Books", "unit_price": 40, "account": "1030", "vat_code": "Z"}]})");
    r = run("doc invoice create --json '" + (tmp / "eur.json").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run("doc invoice issue DRAFT-1").status, 0);
    r = run("doc invoice pdf INV-0001 --out '" + (tmp / "eur.pdf").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = pdf_text(tmp / "eur.pdf");
    // The VAT number is stored without spaces but printed in groups, GB 123 4567 82, while the
    // IBAN is printed as stored.
    for (const char* expected :
         {"VAT registration number GB 123 4567 82", "VAT rate", "20%", "Zero rated", "VAT summary", "20.00",
          "VAT total in GBP: 17.00", "0.85 GBP to 1 EUR", "Sort code 12-34-56", "IBAN GB82WEST12345698765432",
          "Please quote INV-0001", "Company number 01234567", "Registered", "1 High Street, Leeds"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    // The sterling VAT is what the books posted.
    EXPECT_EQ(json_of(run("--format json balance 6040 --as-of 2025-12-31"))["balance"], -17.0);
}

// A long invoice reaches its customer whole: every line, in order, over
// as many pages as it takes, with its total on the last.
// In either look, a long invoice runs over its pages with every line once,
// each page but the last saying it continues, and the totals on the last.
TEST_F(CliDocuments, ALongInvoiceIsPrintedWholeOverItsPages) {
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd' --address '1 High Street\nTown\nAB1 2CD'").status, 0);
    std::string lines;
    // Every seventh part gets a description that wraps inside its cell. Rows then differ in
    // height, so page breaks cannot be worked out from a fixed number of rows per page.
    for (int i = 1; i <= 130; ++i) {
        const std::string more = i % 7 == 0 ? " with a description long enough to run over three or four lines of its cell" : "";
        // The JSON array is put together by hand: a comma goes before each entry but the first,
        // and the raw strings are closed around the number and the extra text.
        lines += std::string(i > 1 ? "," : "") + R"({"description": "Part )" + std::to_string(i) + more +
                 R"(", "unit_price": 2.5, "account": "1000"})";
    }
    write_file(tmp / "long.json", R"({"party": "C001", "date": "2025-03-10", "lines": [)" + lines + "]}");
    ASSERT_EQ(run("doc invoice create --json '" + (tmp / "long.json").string() + "'").status, 0);
    // The same draft is printed twice. The look is a company setting, changed between the runs,
    // and the second PDF replaces the first at the same path.
    for (const char* layout : {"classic", "modern"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(run(std::string("company set document_layout=") + layout).status, 0);
        const auto r = run("doc invoice pdf DRAFT-1 --out '" + (tmp / "long.pdf").string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = pdf_text(tmp / "long.pdf");
        std::vector<std::string> pages;
        // The extracted text ends each page with a form feed. Text after the last one is not
        // counted as a page, so pages.size() is the true page count used below.
        for (std::size_t from = 0, to; (to = text.find('\f', from)) != std::string::npos; from = to + 1) {
            pages.push_back(text.substr(from, to - from));
        }
        // Three pages guarantee a first, a middle and a last one, so each kind of heading and
        // footer gets checked. It has to be an ASSERT because front() and back() are used later.
        ASSERT_GE(pages.size(), 3u) << text;
        const std::string count = std::to_string(pages.size());
        // Kept across the pages and not reset, so that the sequence is checked over page breaks
        // too.
        int next = 1;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::string& page = pages[p];
            const bool last = p + 1 == pages.size();
            // Both sides are booleans, so this fails if the note is missing where it belongs and
            // also if it appears on the last page. As p starts at 0, the page after it is printed
            // as p + 2.
            EXPECT_EQ(page.find("Continued on page " + std::to_string(p + 2)) != std::string::npos, !last) << page;
            EXPECT_EQ(page.find("Total GBP") != std::string::npos, last) << page;
            if (p > 0) EXPECT_NE(page.find("continued: page " + std::to_string(p + 1) + " of " + count), std::string::npos) << page;
            // Finds the parts in printing order and reads the number five characters after the
            // match, past "Part ". Comparing with next++ makes a lost, repeated or misplaced line
            // fail at the page where it happens.
            for (std::size_t at = page.find("Part "); at != std::string::npos; at = page.find("Part ", at + 1)) {
                EXPECT_EQ(std::stoi(page.substr(at + 5)), next++) << page;
            }
        }
        // One past the last part, 130. Without this, lines dropped from the very end would go
        // unnoticed.
        EXPECT_EQ(next, 131);
        EXPECT_NE(pages.front().find("1 of " + count), std::string::npos);
        EXPECT_NE(pages.back().find("390.00"), std::string::npos) << pages.back();  // 325.00 and 20% VAT
    }
}

TEST_F(CliDocuments, AnEstimateConvertsAndTheLedgerReportsShowIt) {
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd' --terms 'Net 30'").status, 0);
    // The Website line names no VAT code and takes this default; Hosting names O and keeps it. VAT
    // is thus 20% of 1000 = 200, and the total 1100 + 200 = 1300.
    ASSERT_EQ(run("settings set default_vat_code S").status, 0);
    write_file(tmp / "est.json", R"({"party": "C001", "date": "2025-03-01",
                                     "lines": [{"description": "Website", "unit_price": 1000, "account": "1000"},
                                               {"description": "Hosting", "unit_price": 100, "account": "1000",
                                                "vat_code": "O"}]})");
    ASSERT_EQ(run("doc estimate create --json '" + (tmp / "est.json").string() + "'").status, 0);
    // The estimate goes from draft to issued to accepted before it is converted.
    ASSERT_EQ(run("doc estimate issue DRAFT-1").status, 0);
    ASSERT_EQ(run("doc estimate accept EST-0001").status, 0);
    auto r = run("--format json doc estimate convert EST-0001 --date 2025-03-05");
    ASSERT_EQ(r.status, 0) << r.err;
    Json inv = json_of(r);
    EXPECT_EQ(inv["converted_from"], "EST-0001");
    EXPECT_EQ(inv["vat"], 200.0);
    EXPECT_EQ(inv["total"], 1300.0);
    EXPECT_EQ(inv["lines"][1]["vat_code"], "O");
    // Conversion yields a draft, whose number is taken from the answer. Once it is issued, the
    // estimate must point to the new number INV-0001 and not to the draft's.
    ASSERT_EQ(run("doc invoice issue " + inv["number"].get<std::string>()).status, 0);
    EXPECT_EQ(json_of(run("--format json doc estimate show EST-0001"))["converted_to"], "INV-0001");
    // Converting once more would bill the customer twice for the same work, so it is refused.
    r = run("doc estimate convert EST-0001");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("EST-0001 is already converted."), std::string::npos) << r.err;

    // The invoice of 5 March is due on 4 April; to 30 June that is 26 + 31 + 30 = 87 days. The
    // whole 1300 sits in that one column, which is why it equals the last cell of the row.
    Json aged = json_of(run("--format json report aged-debtors --as-of 2025-06-30"));
    EXPECT_EQ(aged["rows"].back()["cells"].back(), 1300.0);
    EXPECT_EQ(aged["rows"].back()["cells"][5], 1300.0);  // 61-90 days past its due date, 4 April
    r = run("--format csv report customer-statement --from 2025-01-01 --to 2025-12-31 --party C001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("INV-0001"), std::string::npos) << r.out;
    // A missing --party is a mistake in the command line and ends with status 2, unlike the status
    // 1 of a request that was understood but refused.
    EXPECT_EQ(run("report customer-statement --from 2025-01-01 --to 2025-12-31").status, 2);
    // Kept whole, because the report is run again further down and must come out identical.
    Json vat = json_of(run("--format json report vat-return --from 2025-01-01 --to 2025-03-31"));
    EXPECT_EQ(vat["rows"][0]["cells"][2], 200.0);
    EXPECT_EQ(vat["rows"][5]["cells"][2], 1000.0);  // hosting is outside the scope
    EXPECT_EQ(json_of(run("--format json vat-codes list"))[0]["code"], "E");
    // A new rate of code O stays off the return, and that return is as it was.
    r = run("--format json vat-codes set O --name 'Outside the scope of VAT' --rate 0 --from 2025-02-01");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["in_return"], false);
    // The new rate starts on 1 February, before the invoice date, so it would alter this quarter's
    // figures if it counted. The code's exclusion from the return must carry over when --on-return
    // is not given.
    EXPECT_EQ(json_of(run("--format json report vat-return --from 2025-01-01 --to 2025-03-31")), vat);
    EXPECT_EQ(json_of(run("--format json vat-codes set O --name Other --rate 0 --from 2025-09-01 --on-return yes"))["in_return"],
              true);
}

// The tool starts without Qt and libcurl, and loads them only for a PDF and
// for mail: a report on large books does not pay for them.
TEST_F(CliDocuments, QtAndLibcurlAreLoadedOnlyWhenAPdfOrMailNeedsThem) {
    ASSERT_EQ(run("customers add C001 --name 'Acme Ltd'").status, 0);
    write_file(tmp / "inv.json", R"({"party": "C001", "date": "2025-03-10", "lines": [{"description": "Work", "unit_price": 10, "account": "1000"}]})");
    ASSERT_EQ(run("doc invoice create --json '" + (tmp / "inv.json").string() + "'").status, 0);
    // Nothing is expected to answer on this port. The mail command at the end has to get as far as
    // loading its library, not to deliver anything.
    ASSERT_EQ(run("email set --server 127.0.0.1 --port 9 --no-tls --from-email books@example.com").status, 0);
    // Runs the tool with the dynamic loader's tracing on and returns what the loader logged.
    // LD_DEBUG=libs records the libraries searched for and loaded, and LD_DEBUG_OUTPUT sends this
    // to files instead of the error output. The tool's own exit status is not looked at.
    auto loaded = [&](const std::string& args) {
        const fs::path log = tmp / "ld";
        run_process(std::string(TAMSADLE_CLI) + " --db '" + books().string() + "' " + args,
                    {{"XDG_DATA_HOME", (tmp / "xdg").string()}, {"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", log.string()}});
        std::string libraries;
        for (const auto& entry : fs::directory_iterator(tmp.path())) {
            // The loader adds a dot and the process number to the given name, so the file is never
            // plain "ld". If a shell starts the tool there can be several, and their texts are
            // joined.
            if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
            libraries += read_file(entry.path());
            // Removed so that the next call reads just its own run; leftovers would show libraries
            // from an earlier command.
            fs::remove(entry.path());
        }
        return libraries;
    };
    const std::string report = loaded("net-income --from 2025-01-01 --to 2025-12-31");
    // This shows that the trace was really captured. With an empty log the two absence checks
    // after it would pass without proving anything.
    EXPECT_NE(report.find("libsqlite3"), std::string::npos);
    EXPECT_EQ(report.find("libQt5"), std::string::npos);
    EXPECT_EQ(report.find("libcurl"), std::string::npos);
    // Qt comes in by way of the separate renderer library, so both names must appear, while
    // libcurl must still be absent.
    const std::string pdf = loaded("doc invoice pdf DRAFT-1 --out '" + (tmp / "draft.pdf").string() + "'");
    EXPECT_NE(pdf.find("libtamsadle_pdf.so"), std::string::npos);
    EXPECT_NE(pdf.find("libQt5Gui"), std::string::npos);
    EXPECT_EQ(pdf.find("libcurl"), std::string::npos);
    const std::string mail = loaded("email test --to someone@example.com");
    EXPECT_NE(mail.find("libcurl"), std::string::npos);
    EXPECT_EQ(mail.find("libQt5"), std::string::npos);
}

}  // namespace
