// Reports of the sales and purchase ledgers, laid out from what the trade
// side reads of its documents, what settles them and what they posted.
#include "shared/reports/trading.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/trade/report_reads.hpp"
#include "shared/vat/periods.hpp"
#include "shared/vat/returns.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::reports {

namespace {

using database::DatabaseService;
using database::DocumentKind;
using database::PartyKind;

using Side = trade::TradeSide;
using trade::side_of;

// Makes an owned string, so that a name held as a view can be joined to others with +.
std::string s(std::string_view v) { return std::string(v); }

// Counts calendar days with their sign, positive when the second date is later: 2024-02-28 to
// 2024-03-01 is 2 in that leap year. A date that cannot be read gives 0, which age_band then
// treats as not overdue.
int days_between(const std::string& from, const std::string& to) {
    const auto a = dates::parse_iso(from), b = dates::parse_iso(to);
    if (!a || !b) return 0;
    return static_cast<int>((std::chrono::sys_days(*b) - std::chrono::sys_days(*a)).count());
}

// The upper bounds are inclusive: a document due today is in band 0, one 30 days late in band 1,
// one 31 days late in band 2, and from 91 days on everything falls in band 4. The result is used
// directly as an index into the bands.
std::size_t age_band(int days_overdue) {
    if (days_overdue <= 0) return 0;
    if (days_overdue <= 30) return 1;
    if (days_overdue <= 60) return 2;
    if (days_overdue <= 90) return 3;
    return 4;
}

// The parties of these keys, by key.
std::map<std::int64_t, database::PartyListing> parties_by_id(DatabaseService& books, PartyKind party,
                                                            const std::vector<std::int64_t>& ids) {
    // A key that finds no party is simply absent from the map, so callers look up with find and
    // have to cope with a missing code and name.
    std::map<std::int64_t, database::PartyListing> out;
    for (auto& p : trade::find_parties(books, party, ids)) out.emplace(p.id, std::move(p));
    return out;
}

const char* party_heading(PartyKind party) { return party == PartyKind::customer ? "Customer" : "Supplier"; }

}  // namespace

