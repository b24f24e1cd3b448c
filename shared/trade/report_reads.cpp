// The trade reports' reads, each one query (or one per settling table) over
// the documents, what settles them and the journal lines they posted.
#include "shared/trade/report_reads.hpp"

#include "shared/database/document_rules.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/trade/sides.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

namespace {

std::string s(std::string_view v) { return std::string(v); }

// Issued documents (not drafts, not void), on a table or its alias.
std::string issued(const std::string& table = "") {
    return database::issued_condition(table.empty() ? "status" : table + ".status");
}

// What each settling row (money, or an issued note) of a side booked on the
// control account up to a day, joined through its journals' references. The
// joins run in the order written (CROSS JOIN), from the settling row through
// its journals by their reference to their lines.
struct SettlingRows {
    std::string posted;
    std::string money;
    std::string notes;
};
SettlingRows settling_rows(const TradeSide& side) {
    const auto& note = kind_info(side.note);
    return {" CROSS JOIN journal_entries j CROSS JOIN journal_entry_lines l WHERE j.reference = "
            "x.number AND l.journal_entry_id = j.id AND l.account_code = ?1 AND j.is_system = 1 "
            "AND j.entry_date <= ?2",
            std::string("(SELECT ") + side.money_number + " AS number, " + side.settles + " AS settles, " +
                side.party_column + " AS party FROM " + side.money_table + ")",
            "(SELECT " + s(note.number_column) + " AS number, " + side.settles + " AS settles, " + side.party_column +
                " AS party FROM " + s(note.table) + " WHERE " + issued() + ")"};
}

// What reading a side's control account needs: the side, its invoices or
// bills, its settling rows, and the sign that makes what is owed positive.
struct SideReading {
    const TradeSide& side;
    const DocumentKindInfo& doc;
    SettlingRows x;
    double sign;
    explicit SideReading(PartyKind party)
        : side(side_of(party)),
          doc(kind_info(side.document)),
          x(settling_rows(side)),
          sign(side.control_in_debit ? 1.0 : -1.0) {}
};

}  // namespace

std::vector<OwedDocument> owed_documents(DatabaseService& store, PartyKind party, const std::string& as_of) {
    const SideReading reading(party);
    const auto& [side, doc, x, sign] = reading;
    std::vector<OwedDocument> out;
    for (const auto& r : store.query(
             "SELECT d." + std::string(side.party_column) + " AS party, IFNULL(d." + s(doc.due_column) + ", d." +
                 s(doc.date_column) + ") AS due, IFNULL((SELECT SUM(l.debit - l.credit) FROM journal_entries j CROSS JOIN "
                 "journal_entry_lines l WHERE j.reference = d." + s(doc.number_column) +
                 " AND l.journal_entry_id = j.id AND l.account_code = ?1 AND j.is_system = 1 AND j.entry_date <= ?2), 0) + IFNULL((SELECT SUM(l.debit - l.credit) FROM " +
                 x.money + " x" + x.posted + " AND x.settles = d.id), 0) + IFNULL((SELECT SUM(l.debit - l.credit) FROM " +
                 x.notes + " x" + x.posted + " AND x.settles = d.id), 0) " + (side.control_in_debit ? "-" : "+") +
                 " IFNULL((SELECT SUM(a.booked) FROM " + side.allocations + " a WHERE a." + side.settles +
                 " = d.id AND a.allocation_date <= ?2), 0) AS booked FROM " + s(doc.table) + " d WHERE " +
                 issued("d") + " AND d." + s(doc.date_column) + " <= ?2",
             {std::string(side.control), as_of})) {
        const double owed = money::round2(sign * r.real("booked").value_or(0.0));
        if (owed == 0.0) continue;
        out.push_back({r.integer("party").value_or(0), r.text("due").value_or(as_of), owed});
    }
    return out;
}

