// VAT on entries without a document: bank lines and journal lines with a VAT
// code, split and posted to input or output VAT and counted on the return.
#include "tests/support/store_fixture.hpp"

#include <array>

#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "shared/vat/periods.hpp"
#include "shared/vat/returns.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::BankLineDraft;
using database::JournalDraft;
using Boxes = std::array<double, 9>;

namespace {

class Vat : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
    }
    Boxes boxes(const std::string& from = "2025-04-01", const std::string& to = "2025-06-30") {
        return reports::vat_return(*store, from, to).boxes;
    }
    // An account's movement in the period, debit positive.
    double moved(const std::string& code) {
        const auto t = store->get_trial_balance("2025-04-01", "2025-06-30").totals(code);
        return money::round2(t.debit - t.credit);
    }
    std::int64_t line(double amount, const std::string& nominal, std::optional<std::string> code,
                      std::optional<double> vat = std::nullopt, const std::string& date = "2025-05-01") {
        BankLineDraft d{bank, date, "Line", amount, nominal, std::move(code), vat};
        const auto added = ledger::add_bank_line(*store, d);
        EXPECT_TRUE(added.success) << added.error.value_or("");
        return added.record_id.value_or(0);
    }
    void expect_balanced() {
        const auto tb = store->get_trial_balance("2025-04-01", "2025-06-30");
        double debits = 0.0, credits = 0.0;
        for (const auto& [code, t] : tb.entries()) {
            debits += t.debit;
            credits += t.credit;
        }
        EXPECT_EQ(money::round2(debits), money::round2(credits));
    }

    std::unique_ptr<database::DatabaseService> store;
    std::int64_t bank = 0;
};

// Each kind of bank line as the return and the ledger see it: the nominal
// account keeps the net, the VAT account the VAT.
TEST_F(Vat, ABankLineWithACodeIsSplitPostedAndCounted) {
    struct Case {
        const char* what;
        double amount;
        const char* nominal;
        const char* code;
        std::optional<double> vat;
        Boxes boxes;
        double nominal_moved, input_moved, output_moved;
    };
    const Case cases[] = {
        {"wages paid", -120.0, "2000", "S", std::nullopt, {0, 0, 0, 20, 20, 0, 100, 0, 0}, 100, 20, 0},
        {"a sale banked", 60.0, "1000", "S", std::nullopt, {10, 0, 10, 0, 10, 50, 0, 0, 0}, -50, 0, -10},
        {"a refund from a supplier", 24.0, "2000", "S", std::nullopt, {0, 0, 0, -4, 4, 0, -20, 0, 0}, -20, -4, 0},
        {"a van bought", -240.0, "4060", "S", std::nullopt, {0, 0, 0, 40, 40, 0, 200, 0, 0}, 200, 40, 0},
        {"a van sold", 1200.0, "4060", "S", std::nullopt, {200, 0, 200, 0, 200, 1000, 0, 0, 0}, -1000, 0, -200},
        {"at the reduced rate", -105.0, "2000", "R", std::nullopt, {0, 0, 0, 5, 5, 0, 100, 0, 0}, 100, 5, 0},
        {"zero rated", -50.0, "2000", "Z", std::nullopt, {0, 0, 0, 0, 0, 0, 50, 0, 0}, 50, 0, 0},
        {"outside the scope", -30.0, "2000", "O", std::nullopt, {}, 30, 0, 0},
        {"the VAT the receipt shows", -100.0, "2000", "S", -16.66, {0, 0, 0, 16.66, 16.66, 0, 83, 0, 0}, 83.34, 16.66, 0},
        {"a penny's rounding", -0.05, "2000", "S", std::nullopt, {0, 0, 0, 0.01, 0.01, 0, 0, 0, 0}, 0.04, 0.01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        fs::remove_all(folder());
        store = open();
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
        line(c.amount, c.nominal, c.code, c.vat);
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(moved(c.nominal), c.nominal_moved);
        EXPECT_EQ(moved("5560"), c.input_moved);
        EXPECT_EQ(moved("6040"), c.output_moved);
        expect_balanced();
    }
}

TEST_F(Vat, ABankLinesVatFollowsItWhenChangedOrDeleted) {
    const auto id = line(-120.0, "2000", "S");
    const auto draft = listing::bank_line_draft(*store, id);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->vat_code, std::optional<std::string>("S"));
    EXPECT_EQ(draft->vat_amount, std::optional<double>(-20.0));

    // The journal posting the VAT is the line's: it is not changed by hand.
    const auto journal = sql_rows(*store, "SELECT journal_entry_id FROM vat_postings").front().integer("journal_entry_id");
    ASSERT_TRUE(journal);
    const auto refused = ledger::delete_journal(*store, *journal);
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.error.value_or("").find("bank line " + std::to_string(id)), std::string::npos);

    BankLineDraft changed = *draft;
    changed.amount = -240.0;
    changed.vat_amount.reset();
    ASSERT_TRUE(ledger::replace_bank_line(*store, id, changed).success);
    EXPECT_EQ(boxes(), (Boxes{0, 0, 0, 40, 40, 0, 200, 0, 0}));
    EXPECT_EQ(moved("2000"), 200.0);

    changed.vat_code.reset();
    ASSERT_TRUE(ledger::replace_bank_line(*store, id, changed).success);
    EXPECT_EQ(boxes(), Boxes{});
    EXPECT_EQ(moved("2000"), 240.0);
    EXPECT_EQ(count(*store, "journal_entries"), 0);

    changed.vat_code = "S";
    ASSERT_TRUE(ledger::replace_bank_line(*store, id, changed).success);
    ASSERT_TRUE(ledger::delete_bank_line(*store, id).success);
    EXPECT_EQ(count(*store, "journal_entries"), 0);
    EXPECT_EQ(count(*store, "journal_entry_lines"), 0);
    EXPECT_EQ(count(*store, "vat_postings"), 0);
    EXPECT_EQ(boxes(), Boxes{});
}

