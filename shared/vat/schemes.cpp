#include "shared/vat/schemes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "shared/database.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/document_records.hpp"
#include "shared/database/document_rules.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/report_reads.hpp"
#include "shared/trade/sides.hpp"
#include "shared/vat/periods.hpp"

namespace tamsadle::vat {

using namespace tamsadle::database;

namespace {

// A single purchase of capital goods of this much or more, VAT included, has
// its VAT reclaimed outside the flat rate scheme.
constexpr double CAPITAL_GOODS_THRESHOLD = 2000.0;
constexpr double LIMITED_COST_RATE = 16.5;
// A limited-cost business buys goods worth less than 2% of its turnover, or
// less than £1,000 a year.
constexpr double LIMITED_COST_SHARE = 0.02;
constexpr double LIMITED_COST_YEARLY_GOODS = 1000.0;

// The net of the errors one return may correct: £10,000, or 1% of its box 6
// up to £50,000.
constexpr double ERROR_THRESHOLD = 10000.0;
constexpr double ERROR_THRESHOLD_CEILING = 50000.0;

constexpr std::string_view FIXED_ASSETS = "Fixed Assets";

std::string s(std::string_view v) { return std::string(v); }

// The categories whose purchases are goods for the limited-cost test: those
// of the cost of sales.
std::string goods_categories() {
    std::string list;
    for (const AccountClass& c : ACCOUNT_CLASSES) {
        if (c.section == AccountSection::cost_of_sales) list += (list.empty() ? "'" : ", '") + s(c.category) + "'";
    }
    return "(" + list + ")";
}

// The months a period spans, for the yearly goods limit.
int months_of(const std::string& from, const std::string& to) {
    const auto a = *dates::parse_iso(from), b = *dates::parse_iso(to);
    return (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
           static_cast<int>(static_cast<unsigned>(b.month())) - static_cast<int>(static_cast<unsigned>(a.month())) + 1;
}

// One year after a day (28 February after a 29th).
std::string year_after(const std::string& date) {
    using namespace std::chrono;
    year_month_day d = *dates::parse_iso(date) + years{1};
    if (!d.ok()) d = year_month_day{year_month_day_last{d.year(), month_day_last{d.month()}}};
    return dates::to_iso(d);
}

// Cash accounting: each receipt or payment set against a document whose day
// is on the scheme, carrying its share of the document's VAT and net.
void add_money_lines(DatabaseService& store, const std::vector<SchemeChoice>& schemes, const std::string& from,
                     const std::string& to, std::vector<VatLine>& out) {
    for (const trade::TradeSide& side : trade::BOTH_SIDES) {
        // Money of the period: a receipt naming its document, or a part of
        // one set against a document.
        const std::string money_rows =
            std::string("SELECT m.id AS money, 0 AS part, m.") + side.money_number + " AS number, m." + side.money_date +
            " AS day, m.amount, m." + side.settles + " AS document FROM " + side.money_table + " m WHERE m." +
            side.settles + " IS NOT NULL AND m." + side.money_date + " BETWEEN ?1 AND ?2 "
            "UNION ALL SELECT a." + side.money_key + ", a.id, m." + side.money_number + ", a.allocation_date, a.amount, a." +
            side.settles + " FROM " + side.allocations + " a JOIN " + side.money_table + " m ON m.id = a." +
            side.money_key + " WHERE a.allocation_date BETWEEN ?1 AND ?2";
        const Rows period = store.query(money_rows, {from, to});
        if (period.empty()) continue;
        std::vector<std::int64_t> ids;
        std::map<std::pair<std::int64_t, std::int64_t>, std::string> numbers;
        for (const Row& r : period) {
            ids.push_back(r.integer("document").value_or(0));
            numbers[{r.integer("money").value_or(0), r.integer("part").value_or(0)}] = r.text("number").value_or("");
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::map<std::int64_t, trade::PostedDocument> documents;
        for (trade::PostedDocument& d : trade::posted_documents(store, side.document, ids)) {
            if (scheme_on(schemes, d.date).scheme == Scheme::cash) documents.emplace(d.id, std::move(d));
        }
        if (documents.empty()) continue;
        // Everything paid on those documents, in the order it was paid, so
        // that each share is what the money paid so far makes less what was
        // paid before it.
        std::string list = "[";
        for (const auto& [id, d] : documents) list += (list.size() > 1 ? "," : "") + std::to_string(id);
        list += "]";
        const Rows all = store.query(
            std::string("SELECT m.id AS money, 0 AS part, m.") + side.money_date + " AS day, m.amount, m." + side.settles +
                " AS document FROM " + side.money_table + " m WHERE m." + side.settles +
                " IN (SELECT value FROM json_each(?1)) UNION ALL SELECT a." + side.money_key + ", a.id, a.allocation_date, "
                "a.amount, a." + side.settles + " FROM " + side.allocations + " a WHERE a." + side.money_key +
                " IS NOT NULL AND a." + side.settles + " IN (SELECT value FROM json_each(?1)) ORDER BY 3, 1, 2",
            {list});
        std::map<std::int64_t, double> paid;
        for (const Row& r : all) {
            const auto found = documents.find(r.integer("document").value_or(0));
            if (found == documents.end()) continue;
            const trade::PostedDocument& d = found->second;
            const std::string day = r.text("day").value_or("");
            const double before = paid[d.id];
            const double after = before + r.real("amount").value_or(0.0);
            paid[d.id] = after;
            if (day < from || day > to || d.gross == 0.0) continue;
            const auto share = [&](double whole) {
                const double a = std::min(after / d.gross, 1.0), b = std::min(before / d.gross, 1.0);
                return money::round2(whole * a) - money::round2(whole * b);
            };
            VatLine line;
            line.source = side.money == MoneyKind::receipt ? VatSource::receipt : VatSource::payment;
            line.id = r.integer("money").value_or(0);
            line.posting_id = r.integer("part").value_or(0);
            line.date = day;
            line.number = numbers[{line.id, line.posting_id}] + " for " + d.number;
            line.side = side.money == MoneyKind::receipt ? VatSide::sales : VatSide::purchases;
            line.net = share(d.net);
            line.net_in_return = share(d.net_in_return);
            line.vat = share(d.vat);
            out.push_back(std::move(line));
        }
    }
}

// Leaving cash accounting: the VAT of the documents dated under it and not
// yet paid is due in the first period after it (what each still holds
// after the money set against it before `from`), and they count no more.
void add_outstanding_on_leaving(DatabaseService& store, const std::vector<SchemeChoice>& schemes, const std::string& from,
                                std::vector<VatLine>& out) {
    const std::string last_day = dates::to_iso(dates::day_before(*dates::parse_iso(from)));
    const SchemeChoice before = scheme_on(schemes, last_day);
    if (before.scheme != Scheme::cash || before.from.empty()) return;
    for (const trade::TradeSide& side : trade::BOTH_SIDES) {
        std::map<std::int64_t, double> paid;
        for (const Row& r : store.query(
                 std::string("SELECT document, SUM(amount) AS paid FROM (SELECT m.") + side.settles +
                     " AS document, m.amount FROM " + side.money_table + " m WHERE m." + side.settles +
                     " IS NOT NULL AND m." + side.money_date + " < ?1 UNION ALL SELECT a." + side.settles +
                     ", a.amount FROM " + side.allocations + " a WHERE a." + side.money_key +
                     " IS NOT NULL AND a.allocation_date < ?1) GROUP BY document",
                 {from})) {
            paid[r.integer("document").value_or(0)] = r.real("paid").value_or(0.0);
        }
        for (const trade::PostedDocument& d : trade::posted_documents(store, side.document, before.from, last_day)) {
            if (d.gross == 0.0) continue;
            const double share = std::min(paid[d.id] / d.gross, 1.0);
            if (share >= 1.0) continue;
            VatLine line;
            line.source = side.money == MoneyKind::receipt ? VatSource::invoice : VatSource::bill;
            line.id = d.id;
            line.posting_id = 1;  // not the document as counted on its own day
            line.date = d.date;
            line.number = d.number + " (unpaid on leaving cash accounting)";
            line.side = side.money == MoneyKind::receipt ? VatSide::sales : VatSide::purchases;
            line.net = d.net - money::round2(d.net * share);
            line.net_in_return = d.net_in_return - money::round2(d.net_in_return * share);
            line.vat = d.vat - money::round2(d.vat * share);
            out.push_back(std::move(line));
        }
    }
}

// The flat rate scheme's reading of purchases: per entry, the net and VAT of
// its capital goods and the VAT-inclusive cost of its goods, in the books'
// currency.
struct PurchaseParts {
    double capital_net = 0.0, capital_vat = 0.0, goods = 0.0;
};
using EntryKey = std::tuple<VatSource, std::int64_t, std::int64_t>;

std::map<EntryKey, PurchaseParts> purchase_parts(DatabaseService& store, const std::string& from, const std::string& to) {
    std::map<EntryKey, PurchaseParts> out;
    const std::string goods = goods_categories();
    for (const auto& [kind, source, sign] : {std::tuple{DocumentKind::bill, VatSource::bill, 1.0},
                                             std::tuple{DocumentKind::debit_note, VatSource::debit_note, -1.0}}) {
        const DocumentKindInfo& k = kind_info(kind);
        for (const Row& r : store.query(
                 "SELECT d.id, IFNULL(d.exchange_rate, 1.0) AS rate, "
                 "SUM(CASE WHEN a.category = ?3 THEN l.total ELSE 0 END) AS capital_net, "
                 "SUM(CASE WHEN a.category = ?3 THEN IFNULL(l.vat_amount, 0) ELSE 0 END) AS capital_vat, "
                 "SUM(CASE WHEN a.category IN " + goods + " THEN l.total + IFNULL(l.vat_amount, 0) ELSE 0 END) AS goods "
                 "FROM " + s(k.lines_table) + " l JOIN " + s(k.table) + " d ON d.id = l." + s(k.line_key) +
                 " LEFT JOIN chart_of_accounts a ON a.code = l.account_code WHERE " + issued_condition("d.status") +
                 " AND d." + s(k.date_column) + " BETWEEN ?1 AND ?2 GROUP BY d.id",
                 {from, to, s(FIXED_ASSETS)})) {
            const double rate = r.real("rate").value_or(1.0);
            out[{source, r.integer("id").value_or(0), 0}] = {
                sign * money::round2(r.real("capital_net").value_or(0.0) * rate),
                sign * money::round2(r.real("capital_vat").value_or(0.0) * rate),
                sign * money::round2(r.real("goods").value_or(0.0) * rate)};
        }
    }
    for (const Row& r : store.query(
             "SELECT v.id AS posting, v.bank_transaction_id, l.journal_entry_id AS journal, v.net, v.vat, a.category "
             "FROM vat_postings v LEFT JOIN bank_transactions bt ON bt.id = v.bank_transaction_id "
             "LEFT JOIN journal_entry_lines l ON l.id = v.journal_entry_line_id "
             "LEFT JOIN journal_entries je ON je.id = l.journal_entry_id "
             "LEFT JOIN chart_of_accounts a ON a.code = COALESCE(bt.nominal_code, l.account_code) "
             "WHERE v.side = 'purchases' AND COALESCE(bt.transaction_date, je.entry_date) BETWEEN ? AND ?",
             {from, to})) {
        const bool bank = r.integer("bank_transaction_id").has_value();
        const std::string category = r.text("category").value_or("");
        const double net = r.real("net").value_or(0.0), vat = r.real("vat").value_or(0.0);
        PurchaseParts p;
        if (category == FIXED_ASSETS) p = {net, vat, 0.0};
        if (const AccountClass* c = account_class(category); c && c->section == AccountSection::cost_of_sales) {
            p.goods = net + vat;
        }
        out[{bank ? VatSource::bank_line : VatSource::journal,
             bank ? *r.integer("bank_transaction_id") : r.integer("journal").value_or(0), r.integer("posting").value_or(0)}] = p;
    }
    return out;
}

// The flat rate scheme: sales at their VAT-inclusive value and its
// percentage, capital goods' purchases with their VAT, other purchases
// listed with neither.
FlatRateFigures apply_flat_rate(DatabaseService& store, const SchemeChoice& scheme, const std::string& from,
                                const std::string& to, std::vector<VatLine>& lines) {
    FlatRateFigures f;
    f.sector_rate = scheme.flat_rate.value_or(0.0);
    const auto parts = purchase_parts(store, from, to);
    for (VatLine& l : lines) {
        if (l.side == VatSide::sales) {
            f.turnover += l.net_in_return + l.vat;
            continue;
        }
        const auto found = parts.find({l.source, l.id, l.posting_id});
        const PurchaseParts p = found == parts.end() ? PurchaseParts{} : found->second;
        f.goods += p.goods;
        const bool capital = std::abs(p.capital_net + p.capital_vat) >= CAPITAL_GOODS_THRESHOLD - money::HALF_PENNY;
        l.net_in_return = capital ? p.capital_net : 0.0;
        l.vat = capital ? p.capital_vat : 0.0;
    }
    f.turnover = money::round2(f.turnover);
    f.goods = money::round2(f.goods);
    f.goods_limit = money::round2(std::max(f.turnover * LIMITED_COST_SHARE, 0.0));
    const double yearly = money::round2(LIMITED_COST_YEARLY_GOODS * months_of(from, to) / 12.0);
    f.limited_cost = f.goods < f.goods_limit || f.goods < yearly;
    f.goods_limit = std::max(f.goods_limit, yearly);
    f.rate = f.limited_cost ? LIMITED_COST_RATE : f.sector_rate;
    const std::string registered = vat_settings(store).registered_on.value_or("");
    const std::string until = registered.empty() ? std::string() : year_after(registered);
    for (VatLine& l : lines) {
        if (l.side != VatSide::sales) continue;
        // In the first year of registration the percentage is one point less.
        const bool first_year = !until.empty() && l.date < until;
        if (first_year) f.first_year_until = until;
        const double rate = f.rate - (first_year ? 1.0 : 0.0);
        l.net_in_return += l.vat;  // box 6 holds the VAT-inclusive turnover
        l.vat = l.net_in_return * rate / 100.0;
    }
    return f;
}

std::string percent(double p) {
    std::string t = money::format_amount(p, false);
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t + "%";
}

Adjustment adjustment_row(const Row& r) {
    Adjustment a;
    a.id = r.integer("id").value_or(0);
    a.date = r.text("entry_date").value_or("");
    a.side = r.text("side").value_or("") == "sales" ? VatSide::sales : VatSide::purchases;
    a.net = r.real("net").value_or(0.0);
    a.vat = r.real("vat").value_or(0.0);
    a.reason = r.text("reason").value_or("");
    a.error_period = r.text("error_period").value_or("");
    a.entered_by = r.text("entered_by").value_or("");
    return a;
}

std::optional<std::string> last_filed_end(DatabaseService& store) {
    const Rows r = store.query("SELECT MAX(period_end) AS e FROM vat_returns");
    return r.empty() ? std::nullopt : r.front().text("e");
}

}  // namespace

std::string scheme_name(Scheme scheme) {
    switch (scheme) {
        case Scheme::standard: return "standard";
        case Scheme::cash: return "cash";
        case Scheme::flat_rate: return "flat-rate";
    }
    return "";
}

std::string scheme_title(Scheme scheme) {
    switch (scheme) {
        case Scheme::standard: return "Standard (invoice basis)";
        case Scheme::cash: return "Cash accounting";
        case Scheme::flat_rate: return "Flat rate";
    }
    return "";
}

std::optional<Scheme> scheme_named(const std::string& name) {
    for (Scheme s : {Scheme::standard, Scheme::cash, Scheme::flat_rate}) {
        if (text::to_lower(text::trim(name)) == scheme_name(s)) return s;
    }
    return std::nullopt;
}

std::vector<SchemeChoice> vat_schemes(DatabaseService& store) {
    std::vector<SchemeChoice> out;
    for (const Row& r : store.query("SELECT effective_from, scheme, flat_rate FROM vat_schemes ORDER BY effective_from")) {
        out.push_back({r.text("effective_from").value_or(""),
                       scheme_named(r.text("scheme").value_or("")).value_or(Scheme::standard), r.real("flat_rate")});
    }
    return out;
}

SchemeChoice scheme_on(const std::vector<SchemeChoice>& schemes, const std::string& date) {
    SchemeChoice in_force;
    for (const SchemeChoice& c : schemes) {
        if (c.from <= date) in_force = c;
    }
    return in_force;
}

SchemeChoice scheme_on(DatabaseService& store, const std::string& date) { return scheme_on(vat_schemes(store), date); }

ResultRecord set_vat_scheme(DatabaseService& store, const SchemeChoice& choice) {
    if (!dates::parse_iso(choice.from)) return refused("Write the day the scheme applies from as YYYY-MM-DD.");
    const VatSettings settings = vat_settings(store);
    const VatPeriod period = period_of(settings.stagger, choice.from);
    if (period.start != choice.from) {
        return refused("A scheme applies from the first day of a VAT period (" + period.start + ", for example).");
    }
    if (choice.scheme == Scheme::flat_rate) {
        if (!choice.flat_rate || !std::isfinite(*choice.flat_rate) || *choice.flat_rate <= 0.0 || *choice.flat_rate >= 100.0) {
            return refused("The flat rate scheme needs the percentage for the business's sector, above 0 and below 100.");
        }
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (const auto filed = last_filed_end(store); filed && choice.from <= *filed) {
        return refused("The returns up to " + *filed + " are filed: a scheme can apply only from a later period.");
    }
    sql::run(db,
             "INSERT INTO vat_schemes (effective_from, scheme, flat_rate) VALUES (?, ?, ?) ON CONFLICT(effective_from) "
             "DO UPDATE SET scheme = excluded.scheme, flat_rate = excluded.flat_rate",
             {choice.from, scheme_name(choice.scheme),
              choice.scheme == Scheme::flat_rate ? Value(*choice.flat_rate) : Value(nullptr)});
    tx.commit();
    return done();
}

ResultRecord remove_vat_scheme(DatabaseService& store, const std::string& from) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (sql::query(db, "SELECT 1 FROM vat_schemes WHERE effective_from = ?", {from}).empty()) {
        return refused("No scheme applies from " + from + ".");
    }
    if (const auto filed = last_filed_end(store); filed && from <= *filed) {
        return refused("The returns up to " + *filed + " are filed under the scheme from " + from + ": it stays.");
    }
    sql::run(db, "DELETE FROM vat_schemes WHERE effective_from = ?", {from});
    tx.commit();
    return done();
}

SchemeLines scheme_lines(DatabaseService& store, const std::string& from, const std::string& to) {
    SchemeLines out;
    const std::vector<SchemeChoice> schemes = vat_schemes(store);
    out.scheme = scheme_on(schemes, from);
    if (out.scheme.scheme == Scheme::cash) {
        // The documents count through the money set against them.
        add_money_lines(store, schemes, from, to, out.lines);
        std::vector<VatLine> postings = posting_lines(store, from, to);
        out.lines.insert(out.lines.end(), postings.begin(), postings.end());
    } else {
        out.lines = vat_lines(store, from, to);
        add_outstanding_on_leaving(store, schemes, from, out.lines);
        if (out.scheme.scheme == Scheme::flat_rate) out.flat_rate = apply_flat_rate(store, out.scheme, from, to, out.lines);
    }
    for (const Adjustment& a : adjustments(store, from, to)) {
        VatLine l;
        l.source = VatSource::adjustment;
        l.id = a.id;
        l.date = a.date;
        l.number = a.reason;
        l.side = a.side;
        l.net = a.net;
        l.net_in_return = a.net;
        l.vat = a.vat;
        out.lines.push_back(std::move(l));
    }
    return out;
}

std::string scheme_description(const SchemeLines& lines) {
    std::string text = scheme_title(lines.scheme.scheme);
    if (const auto& f = lines.flat_rate) {
        text += " " + percent(f->sector_rate);
        if (f->limited_cost) text += " (limited-cost business: " + percent(f->rate) + ")";
        if (f->first_year_until) text += ", one point less in the first year of registration (until " + *f->first_year_until + ")";
    }
    return text;
}

std::vector<Adjustment> adjustments(DatabaseService& store, const std::string& from, const std::string& to) {
    std::vector<Adjustment> out;
    for (const Row& r : store.query("SELECT * FROM vat_adjustments WHERE entry_date BETWEEN ? AND ? ORDER BY entry_date, id",
                                    {from, to})) {
        out.push_back(adjustment_row(r));
    }
    return out;
}

ResultRecord add_adjustment(DatabaseService& store, const Adjustment& a) {
    if (!dates::parse_iso(a.date)) return refused("The date '" + a.date + "' is not a calendar date of the form YYYY-MM-DD.");
    if (text::trim(a.reason).empty()) return refused("Say what the correction is for.");
    if (!money::is_amount(a.net) || !money::is_amount(a.vat)) {
        return refused("The net and the VAT must be amounts below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    if (money::round2(a.vat) == 0.0 && money::round2(a.net) == 0.0) return refused("A correction changes the net or the VAT.");
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // A filed return stays as filed: a correction goes in an open one.
    if (auto problem = listing::existing_date_problem(store, a.date)) return refused(*problem);
    sql::run(db,
             "INSERT INTO vat_adjustments (entry_date, side, net, vat, reason, error_period, entered_by) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)",
             {a.date, a.side == VatSide::sales ? "sales" : "purchases", money::round2(a.net), money::round2(a.vat),
              text::trim(a.reason), text::trim(a.error_period), ServiceAccess::acting_user_value(store)});
    const std::int64_t id = db.getLastInsertRowid();
    // The errors the return corrects, with this one, against its threshold.
    const VatPeriod period = period_of(vat_settings(store).stagger, a.date);
    const PreparedReturn prepared = prepare_return(store, period);
    double net_error = 0.0;
    for (const PreparedLine& p : prepared.lines) {
        if (p.line.source == VatSource::adjustment) net_error += p.line.side == VatSide::sales ? p.line.vat : -p.line.vat;
    }
    net_error = money::round2(std::abs(net_error));
    const double threshold =
        std::max(ERROR_THRESHOLD, std::min(ERROR_THRESHOLD_CEILING, money::round2(prepared.boxes[5] / 100.0)));
    if (net_error > threshold) {
        return refused("The errors corrected in the return for " + period.start + " to " + period.end + " would come to " +
                       money::format_amount(net_error) + " net, above the " + money::format_amount(threshold) +
                       " a return may correct (10,000.00, or 1% of box 6 up to 50,000.00): tell HMRC of them on form "
                       "VAT652 instead.");
    }
    tx.commit();
    ResultRecord r = done();
    r.record_id = id;
    return r;
}

ResultRecord remove_adjustment(DatabaseService& store, std::int64_t id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows found = sql::query(db, "SELECT * FROM vat_adjustments WHERE id = ?", {id});
    if (found.empty()) return refused("There is no VAT correction " + std::to_string(id) + ".");
    if (auto problem = listing::existing_date_problem(store, adjustment_row(found.front()).date)) return refused(*problem);
    sql::run(db, "DELETE FROM vat_adjustments WHERE id = ?", {id});
    tx.commit();
    return done();
}

}  // namespace tamsadle::vat
