// The history of every change: one entry per record changed, with what it
// was and became, written with the change or not at all; versions brought
// back through the rules of today; and the seals that show an entry
// changed by other software.
#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>

#include "shared/access/users.hpp"
#include "shared/history/history.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/ledger/lock_dates.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Gives each test an open store with one bank account. The helpers take success for granted and
// read the returned id straight away, so refusals are tested through the ledger calls themselves.
class History : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
    }
    // The entries of one record. The tests rely on the newest coming first: front() is taken as
    // the change just made.
    std::vector<history::HistoryEntry> of(const std::string& kind, std::int64_t id) {
        history::HistoryFilter f;
        f.kind = kind;
        f.record_id = id;
        return history::entries(*store, f);
    }
    // count puts its text after FROM, so it takes a table name, or a table with a WHERE clause as
    // used further down.
    long long history_rows() { return count(*store, "history_records"); }
    void act_as(access::Role role, const std::string& name) { StoreTest::act_as(*store, role, name); }
    // Posts a balanced journal with the debit on 6020 as the first line and the credit on 2100 as
    // the second. The failure test needs that shape, and the restore test reads lines[0] as the
    // debit.
    std::int64_t journal(const std::string& date, double amount) {
        return *ledger::post_journal(*store, {date, "J", "Rent", {{"6020", amount, 0, "Rent"}, {"2100", 0, amount, "Owed"}}})
                    .journal_entry_id;
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t bank = 0;
};