// Gathers the figures by party key first and looks up the names afterwards in one read. A party is
// entered by its first document or on-account amount, so one with only money on account still gets
// a row.
AgedBalances aged_balances(DatabaseService& books, PartyKind party, const std::string& as_of,
                           const std::optional<std::vector<std::int64_t>>& only) {
    std::map<std::int64_t, AgedParty> by_party;
    for (const auto& d : trade::owed_documents(books, party, as_of, only)) {
        by_party[d.party].bands[age_band(days_between(d.due, as_of))] += d.owed;
    }
    // Amounts on account have no due date to age by and stay outside the bands. They are added
    // with the sign they come with, because the total below adds them to the bands rather than
    // taking them off.
    for (const auto& a : trade::on_account_amounts(books, party, as_of, only)) by_party[a.party].on_account += a.amount;
    AgedBalances out;
    // The code and name of each party with a balance, by its key.
    std::vector<std::int64_t> ids;
    for (const auto& [id, figures] : by_party) ids.push_back(id);
    const auto parties = parties_by_id(books, party, ids);
    for (auto& [id, p] : by_party) {
        p.id = id;
        // A party that is not found keeps its row and its figures, so the totals still include
        // what it owes or is owed.
        if (const auto found = parties.find(id); found != parties.end()) {
            p.code = found->second.code;
            p.name = found->second.name;
        }
        p.total = p.on_account;
        // Bands are rounded before they are added up, so the foot of a column agrees with the rows
        // above it: two parties at 10.004 each show 10.00 and the foot shows 20.00, where the raw
        // sum would round to 20.01.
        for (std::size_t b = 0; b < AGE_BANDS; ++b) {
            p.bands[b] = money::round2(p.bands[b]);
            p.total += p.bands[b];
            out.bands[b] += p.bands[b];
        }
        p.on_account = money::round2(p.on_account);
        p.total = money::round2(p.total);
        out.on_account += p.on_account;
        out.total += p.total;
        out.parties.push_back(p);
    }
    // The map gave the parties in the order of their keys; readers look for them by code.
    std::sort(out.parties.begin(), out.parties.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    for (std::size_t b = 0; b < AGE_BANDS; ++b) {
        out.bands[b] = money::round2(out.bands[b]);
        // Band 0 holds what is not yet past its due date and is left out of the overdue sum. Money
        // on account is not set against that sum either.
        if (b > 0) out.overdue += out.bands[b];
    }
    out.overdue = money::round2(out.overdue);
    out.on_account = money::round2(out.on_account);
    out.total = money::round2(out.total);
    return out;
}

ReportTable aged_report(DatabaseService& books, PartyKind party, const std::string& as_of) {
    const bool sales = party == PartyKind::customer;
    ReportTable table = report_heading(books, sales ? ReportKind::aged_debtors : ReportKind::aged_creditors, "at " + as_of);
    // The columns must stay in the order in which the cells are filled: code, name, the bands, on
    // account, total. Each band needs its title, or the last two columns shift.
    table.columns = {{"Code"}, {party_heading(party)}};
    for (const char* title : AGE_TITLES) table.columns.push_back({title, ColumnType::money});
    table.columns.push_back({"On account", ColumnType::money});
    table.columns.push_back({"Total", ColumnType::money});
    const AgedBalances aged = aged_balances(books, party, as_of);
    // Party rows and the total row are filled by the same code, so their cells cannot come to
    // differ in order.
    auto figures = [](ReportRow& row, const std::array<double, AGE_BANDS>& bands, double on_account, double total) {
        for (double b : bands) row.cells.emplace_back(b);
        row.cells.emplace_back(on_account);
        row.cells.emplace_back(total);
    };
    for (const AgedParty& p : aged.parties) {
        ReportRow row{RowKind::line, {p.code, p.name}};
        figures(row, p.bands, p.on_account, p.total);
        table.rows.push_back(std::move(row));
    }
    ReportRow total{RowKind::total, {std::string("Total"), Cell()}};
    figures(total, aged.bands, aged.on_account, aged.total);
    table.rows.push_back(std::move(total));
    table.notes.push_back(std::string("Ages count the days past each ") + (sales ? "invoice" : "bill") +
                          "'s due date; amounts are as booked on " + side_of(party).control + ".");
    table.notes.push_back("Overdue: " + money::format_amount(aged.overdue) + " " + table.currency + ".");
    return table;
}

// Reads the entries from the first one up to the end date, because those before the period are
// needed for the balance brought forward. An unknown code is refused before a table is begun.
ReportTable party_statement(DatabaseService& books, PartyKind party, const std::string& code, const std::string& from,
                            const std::string& to) {
    const bool sales = party == PartyKind::customer;
    const auto found = trade::find_party_by_code(books, party, code);
    if (!found) throw ReportRefused("There is no " + s(database::party_name(party)) + " " + code + ".");
    ReportTable table =
        report_heading(books, sales ? ReportKind::customer_statement : ReportKind::supplier_statement, from + " to " + to);
    table.title += ": " + found->code + " " + found->name;
    // Replaces the currency set by the heading: the statement is in the party's own currency, and
    // the loop below admits only entries in it.
    table.currency = found->currency;
    table.columns = {{"Date", ColumnType::date}, {"Document"}, {"Number"}, {"Reference"}, {sales ? "Invoiced" : "Billed", ColumnType::money},
                     {sales ? "Paid or credited" : "Paid or debited", ColumnType::money}, {"Balance", ColumnType::money}};
    struct Entry {
        std::string date;
        // The number of the entry's kind, which decides the order among entries of the same day.
        int order;
        std::string what;
        std::string number;
        std::string reference;
        double charged;
        double paid;
    };
    const Side& side = side_of(party);
    std::vector<Entry> entries;
    int elsewhere = 0;
    for (const auto& e : trade::statement_entries(books, party, found->id, to)) {
        // An entry without a currency is taken to be in the party's own. The others cannot be
        // added to this balance and are only counted, including those dated before the period.
        if (e.currency.value_or(found->currency) != found->currency) {
            ++elsewhere;
            continue;
        }
        const bool charge = e.kind == trade::StatementEntryKind::document;
        const std::string what = e.kind == trade::StatementEntryKind::document ? (sales ? "Invoice" : "Bill")
                                 : e.kind == trade::StatementEntryKind::note ? (sales ? "Credit note" : "Debit note")
                                                                             : side.money_word;
        // Each entry fills one side only: invoices and bills raise the balance, while notes and
        // payments lower it. The later sums rely on this and simply take charged less paid.
        entries.push_back({e.date, static_cast<int>(e.kind), what, e.number, e.reference, charge ? e.amount : 0.0,
                           charge ? 0.0 : e.amount});
    }
    // The balance brought forward depends on this order, as its loop stops at the first entry that
    // is not before the period. Within a day the kind decides, then the number.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.date, a.order, a.number) < std::tie(b.date, b.order, b.number);
    });
    double balance = 0.0;
    auto it = entries.begin();
    // Folds the earlier entries into one figure and leaves the iterator at the first entry of the
    // period, where the second loop carries on. An entry dated on the first day itself is
    // therefore listed, not brought forward.
    for (; it != entries.end() && it->date < from; ++it) balance += it->charged - it->paid;
    balance = money::round2(balance);
    table.rows.push_back({RowKind::line, {from, std::string("Balance brought forward"), Cell(), Cell(), Cell(), Cell(), balance}});
    double charged = 0.0, paid = 0.0;
    for (; it != entries.end(); ++it) {
        // Rounding at each step stops binary remainders from building up, so the printed balances
        // follow from one another. With 100.00 brought forward, an invoice of 50.00 gives 150.00
        // and a payment of 120.00 then gives 30.00, which is also the balance carried forward.
        balance = money::round2(balance + it->charged - it->paid);
        charged += it->charged;
        paid += it->paid;
        table.rows.push_back({RowKind::line,
                              {it->date, it->what, it->number, it->reference,
                               it->charged != 0.0 ? Cell(it->charged) : Cell(), it->paid != 0.0 ? Cell(it->paid) : Cell(),
                               balance}});
    }
    table.rows.push_back({RowKind::total,
                          {to, std::string("Balance carried forward"), Cell(), Cell(), money::round2(charged),
                           money::round2(paid), balance}});
    if (elsewhere > 0) {
        table.notes.push_back(std::to_string(elsewhere) + " document(s) in other currencies than " + found->currency +
                              " are not on this statement.");
    }
    return table;
}

