// The tool's users: added with the password read from standard input,
// signed in to with --user, a wrong password refused with exit status 1, and
// no password or hash ever printed.
#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;

namespace {

class CliUsers : public CliBooksTest {
protected:
    // A file holding the lines the tool reads from standard input.
    std::string input(const std::string& lines) {
        const auto file = tmp / ("stdin-" + std::to_string(++inputs_));
        std::ofstream(file) << lines;
        return " < '" + file.string() + "'";
    }
    ProcessResult as(const std::string& user, const std::string& password, const std::string& args) {
        return run_process(std::string(TAMSADLE_CLI) + " --db '" + books().string() + "' --user " + user + " " + args,
                           {{"XDG_DATA_HOME", (tmp / "xdg").string()}, {"TAMSADLE_PASSWORD", password}});
    }
    static void expect_no_secret(const ProcessResult& r, const std::vector<std::string>& secrets) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
        }
        EXPECT_EQ(r.out.find("$argon2id$"), std::string::npos);
        EXPECT_EQ(r.err.find("$argon2id$"), std::string::npos);
    }
    int inputs_ = 0;
};

TEST_F(CliUsers, UsersAreAddedAndSignedInToAndSecretsStayHidden) {
    const std::string owner = "first admin pw", clerk = "clerk password 1", changed = "clerk password 2";
    auto added = run("--format json users add ann --name 'Ann Owner' --role Administrator" + input(owner + "\n"));
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(json_of(added)["role"], "Administrator");
    expect_no_secret(added, {owner});

    // From now on the books ask who is working.
    const auto anonymous = run("accounts");
    EXPECT_EQ(anonymous.status, 1);
    EXPECT_NE(anonymous.err.find("these books have users: sign in with --user NAME"), std::string::npos);

    const auto clerk_added = as("ann", owner, "--format json users add bob --name Bob" + input(clerk + "\n"));
    ASSERT_EQ(clerk_added.status, 0) << clerk_added.err;
    EXPECT_EQ(json_of(clerk_added)["rights"]["journals"], nlohmann::ordered_json::array({"view"}));
    expect_no_secret(clerk_added, {owner, clerk});

    // A wrong password: one neutral answer and exit status 1.
    const auto wrong = as("ann", "not the password", "accounts");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("The username or the password is not right."), std::string::npos);
    expect_no_secret(wrong, {owner, "not the password"});

    // Bob may raise invoices but not close a year or add users; both refusals write nothing.
    const auto close = as("bob", clerk, "close-year 2024-12-31");
    EXPECT_EQ(close.status, 1);
    EXPECT_NE(close.err.find("bob may not add to Year end (Standard)"), std::string::npos) << close.err;
    const auto sneak = as("bob", clerk, "users add eve --role Administrator" + input("eve password 1\n"));
    EXPECT_EQ(sneak.status, 1);
    {
        SQLite::Database db(books().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM users").getInt(), 2);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM year_end_closings").getInt(), 0);
    }
    EXPECT_EQ(as("bob", clerk, "customers add C001 --name Acme").status, 0);

    // A password read from standard input after the signed-in one.
    const auto own = run_process(std::string(TAMSADLE_CLI) + " --db '" + books().string() +
                                     "' --user bob users change-password" + input(clerk + "\n" + clerk + "\n" + changed + "\n"),
                                 {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    EXPECT_EQ(own.status, 0) << own.err;
    expect_no_secret(own, {clerk, changed});
    EXPECT_EQ(as("bob", changed, "accounts").status, 0);

    const auto list = as("ann", owner, "--format json users list");
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(json_of(list).size(), 2u);
    expect_no_secret(list, {owner, clerk, changed});
    EXPECT_EQ(as("ann", owner, "users deactivate ann").status, 1);  // the last administrator
}

// The tool asks the same right as the pages: voiding needs delete,
// converting needs add, attaching needs edit, and a refusal writes nothing.
TEST_F(CliUsers, EachOperationNeedsTheRightThePagesAsk) {
    const std::string owner = "first admin pw", clerk = "clerk password 1";
    ASSERT_EQ(run("users add ann --role Administrator" + input(owner + "\n")).status, 0);
    ASSERT_EQ(as("ann", owner, "users add sam" + input(clerk + "\n")).status, 0);
    ASSERT_EQ(as("ann", owner, "customers add C1 --name Acme").status, 0);
    write_file(tmp / "doc.json", R"({"party": "C1", "date": "2025-03-10", "lines": [
        {"description": "Work", "unit_price": 100, "account": "1000"}]})");
    const std::string json = " --json '" + (tmp / "doc.json").string() + "'";
    ASSERT_EQ(as("ann", owner, "doc invoice create" + json).status, 0);
    ASSERT_EQ(as("ann", owner, "doc invoice issue DRAFT-1").status, 0);
    ASSERT_EQ(as("ann", owner, "doc estimate create" + json).status, 0);
    ASSERT_EQ(as("ann", owner, "doc estimate issue DRAFT-1").status, 0);
    ASSERT_EQ(as("ann", owner, "users set-right sam sales add no").status, 0);

    const auto voided = as("sam", clerk, "doc invoice void INV-0001");
    EXPECT_EQ(voided.status, 1);
    EXPECT_NE(voided.err.find("sam may not delete from Sales"), std::string::npos) << voided.err;
    const auto converted = as("sam", clerk, "doc estimate convert EST-0001");
    EXPECT_EQ(converted.status, 1);
    EXPECT_NE(converted.err.find("sam may not add to Sales"), std::string::npos) << converted.err;
    EXPECT_EQ(json_of(as("ann", owner, "--format json doc invoice show INV-0001"))["status"], "Issued");
    EXPECT_EQ(json_of(as("ann", owner, "--format json doc estimate show EST-0001"))["status"], "Issued");
    // Attaching a file changes the document: the right to edit, not to add.
    write_file(tmp / "quote.pdf", "%PDF-1.4 quote");
    const std::string file = " '" + (tmp / "quote.pdf").string() + "'";
    EXPECT_EQ(as("sam", clerk, "doc estimate attach EST-0001" + file).status, 0);
    ASSERT_EQ(as("ann", owner, "users set-right sam sales edit no").status, 0);
    const auto attached = as("sam", clerk, "doc estimate attach EST-0001" + file);
    EXPECT_EQ(attached.status, 1);
    EXPECT_NE(attached.err.find("sam may not change Sales"), std::string::npos) << attached.err;
}

// Signing in to read does not wait for another program's write: the try is
// counted when the books can take it, and the report reads its snapshot.
TEST_F(CliUsers, SigningInToReadDoesNotWaitForAWriter) {
    const std::string owner = "first admin pw";
    ASSERT_EQ(run("users add ann --role Administrator" + input(owner + "\n")).status, 0);
    ASSERT_EQ(as("ann", owner, "settings set theme dark").status, 0);  // leaves the books in WAL mode
    SQLite::Database writer(books().string(), SQLite::OPEN_READWRITE);
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO journal_entries (entry_date, reference) VALUES ('2025-03-01', 'HELD')");
    // The writer holds on past the tool's wait for a busy file.
    const auto r = as("ann", owner, "--format json trial-balance --from 2025-01-01 --to 2025-12-31");
    EXPECT_EQ(r.status, 0) << r.err;
    writer.exec("ROLLBACK");
}

}  // namespace