// Each kind of change leaves exactly one entry for the record it changed,
// with the columns that changed before and after (a deletion: the whole
// record before), naming who made it and from which program.
TEST_F(History, EachChangeLeavesOneEntryWithItsValues) {
    // The change runs when the loop calls it, not when the list is built, and returns the id to
    // look up. Values are compared as text.
    struct Case {
        const char* name;
        std::function<std::int64_t()> change;  // the record changed
        const char* kind;
        const char* action;
        history::Values before;
        history::Values after;
    };
    // These records are made before the user is switched, so the entries the loop looks at, made
    // by sam with the program "tool", cannot be confused with their creation.
    const std::int64_t line = *ledger::add_bank_line(*store, {bank, "2025-05-01", "Fees", -12.5, "6020"}).record_id;
    const std::int64_t customer = *trade::save_party(*store, database::PartyKind::customer,
                                                     {"C1", "Ada Ltd"}, std::nullopt).record_id;
    const std::int64_t posted = journal("2025-05-02", 100);
    act_as(access::Role::standard, "sam");
    store->set_program("tool");
    const std::vector<Case> cases = {
        {"a bank line's amount", [&] {
             EXPECT_TRUE(ledger::replace_bank_line(*store, line, {bank, "2025-05-01", "Fees", -13.75, "6020"}).success);
             return line;
         }, "bank line", "changed", {{"amount", "-12.5"}}, {{"amount", "-13.75"}}},
        {"an account's name", [&] {
             // The present category is read and passed back so that it does not change; otherwise
             // it would appear among the changed columns. is_customized is expected too, as the
             // rename sets it from 0 to 1.
             const auto category = sql_rows(*store, "SELECT category FROM chart_of_accounts WHERE code = '2100'")
                                       .front()
                                       .text("category").value_or("");
             EXPECT_TRUE(ledger::save_account(*store, {"2100", "Insurance premiums", category, true}, false).success);
             return *history::record_id_of(*store, "account", "2100");
         }, "account", "changed", {{"is_customized", "0"}, {"name", "Insurance"}},
         {{"is_customized", "1"}, {"name", "Insurance premiums"}}},
        {"a customer's e-mail", [&] {
             // The name and code repeat what is stored, so the e-mail is the one column expected
             // in the entry.
             database::PartyDraft d{"C1", "Ada Ltd"};
             d.email = "ada@example.com";
             EXPECT_TRUE(trade::save_party(*store, database::PartyKind::customer, d, customer).success);
             return customer;
         }, "customer", "changed", {{"email", ""}}, {{"email", "ada@example.com"}}},
        {"a setting", [&] {
             store->set_app_setting("invoice_footer", "Thank you");
             return *history::record_id_of(*store, "setting", "invoice_footer");
         }, "setting", "added", {}, {}},
        {"a rate", [&] {
             EXPECT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-05-01", 1.1725).success);
             return *sql_rows(*store, "SELECT id FROM exchange_rates WHERE currency_code = 'EUR' AND effective_date = '2025-05-01'")
                         .front()
                         .integer("id");
         }, "exchange rate", "added", {}, {}},
        {"a VAT code's new rate", [&] {
             // A rate with its own start date is a new row, so the entry says "added" and belongs
             // to the new row's id, not to an earlier rate of the code.
             EXPECT_TRUE(trade::set_vat_rate(*store, {"S", "Standard rate", 22.5, "2030-01-01"}).success);
             return *sql_rows(*store, "SELECT id FROM vat_codes WHERE effective_from = '2030-01-01'").front().integer("id");
         }, "VAT code", "added", {}, {}},
        {"a user, whose password is kept hidden", [&] {
             const auto r = access::add_user(*store, access::Session::owner(), {"rita", "Rita", access::Role::administrator},
                                             "reads the books 1");
             EXPECT_TRUE(r.success) << r.error.value_or("");
             const auto id = *sql_rows(*store, "SELECT id FROM users WHERE username = 'rita'").front().integer("id");
             // Plain SQL through the store's connection is recorded as well, not just changes made
             // through the ledger calls. The entry shows that the password hash changed, with
             // "(hidden)" on both sides in place of the values.
             sql_run(*store, "UPDATE users SET password_hash = 'other', full_name = 'Rita B' WHERE id = ?", {id});
             return id;
         }, "user", "changed", {{"full_name", "Rita"}, {"password_hash", "(hidden)"}},
         {{"full_name", "Rita B"}, {"password_hash", "(hidden)"}}},
        {"a journal deleted", [&] {
             // This stands last in the list, and no later case needs the journal. Two of the
             // columns are listed; the entry itself may hold more.
             EXPECT_TRUE(ledger::delete_journal(*store, posted).success);
             return posted;
         }, "journal", "deleted", {{"reference", "J"}, {"description", "Rent"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the change, so that a change which writes nothing cannot pass on an older
        // entry of the same record.
        const auto before = history_rows();
        const std::int64_t id = c.change();
        const auto found = of(c.kind, id);
        ASSERT_FALSE(found.empty());
        const auto& e = found.front();
        EXPECT_EQ(e.action, c.action);
        EXPECT_EQ(e.user, "sam");
        EXPECT_EQ(e.program, "tool");
        // More than one row may be added, since a change can touch several records; the next check
        // narrows it to this record.
        EXPECT_GT(history_rows(), before);
        // Exactly one entry of this record came with this change.
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](const auto& x) { return x.change_id == e.change_id; }), 1);
        // A changed record must match in full, so an extra column fails the test. Added and
        // deleted ones are checked just for the columns listed, below; for an addition that list
        // is empty.
        if (e.action == std::string("changed")) {
            EXPECT_EQ(e.before, c.before);
            EXPECT_EQ(e.after, c.after);
        }
        for (const auto& [k, v] : c.before) EXPECT_EQ(e.before.at(k), v) << k;
    }
    // A token kept in the settings is never in the history.
    store->set_app_setting("mtd_access_token", "sealed-1");
    // Setting the token a second time tests a change as well as an addition. The ASSERT makes sure
    // a value was really stored, or the empty search below would prove nothing. "sealed-" finds
    // either value.
    ASSERT_TRUE(store->set_app_setting("mtd_access_token", "sealed-2"));
    history::HistoryFilter secrets;
    secrets.text = "sealed-";
    EXPECT_TRUE(history::entries(*store, secrets).empty());

    // A change that changes nothing leaves nothing.
    const auto quiet = history_rows();
    // The row is written, but with the same value, so a trigger or a write alone must not make an
    // entry.
    sql_run(*store, "UPDATE bank_transactions SET amount = amount WHERE id = ?", {line});
    EXPECT_EQ(history_rows(), quiet);
}

