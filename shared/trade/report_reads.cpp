// The trade reports' reads, each one query (or one per settling table) over
// the documents, what settles them and the journal lines they posted.
#include "shared/trade/report_reads.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "shared/database/document_rules.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/database/statement.hpp"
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

// What is owed on each document, from one reading of each table: the
// documents, the money and notes that settle them, the control account's
// lines of the system journals under their numbers, and the allocations.
// Each term is added in the order a query of one document would add it
// (journals by id, their lines by id; settling rows and allocations in the
// order of their ids), so each document's figure is the one that query
// gives, to the bit.
std::vector<OwedDocument> owed_documents(DatabaseService& store, PartyKind party, const std::string& as_of,
                                         const std::optional<std::vector<std::int64_t>>& only) {
    const SideReading reading(party);
    const TradeSide& side = reading.side;  // named, not bound: the lambdas below take it
    const DocumentKindInfo& doc = reading.doc;
    const double sign = reading.sign;
    SQLite::Database& db = ServiceAccess::connection(store);

    // The numbers whose journals count, each given a slot: the documents',
    // and those of the money and notes set against a document. Slot 0 is
    // a row without a number, which no journal matches.
    struct Document {
        std::int64_t id;
        std::int64_t party;
        std::string due;
        std::size_t slot;
    };
    std::vector<Document> documents;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slots;
    auto slot_of = [&](const RawStatement& q, int column) -> std::size_t {
        if (q.is_null(column)) return 0;
        return slots.try_emplace(std::string(q.text(column)), slots.size() + 1).first->second;
    };
    // The whole table in the order of its ids, or the chosen parties' through
    // their index, put in the same order.
    auto read_documents = [&](const std::string& filter, const Params& params) {
        RawStatement q(db, "SELECT d.id, d." + std::string(side.party_column) + ", IFNULL(d." + s(doc.due_column) +
                               ", d." + s(doc.date_column) + "), d." + s(doc.number_column) + " FROM " + s(doc.table) +
                               (filter.empty() ? " d NOT INDEXED" : " d") + " WHERE " + issued("d") + " AND d." +
                               s(doc.date_column) + " <= ?" + filter);
        Params bound{as_of};
        bound.insert(bound.end(), params.begin(), params.end());
        q.bind(bound);
        while (q.step()) {
            documents.push_back({q.integer(0), q.is_integer(1) ? q.integer(1) : 0,
                                 q.is_null(2) ? as_of : std::string(q.text(2)), slot_of(q, 3)});
        }
    };
    // Reading the chosen parties' documents by their keys pays while they
    // are few of the books' (each costs a dozen times what it costs in one
    // reading of the whole, which is then read instead and its figures kept
    // for those parties: each is the same either way).
    bool chosen = false;
    if (only) {
        // Counted in the party's index alone.
        std::int64_t theirs = 0;
        sql::in_batches(*only, [&](const std::string& marks, const Params& ids) {
            RawStatement q(db, "SELECT COUNT(*) FROM " + s(doc.table) + " WHERE " + side.party_column + " IN (" + marks + ")");
            q.bind(ids);
            if (q.step()) theirs += q.integer(0);
        });
        RawStatement all(db, "SELECT COUNT(*) FROM " + s(doc.table));
        chosen = all.step() && theirs * 12 < all.integer(0);
    }
    if (chosen) {
        sql::in_batches(*only, [&](const std::string& marks, const Params& ids) {
            read_documents(" AND d." + std::string(side.party_column) + " IN (" + marks + ")", ids);
        });
        std::sort(documents.begin(), documents.end(), [](const Document& a, const Document& b) { return a.id < b.id; });
    } else {
        read_documents("", {});
    }
    if (documents.empty()) return {};
    std::vector<std::int64_t> document_ids;
    if (chosen) {
        for (const Document& d : documents) document_ids.push_back(d.id);
    }
    struct Settling {
        std::int64_t document;
        std::size_t slot;
    };
    // Each document's settling rows in the order of their ids (the chosen
    // documents' in runs: a document's rows all fall in its run).
    auto settling = [&](const std::string& table, std::string_view number, const std::string& condition) {
        std::vector<Settling> out;
        auto read = [&](const std::string& filter, const Params& ids) {
            RawStatement q(db, std::string("SELECT ") + side.settles + ", " + s(number) + " FROM " + table + " WHERE " +
                                   condition + side.settles + " IS NOT NULL" + filter + " ORDER BY rowid");
            q.bind(ids);
            while (q.step()) {
                if (q.is_integer(0)) out.push_back({q.integer(0), slot_of(q, 1)});
            }
        };
        if (!chosen) {
            read("", {});
        } else {
            sql::in_batches(document_ids, [&](const std::string& marks, const Params& ids) {
                read(std::string(" AND ") + side.settles + " IN (" + marks + ")", ids);
            });
        }
        return out;
    };
    const auto& note = kind_info(side.note);
    const std::vector<Settling> money_rows = settling(side.money_table, side.money_number, "");
    const std::vector<Settling> note_rows = settling(s(note.table), note.number_column, issued() + " AND ");

    // The control account's lines of the system journals under those
    // numbers, in the order of each number's journals and their lines.
    struct Line {
        std::size_t slot;
        std::int64_t journal;
        std::int64_t id;
        double amount;
    };
    std::vector<Line> lines;
    auto read_lines = [&](const std::string& sql, const Params& params) {
        RawStatement q(db, sql);
        q.bind(params);
        while (q.step()) {
            const auto found = slots.find(q.text(0));
            if (found != slots.end()) lines.push_back({found->second, q.integer(1), q.integer(2), q.real(3)});
        }
    };
    if (!chosen) {
        read_lines("SELECT j.reference, l.journal_entry_id, l.id, l.debit - l.credit FROM journal_entry_lines l "
                   "JOIN journal_entries j ON j.id = l.journal_entry_id WHERE l.account_code = ? "
                   "AND j.is_system = 1 AND j.entry_date <= ? AND l.debit - l.credit IS NOT NULL",
                   {std::string(side.control), as_of});
    } else {
        // The chosen numbers' journals through the reference index.
        std::vector<std::string> numbers;
        for (const auto& [number, slot] : slots) numbers.push_back(number);
        sql::in_batches(numbers, [&](const std::string& marks, const Params& run) {
            Params params = run;
            params.insert(params.end(), {Value(std::string(side.control)), Value(as_of)});
            read_lines("SELECT j.reference, l.journal_entry_id, l.id, l.debit - l.credit FROM journal_entries j "
                       "CROSS JOIN journal_entry_lines l WHERE j.reference IN (" + marks + ") AND l.journal_entry_id = "
                       "j.id AND +l.account_code = ? AND j.is_system = 1 AND j.entry_date <= ? AND "
                       "l.debit - l.credit IS NOT NULL",
                       params);
        });
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::tie(a.slot, a.journal, a.id) < std::tie(b.slot, b.journal, b.id);
    });
    std::vector<std::size_t> first_line(slots.size() + 2, 0);  // the lines of slot k: [first_line[k], first_line[k+1])
    for (const Line& l : lines) ++first_line[l.slot + 1];
    for (std::size_t k = 1; k < first_line.size(); ++k) first_line[k] += first_line[k - 1];
    slots = {};

    // Running totals as SQL's SUM keeps them, from 0.0 (a sum of nothing
    // is then the 0 that the query's IFNULL gave).
    using Totals = std::unordered_map<std::int64_t, double>;
    auto add_slot = [&](double& total, std::size_t slot) {
        for (std::size_t i = first_line[slot]; i < first_line[slot + 1]; ++i) total += lines[i].amount;
    };
    auto settled = [&](const std::vector<Settling>& rows) {
        Totals out;
        for (const Settling& r : rows) add_slot(out[r.document], r.slot);
        return out;
    };
    const Totals by_money = settled(money_rows);
    const Totals by_notes = settled(note_rows);
    Totals allocated;
    auto read_allocated = [&](const std::string& filter, const Params& ids) {
        RawStatement q(db, std::string("SELECT ") + side.settles + ", booked FROM " + side.allocations +
                               " WHERE allocation_date <= ? AND booked IS NOT NULL" + filter + " ORDER BY rowid");
        Params params{as_of};
        params.insert(params.end(), ids.begin(), ids.end());
        q.bind(params);
        while (q.step()) {
            if (q.is_integer(0)) allocated[q.integer(0)] += q.real(1);
        }
    };
    if (!chosen) {
        read_allocated("", {});
    } else {
        sql::in_batches(document_ids, [&](const std::string& marks, const Params& ids) {
            read_allocated(std::string(" AND ") + side.settles + " IN (" + marks + ")", ids);
        });
    }
    auto total_of = [](const Totals& totals, std::int64_t id) {
        const auto found = totals.find(id);
        return found == totals.end() ? 0.0 : found->second;
    };

    std::unordered_set<std::int64_t> wanted;
    if (only && !chosen) wanted.insert(only->begin(), only->end());
    std::vector<OwedDocument> out;
    for (Document& d : documents) {
        double own = 0.0;
        add_slot(own, d.slot);
        const double settled_by = own + total_of(by_money, d.id) + total_of(by_notes, d.id);
        const double allocated_to = total_of(allocated, d.id);
        const double booked = side.control_in_debit ? settled_by - allocated_to : settled_by + allocated_to;
        const double owed = money::round2(sign * booked);
        if (owed != 0.0 && (!only || chosen || wanted.count(d.party) != 0)) out.push_back({d.party, std::move(d.due), owed});
    }
    return out;
}

