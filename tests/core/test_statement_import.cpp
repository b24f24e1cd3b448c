// Bank statements taken into real books: the same lines never twice,
// lines typed by hand recognised, the import recorded and undone exactly.
#include "tests/support/store_fixture.hpp"

#include <map>

#include "shared/bank/bank_rules.hpp"
#include "shared/bank/reconciliation.hpp"
#include "shared/bank/statement_import.hpp"
#include "shared/books/error.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/money.hpp"
#include "shared/reports/trading.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using bank::Decision;

namespace {

const char* const QIF = "!Type:Bank\n"
                        "D03/01/2025\nT-45.50\nPCoffee Shop\nMMorning\n^\n"
                        "D03/01/2025\nT-45.50\nPCoffee Shop\nMMorning\n^\n"  // the same again: a second coffee
                        "D15/01/2025\nT1,200.00\nPAcme Ltd\nN1001\n^\n";

// Base of every test here: a fresh store with one sterling bank account on ledger code 5001. Tests
// write a statement to tmp, preview it, change the preview where a user would choose, and import
// it; everything() then serves to compare the books before and after.
class StatementImport : public StoreTest {
protected:
    void SetUp() override {
        // The base must run first: open() works on what StoreTest sets up, and the account can
        // only be saved once the store is there.
        StoreTest::SetUp();
        store = open();
        account = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = tmp / name;
        write_file(path, text);
        return path;
    }
    // The last argument, 2230, is the account that lines post to when nothing else gives them one,
    // so a plain import needs no choices. The call throws books::Error when the file cannot be
    // read as a statement, which the refusal tests rely on.
    bank::Preview preview(const fs::path& file, const bank::ReadOptions& options = {}) {
        return bank::preview_import(*store, account, file, options, std::string("2230"));
    }
    std::int64_t import(const fs::path& file, const bank::ReadOptions& options = {}) {
        // Previews the file afresh, so each line's decision is worked out against the books as
        // they stand at this moment. Tests that need an outdated or altered preview call
        // import_statement themselves.
        const auto r = bank::import_statement(*store, preview(file, options));
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
        // void. After a failure the id returned is 0.
        EXPECT_TRUE(r.success) << r.error.value_or("");
        return r.record_id.value_or(0);
    }
    std::vector<Decision> decisions(const bank::Preview& p) {
        std::vector<Decision> out;
        for (const auto& l : p.lines) out.push_back(l.decision);
        return out;
    }
    // The date far ahead lets every line count, whatever day a test gives it. The balance is in
    // the account's own currency.
    double balance() { return ledger::bank_own_balances(*store, "2099-12-31")[account]; }
    // Every row of every table, as the file holds them (the search indexes'
    // own tables, which say the same in other bytes after a deletion, and the
    // history of changes and its seals, which the undo adds to, aside).
    std::map<std::string, std::vector<std::string>> everything() {
        // A table without rows gets no entry in the map, since entries are made only while rows
        // are read. A table emptied by an undo therefore compares equal to one that was never
        // filled.
        std::map<std::string, std::vector<std::string>> out;
        // An underscore in LIKE stands for any one character, so the underscores of the prefixes
        // are escaped. sqlite_sequence is left out because its counters stay where they are when
        // rows are deleted, and no undo would ever compare equal.
        for (const auto& t : sql_rows(*store, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> "
                                              "'sqlite_sequence' AND sql NOT LIKE 'CREATE VIRTUAL%' AND name NOT "
                                              "LIKE 'tamsadle\\_search\\_%' ESCAPE '\\' AND name NOT LIKE 'history\\_%' ESCAPE '\\' AND "
                                              "name <> 'record_seals'")) {
            const std::string table = *t.text("name");
            std::string row;
            // The columns are asked of the database and not listed here, so a column added to the
            // schema later is compared without a change to this test.
            for (const auto& c : sql_rows(*store, "SELECT name FROM pragma_table_info(?)", {table})) {
                // Joins the columns into one SQL expression, such as quote("id") || '|' ||
                // quote("name"). quote() is needed because || with a NULL makes the whole row
                // NULL; quoted, a NULL becomes the word NULL and stays distinct from an empty
                // text, which becomes ''.
                row += (row.empty() ? "" : " || '|' || ") + std::string("quote(\"") + *c.text("name") + "\")";
            }
            // Sorting by the joined text makes the comparison independent of the order in which
            // rows are stored, which can differ after deletions and new inserts.
            for (const auto& r : sql_rows(*store, "SELECT " + row + " AS v FROM \"" + table + "\" ORDER BY 1")) {
                out[table].push_back(r.text("v").value_or(""));
            }
        }
        return out;
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t account = 0;
};

TEST_F(StatementImport, AQifFileImportedTwiceAddsItsLinesOnce) {
    const fs::path file = write("january.qif", QIF);
    const auto first = preview(file);
    // The two coffees are alike in every field, yet both are to be added: a repeat within one file
    // counts as a line of its own and not as a duplicate.
    EXPECT_EQ(decisions(first), (std::vector<Decision>{Decision::add, Decision::add, Decision::add}));
    EXPECT_EQ(first.format, bank::FileFormat::qif);
    // A SHA-256 is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(first.sha256.size(), 64u);
    const auto id = import(file);
    // 1200.00 - 2 × 45.50. Halves and whole numbers are exact in a double, so plain equality will
    // do here.
    EXPECT_EQ(balance(), 1109.0);

    // Again: every line is already there, and nothing is added.
    const auto again = preview(file);
    // Both coffees must be recognised, not just one: telling lines apart by day, amount and text
    // alone would leave the count of equal lines undecided.
    EXPECT_EQ(decisions(again), (std::vector<Decision>{Decision::already, Decision::already, Decision::already}));
    import(file);
    EXPECT_EQ(count(*store, "bank_transactions"), 3);
    EXPECT_EQ(balance(), 1109.0);
    const auto imports = bank::list_imports(*store);
    // The second import is recorded too, although it added nothing. The list is newest first, so
    // the first import is at index 1.
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[1].id, id);
    EXPECT_EQ(imports[1].added, 3);
    EXPECT_EQ(imports[0].added, 0);
    EXPECT_EQ(imports[0].already, 3);
    EXPECT_EQ(imports[0].bank_account, "Current");
    EXPECT_EQ(imports[0].format, "qif");