// Adds up documents and notes by party key in two passes over the same sums, then attaches codes
// and names and sorts by code. A party appears if it has either kind in the period.
ReportTable trade_by_party(DatabaseService& books, PartyKind party, const std::string& from, const std::string& to) {
    const bool sales = party == PartyKind::customer;
    const Side& side = side_of(party);
    ReportTable table = report_heading(books, sales ? ReportKind::sales_by_customer : ReportKind::purchases_by_supplier,
                                       from + " to " + to);
    table.columns = {{"Code"}, {party_heading(party)}, {sales ? "Invoices" : "Bills"}, {"Net", ColumnType::money},
                     {"VAT", ColumnType::money}, {"Total", ColumnType::money}};
    struct Sum {
        int count = 0;
        double net = 0.0, vat = 0.0;
    };
    std::map<std::int64_t, Sum> sums;
    for (const trade::PostedDocument& p : trade::posted_documents(books, side.document, from, to)) {
        Sum& x = sums[p.party];
        ++x.count;
        x.net += p.net;
        x.vat += p.vat;
    }
    // Notes lower the amounts but not the count, which is of invoices or bills alone. A party with
    // only a note of 100 net and 20 VAT in the period shows a count of 0 and a total of -120.
    for (const trade::PostedDocument& p : trade::posted_documents(books, side.note, from, to)) {
        Sum& x = sums[p.party];
        x.net -= p.net;
        x.vat -= p.vat;
    }
    std::vector<std::int64_t> ids;
    for (const auto& [id, x] : sums) ids.push_back(id);
    const auto parties = parties_by_id(books, party, ids);
    std::vector<std::pair<std::string, ReportRow>> rows;
    double net = 0.0, vat = 0.0;
    int count = 0;
    for (const auto& [id, x] : sums) {
        const auto found = parties.find(id);
        const std::string code = found == parties.end() ? "" : found->second.code;
        // The total is taken from the rounded parts so that it agrees with the cells beside it:
        // 10.004 and 2.004 show as 10.00, 2.00 and 12.00, where the raw sum would show 12.01.
        const double n = money::round2(x.net), v = money::round2(x.vat);
        // The code is kept beside the row as the sort key, which spares the sort from reading it
        // back out of a cell. A party that is not found has an empty code and comes first.
        rows.push_back({code, {RowKind::line, {code, found == parties.end() ? "" : found->second.name,
                                               std::to_string(x.count), n, v, money::round2(n + v)}}});
        net += n;
        vat += v;
        count += x.count;
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& r : rows) table.rows.push_back(std::move(r.second));
    table.rows.push_back({RowKind::total, {std::string("Total"), Cell(), std::to_string(count), money::round2(net),
                                           money::round2(vat), money::round2(net + vat)}});
    table.notes.push_back(std::string("Issued ") + (sales ? "invoices less credit notes" : "bills less debit notes") +
                          ", as posted in " + table.currency + ".");
    return table;
}

