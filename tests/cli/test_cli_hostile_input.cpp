// tamsadle-cli given what it should refuse, text that is not UTF-8, and books
// held by another program: a clear message or the sound result, never a
// signal and never a write behind a check.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {

class CliHostileInput : public CliBooksTest {
protected:
    void post_a_sale() {
        write(R"(
            INSERT INTO journal_entries (id, entry_date, reference) VALUES (1, '2025-02-01', 'INV-1');
            INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES
                (1, '1200', 250, 0), (1, '1000', 0, 250);
        )");
    }
};

const std::string REPLACEMENT = "\xEF\xBF\xBD";

TEST_F(CliHostileInput, TextThatIsNotUtf8IsPrintedWithReplacements) {
    auto r = run("--format json delete-journals 'ref\xff'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json({{"reference", "ref" + REPLACEMENT}, {"deleted", 0}}));

    // A key saved once must not break every later listing.
    r = run("settings set 'k\xff' v");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run("--format json settings list");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r), Json::parse(R"([{"key":"k)" + REPLACEMENT + R"(","value":"v"}])"));
    for (const char* format : {"table", "csv"}) {
        r = run(std::string("--format ") + format + " settings list");
        EXPECT_EQ(r.status, 0) << format;
        EXPECT_NE(r.out.find("k" + REPLACEMENT), std::string::npos) << r.out;
    }
    // In messages too.
    r = run("company set 'x\xff=1'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("x" + REPLACEMENT), std::string::npos) << r.err;
}

// The profile changes only through its checks; a refusal says why, exits
// with 1 and writes nothing.
TEST_F(CliHostileInput, CompanyProfileGoesThroughItsChecks) {
    post_a_sale();
    const std::string before = run("--format json company").out;
    const std::string figures = run("--format json trial-balance --from 2025-01-01 --to 2025-12-31").out;
    const struct {
        const char* assignment;
        const char* message;
    } refused[] = {
        {"default_currency=EUR", "The books already hold journals or bank lines stated in GBP"},
        {"default_currency=XYZ", "There is no currency XYZ."},
        {"default_currency=", "Choose the currency the books are kept in."},
        {"'year_end=not a date'", "Write the year end as DD/MM/YYYY, for example 31/12/2025."},
        {"year_end=31/02/2025", "Write the year end as DD/MM/YYYY"},
        {"'business_name= '", "Enter the business name."},
        {"invoice_logo_width=20000", "invoice_logo_width must be a whole number of pixels"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.assignment);
        auto r = run(std::string("company set business_name=Renamed ") + c.assignment);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(run("--format json company").out, before);
    }
    EXPECT_EQ(run("--format json trial-balance --from 2025-01-01 --to 2025-12-31").out, figures);

    auto r = run("--format json company set year_end=30/06/2025 default_currency=GBP");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["year_end"], "30/06/2025");
}

TEST_F(CliHostileInput, RefusedClosingsSayWhyOnStandardError) {
    post_a_sale();
    ASSERT_EQ(run("close-year 2025-12-31").status, 0);
    auto r = run("--format json close-year 2025-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json_of(r)["success"], false);
    EXPECT_EQ(r.err, "tamsadle-cli: Year ending 2025-12-31 has already been closed.\n");
    r = run("reverse-close 2023-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tamsadle-cli: No closing found for 2023-12-31\n");
}

TEST_F(CliHostileInput, AmountsAndDatesThatAreNotWhatTheySeem) {
    for (const std::string amount : {"nan", "inf", "-inf", "1e400", "''", "0x10", "12abc", "1,000.00"}) {
        auto r = run("convert " + amount + " GBP");
        EXPECT_EQ(r.status, 2) << amount;
        EXPECT_NE(r.err.find("is not an amount"), std::string::npos) << amount << ": " << r.err;
    }
    auto r = run("--format json convert 1250.5 GBP");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["converted"], 1250.5);

    for (const char* date : {"0000-01-01", "2025-02-29", "2025-1-01"}) {
        r = run(std::string("close-year ") + date);
        EXPECT_EQ(r.status, 2) << date;
    }
    SQLite::Database db(books().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM journal_entries").getInt(), 0);
}

// Another program holding the books: the tool waits as the program does,
// then says so, whatever the command.
TEST_F(CliHostileInput, BooksHeldByAnotherProgramAreSaidToBeInUse) {
    SQLite::Database holder(books().string(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN EXCLUSIVE");
    for (const char* command : {"accounts", "settings set theme dark"}) {
        auto r = run(command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "tamsadle-cli: the books at " + books().string() +
                             " are in use by another program; try again when it has finished with them\n")
            << command;
    }
    holder.exec("ROLLBACK");
    EXPECT_EQ(run("accounts").status, 0);
}

// Money typed to the tool is a decimal amount, or it is refused before the
// books are opened; a draft that is not shaped as one is said so in its terms.
TEST_F(CliHostileInput, MoneyAndDraftsThatAreNotWhatTheySeem) {
    ASSERT_EQ(run("customers add C1 --name Acme").status, 0);
    for (const std::string amount : {"0x10", "''", "1e400", "inf"}) {
        auto r = run("doc receipt create C1 --bank Current --date 2025-03-01 --amount " + amount);
        EXPECT_EQ(r.status, 2) << amount;
        EXPECT_NE(r.err.find("is not an amount"), std::string::npos) << amount << ": " << r.err;
    }
    const fs::path draft = tmp / "draft.json";
    std::ofstream(draft) << R"({"party": "C1", "date": 20250301, "lines": []})";
    auto r = run("doc invoice create --json '" + draft.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("[json.exception"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not a draft shaped as `show` prints it"), std::string::npos) << r.err;
    SQLite::Database db(books().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sales_invoices").getInt(), 0);
}

// In WAL mode a report reads the books as they stand while another program
// is in the middle of writing, without waiting for it.
TEST_F(CliHostileInput, ReadingDoesNotWaitForAWriter) {
    post_a_sale();
    ASSERT_EQ(run("settings set theme dark").status, 0);  // leaves the books in WAL mode
    SQLite::Database writer(books().string(), SQLite::OPEN_READWRITE);
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO journal_entries (entry_date, reference) VALUES ('2025-03-01', 'HELD')");
    // The writer holds on past the tool's wait for a busy file: a reader that
    // waited would end "in use".
    auto r = run("--format json trial-balance --from 2025-01-01 --to 2025-12-31");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1200"), std::string::npos) << r.out;
    writer.exec("ROLLBACK");
}

TEST_F(CliHostileInput, AFolderThatCannotBeWrittenGivesOneMessage) {
    const fs::path file = fs::path("/proc/self/no-such-folder/books.db");
    auto r = run_process(std::string(TAMSADLE_CLI) + " --db '" + file.string() + "' open",
                         {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(file.parent_path().string()), std::string::npos) << r.err;
}

}  // namespace
