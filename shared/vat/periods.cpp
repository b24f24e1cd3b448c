#include "shared/vat/periods.hpp"

#include <chrono>
#include <set>
#include <tuple>

#include "shared/database.hpp"
#include "shared/database/document_records.hpp"
#include "shared/database/document_rules.hpp"
#include "shared/database/results.hpp"
#include "shared/database/setting_write.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/ledger/business_details.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::vat {

using namespace tamsadle::database;
using namespace std::chrono;

namespace {

constexpr const char* STAGGER_SETTING = "vat_stagger";
constexpr const char* FIRST_PERIOD_SETTING = "vat_first_period_start";
constexpr const char* REGISTERED_SETTING = "vat_registered_on";

const char* source_key(VatSource source) {
    switch (source) {
        case VatSource::invoice: return "invoice";
        case VatSource::credit_note: return "credit_note";
        case VatSource::bill: return "bill";
        case VatSource::debit_note: return "debit_note";
        case VatSource::bank_line: return "bank_line";
        case VatSource::journal: return "journal";
        case VatSource::receipt: return "receipt";
        case VatSource::payment: return "payment";
        case VatSource::adjustment: return "adjustment";
    }
    return "";
}

VatSource source_of_key(const std::string& key) {
    for (VatSource s : {VatSource::invoice, VatSource::credit_note, VatSource::bill, VatSource::debit_note,
                        VatSource::bank_line, VatSource::journal, VatSource::receipt, VatSource::payment,
                        VatSource::adjustment}) {
        if (key == source_key(s)) return s;
    }
    return VatSource::journal;
}

// What a line is, whichever return holds it.
using LineKey = std::tuple<std::string, std::int64_t, std::int64_t>;
LineKey key_of(const VatLine& l) { return {source_key(l.source), l.id, l.posting_id}; }

std::string text_setting(DatabaseService& store, const char* key) {
    return store.get_app_setting(key).as_text().value_or("");
}

std::optional<FiledReturn> filed_row(const Row& r) {
    FiledReturn f;
    f.id = r.integer("id").value_or(0);
    f.period = {r.text("period_start").value_or(""), r.text("period_end").value_or("")};
    for (int i = 0; i < 9; ++i) f.boxes[static_cast<std::size_t>(i)] = r.real("box" + std::to_string(i + 1)).value_or(0.0);
    f.filed_by = r.text("filed_by").value_or("");
    f.filed_at = r.text("filed_at").value_or("");
    f.scheme = r.text("scheme").value_or(scheme_title(Scheme::standard));
    return f;
}

std::optional<FiledReturn> filed_for(DatabaseService& store, const VatPeriod& period) {
    const Rows r = store.query("SELECT * FROM vat_returns WHERE period_start = ? AND period_end = ?",
                               {period.start, period.end});
    if (r.empty()) return std::nullopt;
    return filed_row(r.front());
}

// The start of the first period: as set, else that of the earliest entry
// with VAT, else that of today.
std::string first_start(DatabaseService& store, const VatSettings& settings) {
    if (settings.first_period_start) return *settings.first_period_start;
    std::string earliest = dates::today_iso();
    auto consider = [&](const std::string& sql) {
        const Rows r = store.query(sql);
        if (!r.empty() && r.front().text("d") && *r.front().text("d") < earliest) earliest = *r.front().text("d");
    };
    for (DocumentKind kind : {DocumentKind::invoice, DocumentKind::credit_note, DocumentKind::bill, DocumentKind::debit_note}) {
        const auto& k = kind_info(kind);
        consider("SELECT MIN(" + std::string(k.date_column) + ") AS d FROM " + std::string(k.table) + " WHERE " +
                 issued_condition("status"));
    }
    consider("SELECT MIN(COALESCE(bt.transaction_date, je.entry_date)) AS d FROM vat_postings v "
             "LEFT JOIN bank_transactions bt ON bt.id = v.bank_transaction_id LEFT JOIN journal_entry_lines l ON "
             "l.id = v.journal_entry_line_id LEFT JOIN journal_entries je ON je.id = l.journal_entry_id");
    return period_of(settings.stagger, earliest).start;
}

// How many entries vat_lines gives for the dates, counted through the date
// indexes.
std::int64_t count_entries(DatabaseService& store, const std::string& from, const std::string& to) {
    std::int64_t n = 0;
    for (DocumentKind kind : {DocumentKind::invoice, DocumentKind::credit_note, DocumentKind::bill, DocumentKind::debit_note}) {
        const auto& k = kind_info(kind);
        const std::string opening =
            kind == DocumentKind::invoice || kind == DocumentKind::bill ? " AND IFNULL(d.is_opening, 0) = 0" : "";
        n += store.query("SELECT COUNT(*) AS n FROM " + std::string(k.table) + " d WHERE d." + std::string(k.date_column) +
                             " BETWEEN ? AND ? AND " + issued_condition("d.status") + opening + " AND EXISTS (SELECT 1 FROM " +
                             std::string(k.lines_table) + " l WHERE l." + std::string(k.line_key) + " = d.id)",
                         {from, to})
                 .front()
                 .integer("n")
                 .value_or(0);
    }
    n += store.query("SELECT COUNT(*) AS n FROM vat_postings v LEFT JOIN bank_transactions bt ON bt.id = "
                     "v.bank_transaction_id LEFT JOIN journal_entry_lines l ON l.id = v.journal_entry_line_id "
                     "LEFT JOIN journal_entries je ON je.id = l.journal_entry_id "
                     "WHERE COALESCE(bt.transaction_date, je.entry_date) BETWEEN ? AND ?",
                     {from, to})
             .front()
             .integer("n")
             .value_or(0);
    n += store.query("SELECT COUNT(*) AS n FROM vat_adjustments WHERE entry_date BETWEEN ? AND ?", {from, to})
             .front()
             .integer("n")
             .value_or(0);
    return n;
}

std::string next_day(const std::string& date) { return dates::to_iso(dates::day_after(*dates::parse_iso(date))); }
std::string previous_day(const std::string& date) { return dates::to_iso(dates::day_before(*dates::parse_iso(date))); }

}  // namespace