// Takes its boxes from the same preparation as the printed return, so the two agree for the same
// dates.
VatReturn vat_return(DatabaseService& books, const std::string& from, const std::string& to) {
    VatReturn r;
    r.boxes = vat::prepare_return(books, {from, to}).boxes;
    return r;
}

ReportTable vat_return_report(DatabaseService& books, const std::string& from, const std::string& to) {
    ReportTable table = report_heading(books, ReportKind::vat_return, from + " to " + to);
    table.columns = {{"Box"}, {"Description"}, {"Amount", ColumnType::money}};
    // Runs parallel to the columns: only the amount column covers a span of days, the two text
    // columns have none.
    table.column_days = {std::nullopt, std::nullopt, ColumnDays{from, to, false}};
    // A filed period's return as filed; an open one's with its late items.
    const vat::PreparedReturn r = vat::prepare_return(books, {from, to});
    // Boxes are numbered from 1 but stored from 0, so box 5 is at index 4. It is marked as the
    // total because it is the net result of the VAT boxes before it.
    for (int box = 1; box <= 9; ++box) {
        table.rows.push_back({box == 5 ? RowKind::total : RowKind::line,
                              {std::to_string(box), vat::box_description(box), r.boxes[static_cast<std::size_t>(box - 1)]}});
    }
    table.notes.push_back("Scheme: " + r.scheme + ".");
    if (const auto& f = r.flat_rate) {
        table.notes.push_back("Flat rate turnover, VAT included: " + money::format_amount(f->turnover) +
                              "; goods bought: " + money::format_amount(f->goods) +
                              (f->limited_cost ? ", under " : ", not under ") + money::format_amount(f->goods_limit) +
                              " (the limited-cost test).");
    }
    // These are boxes 3 and 4, the VAT due and the VAT reclaimed, and comparing them tells which
    // way box 5 goes: 1,200 against 450 leaves 750 to pay. Equal boxes read as to pay, with
    // nothing in the box.
    table.notes.push_back(r.boxes[2] >= r.boxes[3] ? "Box 5 is VAT to pay." : "Box 5 is VAT to reclaim.");
    table.notes.push_back("Boxes 6 to 9 are in whole pounds; lines outside the scope of VAT are left out.");
    if (r.filed) table.notes.push_back("Filed on " + r.filed->filed_at + "; the figures are those filed.");
    const auto late = std::count_if(r.lines.begin(), r.lines.end(), [](const vat::PreparedLine& l) { return l.late; });
    if (late > 0) table.notes.push_back(std::to_string(late) + " late item(s) from earlier periods are included.");
    return table;
}