TEST_F(Vat, ABankLinesVatIsCheckedBeforeAnythingIsWritten) {
    struct Case {
        double amount;
        const char* code;
        std::optional<double> vat;
        const char* message;
    };
    const Case cases[] = {
        {-120.0, "Q", std::nullopt, "VAT: there is no VAT code Q in force on 2025-05-01."},
        {-120.0, "S", -130.0, "VAT: the VAT (130.00) is more than the amount (120.00)."},
        {-120.0, "S", 20.0, "VAT: the VAT goes the same way as the amount."},
    };
    for (const Case& c : cases) {
        const auto added = ledger::add_bank_line(*store, {bank, "2025-05-01", "Line", c.amount, "2000", c.code, c.vat});
        EXPECT_FALSE(added.success);
        EXPECT_EQ(added.error.value_or(""), c.message);
    }
    EXPECT_EQ(count(*store, "bank_transactions"), 0);
    EXPECT_EQ(count(*store, "vat_postings"), 0);
}

// A journal's lines with a code, the amounts gross or net: the line keeps
// the net, a line beside it the VAT, and the journal reads back as entered.
TEST_F(Vat, AJournalLineWithACodeIsSplitPostedAndReadBack) {
    JournalDraft gross{"2025-05-02", "ACC-1", "Accrued hire", {{"2260", 120.0, 0.0, "Hire", "S"}, {"6020", 0.0, 120.0, "Accrual"}}};
    gross.amounts_include_vat = true;
    const auto posted = ledger::post_journal(*store, gross);
    ASSERT_TRUE(posted.success) << posted.error.value_or("");
    EXPECT_EQ(moved("2260"), 100.0);
    EXPECT_EQ(moved("5560"), 20.0);
    EXPECT_EQ(boxes(), (Boxes{0, 0, 0, 20, 20, 0, 100, 0, 0}));

    // Read back: the line with its net and VAT, the VAT line folded into it.
    const auto draft = listing::journal_draft(*store, *posted.journal_entry_id);
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->lines.size(), 2u);
    EXPECT_EQ(draft->lines[0].debit, 100.0);
    EXPECT_EQ(draft->lines[0].vat_code, std::optional<std::string>("S"));
    EXPECT_EQ(draft->lines[0].vat_amount, std::optional<double>(20.0));
    EXPECT_FALSE(draft->lines[1].vat_code);
    // Saved again as read (net amounts, the VAT given), it is the same journal.
    ASSERT_TRUE(ledger::replace_journal(*store, *posted.journal_entry_id, *draft).success);
    EXPECT_EQ(moved("2260"), 100.0);
    EXPECT_EQ(moved("5560"), 20.0);
    EXPECT_EQ(count(*store, "vat_postings"), 1);

    // Net amounts: the VAT is added beside the line; a sale credited to
    // income is output VAT.
    JournalDraft net{"2025-05-03", "ACC-2", "Sale on account", {{"6010", 600.0, 0.0, "Owed"}, {"1030", 0.0, 500.0, "Work", "S"}}};
    ASSERT_TRUE(ledger::post_journal(*store, net).success);
    EXPECT_EQ(boxes(), (Boxes{100, 0, 100, 20, 80, 500, 100, 0, 0}));
    expect_balanced();

    // The balance counts the VAT: without it the journal is 20.00 short.
    JournalDraft short_by_vat{"2025-05-04", "", "", {{"2260", 120.0, 0.0, "", "S"}, {"6020", 0.0, 120.0, ""}}};
    EXPECT_EQ(ledger::check_journal(*store, short_by_vat).error.value_or(""),
              "Debits (144.00) and credits (120.00) do not balance.");

    ASSERT_TRUE(ledger::delete_journal(*store, *posted.journal_entry_id).success);
    EXPECT_EQ(boxes(), (Boxes{100, 0, 100, 0, 100, 500, 0, 0, 0}));
    EXPECT_EQ(count(*store, "vat_postings"), 1);
}