std::string stagger_name(Stagger stagger) {
    switch (stagger) {
        case Stagger::mar_jun_sep_dec: return "mar-jun-sep-dec";
        case Stagger::jan_apr_jul_oct: return "jan-apr-jul-oct";
        case Stagger::feb_may_aug_nov: return "feb-may-aug-nov";
        case Stagger::monthly: return "monthly";
    }
    return "";
}

std::optional<Stagger> stagger_named(const std::string& name) {
    for (Stagger s : {Stagger::mar_jun_sep_dec, Stagger::jan_apr_jul_oct, Stagger::feb_may_aug_nov, Stagger::monthly}) {
        if (text::to_lower(text::trim(name)) == stagger_name(s)) return s;
    }
    return std::nullopt;
}

VatPeriod period_of(Stagger stagger, const std::string& date) {
    const year_month_day day = *dates::parse_iso(date);
    int y = static_cast<int>(day.year());
    const int m = static_cast<int>(static_cast<unsigned>(day.month()));
    int end_month = m, start_month = m, start_year = y;
    if (stagger != Stagger::monthly) {
        // The quarter's last month: the first month from this one whose
        // number leaves the stagger's remainder when divided by three.
        const int remainder = stagger == Stagger::mar_jun_sep_dec ? 0 : stagger == Stagger::jan_apr_jul_oct ? 1 : 2;
        end_month = m + ((remainder - m % 3) % 3 + 3) % 3;
        start_month = end_month - 2;
        start_year = y;
        if (start_month < 1) {
            start_month += 12;
            start_year -= 1;
        }
        if (end_month > 12) {
            end_month -= 12;
            y += 1;
        }
    }
    const year_month_day start{year{start_year}, month{static_cast<unsigned>(start_month)}, std::chrono::day{1}};
    const year_month_day_last end{year{y}, month_day_last{month{static_cast<unsigned>(end_month)}}};
    return {dates::to_iso(start), dates::to_iso(year_month_day{end})};
}

VatSettings vat_settings(DatabaseService& store) {
    VatSettings s;
    // The number the business's documents print (Company Settings).
    s.registration_number = ledger::business_details(store).vat_registration_number;
    s.stagger = stagger_named(text_setting(store, STAGGER_SETTING)).value_or(Stagger::mar_jun_sep_dec);
    const std::string first = text_setting(store, FIRST_PERIOD_SETTING);
    if (!first.empty()) s.first_period_start = first;
    const std::string registered = text_setting(store, REGISTERED_SETTING);
    if (!registered.empty()) s.registered_on = registered;
    return s;
}