std::vector<OnAccount> on_account_amounts(DatabaseService& store, PartyKind party, const std::string& as_of) {
    const SideReading reading(party);
    const auto& [side, doc, x, sign] = reading;
    std::vector<OnAccount> out;
    for (const std::string& settling : {x.money, x.notes}) {
        for (const auto& r : store.query("SELECT x.party, SUM(l.debit - l.credit) AS booked FROM " + settling + " x" +
                                             x.posted + " AND x.settles IS NULL GROUP BY x.party",
                                         {std::string(side.control), as_of})) {
            const double amount = money::round2(sign * r.real("booked").value_or(0.0));
            if (amount != 0.0) out.push_back({r.integer("party").value_or(0), amount});
        }
    }
    for (const auto& r : store.query("SELECT d." + std::string(side.party_column) + " AS party, SUM(a.booked) AS booked FROM " +
                                         side.allocations + " a JOIN " + s(doc.table) + " d ON d.id = a." + side.settles +
                                         " WHERE a.allocation_date <= ? GROUP BY d." + side.party_column,
                                     {as_of})) {
        const double amount = money::round2(r.real("booked").value_or(0.0));
        if (amount != 0.0) out.push_back({r.integer("party").value_or(0), amount});
    }
    return out;
}

std::vector<StatementEntry> statement_entries(DatabaseService& store, PartyKind party, std::int64_t party_id,
                                              const std::string& to) {
    const TradeSide& side = side_of(party);
    std::vector<StatementEntry> out;
    auto read = [&](const std::string& sql, StatementEntryKind kind) {
        for (const auto& r : store.query(sql, {party_id, to})) {
            out.push_back({kind, r.text("day").value_or(""), r.text("number").value_or(""),
                           r.text("reference").value_or(""), r.text("currency"),
                           r.real("amount").value_or(0.0)});
        }
    };
    auto documents_sql = [&](const DocumentKindInfo& k) {
        return "SELECT " + s(k.date_column) + " AS day, " + s(k.number_column) + " AS number, reference, currency, "
               "total AS amount FROM " + s(k.table) + " WHERE " + side.party_column + " = ? AND " + issued() +
               " AND " + s(k.date_column) + " <= ?";
    };
    read(documents_sql(kind_info(side.document)), StatementEntryKind::document);
    read(documents_sql(kind_info(side.note)), StatementEntryKind::note);
    read(std::string("SELECT ") + side.money_date + " AS day, " + side.money_number +
             " AS number, reference, currency, amount FROM " + side.money_table + " WHERE " + side.party_column +
             " = ? AND " + side.money_date + " <= ?",
         StatementEntryKind::money);
    return out;
}

std::vector<PostedDocument> posted_documents(DatabaseService& store, DocumentKind kind, const std::string& from,
                                             const std::string& to) {
    const auto& k = kind_info(kind);
    const std::string party_column = side_of(kind).party_column;
    const std::string books_currency = listing::default_currency(store);
    std::vector<PostedDocument> out;
    std::int64_t current = -1;
    double rate = 1.0, vat = 0.0;
    auto finish = [&] {
        if (current < 0) return;
        out.back().vat = money::round2(money::round2(vat) * rate);
    };
    for (const auto& r : store.query(
             "SELECT d.id, d." + party_column + " AS party, d." + s(k.date_column) + " AS day, d.currency, d.exchange_rate "
             "AS rate, l.total, l.vat_amount, IFNULL(v.in_return, 0) AS in_return FROM " + s(k.lines_table) + " l JOIN " +
                 s(k.table) + " d ON d.id = l." + s(k.line_key) +
                 " LEFT JOIN (SELECT code, MAX(in_return) AS in_return FROM vat_codes GROUP BY code) v ON v.code = "
                 "l.vat_code WHERE " + issued("d") +
                 (kind == DocumentKind::invoice || kind == DocumentKind::bill ? " AND IFNULL(d.is_opening, 0) = 0" : "") +
                 " AND d." + s(k.date_column) + " BETWEEN ? AND ? "
                 "ORDER BY +d.id, l.id",  // the period through the date index, then sorted
             {from, to})) {
        const std::int64_t id = *r.integer("id");
        if (id != current) {
            finish();
            current = id;
            vat = 0.0;
            const std::string currency = r.text("currency").value_or(books_currency);
            rate = r.real("rate").value_or(
                currency == books_currency
                    ? 1.0
                    : store.get_exchange_rate_to_default(currency, r.text("day").value_or("")).value_or(1.0));
            out.push_back({r.integer("party").value_or(0)});
        }
        const double net = money::round2(r.real("total").value_or(0.0) * rate);
        out.back().net += net;
        if (r.integer("in_return").value_or(0) != 0) out.back().net_in_return += net;
        vat += r.real("vat_amount").value_or(0.0);
    }
    finish();
    return out;
}

}  // namespace tamsadle::trade