    // The books as if the same money had been typed by hand.
    auto typed = open("typed.db");
    // The same details as in SetUp, above all ledger code 5001, as the trial balances are compared
    // by code.
    const auto bank = *ledger::save_bank_account(*typed, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    // The text typed here is what the import makes of payee and memo, joined by " - ". Acme has no
    // memo and so stands alone; its cheque number 1001 does not go into the description.
    for (const auto& [day, amount, text] : {std::tuple{"2025-01-03", -45.5, "Coffee Shop - Morning"},
                                            std::tuple{"2025-01-03", -45.5, "Coffee Shop - Morning"},
                                            std::tuple{"2025-01-15", 1200.0, "Acme Ltd"}}) {
        ASSERT_TRUE(ledger::add_bank_line(*typed, {bank, day, text, amount, "2230"}).success);
    }
    const auto mine = store->get_trial_balance("2025-01-01", "2025-12-31");
    const auto theirs = typed->get_trial_balance("2025-01-01", "2025-12-31");
    // Debit and credit are compared apart and not as a balance: an import that put its lines on
    // the wrong side, or netted them, would otherwise pass more easily.
    for (const char* code : {"5001", "2230"}) {
        EXPECT_EQ(mine.totals(code).debit, theirs.totals(code).debit) << code;
        EXPECT_EQ(mine.totals(code).credit, theirs.totals(code).credit) << code;
    }
    const auto lines = sql_rows(*store, "SELECT description FROM bank_transactions ORDER BY id");
    EXPECT_EQ(lines[0].text("description"), "Coffee Shop - Morning");
}

TEST_F(StatementImport, AnOverlappingCsvAddsOnlyTheNewDays) {
    // One line a day in February, each with its own text and amount: day 7 gives "07/02/2025,Shop
    // 7,-7.25". No two lines are alike, so a wrong match cannot hide behind an equal one.
    auto csv = [](int from, int to) {
        std::string text = "Date,Description,Amount\n";
        for (int d = from; d <= to; ++d) text += (d < 10 ? "0" : "") + std::to_string(d) + "/02/2025,Shop " + std::to_string(d) + ",-" + std::to_string(d) + ".25\n";
        return text;
    };
    bank::ReadOptions read;
    read.mapping = bank::CsvMapping{};
    // Columns are counted from 1: Amount is the third of Date, Description, Amount. The date and
    // description columns are left to the mapping's defaults.
    read.mapping->amount_column = 3;
    import(write("one.csv", csv(1, 10)), read);
    // Days 6 to 10 are in the first file as well and days 11 to 15 are new, so 5 of the 10 lines
    // are to be added.
    const auto overlap = preview(write("two.csv", csv(6, 15)), read);
    std::size_t added = 0;
    for (const auto& l : overlap.lines) {
        added += l.decision == Decision::add;
        // Checks both ways at once: a line is added exactly when it lies after 10 February. Dates
        // written as year, month, day sort as text in the order of time.
        EXPECT_EQ(l.decision == Decision::add, l.line.date > "2025-02-10") << l.line.date;
    }
    EXPECT_EQ(added, 5u);
    // Takes the preview already checked, so what is imported is what the loop above looked at: the
    // known lines are in it but are passed over.
    bank::import_statement(*store, overlap);
    EXPECT_EQ(count(*store, "bank_transactions"), 15);
    double expected = 0.0;
    for (int d = 1; d <= 15; ++d) expected -= d + 0.25;
    // The sum is -(1 + 2 + ... + 15) - 15 × 0.25 = -120 - 3.75 = -123.75. Both sides are rounded
    // to pence so that the order of adding cannot matter.
    EXPECT_EQ(money::round2(balance()), money::round2(expected));
}

TEST_F(StatementImport, ALineTypedByHandIsOfferedAsTheSameAndAddedOnlyWhenChosen) {
    // Typed by hand, this line carries no identifier from any file, so it can only be recognised
    // by how like it is to a statement's line.
    ASSERT_TRUE(ledger::add_bank_line(*store, {account, "2025-03-03", "Water Board", -99.99, "2070"}).success);
    // The amounts are equal throughout; the days decide. The first line is two days after the one
    // typed, the second seventeen. The dates are written year first here, which the QIF reader
    // takes as well as day first.
    const fs::path file = write("march.qif",
                                "!Type:Bank\nD2025-03-05\nT-99.99\nPWATER BOARD DD\n^\nD2025-03-20\nT-99.99\nPWater Board\n^\n");
    auto p = preview(file);
    ASSERT_EQ(decisions(p), (std::vector<Decision>{Decision::same, Decision::add}));  // the later one is too far off
    // The score is pinned to the exact figure, so a change in how likeness is reckoned shows up
    // here even where the decision stays the same.
    EXPECT_EQ(p.lines[0].likeness, 86);
    // A line taken for the same points to the line in the books it resembles; one that is to be
    // added points to none.
    EXPECT_TRUE(p.lines[0].books_line);
    EXPECT_FALSE(p.lines[1].books_line);
    bank::import_statement(*store, p);
    // The typed line and the one of 20 March. A line decided as the same is left out by default
    // and only counted on the import's record.
    EXPECT_EQ(count(*store, "bank_transactions"), 2);
    EXPECT_EQ(bank::list_imports(*store)[0].same, 1);

    // Chosen by the user: a second water bill after all, added (and then
    // known by its identifier).
    p = preview(file);
    // Passing over the first line stored nothing about it, so it is offered as the same again. The
    // second was added, and its identifier is now known.
    EXPECT_EQ(decisions(p), (std::vector<Decision>{Decision::same, Decision::already}));
    // This is how a user's choice reaches the import: the decision in the preview is changed, and
    // import_statement acts on it.
    p.lines[0].decision = Decision::add;
    bank::import_statement(*store, p);
    EXPECT_EQ(count(*store, "bank_transactions"), 3);
    // The first line still resembles the one typed by hand, but its identifier is now in the
    // books, and a known identifier goes before a likeness.
    EXPECT_EQ(decisions(preview(file)), (std::vector<Decision>{Decision::already, Decision::already}));
}


// Open invoices and bills paid from the statement: by number (part of one),
// by the party and an amount that is two debts together, a bill; recorded
// as receipts and payments exactly as typed by hand, and undone with them.
class StatementPaysDocuments : public StatementImport {
protected:
    // Leaves two invoices, INV-0001 over 900 and INV-0002 over 300, and BILL-0001 over 120, all
    // open. The order of the calls matters, because the statements and expectations name the
    // documents by these numbers.
    void SetUp() override {
        StatementImport::SetUp();
        // Without a VAT code the documents owe just their line amounts, 900, 300 and 120, which
        // the statement's lines are made to fit.
        ASSERT_TRUE(trade::set_books_vat_code(*store, "").success);
        acme = *trade::save_party(*store, database::PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
        // A second customer whose name begins with Acme. It makes the payee "Acme" alone fit two
        // parties, so that the last line of PAYING cannot be given to either.
        ASSERT_TRUE(trade::save_party(*store, database::PartyKind::customer, {"C002", "Acme Holdings"}, std::nullopt).success);
        paper = *trade::save_party(*store, database::PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        first = issued(database::DocumentKind::invoice, acme, "2025-01-10", 900);
        second = issued(database::DocumentKind::invoice, acme, "2025-01-20", 300);
        bill = issued(database::DocumentKind::bill, paper, "2025-01-12", 120);
    }
    // Saves a document of one line and issues it, as only then does it have its number and is it
    // owed. The line of a bill posts to 2000, that of an invoice to 1000.
    std::int64_t issued(database::DocumentKind kind, std::int64_t party, const std::string& date, double amount) {
        const auto saved = trade::save_document(
            *store, kind, {party, date, "", "", "", std::nullopt, {{"Goods", std::nullopt, 1, amount, kind == database::DocumentKind::bill ? "2000" : "1000"}}},
            std::nullopt);
        EXPECT_TRUE(trade::issue_document(*store, kind, *saved.record_id).success);
        return *saved.record_id;
    }
    double owed(database::DocumentKind kind, std::int64_t id) { return trade::outstanding(*store, kind, id); }
    // The lines of a journal, as account, debit and credit.
    static std::vector<std::string> journal(database::DatabaseService& books, const std::string& reference) {
        std::vector<std::string> out;
        // Ids are left out, since they may differ between two books, and the order of posting is
        // kept, so the same lines in another order count as a difference.
        for (const auto& r : sql_rows(books, "SELECT l.account_code || ' ' || l.debit || ' ' || l.credit AS v FROM "
                                             "journal_entry_lines l JOIN journal_entries j ON j.id = l.journal_entry_id "
                                             "WHERE j.reference = ? ORDER BY l.id", {reference})) {
            out.push_back(*r.text("v"));
        }
        return out;
    }
    // Record ids, filled by SetUp. An invoice and a bill may share an id, so each is only good
    // together with its kind.
    std::int64_t acme = 0, paper = 0, first = 0, second = 0, bill = 0;
};

// The first line pays 500 of the 900 on INV-0001 and leaves 400; the second, 700, is that 400 and
// the 300 of INV-0002. The third pays BILL-0001 in full. The amounts of the first two lines depend
// on each other, so their order must stay.
const char* const PAYING = "!Type:Bank\n"
                           "D2025-02-01\nT500.00\nPACME LTD\nMRemittance INV-0001\n^\n"
                           "D2025-02-03\nT700.00\nPAcme Ltd payment\n^\n"
                           "D2025-02-05\nT-120.00\nPPAPER CO\n^\n"
                           "D2025-02-06\nT50.00\nPAcme Ltd\n^\n"      // fits no debt: a line to an account
                           "D2025-02-07\nT80.00\nPAcme\n^\n";         // names no party of its own

TEST_F(StatementPaysDocuments, LinesFitOpenDocumentsAndAreRecordedAsTheirMoney) {
    // everything() less the two things an undo leaves changed on purpose. Used for both snapshots,
    // so that they are cut down alike.
    const auto everything_but_the_trace = [this] {
        auto all = everything();
        all.erase("document_activity_log");  // keeps that the money came and went
        // The operator makes an empty entry if the table had no rows, in both snapshots alike, so
        // it never causes a difference. Only the rows holding the next document numbers are
        // dropped; other settings are still compared.
        auto& settings = all["app_settings"];  // numbers once given are not given again
        std::erase_if(settings, [](const std::string& row) { return row.find("document_next.") != std::string::npos; });
        return all;
    };
    // Taken with the documents issued and no money yet recorded, the state the undo must come back
    // to.
    const auto before = everything_but_the_trace();
    const fs::path file = write("february.qif", PAYING);
    const auto p = preview(file);
    EXPECT_EQ(decisions(p), (std::vector<Decision>{Decision::pay, Decision::pay, Decision::pay, Decision::add, Decision::add}));
    // A part payment shows the amount paid and the amount that was owed; a document settled by the
    // line shows its number alone.
    EXPECT_EQ(bank::paid_documents(*p.lines[0].money), "INV-0001 (500.00 of 900.00)");
    EXPECT_EQ(p.lines[0].money->by, bank::MatchedBy::number);
    // Nothing is in the books yet, so the preview has to count what its own earlier lines would
    // pay: 900 - 500 = 400, and 400 + 300 = 700. Against the books alone, 900 and 300 would not
    // fit 700.
    EXPECT_EQ(bank::paid_documents(*p.lines[1].money), "INV-0001, INV-0002");  // the rest of the first
    EXPECT_EQ(p.lines[1].money->by, bank::MatchedBy::party);
    EXPECT_EQ(p.lines[1].money->party, "C001 Acme Ltd");
    // The sign of the line decides the kind: money out can only pay a supplier's bill.
    EXPECT_EQ(p.lines[2].money->kind, database::MoneyKind::payment);
    EXPECT_EQ(bank::paid_documents(*p.lines[2].money), "BILL-0001");

    const auto id = import(file);
    // 500 by its number and 400 as part of the 700 make up the 900.
    EXPECT_EQ(owed(database::DocumentKind::invoice, first), 0.0);
    EXPECT_EQ(owed(database::DocumentKind::invoice, second), 0.0);
    EXPECT_EQ(owed(database::DocumentKind::bill, bill), 0.0);
    EXPECT_EQ(trade::find_document(*store, database::DocumentKind::invoice, first)->status, "Paid");
    EXPECT_EQ(balance(), 500.0 + 700.0 - 120.0 + 50.0 + 80.0);
    // Recording a receipt or payment writes the bank line itself. If the import wrote its own line
    // beside it, there would be eight.
    EXPECT_EQ(count(*store, "bank_transactions"), 5);  // each receipt's and payment's own line, and two more
    // The lines that were paid through receipts and payments must be known again too, not only
    // those added plainly; else a second import would take the money twice.
    EXPECT_EQ(decisions(preview(file)), std::vector<Decision>(5, Decision::already));

    // The same money typed by hand gives the same journals.
    auto typed = open("typed.db");
    // The same setting as in the fixture, without which the second books would post VAT where the
    // first do not.
    ASSERT_TRUE(trade::set_books_vat_code(*typed, "").success);
    const auto bank = *ledger::save_bank_account(*typed, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    const auto their_acme = *trade::save_party(*typed, database::PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
    const auto their_paper = *trade::save_party(*typed, database::PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
    // Issued in the same order as in SetUp, so that the invoices have the same numbers in both
    // books.
    for (const auto& [kind, party, date, amount] :
         {std::tuple{database::DocumentKind::invoice, their_acme, "2025-01-10", 900.0},
          std::tuple{database::DocumentKind::invoice, their_acme, "2025-01-20", 300.0},
          std::tuple{database::DocumentKind::bill, their_paper, "2025-01-12", 120.0}}) {
        const auto saved = trade::save_document(*typed, kind, {party, date, "", "", "", std::nullopt, {{"Goods", std::nullopt, 1, amount, kind == database::DocumentKind::bill ? "2000" : "1000"}}}, std::nullopt);
        ASSERT_TRUE(trade::issue_document(*typed, kind, *saved.record_id).success);
    }
    using database::MoneyDraft;
    // The document ids are written out: in new books the invoices are 1 and 2, and the bill is 1
    // of its own kind. The receipts must be typed in the statement's order, as the journals are
    // looked up by RCP-0001 and RCP-0002.
    ASSERT_TRUE(trade::record_money(*typed, database::MoneyKind::receipt, MoneyDraft{their_acme, 1, bank, "2025-02-01", 500.0}).success);
    // No single document is named, because the money is shared out: 400 to the first invoice and
    // 300 to the second, together the 700 received.
    MoneyDraft both{their_acme, std::nullopt, bank, "2025-02-03", 700.0};
    both.allocations = {{1, 400.0}, {2, 300.0}};
    ASSERT_TRUE(trade::record_money(*typed, database::MoneyKind::receipt, both).success);
    ASSERT_TRUE(trade::record_money(*typed, database::MoneyKind::payment, MoneyDraft{their_paper, 1, bank, "2025-02-05", 120.0}).success);
    for (const char* reference : {"RCP-0001", "RCP-0002", "PAY-0001"}) {
        EXPECT_EQ(journal(*store, reference), journal(*typed, reference)) << reference;
        // Two journals that are both missing would compare equal, so it is checked that there is
        // one.
        EXPECT_FALSE(journal(*store, reference).empty());
    }
    const auto mine = store->get_trial_balance("2025-01-01", "2025-12-31");
    const auto theirs = typed->get_trial_balance("2025-01-01", "2025-12-31");
    for (const char* code : {"1000", "2000", "5500", "6000"}) {
        EXPECT_EQ(mine.totals(code).debit, theirs.totals(code).debit) << code;
        EXPECT_EQ(mine.totals(code).credit, theirs.totals(code).credit) << code;
    }

    // Undone: the receipts and payments go with the lines, and the debts are owed again.
    ASSERT_TRUE(bank::undo_import(*store, id).success);
    const auto after = everything_but_the_trace();
    // at() throws if a table has lost all its rows, since such a table is not in the map; that
    // fails the test as it should.
    for (const auto& [table, rows] : before) {
        EXPECT_EQ(after.at(table), rows) << table;
    }
    // The other direction: a table that was empty before and now has rows would not be met by the
    // loop above.
    for (const auto& [table, rows] : after) EXPECT_TRUE(before.count(table)) << table;
    EXPECT_EQ(owed(database::DocumentKind::invoice, first), 900.0);
    // Both invoices were issued alike and both were paid by the import, so after the undo they
    // must stand at the same status again.
    EXPECT_EQ(trade::find_document(*store, database::DocumentKind::invoice, first)->status,
              trade::find_document(*store, database::DocumentKind::invoice, second)->status);
}

TEST_F(StatementPaysDocuments, WhatADocumentNoLongerOwesIsRefusedAtImportAndNothingIsWritten) {
    const fs::path file = write("february.qif", PAYING);
    // Held back while the books change: it still says that the first line pays 500 on INV-0001.
    const auto p = preview(file);
    // Paid by hand after the preview was read.
    ASSERT_TRUE(trade::record_money(*store, database::MoneyKind::receipt,
                                    database::MoneyDraft{acme, first, account, "2025-01-31", 900.0}).success);
    // Taken after the receipt typed by hand, which must stay; only the refused import may leave
    // nothing behind.
    const auto before = everything();
    // The import checks the debt again as it writes and does not go by the preview. The 900
    // received by hand leaves 0.00, and 500 is more than that.
    EXPECT_EQ(bank::import_statement(*store, p).error.value_or(""),
              "Line 2 (2025-02-01, 500.00): More than is outstanding on INV-0001 (0.00 GBP).");
    // One line that cannot be paid refuses the whole file: the four others, good in themselves,
    // are not written either.
    EXPECT_EQ(everything(), before);
    // Read again, the line names a debt that is paid: it pays nothing.
    EXPECT_EQ(preview(file).lines[0].decision, Decision::add);
}

// A rule that names the customer whose money its lines are: the line pays
// the document that owes its amount, else stands on the customer's account.
TEST_F(StatementPaysDocuments, ARulesPartyIsPaidOrCreditedOnAccount) {
    // The rule is wrong in two ways at first and put right step by step, so that each refusal has
    // one cause: first the direction is missing, then S001 is sought among the customers, where it
    // does not exist.
    bank::BankRule rule;
    rule.name = "Card takings";
    rule.text = "stripe";
    rule.account = "1000";
    rule.party_code = "S001";
    EXPECT_EQ(bank::save_bank_rule(*store, rule).error.value_or(""),
              "A rule that names a customer is for money in, one that names a supplier for money out: choose its money.");
    rule.direction = bank::BankRule::Direction::money_in;
    EXPECT_EQ(bank::save_bank_rule(*store, rule).error.value_or(""), "There is no customer S001.");
    rule.party_code = "C001";
    ASSERT_TRUE(bank::save_bank_rule(*store, rule).success);
    // The rule is saved with the party's code; its name is filled in when the rules are listed.
    EXPECT_EQ(bank::list_bank_rules(*store)[0].party_name, "Acme Ltd");

    // 300 is just what INV-0002 owes. 55 fits neither 900 nor 300, nor the two together, so it is
    // left without a document.
    const fs::path file = write("payouts.qif", "!Type:Bank\nD2025-02-10\nT300.00\nPSTRIPE PAYOUT\n^\n"
                                               "D2025-02-11\nT55.00\nPSTRIPE PAYOUT\n^\n");
    const auto p = preview(file);
    // The second line is also money from a party, although it settles nothing: it is decided as
    // pay and not as add.
    ASSERT_EQ(decisions(p), (std::vector<Decision>{Decision::pay, Decision::pay}));
    EXPECT_EQ(bank::paid_documents(*p.lines[0].money), "INV-0002");
    EXPECT_EQ(p.lines[0].money->by, bank::MatchedBy::rule);
    EXPECT_EQ(bank::paid_documents(*p.lines[1].money), "on account");
    EXPECT_EQ(p.lines[1].money->party, "C001 Acme Ltd");
    import(file);
    EXPECT_EQ(owed(database::DocumentKind::invoice, second), 0.0);
    const auto receipts = trade::list_money(*store, database::MoneyKind::receipt);
    ASSERT_EQ(receipts.size(), 2u);
    // The whole 55 stays open on the receipt, to be set against a later invoice. Unlike the
    // imports, these come oldest first.
    EXPECT_EQ(receipts[1].unallocated, 55.0);
    // Sales stand as a credit, so below zero: -(900 + 300). The rule's own account is 1000, and
    // posting the 355 received there as well would count it as income twice.
    EXPECT_EQ(store->get_account_balance("1000", "2025-12-31"), -1200.0);  // the sales alone: nothing posted there
}

// A receipt typed by hand before the statement came: its bank line reads
// "Receipt RCP-0001 INV-0002", the bank's names the party two days later.
TEST_F(StatementPaysDocuments, AReceiptTypedByHandIsLikelyTheStatementsLine) {
    // The receipt pays INV-0002 in full, so the statement's 300 no longer has an open document to
    // fit and must be met by likeness to the receipt's bank line.
    ASSERT_TRUE(trade::record_money(*store, database::MoneyKind::receipt,
                                    database::MoneyDraft{acme, second, account, "2025-02-01", 300.0}).success);
    const auto p = preview(write("february.qif", "!Type:Bank\nD2025-02-03\nT300.00\nPACME LTD\n^\n"));
    EXPECT_EQ(p.lines[0].decision, Decision::same);
    // Reached though the two texts share little, so the score cannot rest on the wording of the
    // bank line alone.
    EXPECT_EQ(p.lines[0].likeness, 81);
}

TEST_F(StatementImport, RefusalsWriteNothing) {
    // Gives 2024 a posting, and the close that follows makes every date up to 2024-12-31 refused.
    // The tampered date in the cases below depends on it.
    ASSERT_TRUE(ledger::add_bank_line(*store, {account, "2024-06-01", "Opening", 10.0, "1400"}).success);
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    const auto before = everything();
    const fs::path good = write("good.qif", QIF);
    // For refusals that are thrown, as those on reading a file are. Refusals on import come back
    // in the result's error instead and are checked apart. An exception of another type is not
    // caught and fails the test.
    auto expect_refused = [&](const std::function<void()>& work, const std::string& message) {
        try {
            work();
            ADD_FAILURE() << "not refused: " << message;
        } catch (const books::Error& e) {
            EXPECT_EQ(e.kind(), books::ErrorKind::refused);
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
    // 1e400 has the form of a number but is beyond the range of a double, so it must be turned
    // down and not become infinity. The amount is on the file's third line.
    expect_refused([&] { preview(write("damaged.qif", "!Type:Bank\nD03/01/2025\nT1e400\n^\n")); },
                   "QIF file, line 3: '1e400' is not an amount");
    // No mapping is given in the options, and the columns of a CSV file are not guessed from its
    // headings.
    expect_refused([&] { preview(write("statement.csv", "Date,Text,Amount\n")); },
                   "A CSV file is read through the mapping of its bank: choose one.");
    expect_refused([&] { preview(write("statement.dat", "hello")); },
                   "The file statement.dat is not a statement the program can tell (OFX, QFX, QIF, CSV or CAMT.053); "
                   "say which it is.");
    // The file itself is good, so the refusal can only come from the account, which does not
    // exist.
    expect_refused([&] { bank::preview_import(*store, 999, good, {}); }, "Choose the bank account.");

    // Each case spoils one thing in a preview that was good, to show that the import checks the
    // lines again itself.
    struct Case {
        std::function<void(bank::Preview&)> change;
        std::string message;
    };
    // The numbers are those of each record's first line in QIF: 2, 7 and 12. In the first and
    // third case a good line stands before the spoiled one, so an import that wrote as it went
    // would leave that line behind.
    const Case cases[] = {
        {[](bank::Preview& p) { p.lines[2].account.clear(); }, "Line 12 (2025-01-15, 1200.00) has no account: choose the account it posts to."},
        {[](bank::Preview& p) { p.lines[0].account = "9999"; }, "Line 2 (2025-01-03, -45.50): there is no active account 9999."},
        {[](bank::Preview& p) { p.lines[1].line.date = "2024-12-31"; }, "Line 7 (2024-12-31, -45.50): The date 2024-12-31 lies in a closed financial year."},
    };
    for (const auto& c : cases) {
        // Read anew for each case, so that one change is not carried into the next.
        auto p = preview(good);
        c.change(p);
        EXPECT_EQ(bank::import_statement(*store, p).error.value_or(""), c.message);
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(StatementImport, UndoRestoresTheBooksExactlyAndIsRefusedOnceTheYearIsClosed) {
    // A line not from the statement, there before it. The undo must leave it alone although it is
    // in the same account and the same month.
    ASSERT_TRUE(ledger::add_bank_line(*store, {account, "2025-01-02", "Before", 5.0, "1400"}).success);
    const auto before = everything();
    const auto id = import(write("january.qif", QIF));
    // Shows that the snapshot does see an import; without this the equality below would prove
    // little.
    EXPECT_NE(everything(), before);
    ASSERT_TRUE(bank::undo_import(*store, id).success);
    EXPECT_EQ(everything(), before);
    // The record of the import goes with its lines, so a second undo finds nothing to take back.
    EXPECT_EQ(bank::undo_import(*store, id).error.value_or(""), "There is no import " + std::to_string(id) + ".");

    // Imported again (the lines are new once more), then its year closed.
    const auto again = import(write("january.qif", QIF));
    // The line typed by hand and three from the file. Had the undo left the identifiers behind,
    // the lines would count as known and this would be 1.
    EXPECT_EQ(count(*store, "bank_transactions"), 4);
    ASSERT_TRUE(store->perform_year_end_closing("2025-12-31").success);
    const auto closed = everything();
    // The refusal names the import's own first line, of 3 January, and not the earlier one typed
    // by hand on the 2nd.
    EXPECT_EQ(bank::undo_import(*store, again).error.value_or(""),
              "The import cannot be undone: its line of 2025-01-03 lies in a closed financial year.");
    // None of the three lines is taken out before the closed year is noticed.
    EXPECT_EQ(everything(), closed);
}

// An OFX 1 statement as banks write it: SGML, leaf elements left open.
std::string ofx_sgml(const std::string& extra_signon = "") {
    // The same three movements as in QIF, ending at 1109.00. The two coffees differ only in their
    // FITID, and the cheque has its number in CHECKNUM. extra_signon goes inside the sign-on
    // block, where a QFX file has its additional elements.
    return "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
           "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
           "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<DTSERVER>20250131120000\n"
           "<LANGUAGE>ENG\n" + extra_signon + "</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STATUS>\n"
           "<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>\n<CURDEF>GBP\n<BANKACCTFROM>\n<BANKID>400000\n<ACCTID>12345678\n"
           "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20250101\n<DTEND>20250131\n"
           "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20250103\n<TRNAMT>-45.50\n<FITID>202501030001\n<NAME>Coffee Shop\n"
           "<MEMO>Card 1234\n</STMTTRN>\n"
           "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20250103\n<TRNAMT>-45.50\n<FITID>202501030002\n<NAME>Coffee Shop\n"
           "<MEMO>Card 1234\n</STMTTRN>\n"
           "<STMTTRN>\n<TRNTYPE>CHECK\n<DTPOSTED>20250115\n<TRNAMT>1200.00\n<FITID>202501150001\n<CHECKNUM>1001\n"
           "<NAME>Acme Ltd\n</STMTTRN>\n</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>1109.00\n<DTASOF>20250131\n</LEDGERBAL>\n"
           "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
}

// OFX 2: XML, in euros, with a time and zone on each date.
const char* const OFX_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<?OFX OFXHEADER=\"200\" VERSION=\"220\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n"
    "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>"
    "<DTSERVER>20250228120000</DTSERVER><LANGUAGE>ENG</LANGUAGE></SONRS></SIGNONMSGSRSV1>"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1</TRNUID><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>"
    "<STMTRS><CURDEF>EUR</CURDEF><BANKACCTFROM><BANKID>30004</BANKID><ACCTID>FR76300</ACCTID>"
    "<ACCTTYPE>CHECKING</ACCTTYPE></BANKACCTFROM><BANKTRANLIST><DTSTART>20250201</DTSTART><DTEND>20250228</DTEND>"
    "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20250203120000[0:GMT]</DTPOSTED><TRNAMT>-12.00</TRNAMT>"
    "<FITID>E-1</FITID><NAME>Café Lumière</NAME></STMTTRN>"
    "<STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20250210120000[0:GMT]</DTPOSTED><TRNAMT>250.75</TRNAMT>"
    "<FITID>E-2</FITID><NAME>Kunde GmbH</NAME><MEMO>Rechnung 7</MEMO></STMTTRN>"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>238.75</BALAMT><DTASOF>20250228120000[0:GMT]</DTASOF></LEDGERBAL></STMTRS>"
    "</STMTTRNRS></BANKMSGSRSV1></OFX>\n";

TEST_F(StatementImport, OfxAndQfxStatementsAreReadAndImportedOnce) {
    // Both names hold the same statement; the second only has two more sign-on elements. Both
    // files stay in tmp for the imports after the loop.
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"january.ofx", ofx_sgml()},
                                     {"january.qfx", ofx_sgml("<INTU.BID>3000\n<INTU.USERID>jo\n")}}) {
        const auto p = preview(write(name, text));
        ASSERT_EQ(p.lines.size(), 3u) << name;
        EXPECT_EQ(p.format, bank::FileFormat::ofx);
        EXPECT_EQ(p.lines[0].line.date, "2025-01-03");
        EXPECT_EQ(p.lines[0].line.amount, -45.5);
        EXPECT_EQ(p.lines[0].line.description, "Coffee Shop");
        EXPECT_EQ(p.lines[0].line.memo, "Card 1234");
        // The bank's own FITID is the identifier, marked with "id:". It is the same in both files,
        // which is how the second is known for the first.
        EXPECT_EQ(p.lines[0].identifier, "id:202501030001");
        EXPECT_EQ(p.lines[2].line.reference, "1001");
        // ASSERT, because the next lines read through the optional.
        ASSERT_TRUE(p.closing);
        EXPECT_EQ(p.closing->amount, 1109.0);
        EXPECT_EQ(p.closing->date, "2025-01-31");
    }
    // The OFX file and then the same statement as QFX: one set of lines.
    import(tmp / "january.ofx");
    // Neither the file's name nor its bytes are the same as those imported, so it is the lines
    // that are recognised and not the file.
    EXPECT_EQ(decisions(preview(tmp / "january.qfx")),
              (std::vector<Decision>{Decision::already, Decision::already, Decision::already}));
    import(tmp / "january.qfx");
    EXPECT_EQ(count(*store, "bank_transactions"), 3);
    EXPECT_EQ(balance(), 1109.0);
    // Index 1 is the first import, the list being newest first.
    EXPECT_EQ(bank::list_imports(*store)[1].closing_balance, 1109.0);
    // The statement's ledger balance is what the account's reconciliation starts from.
    const auto proposed = bank::proposed_statement(*store, account);
    ASSERT_TRUE(proposed);
    EXPECT_EQ(proposed->amount, 1109.0);
    EXPECT_EQ(proposed->date, "2025-01-31");

    // The euro statement belongs in a euro account.
    const fs::path euro_file = write("february.ofx", OFX_XML);
    // The preview already refuses, so a statement in the wrong currency never gets as far as lines
    // to choose from.
    try {
        preview(euro_file);
        ADD_FAILURE() << "a euro statement went into a sterling account";
    } catch (const books::Error& e) {
        EXPECT_EQ(std::string(e.what()), "The statement is in EUR; the account Current is kept in GBP.");
    }
    const auto euro = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
    // Called directly, because the preview() helper is tied to the sterling account.
    const auto p = bank::preview_import(*store, euro, euro_file, {}, std::string("1000"));
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0].line.description, "Café Lumière");
    // Of 20250203120000[0:GMT] only the day is kept.
    EXPECT_EQ(p.lines[0].line.date, "2025-02-03");
    EXPECT_EQ(p.lines[1].line.amount, 250.75);
    ASSERT_TRUE(bank::import_statement(*store, p).success);
    // 250.75 - 12.00, in euros and not turned into sterling.
    EXPECT_EQ(ledger::bank_own_balances(*store, "2025-12-31")[euro], 238.75);
}

TEST_F(StatementImport, HostileOfxFilesAreRefusedBeforeTheyAreParsed) {
    const std::string good = ofx_sgml();
    // Taking 40 characters off the end removes </OFX> and cuts into </STMTRS>. The last case is
    // whole and well formed at its edges but has nothing in it that makes a statement, so it is
    // only refused by the parser.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 40), "OFX file: it ends before </OFX>: the file is cut short."},
        {"<?xml version=\"1.0\"?><!DOCTYPE OFX [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
         "<OFX>&b;</OFX>",
         "OFX file: it declares a document type or entities of its own, which statements never do."},
        {"OFXHEADER:100\n\n<NOTOFX></NOTOFX>", "OFX file: there is no <OFX> element: this is not an OFX statement."},
        {"OFXHEADER:100\n\n<OFX>\n<SIGNONMSGSRSV1>\n</SIGNONMSGSRSV1>\n</OFX>\n",
         "OFX file: the file could not be parsed; nothing was read."},
    };
    for (const auto& [text, message] : cases) {
        try {
            preview(write("hostile.ofx", text));
            ADD_FAILURE() << "read: " << message;
        } catch (const books::Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Refused while being read, so not even a record of the attempt is kept.
    EXPECT_EQ(count(*store, "bank_imports"), 0);
}

// A CAMT.053 file of two days' statements of one euro account: a card
// payment, a customer's transfer, and a batch of two payments booked as
// one entry; a pending entry that is not yet a line.
std::string camt(const std::string& second_day_entries) {
    // Builds one balance: OPBD is the opening booked balance, CLBD the closing one. Both are
    // passed as credits here, the account never being overdrawn.
    auto balance = [](const char* type, const char* amount, const char* sign, const char* day) {
        return std::string("<Bal><Tp><CdOrPrtry><Cd>") + type + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">" + amount +
               "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd><Dt><Dt>" + day + "</Dt></Dt></Bal>";
    };
    auto statement = [&](const char* id, const char* day, const char* open, const char* close, const std::string& entries) {
        return std::string("<Stmt><Id>") + id + "</Id><Acct><Id><IBAN>DE89370400440532013000</IBAN></Id><Ccy>EUR</Ccy></Acct>" +
               balance("OPBD", open, "CRDT", day) + balance("CLBD", close, "CRDT", day) + entries + "</Stmt>";
    };
    // The booked entries take the day from 100.00 to 338.75: 100.00 - 12.00 + 250.75. The 5.00 is
    // pending (PDNG) and not in that balance, so reading it as a line would put the account out by
    // 5.00.
    const std::string first =
        "<Ntry><NtryRef>1</NtryRef><Amt Ccy=\"EUR\">12.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
        "<BookgDt><Dt>2025-02-03</Dt></BookgDt><ValDt><Dt>2025-02-04</Dt></ValDt><AcctSvcrRef>ASR-1</AcctSvcrRef>"
        "<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>Café Lumière</Nm></Cdtr></RltdPties>"
        "<RmtInf><Ustrd>Card 4711</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>"
        "<Ntry><Amt Ccy=\"EUR\">250.75</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
        "<BookgDt><DtTm>2025-02-03T10:15:00+01:00</DtTm></BookgDt><AcctSvcrRef>ASR-2</AcctSvcrRef>"
        "<NtryDtls><TxDtls><Refs><EndToEndId>INV-7</EndToEndId></Refs><RltdPties><Dbtr><Nm>Kunde GmbH</Nm></Dbtr>"
        "</RltdPties><RmtInf><Ustrd>Rechnung 7</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>"
        "<Ntry><Amt Ccy=\"EUR\">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>PDNG</Sts>"
        "<BookgDt><Dt>2025-02-03</Dt></BookgDt></Ntry>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
           "<GrpHdr><MsgId>M1</MsgId><CreDtTm>2025-02-05T08:00:00</CreDtTm></GrpHdr>\n" +
           statement("S1", "2025-02-03", "100.00", "338.75", first) + "\n" +
           statement("S2", "2025-02-04", "338.75", "238.75", second_day_entries) + "\n</BkToCstmrStmt></Document>\n";
}

// The entry has one amount, 100.00, and its two payments have none of their own. It takes the
// second day from 338.75 to 238.75.
const char* const BATCH =
    "<Ntry><Amt Ccy=\"EUR\">100.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-02-04</Dt></BookgDt>"
    "<AcctSvcrRef>ASR-3</AcctSvcrRef><NtryDtls>"
    "<TxDtls><RltdPties><Cdtr><Nm>Lieferant A</Nm></Cdtr></RltdPties><RmtInf><Ustrd>Bill 1</Ustrd></RmtInf></TxDtls>"
    "<TxDtls><RltdPties><Cdtr><Nm>Lieferant B</Nm></Cdtr></RltdPties><RmtInf><Ustrd>Bill 2</Ustrd></RmtInf></TxDtls>"
    "</NtryDtls><AddtlNtryInf>Sammelüberweisung</AddtlNtryInf></Ntry>";

TEST_F(StatementImport, CamtStatementsAreReadEntryByEntryAndImportedOnce) {
    const auto euro = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
    const fs::path file = write("february.xml", camt(BATCH));
    const auto p = bank::preview_import(*store, euro, file, {}, std::string("2230"));
    EXPECT_EQ(p.format, bank::FileFormat::camt);
    ASSERT_EQ(p.lines.size(), 3u);  // the pending entry is not yet a line
    EXPECT_EQ(p.lines[0].line.description, "Café Lumière");
    EXPECT_EQ(p.lines[0].line.memo, "Card 4711");
    // Amounts in the file have no sign; DBIT makes this one negative.
    EXPECT_EQ(p.lines[0].line.amount, -12.0);
    EXPECT_EQ(p.lines[0].line.value_date, "2025-02-04");
    // Taken from AcctSvcrRef. The entry also has an NtryRef, 1, which is not what identifies it.
    EXPECT_EQ(p.lines[0].identifier, "id:ASR-1");
    // This entry gives its booking as a date with time and zone, of which the day is kept.
    EXPECT_EQ(p.lines[1].line.date, "2025-02-03");
    EXPECT_EQ(p.lines[1].line.description, "Kunde GmbH");
    EXPECT_EQ(p.lines[1].line.reference, "INV-7");
    EXPECT_EQ(p.lines[2].line.amount, -100.0);  // the batch: one line
    // The batch goes under the name of its first payee, while the texts of both payments are kept
    // in the memo, joined by "; ".
    EXPECT_EQ(p.lines[2].line.description, "Lieferant A");
    EXPECT_EQ(p.lines[2].line.memo, "Bill 1; Bill 2");
    ASSERT_TRUE(p.closing);
    // The closing balance of the last day in the file, not the 338.75 of the first.
    EXPECT_EQ(p.closing->amount, 238.75);
    EXPECT_EQ(p.closing->date, "2025-02-04");
    ASSERT_TRUE(bank::import_statement(*store, p).success);
    // The second import succeeds and adds nothing, so the count below stays at 3.
    ASSERT_TRUE(bank::import_statement(*store, bank::preview_import(*store, euro, file, {}, std::string("2230"))).success);
    EXPECT_EQ(count(*store, "bank_transactions"), 3);
    EXPECT_EQ(ledger::bank_own_balances(*store, "2025-12-31")[euro], 138.75);  // 238.75 less the opening 100.00
    // Into a sterling account: refused.
    EXPECT_THROW(preview(file), books::Error);
}

TEST_F(StatementImport, HostileCamtFilesAreRefusedOrReadSoundly) {
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;\">]>\n<Document>&lol3;</Document>",
         "CAMT.053 file, line 2: it declares a document type or entities of its own, which statements never do."},
        {camt(BATCH).substr(0, 900), "CAMT.053 file, line 3: "},
        {"<Document><Other/></Document>", "CAMT.053 file, line 1: there is no bank-to-customer statement (Document/BkToCstmrStmt)."},
        {camt("<Ntry><Amt Ccy=\"EUR\">1e400</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-02-04</Dt></BookgDt></Ntry>"),
         "CAMT.053 file, entry 4 (line 4): '1e400' is not an amount."},
        {camt("<Ntry><Amt Ccy=\"EUR\">1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>0000-00-00</Dt></BookgDt></Ntry>"),
         "CAMT.053 file, entry 4 (line 4): it has no booking date (BookgDt)."},
        {camt("<Ntry><Amt Ccy=\"USD\">1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-02-04</Dt></BookgDt></Ntry>"),
         "CAMT.053 file, entry 4 (line 4): it is in USD, its account in EUR."},
    };
    // A euro account, so that a refusal comes from the file's content and not from the check of
    // its currency against the books.
    const auto euro = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
    for (const auto& [text, message] : cases) {
        try {
            bank::preview_import(*store, euro, write("hostile.xml", text), {}, std::string("2230"));
            ADD_FAILURE() << "read: " << message;
        } catch (const books::Error& e) {
            // Only the start is compared, because for the file cut short the expected text ends at
            // the colon and what follows is not fixed here.
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
        }
    }
    EXPECT_EQ(count(*store, "bank_imports"), 0);
}

// A rule's VAT code is split off its lines as when they are typed, counted
// on the return, and undone with them.
TEST_F(StatementImport, ARulesVatCodeIsPostedAndUndoneWithItsLines) {
    bank::BankRule rule;
    rule.name = "Coffee";
    rule.text = "coffee";
    rule.account = "2160";
    rule.vat_code = "S";
    ASSERT_TRUE(bank::save_bank_rule(*store, rule).success);
    // Taken after the rule is saved: the rule is not part of the import and must outlive the undo.
    const auto before = everything();
    const auto id = import(write("january.qif", QIF));
    // 45.50 with VAT at 20%: 37.92 and 7.58, twice.
    EXPECT_EQ(store->get_account_balance("2160", "2025-12-31"), 75.84);
    // 2 × 7.58 = 15.16. With the 75.84 net this is 91.00, the two coffees in full.
    EXPECT_EQ(store->get_account_balance("5560", "2025-12-31"), 15.16);
    // The array counts from 0, so these are boxes 4, 5 and 7: the VAT reclaimed, the net VAT, and
    // purchases without VAT. Box 7 is in whole pounds, the 75.84 cut down to 75 and not rounded
    // up.
    EXPECT_EQ(reports::vat_return(*store, "2025-01-01", "2025-03-31").boxes,
              (std::array<double, 9>{0, 0, 0, 15.16, 15.16, 0, 75, 0, 0}));
    ASSERT_TRUE(bank::undo_import(*store, id).success);
    EXPECT_EQ(everything(), before);
}

TEST_F(StatementImport, RulesGiveLinesTheirAccountsInTheOrderSet) {
    using Rule = bank::BankRule;
    // Saves a rule and reads it back by name, so that the copy returned has the id and place it
    // was given. Each new rule goes to the end of the order.
    auto rule = [&](const std::string& name, Rule::Match match, const std::string& text, const std::string& account,
                    Rule::Direction direction = Rule::Direction::any, std::optional<double> min = std::nullopt,
                    std::optional<double> max = std::nullopt) {
        Rule r;
        r.name = name;
        r.match = match;
        r.text = text;
        r.account = account;
        r.direction = direction;
        r.min_amount = min;
        r.max_amount = max;
        const auto saved = bank::save_bank_rule(*store, r);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        return *bank::find_bank_rule(*store, name);
    };
    rule("Coffee", Rule::Match::contains, "COFFEE", "2160", Rule::Direction::money_out);
    // The limits are compared with the size of the amount without its sign: -45.50 lies between 40
    // and 50.
    rule("Big coffee", Rule::Match::contains, "coffee", "2180", Rule::Direction::any, 40.0, 50.0);
    rule("Customers", Rule::Match::matches, "acme*", "1000", Rule::Direction::money_in);
    Rule described = rule("Morning", Rule::Match::starts_with, "coffee shop morning", "2160");
    // The rule read back has its id, so saving it changes the one in place. Without an id it would
    // be a new rule under a name already taken, and refused.
    described.description = "Staff coffee";
    ASSERT_TRUE(bank::save_bank_rule(*store, described).success);

    // The fit of each kind of rule, case aside.
    const bank::StatementLine coffee{"2025-01-03", std::nullopt, -45.5, "Coffee Shop", "Morning"};
    EXPECT_TRUE(bank::fits(*bank::find_bank_rule(*store, "Coffee"), coffee));
    EXPECT_TRUE(bank::fits(*bank::find_bank_rule(*store, "Big coffee"), coffee));
    EXPECT_FALSE(bank::fits(*bank::find_bank_rule(*store, "Customers"), coffee));
    EXPECT_TRUE(bank::fits(*bank::find_bank_rule(*store, "Morning"), coffee));  // description and memo read together
    // The same text with the money coming in: only the rule's direction keeps it from fitting.
    EXPECT_FALSE(bank::fits(*bank::find_bank_rule(*store, "Coffee"), {"2025-01-03", std::nullopt, 45.5, "Coffee Shop"}));

    // The first that fits gives the account; its order decides.
    auto accounts = [&] {
        // Previews anew on each call, so it shows the order of the rules as it is now. It also
        // leaves january.qif in tmp for the preview further down.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& l : preview(write("january.qif", QIF)).lines) out.emplace_back(l.account, l.rule.value_or(""));
        return out;
    };
    using V = std::vector<std::pair<std::string, std::string>>;
    // Coffee, Big coffee and Morning all fit the coffees; Coffee is first and wins, though the
    // others are narrower.
    EXPECT_EQ(accounts(), (V{{"2160", "Coffee"}, {"2160", "Coffee"}, {"1000", "Customers"}}));
    ASSERT_TRUE(bank::move_bank_rule(*store, bank::find_bank_rule(*store, "Big coffee")->id, 1).success);
    EXPECT_EQ(accounts(), (V{{"2180", "Big coffee"}, {"2180", "Big coffee"}, {"1000", "Customers"}}));
    ASSERT_TRUE(bank::move_bank_rule(*store, bank::find_bank_rule(*store, "Morning")->id, 1).success);
    const auto p = preview(tmp / "january.qif");
    // A rule's description replaces the bank's text on the line. Morning now stands first and is
    // the one that fits.
    EXPECT_EQ(p.lines[0].line.description, "Staff coffee");
    EXPECT_EQ(p.lines[2].account, "1000");
    ASSERT_TRUE(bank::import_statement(*store, p).success);
    // 2 × 45.50, in full, since this rule has no VAT code.
    EXPECT_EQ(store->get_account_balance("2160", "2025-12-31"), 91.0);

    std::vector<std::string> order;
    for (const auto& r : bank::list_bank_rules(*store)) order.push_back(std::to_string(r.position) + " " + r.name);
    // Moving a rule to place 1 pushes the others down and keeps their order among themselves, and
    // the places run on without a gap.
    EXPECT_EQ(order, (std::vector<std::string>{"1 Morning", "2 Big coffee", "3 Coffee", "4 Customers"}));
    ASSERT_TRUE(bank::delete_bank_rule(*store, bank::find_bank_rule(*store, "Big coffee")->id).success);
    // The rules after the deleted one move up: Coffee is now 2 and Customers 3.
    EXPECT_EQ(bank::list_bank_rules(*store).back().position, 3);

    // What a rule cannot be.
    Rule bad;
    // Each fault is put right before the next is tried, so every refusal has one cause. The name
    // Coffee is taken because this rule is new and has no id.
    bad.name = "Coffee";
    bad.text = "x";
    bad.account = "2160";
    EXPECT_EQ(bank::save_bank_rule(*store, bad).error.value_or(""), "There is already a rule named Coffee.");
    bad.name = "Other";
    bad.account = "9999";
    EXPECT_EQ(bank::save_bank_rule(*store, bad).error.value_or(""), "Choose the active account the rule's lines post to.");
    bad.account = "2160";
    bad.min_amount = 10.0;
    bad.max_amount = 5.0;
    EXPECT_EQ(bank::save_bank_rule(*store, bad).error.value_or(""), "The rule's least amount is above its most.");
    // Three rules are left after the deletion, so 3 is the last place there is.
    EXPECT_EQ(bank::move_bank_rule(*store, bank::find_bank_rule(*store, "Coffee")->id, 9).error.value_or(""),
              "A rule's place is from 1 to 3.");
}

}  // namespace