namespace {

// The detail and the audit share these seven columns. vat_entry_row and the subtotal rows of both
// reports fill them by position, so a column added here needs a cell in each of those places.
std::vector<Column> vat_entry_columns() {
    return {{"Date", ColumnType::date}, {"Entry"},         {"Number or description"},
            {"VAT code"},               {"Net", ColumnType::money}, {"VAT", ColumnType::money}, {"Late"}};
}

ReportRow vat_entry_row(const vat::PreparedLine& p) {
    const vat::VatLine& l = p.line;
    return {RowKind::line,
            {l.date, vat::source_name(l.source), l.number, l.code, l.net, money::round2(l.vat),
             p.late ? Cell(std::string("Late")) : Cell()}};
}

}  // namespace

ReportTable vat_detail_report(DatabaseService& books, const std::string& from, const std::string& to) {
    ReportTable table = report_heading(books, ReportKind::vat_detail, from + " to " + to);
    table.columns = vat_entry_columns();
    const vat::PreparedReturn r = vat::prepare_return(books, {from, to});
    // Runs through the lines once for each box, since makes_box is asked separately each time and
    // a line may belong both to a VAT box and to a net box. Boxes 2, 8 and 9 get no section here.
    for (int box : {1, 4, 6, 7}) {
        table.rows.push_back({RowKind::heading, {"Box " + std::to_string(box) + ": " + vat::box_description(box)}});
        double net = 0.0, vat = 0.0;
        for (const vat::PreparedLine& p : r.lines) {
            if (!vat::makes_box(p.line, box)) continue;
            table.rows.push_back(vat_entry_row(p));
            // Boxes 6 and 7 add up the net as the return takes it, which is held apart from the
            // line's own net; boxes 1 and 4 use the line's own.
            net += box >= 6 ? p.line.net_in_return : p.line.net;
            vat += p.line.vat;
        }
        // The VAT cell is blank for boxes 6 and 7 because those boxes state values without VAT.
        // The net is rounded to pence here, not to the whole pounds of the return.
        table.rows.push_back({RowKind::subtotal,
                              {"Box " + std::to_string(box), Cell(), Cell(), Cell(), money::round2(net),
                               box >= 6 ? Cell() : Cell(money::round2(vat)), Cell()}});
    }
    table.notes.push_back("Boxes 6 and 7 are the net shown, in whole pounds; boxes 3 and 5 follow from 1 and 4.");
    return table;
}

// Reads the entries by their dates directly instead of preparing a return, so neither a filed
// return nor late items from earlier periods play a part.
ReportTable vat_audit_report(DatabaseService& books, const std::string& from, const std::string& to) {
    ReportTable table = report_heading(books, ReportKind::vat_audit, from + " to " + to);
    table.columns = vat_entry_columns();
    auto lines = vat::vat_lines(books, from, to);
    // A stable sort leaves entries of the same day in the order they were read, so the listing
    // does not shuffle them.
    std::stable_sort(lines.begin(), lines.end(), [](const vat::VatLine& a, const vat::VatLine& b) { return a.date < b.date; });
    // Each half of the return totalled on its own (a sale and a purchase do
    // not add up).
    double net[2] = {0.0, 0.0}, vat[2] = {0.0, 0.0};
    for (vat::VatLine& l : lines) {
        const int half = l.side == vat::VatSide::sales ? 0 : 1;
        // The amounts are added before the line is moved into its row below; after the move its
        // text fields can no longer be relied on.
        net[half] += l.net;
        vat[half] += l.vat;
        // The false is the late mark: each entry here is listed under its own date, so that column
        // stays blank.
        table.rows.push_back(vat_entry_row({std::move(l), false}));
    }
    // Both subtotals are written even when a half has no entries, and then show zero.
    for (int half : {0, 1}) {
        table.rows.push_back({RowKind::subtotal,
                              {std::string(half == 0 ? "Sales and other outputs" : "Purchases and other inputs"), Cell(),
                               Cell(), Cell(), money::round2(net[half]), money::round2(vat[half]), Cell()}});
    }
    table.notes.push_back("Every entry dated in the period with a VAT code, as the return counts it: sales and "
                          "purchases with their sign (a credit note or a refund lowers its side).");
    return table;
}

}  // namespace tamsadle::reports