std::vector<OnAccount> on_account_amounts(DatabaseService& store, PartyKind party, const std::string& as_of,
                                          const std::optional<std::vector<std::int64_t>>& only) {
    const SideReading reading(party);
    // Named, not bound: the lambdas below take them.
    const TradeSide& side = reading.side;
    const DocumentKindInfo& doc = reading.doc;
    const SettlingRows& x = reading.x;
    const double sign = reading.sign;
    std::vector<OnAccount> out;
    // Each reading over all parties, or over the chosen ones in runs.
    auto each_run = [&](const std::string& column, auto read) {
        if (!only) return read("", Params{});
        sql::in_batches(*only, [&](const std::string& marks, const Params& ids) {
            read(" AND " + column + " IN (" + marks + ")", ids);
        });
    };
    for (const std::string& settling : {x.money, x.notes}) {
        each_run("x.party", [&](const std::string& chosen, const Params& ids) {
            Params params{std::string(side.control), as_of};
            params.insert(params.end(), ids.begin(), ids.end());
            for (const auto& r : store.query("SELECT x.party, SUM(l.debit - l.credit) AS booked FROM " + settling + " x" +
                                                 x.posted + " AND x.settles IS NULL" + chosen + " GROUP BY x.party",
                                             params)) {
                const double amount = money::round2(sign * r.real("booked").value_or(0.0));
                if (amount != 0.0) out.push_back({r.integer("party").value_or(0), amount});
            }
        });
    }
    each_run("d." + std::string(side.party_column), [&](const std::string& chosen, const Params& ids) {
        Params params{as_of};
        params.insert(params.end(), ids.begin(), ids.end());
        for (const auto& r : store.query("SELECT d." + std::string(side.party_column) + " AS party, SUM(a.booked) AS booked FROM " +
                                             side.allocations + " a JOIN " + s(doc.table) + " d ON d.id = a." + side.settles +
                                             " WHERE a.allocation_date <= ?" + chosen + " GROUP BY d." + side.party_column,
                                         params)) {
            const double amount = money::round2(r.real("booked").value_or(0.0));
            if (amount != 0.0) out.push_back({r.integer("party").value_or(0), amount});
        }
    });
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

namespace {

// The issued documents `condition` over d chooses, as they posted.
std::vector<PostedDocument> read_posted(DatabaseService& store, DocumentKind kind, const std::string& condition,
                                        const Params& params) {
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
             "SELECT d.id, d." + party_column + " AS party, d." + s(k.date_column) + " AS day, d." + s(k.number_column) +
                 " AS number, d.currency, d.exchange_rate "
             "AS rate, d.total AS gross, l.total, l.vat_amount, "
             // Whether the line belongs on the return: as its code's row in force on its day says.
             "IFNULL((SELECT v.in_return FROM vat_codes v WHERE v.code = l.vat_code AND v.effective_from <= d." +
                 s(k.date_column) + " ORDER BY v.effective_from DESC LIMIT 1), 0) AS in_return FROM " + s(k.lines_table) +
                 " l JOIN " + s(k.table) + " d ON d.id = l." + s(k.line_key) + " WHERE " + issued("d") +
                 (kind == DocumentKind::invoice || kind == DocumentKind::bill ? " AND IFNULL(d.is_opening, 0) = 0" : "") +
                 " AND " + condition + " ORDER BY +d.id, l.id",
             params)) {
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
            out.back().id = id;
            out.back().date = r.text("day").value_or("");
            out.back().number = r.text("number").value_or("");
            out.back().gross = r.real("gross").value_or(0.0);
        }
        const double net = money::round2(r.real("total").value_or(0.0) * rate);
        out.back().net += net;
        if (r.integer("in_return").value_or(0) != 0) out.back().net_in_return += net;
        vat += r.real("vat_amount").value_or(0.0);
    }
    finish();
    return out;
}

}  // namespace

std::vector<PostedDocument> posted_documents(DatabaseService& store, DocumentKind kind, const std::string& from,
                                             const std::string& to) {
    // The period through the date index, then sorted.
    return read_posted(store, kind, "d." + s(kind_info(kind).date_column) + " BETWEEN ? AND ?", {from, to});
}

std::vector<PostedDocument> posted_documents(DatabaseService& store, DocumentKind kind,
                                             const std::vector<std::int64_t>& ids) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + std::to_string(ids[i]);
    return read_posted(store, kind, "d.id IN (SELECT value FROM json_each(?))", {list + "]"});
}

}  // namespace tamsadle::trade