// The return's lines name what each entry is; documents, bank lines and
// journals alike.
TEST_F(Vat, TheReturnsLinesNameTheirEntries) {
    const auto id = line(-120.0, "2000", "S");
    JournalDraft j{"2025-05-02", "ACC-1", "", {{"2260", 100.0, 0.0, "", "S"}, {"6020", 0.0, 120.0, ""}}};
    const auto journal = *ledger::post_journal(*store, j).journal_entry_id;
    const auto lines = vat::vat_lines(*store, "2025-04-01", "2025-06-30");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].source, vat::VatSource::bank_line);
    EXPECT_EQ(lines[0].id, id);
    EXPECT_EQ(lines[0].code, "S");
    EXPECT_EQ(lines[1].source, vat::VatSource::journal);
    EXPECT_EQ(lines[1].id, journal);
    EXPECT_EQ(lines[1].number, "ACC-1");
    EXPECT_EQ(vat::boxes_of_line(lines[1]), (std::vector<int>{4, 7}));
}

}  // namespace

namespace {

using vat::Stagger;
using vat::VatPeriod;

TEST(VatPeriods, EachStaggerGivesItsPeriods) {
    struct Case {
        Stagger stagger;
        const char* day;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {Stagger::mar_jun_sep_dec, "2025-05-15", "2025-04-01", "2025-06-30"},
        {Stagger::mar_jun_sep_dec, "2025-12-31", "2025-10-01", "2025-12-31"},
        {Stagger::jan_apr_jul_oct, "2025-02-10", "2025-02-01", "2025-04-30"},
        {Stagger::jan_apr_jul_oct, "2025-01-10", "2024-11-01", "2025-01-31"},
        {Stagger::feb_may_aug_nov, "2025-12-05", "2025-12-01", "2026-02-28"},
        {Stagger::feb_may_aug_nov, "2024-01-15", "2023-12-01", "2024-02-29"},
        {Stagger::monthly, "2024-02-10", "2024-02-01", "2024-02-29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const VatPeriod p = vat::period_of(c.stagger, c.day);
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.end, c.end);
    }
}

TEST_F(Vat, SettingsAreCheckedAsHmrcIssuesThem) {
    vat::VatSettings s;
    s.registration_number = "GB 123 4567 82";
    s.first_period_start = "2025-01-01";
    ASSERT_TRUE(vat::save_vat_settings(*store, s).success);
    EXPECT_EQ(vat::vat_settings(*store).registration_number, "GB123456782");  // as the documents print it
    EXPECT_EQ(vat::vat_settings(*store).first_period_start, std::optional<std::string>("2025-01-01"));
    const std::pair<const char*, const char*> refused[] = {
        {"123456789", "The VAT registration number GB 123456789 is not one HMRC issues: its check digits are wrong."},
        {"12345", "Write the VAT registration number as GB and nine digits, such as GB 123 4567 89."},
    };
    for (const auto& [number, message] : refused) {
        s.registration_number = number;
        EXPECT_EQ(vat::save_vat_settings(*store, s).error.value_or(""), message);
    }
    s.registration_number = "123456782";
    s.first_period_start = "2025-02-01";
    EXPECT_EQ(vat::save_vat_settings(*store, s).error.value_or(""),
              "The first period starts on the first day of one of the stagger's periods (2025-01-01, for example).");
    EXPECT_EQ(vat::vat_settings(*store).first_period_start, std::optional<std::string>("2025-01-01"));
}

// A filed return keeps its figures and its lines, however the books go on,
// and nothing dated in its period can be entered, changed or deleted.
TEST_F(Vat, AFiledReturnStaysAsFiledAndClosesItsPeriod) {
    vat::VatSettings s;
    s.first_period_start = "2025-04-01";
    ASSERT_TRUE(vat::save_vat_settings(*store, s).success);
    const auto chairs = line(-120.0, "2000", "S", std::nullopt, "2025-05-01");
    const VatPeriod q2{"2025-04-01", "2025-06-30"}, q3{"2025-07-01", "2025-09-30"};
    EXPECT_EQ(vat::file_return(*store, q3, "2025-10-10").error.value_or(""),
              "The return for 2025-04-01 to 2025-06-30 is not filed yet: returns are filed in the order of their periods.");
    EXPECT_EQ(vat::file_return(*store, q2, "2025-06-30").error.value_or(""),
              "The period 2025-04-01 to 2025-06-30 has not ended yet.");
    EXPECT_FALSE(vat::file_return(*store, {"2025-04-01", "2025-05-31"}, "2025-07-10").success);
    const auto filed = vat::file_return(*store, q2, "2025-07-10");
    ASSERT_TRUE(filed.success) << filed.error.value_or("");
    EXPECT_NE(vat::file_return(*store, q2, "2025-07-10").error.value_or("").find("was filed on"), std::string::npos);
    const auto as_filed = vat::prepare_return(*store, q2);
    ASSERT_TRUE(as_filed.filed);
    EXPECT_EQ(as_filed.boxes, (Boxes{0, 0, 0, 20, 20, 0, 100, 0, 0}));

    // The period is closed: the refusal names the return.
    const std::string closed = "The date 2025-05-10 lies in the VAT return for 2025-04-01 to 2025-06-30, filed on " +
                               as_filed.filed->filed_at + ": nothing dated in its period can be entered, changed or deleted.";
    EXPECT_EQ(ledger::add_bank_line(*store, {bank, "2025-05-10", "Late", -60.0, "2000", "S"}).error.value_or(""), closed);
    EXPECT_EQ(ledger::post_journal(*store, {"2025-05-10", "", "", {{"2260", 10, 0, ""}, {"6020", 0, 10, ""}}})
                  .error.value_or(""),
              closed);
    EXPECT_FALSE(ledger::delete_bank_line(*store, chairs).success);
    EXPECT_FALSE(ledger::replace_bank_line(*store, chairs, {bank, "2025-07-02", "Moved", -120.0, "2000", "S"}).success);

    // The next period counts only its own; the filed one reads back the same.
    line(-60.0, "2000", "S", std::nullopt, "2025-08-01");
    const auto next = vat::prepare_return(*store, q3);
    EXPECT_FALSE(next.filed);
    EXPECT_EQ(next.boxes, (Boxes{0, 0, 0, 10, 10, 0, 50, 0, 0}));
    const auto again = vat::prepare_return(*store, q2);
    EXPECT_EQ(again.boxes, as_filed.boxes);
    ASSERT_EQ(again.lines.size(), as_filed.lines.size());
    EXPECT_EQ(again.lines[0].line.vat, 20.0);
    const auto periods = vat::vat_periods(*store, "2025-08-15");
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_TRUE(periods[0].filed);
    EXPECT_FALSE(periods[1].filed);
}

// A change refused in a filed period is taken afterwards as a late item:
// the filed return stays as filed, the next one counts it, marked.
TEST_F(Vat, AnEntryRefusedInAFiledPeriodLandsInTheNextReturnAsALateItem) {
    vat::VatSettings s;
    s.first_period_start = "2025-04-01";
    ASSERT_TRUE(vat::save_vat_settings(*store, s).success);
    line(-120.0, "2000", "S", std::nullopt, "2025-05-01");
    const VatPeriod q2{"2025-04-01", "2025-06-30"}, q3{"2025-07-01", "2025-09-30"};
    ASSERT_TRUE(vat::file_return(*store, q2, "2025-07-10").success);
    const auto filed = vat::prepare_return(*store, q2);

    const BankLineDraft missed{bank, "2025-06-20", "Missed receipt", -60.0, "2000", "S"};
    EXPECT_FALSE(ledger::add_bank_line(*store, missed).success);
    std::int64_t late_line = 0;
    {
        vat::LateEntries late(*store);
        const auto added = ledger::add_bank_line(*store, missed);
        ASSERT_TRUE(added.success) << added.error.value_or("");
        late_line = *added.record_id;
        // What is already dated in the filed period still stays as it is.
        EXPECT_FALSE(ledger::delete_bank_line(*store, late_line).success);
    }
    EXPECT_FALSE(ledger::add_bank_line(*store, missed).success);  // only while allowed

    const auto again = vat::prepare_return(*store, q2);
    EXPECT_EQ(again.boxes, filed.boxes);
    EXPECT_EQ(again.lines.size(), filed.lines.size());
    const auto next = vat::prepare_return(*store, q3);
    EXPECT_EQ(next.boxes, (Boxes{0, 0, 0, 10, 10, 0, 50, 0, 0}));
    ASSERT_EQ(next.lines.size(), 1u);
    EXPECT_TRUE(next.lines[0].late);
    EXPECT_EQ(next.lines[0].line.id, late_line);
    // Filed, the next return keeps it as a late item; no later one counts it again.
    ASSERT_TRUE(vat::file_return(*store, q3, "2025-10-10").success);
    EXPECT_TRUE(vat::prepare_return(*store, q3).lines[0].late);
    EXPECT_EQ(vat::prepare_return(*store, {"2025-10-01", "2025-12-31"}).boxes, Boxes{});
}

// The detail of each box and the audit list, as the report tables show them.
TEST_F(Vat, TheDetailAndAuditReportsListTheEntriesBehindTheBoxes) {
    line(-120.0, "2000", "S", std::nullopt, "2025-05-01");
    line(600.0, "1000", "S", std::nullopt, "2025-04-20");
    using reports::Cell;
    const auto audit = reports::build_report(*store, {reports::ReportKind::vat_audit, "2025-04-01", "2025-06-30"});
    ASSERT_EQ(audit.rows.size(), 4u);
    EXPECT_EQ(audit.rows[0].cells, (std::vector<Cell>{std::string("2025-04-20"), std::string("Bank line"),
                                                       std::string("Line"), std::string("S"), 500.0, 100.0, Cell()}));
    EXPECT_EQ(audit.rows[2].cells, (std::vector<Cell>{std::string("Sales and other outputs"), Cell(), Cell(), Cell(),
                                                       500.0, 100.0, Cell()}));
    EXPECT_EQ(audit.rows[3].cells, (std::vector<Cell>{std::string("Purchases and other inputs"), Cell(), Cell(), Cell(),
                                                       100.0, 20.0, Cell()}));

    const auto detail = reports::build_report(*store, {reports::ReportKind::vat_detail, "2025-04-01", "2025-06-30"});
    std::vector<std::string> shape;
    for (const auto& row : detail.rows) {
        const auto* first = std::get_if<std::string>(&row.cells[0]);
        shape.push_back(first ? *first : "");
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"Box 1: VAT due on sales and other outputs", "2025-04-20", "Box 1",
                                               "Box 4: VAT reclaimed on purchases and other inputs", "2025-05-01", "Box 4",
                                               "Box 6: Total value of sales and other outputs, excluding VAT",
                                               "2025-04-20", "Box 6",
                                               "Box 7: Total value of purchases and other inputs, excluding VAT",
                                               "2025-05-01", "Box 7"}));
    EXPECT_EQ(detail.rows[5].cells[5], Cell(20.0));  // box 4's VAT
    EXPECT_EQ(detail.rows[8].cells[4], Cell(500.0));  // box 6's net
}

}  // namespace
