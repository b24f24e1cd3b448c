// Two people acting on the same thing at the same moment: two tool processes
// started together on the same draft, invoice, estimate or user, in books
// with a rollback journal and in WAL mode. Each race must give one success
// and one clear refusal, never two successes, and leave the books sound:
// numbers unique, every issued document with its journal, nothing owed below
// zero, an active administrator, one reconciliation in progress per account.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "tests/robustness/attack_support.hpp"

using namespace tamsadle::test;
using namespace tamsadle::test::attack;

namespace {

constexpr const char* ADMIN_PASSWORD = "first-admin-pass";

struct Race {
    const char* name;
    bool users;  // the books get two administrators first, and each side signs in as one
    // What the race starts from, made one step at a time through the tool:
    // each step's printed JSON is given to the next, and to the racers.
    std::vector<std::vector<std::string>> prepare;
    std::vector<std::string> first, second;  // NUMBER stands for the number the last step printed
    // What must hold afterwards, as a query that returns no row when it does.
    std::string unsound;
};
void PrintTo(const Race& r, std::ostream* out) { *out << r.name; }

// A draft invoice of the sample books' first customer, in pounds, for 1,000.00 net.
const char* DRAFT_JSON = R"({"party": "C1001", "date": "2025-12-20", "lines": [
    {"description": "Oak shelving", "quantity": 1, "unit_price": 1000, "account": "1000", "vat_code": "S"}]})";
// A credit note for all of the invoice NUMBER (1,200.00 with VAT).
const char* NOTE_JSON = R"({"party": "C1001", "date": "2025-12-21", "settles": "NUMBER", "lines": [
    {"description": "Returned shelving", "quantity": 1, "unit_price": 1000, "account": "1000", "vat_code": "S"}]})";

const std::string NOT_OWED_BELOW_ZERO =
    "SELECT i.invoice_number FROM sales_invoices i WHERE i.status NOT IN ('Draft', 'Void') AND i.total "
    "- IFNULL((SELECT SUM(amount) FROM sales_receipts WHERE invoice_id = i.id), 0) "
    "- IFNULL((SELECT SUM(total) FROM sales_credit_notes WHERE invoice_id = i.id AND status NOT IN ('Draft', 'Void')), 0) "
    "- IFNULL((SELECT SUM(amount) FROM sales_allocations WHERE invoice_id = i.id), 0) < -0.005";

const std::vector<Race>& races() {
    static const std::vector<Race> all{
        {"issue_one_draft",
         false,
         {{"doc", "invoice", "create", "--json", "DRAFT"}},
         {"doc", "invoice", "issue", "NUMBER"},
         {"doc", "invoice", "issue", "NUMBER"},
         // Each issued invoice has one journal under its number, and each
         // invoice journal its invoice.
         "SELECT invoice_number FROM sales_invoices i WHERE status NOT IN ('Draft', 'Void') AND "
         "(SELECT COUNT(*) FROM journal_entries WHERE reference = i.invoice_number) != 1 UNION ALL "
         "SELECT reference FROM journal_entries WHERE reference LIKE 'INV-%' AND reference NOT IN "
         "(SELECT invoice_number FROM sales_invoices WHERE invoice_number IS NOT NULL)"},
        {"pay_one_invoice_twice",
         false,
         {{"doc", "invoice", "create", "--json", "DRAFT"}, {"doc", "invoice", "issue", "NUMBER"}},
         {"doc", "receipt", "create", "C1001", "--bank", "Current Account", "--date", "2025-12-22", "--amount", "1200",
          "--against", "NUMBER"},
         {"doc", "receipt", "create", "C1001", "--bank", "Current Account", "--date", "2025-12-22", "--amount", "1200",
          "--against", "NUMBER"},
         NOT_OWED_BELOW_ZERO},
        {"two_notes_for_all_that_is_owed",
         false,
         {{"doc", "invoice", "create", "--json", "DRAFT"},
          {"doc", "invoice", "issue", "NUMBER"},
          {"doc", "credit-note", "create", "--json", "NOTE"},
          {"doc", "credit-note", "create", "--json", "NOTE"}},
         {"doc", "credit-note", "issue", "DRAFT-FIRST"},
         {"doc", "credit-note", "issue", "DRAFT-SECOND"},
         NOT_OWED_BELOW_ZERO},
        {"void_against_receipt",
         false,
         {{"doc", "invoice", "create", "--json", "DRAFT"}, {"doc", "invoice", "issue", "NUMBER"}},
         {"doc", "invoice", "void", "NUMBER"},
         {"doc", "receipt", "create", "C1001", "--bank", "Current Account", "--date", "2025-12-22", "--amount", "100",
          "--against", "NUMBER"},
         "SELECT i.invoice_number FROM sales_invoices i JOIN sales_receipts r ON r.invoice_id = i.id "
         "WHERE i.status = 'Void'"},
        {"convert_one_estimate",
         false,
         {{"doc", "estimate", "create", "--json", "DRAFT"}, {"doc", "estimate", "issue", "NUMBER"}},
         {"doc", "estimate", "convert", "NUMBER", "--date", "2025-12-23"},
         {"doc", "estimate", "convert", "NUMBER", "--date", "2025-12-23"},
         "SELECT e.estimate_number FROM sales_estimates e WHERE (SELECT COUNT(*) FROM sales_invoices i WHERE "
         "i.converted_from_estimate_id = e.id) > 1"},
        {"start_one_statement_twice",
         false,
         {},
         {"bank", "reconcile", "start", "Current Account", "--date", "2025-12-31", "--balance", "1000"},
         {"bank", "reconcile", "start", "Current Account", "--date", "2025-12-31", "--balance", "1000"},
         "SELECT bank_account_id FROM bank_reconciliations WHERE finished_at IS NULL GROUP BY bank_account_id "
         "HAVING COUNT(*) > 1"},
        {"file_one_vat_return_twice",
         false,
         {{"vat", "set", "--first-period", "2025-07-01"}},
         {"vat", "file", "2025-07-01"},
         {"vat", "file", "2025-07-01"},
         "SELECT period_start FROM vat_returns GROUP BY period_start HAVING COUNT(*) > 1"},
        {"add_one_name_in_two_cases",
         true,
         {},
         {"users", "add", "alice", "--role", "Standard"},
         {"users", "add", "ALICE", "--role", "Standard"},
         "SELECT username_key FROM users GROUP BY username_key HAVING COUNT(*) > 1"},
        {"administrators_demote_each_other",
         true,
         {},
         {"users", "set-role", "second", "Standard"},
         {"users", "set-role", "first", "Standard"},
         "SELECT 'no active administrator' WHERE NOT EXISTS (SELECT 1 FROM users WHERE role = 'Administrator' AND "
         "is_active = 1)"},
    };
    return all;
}