// A change that fails after its history was written leaves no history: the
// history is written in the change's own transaction.
TEST_F(History, AFailedChangeLeavesNoEntry) {
    {
        // A connection of its own, closed at the end of the block, plants the fault. It fires on
        // the 2100 line, the second of the journal, when the journal and its first line are
        // already written, so there is something to roll back.
        SQLite::Database other(file().string(), SQLite::OPEN_READWRITE);
        other.exec("CREATE TRIGGER fail_second_line AFTER INSERT ON journal_entry_lines WHEN NEW.account_code = '2100' "
                   "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
    const auto rows = history_rows();
    const auto changes = count(*store, "history_changes");
    const auto journals = count(*store, "journal_entries");
    // Both ways of failing are accepted, a refused result or an exception; what matters is that
    // the counts afterwards are unchanged. An exception must carry the planted message, so another
    // fault does not pass for it.
    try {
        const auto r = ledger::post_journal(*store, {"2025-05-02", "J", "Rent", {{"6020", 10, 0, ""}, {"2100", 0, 10, ""}}});
        EXPECT_FALSE(r.success);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("injected failure"), std::string::npos);
    }
    EXPECT_EQ(count(*store, "journal_entries"), journals);
    EXPECT_EQ(history_rows(), rows);
    EXPECT_EQ(count(*store, "history_changes"), changes);
    // The next change is recorded as a change of its own.
    sql_run(*store, "DROP TRIGGER fail_second_line");
    journal("2025-05-03", 10);
    // One more change, not two: a journal with its two lines is a single change, and the failed
    // attempt left no trace in the count.
    EXPECT_EQ(count(*store, "history_changes"), changes + 1);
}

// Restoring brings the values of a version back as a new change, through
// the checks a change by hand passes.
TEST_F(History, RestoreBringsAVersionBackUnderTodaysRules) {
    const std::int64_t j = journal("2025-05-02", 100);
    ASSERT_TRUE(ledger::replace_journal(*store, j, {"2025-05-02", "J", "Rent, corrected",
                                                    {{"6020", 120, 0, "Rent"}, {"2100", 0, 120, "Owed"}}})
                    .success);
    auto versions = history::record_versions(*store, "journal", j);
    // The vector starts at 0 with the oldest version, while restore_version counts from 1:
    // versions[0] is version 1.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].state->at("description"), "Rent");
    EXPECT_EQ(versions[1].state->at("description"), "Rent, corrected");
    ASSERT_EQ(versions[0].lines.size(), 2u);
    // Amounts are kept as text with their decimal, so a whole 100 reads "100.0".
    EXPECT_EQ(versions[0].lines[0].at("debit"), "100.0");
    EXPECT_EQ(versions[1].lines[0].at("debit"), "120.0");

    // Puts back the lines along with the header. The sum that follows must be 100: if the
    // corrected lines had stayed beside the old ones, it would be 220.
    ASSERT_TRUE(history::restore_version(*store, "journal", j, 1).success);
    EXPECT_EQ(*sql_rows(*store, "SELECT SUM(debit) AS d FROM journal_entry_lines WHERE journal_entry_id = ?", {j})
                   .front()
                   .real("d"),
              100.0);
    versions = history::record_versions(*store, "journal", j);
    ASSERT_EQ(versions.size(), 3u);
    // The restore is added as a third version that points to the entry it came from; the two
    // earlier versions remain.
    EXPECT_EQ(versions[2].entry.restores, versions[0].entry.id);
    EXPECT_EQ(versions[2].state->at("description"), "Rent");

    // Across a lock date a standard user's restore is refused, writing nothing.
    ASSERT_TRUE(ledger::set_lock_date(*store, "2025-05-31").success);
    act_as(access::Role::standard, "sam");
    const auto rows = history_rows();
    const auto r = history::restore_version(*store, "journal", j, 2);
    EXPECT_NE(r.error.value_or("").find("lock date 2025-05-31"), std::string::npos) << r.error.value_or("");
    EXPECT_EQ(history_rows(), rows);

    // A deletion undone; a plain record's values written back; kinds that
    // change through their own work refused.
    act_as(access::Role::administrator, "anna");
    // Dated after the lock date, so the lock plays no part in what follows.
    const std::int64_t line = *ledger::add_bank_line(*store, {bank, "2025-06-01", "Fees", -12.5, "6020"}).record_id;
    ASSERT_TRUE(ledger::delete_bank_line(*store, line).success);
    const auto restored = history::restore_version(*store, "bank line", line, 1);
    ASSERT_TRUE(restored.success) << restored.error.value_or("");
    // Looked up by its content, not its id, so the test does not require the restored line to have
    // its old number.
    EXPECT_EQ(count(*store, "bank_transactions WHERE description = 'Fees' AND amount = -12.5"), 1);

    const std::int64_t c = *trade::save_party(*store, database::PartyKind::customer, {"C1", "Ada Ltd"}, std::nullopt).record_id;
    ASSERT_TRUE(trade::save_party(*store, database::PartyKind::customer, {"C1", "Ada Limited"}, c).success);
    ASSERT_TRUE(history::restore_version(*store, "customer", c, 1).success);
    EXPECT_EQ(sql_rows(*store, "SELECT name FROM customers WHERE id = ?", {c}).front().text("name"), "Ada Ltd");

    // It is the kind that is refused here; the test makes no invoice.
    EXPECT_NE(history::restore_version(*store, "invoice", 1, 1).error.value_or("").find("is not restored"),
              std::string::npos);
    // By now the customer has three versions: added, renamed and restored. Version 9 is therefore
    // past the end.
    EXPECT_NE(history::restore_version(*store, "customer", c, 9).error.value_or("").find("there is no version 9"),
              std::string::npos);
}

// verify names the entry changed, deleted or added by other software, and a
// chain altered; the books as the program left them pass.
TEST_F(History, VerifyNamesWhatWasChangedOutsideTheProgram) {
    const std::int64_t j = journal("2025-05-02", 100);
    const std::int64_t other = journal("2025-05-03", 50);
    const std::int64_t line = *ledger::add_bank_line(*store, {bank, "2025-05-01", "Fees", -12.5, "6020"}).record_id;
    // A correction made through the program must not be reported, so one is part of the books
    // before the first check.
    ASSERT_TRUE(ledger::replace_journal(*store, other, {"2025-05-03", "J", "Rent", {{"6020", 55, 0, ""}, {"2100", 0, 55, ""}}})
                    .success);
    // The starting point has to pass, or the findings below could come from something other than
    // the tampering.
    EXPECT_TRUE(history::verify(file()).ok()) << history::verify(file()).summary();

    // One statement run behind the program's back, the statement that takes it back, and a part of
    // the summary it must cause. A null undo means the damage stays.
    struct Tamper {
        const char* sql;
        const char* undo;
        const char* summary;
    };
    const std::string line_id = std::to_string(line);
    const std::string j_id = std::to_string(j);
    // The cases cover a changed line, which is reported under its journal, a changed and an added
    // bank line, and the chain itself. The last has no undo and must stay last, or the cases after
    // it would start from a broken chain.
    const std::vector<Tamper> cases = {
        {"UPDATE journal_entry_lines SET debit = 100.01 WHERE journal_entry_id = {j} AND debit > 0",
         "UPDATE journal_entry_lines SET debit = 100 WHERE journal_entry_id = {j} AND debit > 0",
         "The journal {j} was changed outside the program."},
        {"UPDATE bank_transactions SET transaction_date = '2025-05-02' WHERE id = {l}",
         "UPDATE bank_transactions SET transaction_date = '2025-05-01' WHERE id = {l}",
         "The bank line {l} was changed outside the program."},
        {"INSERT INTO bank_transactions (id, bank_account_id, transaction_date, description, amount, nominal_code) "
         "VALUES (9999, 1, '2025-05-05', 'Cash', 500, '6020')",
         "DELETE FROM bank_transactions WHERE id = 9999", "The bank line 9999 was added outside the program."},
        {"UPDATE record_seals SET content_hash = zeroblob(32) WHERE seq = (SELECT max(seq) FROM record_seals)",
         nullptr, "the chain of seals was altered there"},
    };
    // Puts the real ids in place of {j} and {l}, in the statements and in the expected text alike.
    // The search restarts from the beginning after each replacement; it ends because the ids are
    // digits and cannot contain a placeholder.
    const auto fill = [&](std::string text) {
        for (const auto& [from, to] : {std::pair{std::string("{j}"), j_id}, std::pair{std::string("{l}"), line_id}}) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
        }
        return text;
    };
    // A plain connection beside the open store, standing for other software. In the first test the
    // SQL went through the store and was recorded; here it must be noticed as foreign.
    SQLite::Database shell(file().string(), SQLite::OPEN_READWRITE);
    for (const Tamper& t : cases) {
        SCOPED_TRACE(t.sql);
        shell.exec(fill(t.sql));
        const auto result = history::verify(file());
        // Stops the test if the tampering goes unnoticed, before the summary is read.
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.summary().find(fill(t.summary)), std::string::npos) << result.summary();
        // Writing the old values back must satisfy verify again; otherwise the next case would
        // start with a finding already present.
        if (t.undo) shell.exec(fill(t.undo));
    }
}

}  // namespace