ResultRecord save_vat_settings(DatabaseService& store, const VatSettings& settings) {
    // Checked and kept as Company Settings keeps it.
    const auto number = ledger::check_business_detail("vat_registration_number", settings.registration_number);
    if (number.problem) return refused(*number.problem);
    if (settings.first_period_start) {
        if (!dates::parse_iso(*settings.first_period_start)) {
            return refused("Write the first period's start as YYYY-MM-DD.");
        }
        if (period_of(settings.stagger, *settings.first_period_start).start != *settings.first_period_start) {
            return refused("The first period starts on the first day of one of the stagger's periods (" +
                           period_of(settings.stagger, *settings.first_period_start).start + ", for example).");
        }
    }
    if (settings.registered_on && !dates::parse_iso(*settings.registered_on)) {
        return refused("Write the day of registration as YYYY-MM-DD.");
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Filed returns keep their periods: the stagger may change only where
    // each filed period is still one of its periods.
    for (const Row& r : sql::query(db, "SELECT period_start, period_end FROM vat_returns ORDER BY period_start")) {
        const VatPeriod was{r.text("period_start").value_or(""), r.text("period_end").value_or("")};
        const VatPeriod now = period_of(settings.stagger, was.start);
        if (now.start != was.start || now.end != was.end) {
            return refused("The return for " + was.start + " to " + was.end +
                           " is filed: the periods cannot change to ones that split it.");
        }
        if (settings.first_period_start && *settings.first_period_start > was.start) {
            return refused("The return for " + was.start + " to " + was.end +
                           " is filed: the first period cannot start after it.");
        }
    }
    put_setting(db, ledger::business_detail_setting("vat_registration_number"), number.value);
    put_setting(db, STAGGER_SETTING, stagger_name(settings.stagger));
    put_setting(db, FIRST_PERIOD_SETTING, settings.first_period_start ? Value(*settings.first_period_start) : Value(nullptr));
    put_setting(db, REGISTERED_SETTING, settings.registered_on ? Value(*settings.registered_on) : Value(nullptr));
    tx.commit();
    return done();
}

std::vector<PeriodStatus> vat_periods(DatabaseService& store, const std::string& until) {
    const VatSettings settings = vat_settings(store);
    std::map<std::string, FiledReturn> filed;
    for (const Row& r : store.query("SELECT * FROM vat_returns")) {
        if (auto f = filed_row(r)) filed.emplace(f->period.start, std::move(*f));
    }
    std::vector<PeriodStatus> out;
    std::string start = first_start(store, settings);
    if (!filed.empty() && filed.begin()->first < start) start = filed.begin()->first;
    while (start <= until) {
        PeriodStatus p{period_of(settings.stagger, start), std::nullopt};
        // A filed period stands as it was filed, whatever the stagger says now.
        if (const auto found = filed.find(start); found != filed.end()) {
            p.period = found->second.period;
            p.filed = found->second;
        }
        start = next_day(p.period.end);
        out.push_back(std::move(p));
    }
    return out;
}

PreparedReturn prepare_return(DatabaseService& store, const VatPeriod& period) {
    PreparedReturn out;
    out.period = period;
    if ((out.filed = filed_for(store, period))) {
        // As it was filed: its boxes and lines as kept then.
        out.boxes = out.filed->boxes;
        out.scheme = out.filed->scheme;
        for (const Row& r : store.query("SELECT * FROM vat_return_lines WHERE return_id = ? ORDER BY id", {out.filed->id})) {
            PreparedLine p;
            p.line.source = source_of_key(r.text("source").value_or(""));
            p.line.id = r.integer("source_id").value_or(0);
            p.line.posting_id = r.integer("posting_id").value_or(0);
            p.line.date = r.text("entry_date").value_or("");
            p.line.number = r.text("number").value_or("");
            p.line.code = r.text("vat_code").value_or("");
            p.line.side = r.text("side").value_or("") == "sales" ? VatSide::sales : VatSide::purchases;
            p.line.net = r.real("net").value_or(0.0);
            p.line.net_in_return = r.real("net_in_return").value_or(0.0);
            p.line.vat = r.real("vat").value_or(0.0);
            p.late = r.integer("is_late").value_or(0) != 0;
            out.lines.push_back(std::move(p));
        }
        return out;
    }
    // Entries dated in an earlier, filed period that its return does not
    // hold: late items. A filed period whose entries are as many as its
    // return counted (they can be neither changed nor deleted) has none, so
    // only a period with more is read.
    std::set<LineKey> returned;
    bool keys_read = false;
    const std::vector<SchemeChoice> schemes = vat_schemes(store);
    for (const Row& r : store.query(
             "SELECT r.period_start, r.period_end, (SELECT COUNT(*) FROM vat_return_lines l WHERE l.return_id = r.id AND "
             "l.is_late = 0) AS counted FROM vat_returns r WHERE r.period_end < ? ORDER BY r.period_start",
             {period.start})) {
        const std::string from = r.text("period_start").value_or(""), to = r.text("period_end").value_or("");
        // (Under the other schemes an entry is not one line: they are read.)
        if (scheme_on(schemes, from).scheme == Scheme::standard &&
            count_entries(store, from, to) == r.integer("counted").value_or(0)) {
            continue;
        }
        if (!keys_read) {
            for (const Row& k : store.query("SELECT source, source_id, posting_id FROM vat_return_lines")) {
                returned.emplace(k.text("source").value_or(""), k.integer("source_id").value_or(0),
                                 k.integer("posting_id").value_or(0));
            }
            keys_read = true;
        }
        for (VatLine& l : scheme_lines(store, from, to).lines) {
            if (!returned.count(key_of(l))) out.lines.push_back({std::move(l), true});
        }
    }
    SchemeLines own = scheme_lines(store, period.start, period.end);
    out.scheme = scheme_description(own);
    out.flat_rate = own.flat_rate;
    for (VatLine& l : own.lines) out.lines.push_back({std::move(l), false});
    std::vector<VatLine> all;
    for (const PreparedLine& p : out.lines) all.push_back(p.line);
    out.boxes = boxes_of(all);
    return out;
}

ResultRecord file_return(DatabaseService& store, const VatPeriod& period, const std::string& today, const AlsoWrite& also,
                         const std::optional<std::array<double, 9>>& boxes) {
    const VatSettings settings = vat_settings(store);
    const VatPeriod expected = period_of(settings.stagger, period.start);
    if (!dates::parse_iso(period.start) || expected.start != period.start || expected.end != period.end) {
        return refused("There is no VAT period " + period.start + " to " + period.end + ": the periods run " +
                       expected.start + " to " + expected.end + " and so on.");
    }
    if (period.end >= today) return refused("The period " + period.start + " to " + period.end + " has not ended yet.");
    SQLite::Database& db = ServiceAccess::connection(store);
    // What it files is read inside the write: two people filing at once
    // never both succeed, and nothing entered meanwhile is missed.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (const auto filed = filed_for(store, period)) {
        return refused("The return for " + period.start + " to " + period.end + " was filed on " + filed->filed_at +
                       (filed->filed_by.empty() ? "" : " by " + filed->filed_by) + ".");
    }
    // In order: an earlier period, from the first on, is filed first.
    for (const PeriodStatus& earlier : vat_periods(store, previous_day(period.start))) {
        if (!earlier.filed) {
            return refused("The return for " + earlier.period.start + " to " + earlier.period.end +
                           " is not filed yet: returns are filed in the order of their periods.");
        }
    }
    PreparedReturn prepared = prepare_return(store, period);
    if (boxes) prepared.boxes = *boxes;
    Params values{period.start, period.end};
    for (double box : prepared.boxes) values.emplace_back(box);
    values.emplace_back(ServiceAccess::acting_user(store));
    values.emplace_back(prepared.scheme);
    sql::run(db,
             "INSERT INTO vat_returns (period_start, period_end, box1, box2, box3, box4, box5, box6, box7, box8, box9, "
             "filed_by, scheme) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             values);
    const std::int64_t id = db.getLastInsertRowid();
    SQLite::Statement line(db, "INSERT INTO vat_return_lines (return_id, source, source_id, posting_id, entry_date, number, "
                               "vat_code, side, net, net_in_return, vat, is_late) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const PreparedLine& p : prepared.lines) {
        const VatLine& l = p.line;
        sql::bind_all(line, {id, source_key(l.source), l.id, l.posting_id, l.date, l.number, l.code,
                             l.side == VatSide::sales ? "sales" : "purchases", l.net, l.net_in_return, l.vat,
                             p.late ? 1 : 0});
        line.exec();
        line.reset();
    }
    if (also) also(db, id);
    tx.commit();
    ResultRecord r = done();
    r.record_id = id;
    return r;
}

std::optional<std::string> filed_period_problem(DatabaseService& store, const std::string& date) {
    const Rows r = store.query("SELECT period_start, period_end, filed_at FROM vat_returns WHERE period_start <= ? AND "
                               "period_end >= ? LIMIT 1",
                               {date, date});
    if (r.empty()) return std::nullopt;
    return "The date " + date + " lies in the VAT return for " + r.front().text("period_start").value_or("") + " to " +
           r.front().text("period_end").value_or("") + ", filed on " + r.front().text("filed_at").value_or("") +
           ": nothing dated in its period can be entered, changed or deleted.";
}

LateEntries::LateEntries(DatabaseService& store) : store_(store), was_(ServiceAccess::late_vat_entries(store)) {
    ServiceAccess::set_late_vat_entries(store, true);
}

LateEntries::~LateEntries() { ServiceAccess::set_late_vat_entries(store_, was_); }

}  // namespace tamsadle::vat