class TwoAtOnce : public ::testing::TestWithParam<Race> {
protected:
    TempDir tmp;
    fs::path data_home = tmp.path() / "home";

    Command as(const fs::path& books, const std::string& user, std::vector<std::string> args) {
        args.insert(args.begin(), {"--format", "json"});
        if (!user.empty()) args.insert(args.begin(), {"--user", user});
        Command c = tool(books, data_home, args);
        if (!user.empty()) c.env["TAMSADLE_PASSWORD"] = ADMIN_PASSWORD;
        return c;
    }
};

std::string replaced(std::string text, const std::string& what, const std::string& by) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) {
        text.replace(at, what.size(), by);
    }
    return text;
}

TEST_P(TwoAtOnce, OneSucceedsAndTheBooksStaySound) {
    const Race& race = GetParam();
    const int tries = std::max(2, runs_per_operation() / 2);
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(reproduction(race.name, attempt));
        const bool wal = attempt % 2 == 1;
        const fs::path books = tmp.path() / (std::string(race.name) + "-" + std::to_string(attempt)) / "books.db";
        fs::create_directories(books.parent_path());
        fs::copy_file(sample_books(), books, fs::copy_options::overwrite_existing);
        std::string first_user, second_user;
        if (race.users) {
            for (const char* name : {"first", "second"}) {
                Command add = as(books, std::string(name) == "first" ? "" : "first",
                                 {"users", "add", name, "--role", "Administrator"});
                add.input = std::string(ADMIN_PASSWORD) + "\n";
                const Ending added = run(add);
                ASSERT_TRUE(added.exited && added.status == 0) << added.describe();
            }
            first_user = "first";
            second_user = race.name == std::string("administrators_demote_each_other") ? "second" : "first";
        }
        if (wal) {
            const Ending switched = run(as(books, first_user, {"settings", "set", "robustness.note", "wal"}));
            ASSERT_TRUE(switched.exited && switched.status == 0) << switched.describe();
        }
        // The race's starting point.
        const fs::path draft = books.parent_path() / "draft.json";
        std::string number, drafts[2];
        int made = 0;
        for (const auto& step : race.prepare) {
            std::vector<std::string> args;
            for (const std::string& a : step) {
                if (a == "DRAFT" || a == "NOTE") {
                    std::ofstream(draft) << replaced(a == "DRAFT" ? DRAFT_JSON : NOTE_JSON, "NUMBER", number);
                    args.push_back(draft.string());
                } else {
                    args.push_back(a == "NUMBER" ? number : a);
                }
            }
            const Ending done = run(as(books, first_user, args));
            ASSERT_TRUE(done.exited && done.status == 0) << done.describe();
            const auto json = nlohmann::json::parse(done.last_line(), nullptr, false);
            ASSERT_TRUE(json.is_object()) << done.describe();
            if (!json.contains("number")) continue;  // a setting, not a document
            if (step[1] == "credit-note") {
                drafts[made++] = json["number"].get<std::string>();
            } else {
                number = json["number"].get<std::string>();
            }
        }
        auto racer = [&](const std::vector<std::string>& act, const std::string& user) {
            std::vector<std::string> args;
            for (const std::string& a : act) {
                args.push_back(a == "NUMBER" ? number : a == "DRAFT-FIRST" ? drafts[0] : a == "DRAFT-SECOND" ? drafts[1] : a);
            }
            Command c = as(books, user, args);
            if (race.users && act[1] == "add") c.input = "alice-password\n";
            return c;
        };
        const Command one = racer(race.first, first_user), two = racer(race.second, second_user);
        auto a = std::async(std::launch::async, [&] { return run(one); });
        auto b = std::async(std::launch::async, [&] { return run(two); });
        const Ending first = a.get(), second = b.get();
        ASSERT_TRUE(first.exited && second.exited) << first.describe() << "\n" << second.describe();
        const int successes = (first.status == 0) + (second.status == 0);
        EXPECT_EQ(successes, 1) << first.describe() << "\n" << second.describe();
        // A refusal says why, in words.
        for (const Ending* e : {&first, &second}) {
            if (e->status != 0) {
                EXPECT_NE(e->err.find("tamsadle-cli: "), std::string::npos) << e->describe();
            }
        }
        EXPECT_EQ(damage(books), "");
        EXPECT_EQ(rows_text(books, race.unsound), "") << first.describe() << "\n" << second.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Races, TwoAtOnce, ::testing::ValuesIn(races()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
