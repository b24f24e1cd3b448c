// Repeating entries: their schedules' dates, making what is due once per
// date (again, and from two connections at once), a date that cannot be made
// waiting for the next run, and the cash forecast they feed.
#include <thread>

#include "shared/ledger/entries.hpp"
#include "shared/recurring/recurring.hpp"
#include "shared/reports/cash_flow.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using recurring::EntryKind;
using recurring::Frequency;
using recurring::Schedule;

namespace {

using Dates = std::vector<std::string>;

// Each case gives a schedule, the day it is asked up to, and the dates expected, both ends
// included. The monthly cases show that a missing day is moved back to the month's end without
// changing the dates after it: 31 January, 29 February, then 31 March again.
TEST(RecurringSchedule, DatesFallOnRealDays) {
    const struct {
        // The braces fill this in order: frequency, day of the month, last-day flag, first date,
        // then an optional end date and an optional number of times.
        Schedule schedule;
        const char* to;
        Dates dates;
    } cases[] = {
        // The 31st of every month is each month's last day.
        {{Frequency::monthly, 31, false, "2024-01-31"}, "2024-05-31",
         {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"}},
        // The last day, from a start mid-month.
        {{Frequency::monthly, std::nullopt, true, "2025-01-15"}, "2025-03-31", {"2025-01-31", "2025-02-28", "2025-03-31"}},
        // A day before the start's in its first month comes the month after.
        {{Frequency::monthly, 5, false, "2025-01-20"}, "2025-03-31", {"2025-02-05", "2025-03-05"}},
        // The 29th of February yearly: the 28th in other years.
        {{Frequency::yearly, std::nullopt, false, "2024-02-29"}, "2028-12-31",
         {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
        {{Frequency::quarterly, 30, false, "2025-01-30"}, "2025-12-31",
         {"2025-01-30", "2025-04-30", "2025-07-30", "2025-10-30"}},
        {{Frequency::weekly, std::nullopt, false, "2025-12-25"}, "2026-01-15",
         {"2025-12-25", "2026-01-01", "2026-01-08", "2026-01-15"}},
        // A count, and an end date.
        {{Frequency::monthly, std::nullopt, false, "2025-01-01", std::nullopt, 2}, "2025-12-31", {"2025-01-01", "2025-02-01"}},
        {{Frequency::monthly, std::nullopt, false, "2025-01-01", "2025-03-15"}, "2025-12-31",
         {"2025-01-01", "2025-02-01", "2025-03-01"}},
        // A schedule that names no valid day makes nothing and says why.
        {{Frequency::monthly, 32, false, "2025-01-01"}, "2025-12-31", {}},
        {{Frequency::monthly, std::nullopt, false, "2025-02-30"}, "2025-12-31", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recurring::schedule_dates(c.schedule, c.to), c.dates) << c.schedule.start_date;
    }
    EXPECT_TRUE(recurring::schedule_problem({Frequency::monthly, 32, false, "2025-01-01"}));
    // A day of the month has no meaning for a weekly schedule, so giving one is a problem rather
    // than something ignored.
    EXPECT_TRUE(recurring::schedule_problem({Frequency::weekly, 3, false, "2025-01-01"}));
    // The end date, 2025-02-01, comes before the start, 2025-03-01.
    EXPECT_TRUE(recurring::schedule_problem({Frequency::monthly, std::nullopt, false, "2025-03-01", "2025-02-01"}));
    // Fifty years of weeks at most, however far it is asked.
    EXPECT_EQ(recurring::schedule_dates({Frequency::weekly, std::nullopt, false, "2000-01-01"}, "9999-12-31").size(),
              52u * 50 + 1);
}

// Starts every test from one issued invoice and one rent journal, the two originals that the tests
// turn into repeating entries. Counts of RENT journals in the tests therefore include the original
// as well as the repeats.
class Recurring : public StoreTest {
protected:
    // A failed ASSERT here ends the set-up, and GoogleTest then skips the test's body, so no test
    // runs on half-made books.
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        database::PartyDraft customer;
        customer.code = "C1";
        customer.name = "Retainer Client";
        const auto saved = trade::save_party(*store, database::PartyKind::customer, customer, std::nullopt);
        ASSERT_TRUE(saved.success) << saved.error.value_or("");
        database::DocumentDraft invoice;
        invoice.party_id = *saved.record_id;
        invoice.date = "2025-01-31";
        // Fourteen days after the invoice's date. Repeats keep this gap, and the due dates
        // expected below depend on it.
        invoice.due_date = "2025-02-14";
        // One at 1,000.00 with tax code S comes to the 1,200.00 that the tests expect as the
        // total.
        invoice.lines.push_back({"Monthly retainer", std::nullopt, 1.0, 1000.0, "1030", std::string("S")});
        const auto issued = trade::save_document(*store, database::DocumentKind::invoice, invoice, std::nullopt, true);
        ASSERT_TRUE(issued.success) << issued.error.value_or("");
        // Templates of invoices are looked up by number, not by record id, so the number is read
        // back once the invoice is issued.
        invoice_number = trade::find_document(*store, database::DocumentKind::invoice, *issued.record_id)->number;
        const auto rent = ledger::post_journal(
            *store, {"2025-01-01", "RENT", "Office rent", {{"2050", 800, 0, "Rent"}, {"5001", 0, 800, "Rent"}}});
        ASSERT_TRUE(rent.success) << rent.error.value_or("");
        rent_journal = *rent.journal_entry_id;
    }

    // The result is either a template or the text of a refusal. ASSERT cannot be used in a
    // function that returns a value, so a refusal is recorded first and std::get then throws,
    // which ends the test.
    recurring::Template from(EntryKind kind, const std::string& id) {
        auto t = recurring::template_of(*store, {kind, id});
        EXPECT_TRUE(std::holds_alternative<recurring::Template>(t)) << std::get<std::string>(t);
        return std::get<recurring::Template>(t);
    }
    // The ASSERT leaves this helper but not the test that called it; a failed add is recorded and
    // the test carries on.
    void add(const std::string& name, EntryKind kind, const std::string& id, Schedule schedule, bool issue = false) {
        const auto r = recurring::add_recurring(*store, {name, kind, from(kind, id), schedule, issue});
        ASSERT_TRUE(r.success) << r.error.value_or("");
    }
    // Takes the connection as an argument, so that a test can run the same work through a second
    // one.
    static recurring::RunResult run(database::DatabaseService& s, const std::string& as_of) {
        return recurring::run_recurring(s, as_of, nullptr);
    }

    std::unique_ptr<database::DatabaseService> store;
    std::string invoice_number;
    std::int64_t rent_journal = 0;
};

// Rent falls on 31 January, 28 February, 31 March and 30 April, which makes four. The retainer's
// three times are 28 February, 31 March and 30 April. The second run to the same day must find all
// seven already made.
TEST_F(Recurring, WhatIsDueIsMadeOncePerDate) {
    add("Rent", EntryKind::journal, std::to_string(rent_journal), {Frequency::monthly, std::nullopt, true, "2025-01-31"});
    add("Retainer", EntryKind::invoice, invoice_number, {Frequency::monthly, 31, false, "2025-02-28", std::nullopt, 3},
        true);
    const auto first = run(*store, "2025-04-30");
    EXPECT_TRUE(first.problems.empty());
    ASSERT_EQ(first.made.size(), 4u + 3u);
    const auto again = run(*store, "2025-04-30");
    EXPECT_TRUE(again.made.empty());

    // The journals on each month's last day; the invoices issued, due as many days after as the original.
    const auto rents = sql_rows(*store, "SELECT entry_date FROM journal_entries WHERE reference = 'RENT' ORDER BY id");
    // The original of 1 January comes first by id, then the four repeats, so index 2 is February's
    // and index 4 April's.
    ASSERT_EQ(rents.size(), 5u);
    EXPECT_EQ(rents[2].text("entry_date"), "2025-02-28");
    EXPECT_EQ(rents[4].text("entry_date"), "2025-04-30");
    std::vector<std::string> dues;
    for (const auto& m : first.made) {
        if (m.kind != EntryKind::invoice) continue;
        const auto doc = trade::find_document(*store, database::DocumentKind::invoice, m.id);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->status, "Issued");
        EXPECT_EQ(doc->total, 1200.0);
        dues.push_back(doc->due_date);
    }
    // Fourteen days after 28 February, 31 March and 30 April.
    EXPECT_EQ(dues, (Dates{"2025-03-14", "2025-04-14", "2025-05-14"}));
    const auto listed = recurring::find_recurring(*store, "Retainer");
    EXPECT_EQ(listed->made, 3);
    EXPECT_FALSE(listed->next_date);  // its three times are made
    EXPECT_EQ(recurring::find_recurring(*store, "Rent")->next_date, "2025-05-31");
}

// Weekly from 8 January, the 52nd date is 51 weeks later, on 31 December, so the whole year is due
// when both connections start.
TEST_F(Recurring, TwoConnectionsMakingAtOnceMakeEachDateOnce) {
    add("Rent", EntryKind::journal, std::to_string(rent_journal), {Frequency::weekly, std::nullopt, false, "2025-01-08"});
    auto other = open();
    // Sized before the threads start, so each writes its own element and no lock is needed.
    std::vector<recurring::RunResult> results(2);
    std::thread a([&] { results[0] = run(*store, "2025-12-31"); });
    std::thread b([&] { results[1] = run(*other, "2025-12-31"); });
    a.join();
    b.join();
    // A date that the other connection has made already is not a problem to report.
    EXPECT_TRUE(results[0].problems.empty() && results[1].problems.empty());
    // How the dates are shared out depends on timing, so the sum is checked and not either part.
    EXPECT_EQ(results[0].made.size() + results[1].made.size(), 52u);
    // The 52 repeats and the original.
    EXPECT_EQ(count(*store, "journal_entries WHERE reference = 'RENT'"), 53);
    EXPECT_EQ(count(*store, "recurring_made"), 52);
}

TEST_F(Recurring, ADateThatCannotBeMadeWaitsAndWritesNothing) {
    add("Rent", EntryKind::journal, std::to_string(rent_journal), {Frequency::monthly, std::nullopt, false, "2025-02-01"});
    // The rent account is closed to new lines after it was scheduled.
    ASSERT_TRUE(ledger::set_account_active(*store, "2050", false).success);
    const auto r = run(*store, "2025-03-31");
    EXPECT_TRUE(r.made.empty());
    // February and March are both due, but one problem is reported for the entry, and it names the
    // earlier date.
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("Rent for 2025-02-01: "), std::string::npos) << r.problems[0];
    EXPECT_EQ(count(*store, "journal_entries WHERE reference = 'RENT'"), 1);
    EXPECT_EQ(count(*store, "recurring_made"), 0);
    ASSERT_TRUE(ledger::set_account_active(*store, "2050", true).success);
    // With the account open again, the same run makes both waiting dates, 1 February and 1 March.
    EXPECT_EQ(run(*store, "2025-03-31").made.size(), 2u);
}

TEST_F(Recurring, EntriesTheProgramWroteAreRepeatedThroughTheirDocument) {
    // Issuing the invoice posted a journal that carries the invoice's number as its reference,
    // which is how it is found here.
    const auto journal = *sql_rows(*store, "SELECT id FROM journal_entries WHERE reference = ?", {invoice_number})
                              .front()
                              .integer("id");
    const auto t = recurring::template_of(*store, {EntryKind::journal, std::to_string(journal)});
    ASSERT_TRUE(std::holds_alternative<std::string>(t));
    EXPECT_NE(std::get<std::string>(t).find("repeat that instead"), std::string::npos);
    // The template is good but the schedule is not, so the add must be refused and leave no row
    // behind.
    const auto bad = recurring::add_recurring(
        *store, {"Bad", EntryKind::journal, from(EntryKind::journal, std::to_string(rent_journal)),
                 {Frequency::weekly, 3, false, "2025-01-01"}});
    EXPECT_FALSE(bad.success);
    EXPECT_EQ(count(*store, "recurring_entries"), 0);
}

// The retainer is scheduled but not run, so its receipt comes from the schedule alone. The
// thirteen weeks end on 9 May; the repeat of 30 April would be due on 14 May, so one repeat counts
// and not two.
TEST_F(Recurring, TheForecastCountsOpenInvoicesBillsAndWhatWillRepeat) {
    add("Retainer", EntryKind::invoice, invoice_number, {Frequency::monthly, 31, false, "2025-03-31"}, true);
    // From 2025-02-07: the open invoice (1,200 due 2025-02-14) in week 1, the
    // retainer of 2025-03-31 due 2025-04-14, in week 10.
    const auto f = reports::cash_forecast(*store, "2025-02-07");
    ASSERT_EQ(f.weeks.size(), 13u);
    EXPECT_EQ(f.weeks[0].from, "2025-02-08");
    EXPECT_EQ(f.weeks[0].receipts, 1200.0);
    double repeating = 0.0;
    for (const auto& w : f.weeks) repeating += w.repeating;
    EXPECT_EQ(repeating, 1200.0);
    EXPECT_EQ(f.weeks[9].repeating, 1200.0);
    EXPECT_EQ(f.weeks[9].from, "2025-04-12");
    // The opening balance plus the open invoice and the one repeat, 1,200.00 each.
    EXPECT_EQ(f.weeks.back().closing, f.opening + 2400.0);
    // The opening is the bank and cash at the day: the rent paid.
    EXPECT_EQ(f.opening, -800.0);
}

}  // namespace
