// Repeating entries (recurring.hpp): schedules, the drafts kept as JSON,
// and making what is due, each date with its entry in one write.
#include "shared/recurring/recurring.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/dates.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::recurring {

using database::DatabaseService;
using database::ResultRecord;
using database::ServiceAccess;
using database::done;
using database::done_with;
using database::refused;
using nlohmann::json;
using std::chrono::year_month_day;

namespace {

constexpr const char* FREQUENCIES[] = {"weekly", "monthly", "quarterly", "yearly"};
constexpr const char* KIND_NAMES[] = {"journal", "bank-line", "invoice", "bill"};
constexpr const char* KIND_KEYS[] = {"journal", "bank_line", "invoice", "bill"};  // as the table keeps them
// The longest schedule walked: a weekly one of fifty years.
constexpr int MOST_DATES = 52 * 50 + 1;

database::DocumentKind document_kind_of(EntryKind kind) {
    return kind == EntryKind::invoice ? database::DocumentKind::invoice : database::DocumentKind::bill;
}

template <typename T>
std::optional<T> optional_of(const json& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
    return j.at(key).get<T>();
}
template <typename T>
json json_of(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

json to_json(const Template& entry) {
    if (const auto* j = std::get_if<database::JournalDraft>(&entry)) {
        json lines = json::array();
        for (const auto& l : j->lines) {
            lines.push_back({{"account_code", l.account_code}, {"debit", l.debit}, {"credit", l.credit},
                             {"description", l.description}, {"vat_code", json_of(l.vat_code)},
                             {"vat_amount", json_of(l.vat_amount)}});
        }
        return {{"entry_date", j->entry_date}, {"reference", j->reference}, {"description", j->description},
                {"amounts_include_vat", j->amounts_include_vat}, {"lines", lines}};
    }
    if (const auto* b = std::get_if<database::BankLineDraft>(&entry)) {
        return {{"bank_account_id", b->bank_account_id}, {"transaction_date", b->transaction_date},
                {"description", b->description}, {"amount", b->amount}, {"nominal_code", b->nominal_code},
                {"vat_code", json_of(b->vat_code)}, {"vat_amount", json_of(b->vat_amount)}};
    }
    const auto& d = std::get<database::DocumentDraft>(entry);
    json lines = json::array();
    for (const auto& l : d.lines) {
        lines.push_back({{"description", l.description}, {"item_id", json_of(l.item_id)}, {"quantity", l.quantity},
                         {"unit_price", json_of(l.unit_price)}, {"account_code", l.account_code},
                         {"vat_code", json_of(l.vat_code)}});
    }
    return {{"party_id", d.party_id}, {"date", d.date}, {"due_date", d.due_date}, {"reference", d.reference},
            {"currency", d.currency}, {"lines", lines}};
}

Template from_json(EntryKind kind, const json& j) {
    switch (kind) {
        case EntryKind::journal: {
            database::JournalDraft d;
            d.entry_date = j.value("entry_date", "");
            d.reference = j.value("reference", "");
            d.description = j.value("description", "");
            d.amounts_include_vat = j.value("amounts_include_vat", false);
            for (const auto& l : j.at("lines")) {
                d.lines.push_back({l.value("account_code", ""), l.value("debit", 0.0), l.value("credit", 0.0),
                                   l.value("description", ""), optional_of<std::string>(l, "vat_code"),
                                   optional_of<double>(l, "vat_amount")});
            }
            return d;
        }
        case EntryKind::bank_line: {
            database::BankLineDraft d;
            d.bank_account_id = j.value("bank_account_id", std::int64_t{0});
            d.transaction_date = j.value("transaction_date", "");
            d.description = j.value("description", "");
            d.amount = j.value("amount", 0.0);
            d.nominal_code = j.value("nominal_code", "");
            d.vat_code = optional_of<std::string>(j, "vat_code");
            d.vat_amount = optional_of<double>(j, "vat_amount");
            return d;
        }
        case EntryKind::invoice:
        case EntryKind::bill: break;
    }
    database::DocumentDraft d;
    d.party_id = j.value("party_id", std::int64_t{0});
    d.date = j.value("date", "");
    d.due_date = j.value("due_date", "");
    d.reference = j.value("reference", "");
    d.currency = j.value("currency", "");
    for (const auto& l : j.at("lines")) {
        d.lines.push_back({l.value("description", ""), optional_of<std::int64_t>(l, "item_id"), l.value("quantity", 1.0),
                           optional_of<double>(l, "unit_price"), l.value("account_code", ""),
                           optional_of<std::string>(l, "vat_code")});
    }
    return d;
}

// The draft of the entry made on a date: dated on it, an invoice or bill
// due as many days after it as the original was.
Template dated(const Template& entry, const std::string& date) {
    Template out = entry;
    if (auto* j = std::get_if<database::JournalDraft>(&out)) {
        j->entry_date = date;
    } else if (auto* b = std::get_if<database::BankLineDraft>(&out)) {
        b->transaction_date = date;
    } else {
        auto& d = std::get<database::DocumentDraft>(out);
        const auto original = dates::parse_iso(d.date), due = dates::parse_iso(d.due_date);
        const auto day = dates::parse_iso(date);
        if (original && due && day) {
            d.due_date = dates::to_iso(std::chrono::sys_days{*day} + (std::chrono::sys_days{*due} - std::chrono::sys_days{*original}));
        } else {
            d.due_date.clear();  // from the party's terms
        }
        d.date = date;
    }
    return out;
}

Schedule schedule_of(const database::Row& row) {
    Schedule s;
    s.frequency = frequency_of(row.text("frequency").value_or("monthly")).value_or(Frequency::monthly);
    if (const auto day = row.integer("day_of_month")) s.day_of_month = static_cast<int>(*day);
    s.last_day_of_month = row.integer("last_day_of_month").value_or(0) != 0;
    s.start_date = row.text("start_date").value_or("");
    s.end_date = row.text("end_date");
    if (const auto count = row.integer("max_count")) s.count = static_cast<int>(*count);
    return s;
}

EntryKind kind_from_key(const std::string& key) {
    for (std::size_t i = 0; i < std::size(KIND_KEYS); ++i) {
        if (key == KIND_KEYS[i]) return static_cast<EntryKind>(i);
    }
    return EntryKind::journal;
}

std::vector<Recurring> read_recurring(DatabaseService& books, const std::string& where, const database::Params& params) {
    std::vector<Recurring> out;
    const auto rows = books.query(
        "SELECT r.*, (SELECT COUNT(*) FROM recurring_made m WHERE m.recurring_id = r.id) AS made, "
        "(SELECT MAX(due_date) FROM recurring_made m WHERE m.recurring_id = r.id) AS last_made "
        "FROM recurring_entries r " + where + " ORDER BY r.name COLLATE NOCASE",
        params);
    for (const auto& row : rows) {
        Recurring r;
        r.id = row.integer("id").value_or(0);
        r.name = row.text("name").value_or("");
        r.kind = kind_from_key(row.text("kind").value_or(""));
        try {
            r.entry = from_json(r.kind, json::parse(row.text("template").value_or("{}")));
        } catch (const std::exception&) {
            continue;  // a template the program cannot read is never made
        }
        r.schedule = schedule_of(row);
        r.issue = row.integer("issue").value_or(0) != 0;
        r.made = static_cast<int>(row.integer("made").value_or(0));
        r.last_made = row.text("last_made");
        // The first date of the schedule after the latest made: within a
        // year and a month of it (or of the start), whatever the frequency.
        const auto from = dates::parse_iso(r.last_made.value_or(r.schedule.start_date));
        if (from) {
            const std::string horizon = dates::to_iso(dates::add_months(*from, 13));
            for (const auto& date : schedule_dates(r.schedule, horizon)) {
                if (r.last_made && date <= *r.last_made) continue;
                r.next_date = date;
                break;
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The money an entry made on a date moves in or out of the bank and cash
// accounts, in the books' currency; the day it moves.
std::pair<std::string, double> cash_of(DatabaseService& books, EntryKind kind, const Template& entry,
                                       const std::set<std::string>& cash_codes) {
    if (const auto* j = std::get_if<database::JournalDraft>(&entry)) {
        double cash = 0.0;
        for (const auto& l : j->lines) {
            if (cash_codes.count(l.account_code)) cash += l.debit - l.credit;
        }
        return {j->entry_date, cash};
    }
    if (const auto* b = std::get_if<database::BankLineDraft>(&entry)) {
        std::optional<std::string> currency;
        for (const auto& account : listing::list_bank_accounts(books)) {
            if (account.id == b->bank_account_id) currency = account.currency;
        }
        return {b->transaction_date, books.convert_to_default_currency(b->amount, currency, b->transaction_date)};
    }
    const auto& d = std::get<database::DocumentDraft>(entry);
    database::Document preview;
    const ResultRecord checked = trade::preview_document(books, document_kind_of(kind), d, preview);
    if (!checked.success) return {d.date, 0.0};
    const std::string day = preview.due_date.empty() ? preview.date : preview.due_date;
    const double total = money::round2(preview.total * preview.exchange_rate);
    return {day, kind == EntryKind::invoice ? total : -total};
}

}  // namespace

std::string frequency_name(Frequency frequency) { return FREQUENCIES[static_cast<int>(frequency)]; }

std::optional<Frequency> frequency_of(const std::string& name) {
    for (std::size_t i = 0; i < std::size(FREQUENCIES); ++i) {
        if (name == FREQUENCIES[i]) return static_cast<Frequency>(i);
    }
    return std::nullopt;
}

std::string kind_name(EntryKind kind) { return KIND_NAMES[static_cast<int>(kind)]; }

std::optional<EntryKind> kind_of(const std::string& name) {
    for (std::size_t i = 0; i < std::size(KIND_NAMES); ++i) {
        if (name == KIND_NAMES[i]) return static_cast<EntryKind>(i);
    }
    return std::nullopt;
}

Need need_of(EntryKind kind) {
    switch (kind) {
        case EntryKind::journal: return {access::Operation::post_journal};
        case EntryKind::bank_line: return {access::Operation::add_bank_line};
        case EntryKind::invoice: return {access::Operation::add_document, database::PartyKind::customer};
        case EntryKind::bill: return {access::Operation::add_document, database::PartyKind::supplier};
    }
    return {access::Operation::post_journal};
}

std::optional<std::string> schedule_problem(const Schedule& s) {
    const auto start = dates::parse_iso(s.start_date);
    if (!start) return "\"" + s.start_date + "\" is not a date; write the start date YYYY-MM-DD.";
    if (s.end_date) {
        const auto end = dates::parse_iso(*s.end_date);
        if (!end) return "\"" + *s.end_date + "\" is not a date; write the end date YYYY-MM-DD.";
        if (*end < *start) return "The schedule ends on " + *s.end_date + ", before it starts on " + s.start_date + ".";
    }
    if (s.count && *s.count < 1) return "The number of times must be 1 or more.";
    if (s.day_of_month && (*s.day_of_month < 1 || *s.day_of_month > 31)) {
        return "The day of the month must be from 1 to 31 (a month without it takes its last day).";
    }
    if (s.frequency == Frequency::weekly && (s.day_of_month || s.last_day_of_month)) {
        return "A weekly schedule repeats on its start's day of the week; it takes no day of the month.";
    }
    return std::nullopt;
}

std::vector<std::string> schedule_dates(const Schedule& s, const std::string& to) {
    std::vector<std::string> out;
    if (schedule_problem(s)) return out;
    const year_month_day start = *dates::parse_iso(s.start_date);
    std::string last = to;
    if (s.end_date) last = std::min(last, *s.end_date);
    const int most = std::min(s.count.value_or(MOST_DATES), MOST_DATES);
    if (s.frequency == Frequency::weekly) {
        for (std::chrono::sys_days d{start}; static_cast<int>(out.size()) < most; d += std::chrono::days{7}) {
            const std::string day = dates::to_iso(year_month_day{d});
            if (day > last) break;
            out.push_back(day);
        }
        return out;
    }
    const int step = s.frequency == Frequency::monthly ? 1 : s.frequency == Frequency::quarterly ? 3 : 12;
    const unsigned wanted = s.day_of_month ? static_cast<unsigned>(*s.day_of_month) : static_cast<unsigned>(start.day());
    const auto first_month = std::chrono::year_month(start.year(), start.month());
    for (int k = 0; static_cast<int>(out.size()) < most && k < MOST_DATES; ++k) {
        const std::chrono::year_month m = first_month + std::chrono::months{k * step};
        const std::chrono::day last_day = std::chrono::year_month_day_last(m.year() / m.month() / std::chrono::last).day();
        const std::chrono::day day = s.last_day_of_month ? last_day : std::min(std::chrono::day{wanted}, last_day);
        const year_month_day date = m.year() / m.month() / day;
        if (date < start) continue;
        const std::string iso = dates::to_iso(date);
        if (iso > last) break;
        out.push_back(iso);
    }
    return out;
}

std::variant<Template, std::string> template_of(DatabaseService& books, const Source& source) {
    switch (source.kind) {
        case EntryKind::journal:
        case EntryKind::bank_line: {
            const auto id = text::parse_integer(source.id);
            if (!id) return "\"" + source.id + "\" is not a " + kind_name(source.kind) + "'s number.";
            if (source.kind == EntryKind::journal) {
                if (const auto owner = ledger::journal_owner(books, *id)) {
                    return "Journal " + source.id + " was written by " + owner->number +
                           "; repeat that instead.";
                }
                const auto draft = listing::journal_draft(books, *id);
                if (!draft) return "There is no journal " + source.id + ".";
                return Template(*draft);
            }
            if (const auto owner = ledger::bank_line_owner(books, *id)) {
                return "Bank line " + source.id + " was written by " + owner->number + "; repeat that instead.";
            }
            const auto draft = listing::bank_line_draft(books, *id);
            if (!draft) return "There is no bank line " + source.id + ".";
            return Template(*draft);
        }
        case EntryKind::invoice:
        case EntryKind::bill: break;
    }
    const auto kind = document_kind_of(source.kind);
    const auto doc = trade::find_document_by_number(books, kind, source.id);
    if (!doc) return "There is no " + kind_name(source.kind) + " " + source.id + ".";
    if (doc->is_opening) return doc->number + " is an opening balance and is not repeated.";
    database::DocumentDraft d;
    d.party_id = doc->party_id;
    d.date = doc->date;
    d.due_date = doc->due_date;
    d.reference = doc->reference;
    d.currency = doc->currency;
    for (const auto& l : doc->lines) {
        d.lines.push_back({l.description, l.item_id, l.quantity, l.unit_price, l.account_code, l.vat_code});
    }
    return Template(d);
}

ResultRecord add_recurring(DatabaseService& books, const RecurringDraft& draft) {
    const std::string name = text::trim(draft.name);
    if (name.empty()) return refused("Give the repeating entry a name.");
    if (auto problem = schedule_problem(draft.schedule)) return refused(*problem);
    const bool document = draft.kind == EntryKind::invoice || draft.kind == EntryKind::bill;
    if (draft.issue && !document) return refused("Only an invoice or a bill is made as a draft or issued.");
    const bool fits = (draft.kind == EntryKind::journal && std::holds_alternative<database::JournalDraft>(draft.entry)) ||
                      (draft.kind == EntryKind::bank_line && std::holds_alternative<database::BankLineDraft>(draft.entry)) ||
                      (document && std::holds_alternative<database::DocumentDraft>(draft.entry));
    if (!fits) return refused("The entry to repeat is not a " + kind_name(draft.kind) + ".");
    // The entry as it would be made on its first date, checked as making it would.
    const Template first = dated(draft.entry, draft.schedule.start_date);
    if (const auto* j = std::get_if<database::JournalDraft>(&first)) {
        const ResultRecord checked = ledger::check_journal(books, *j);
        if (!checked.success) return checked;
    } else if (const auto* d = std::get_if<database::DocumentDraft>(&first)) {
        database::Document preview;
        const ResultRecord checked = trade::preview_document(books, document_kind_of(draft.kind), *d, preview);
        if (!checked.success) return checked;
    }
    try {
        SQLite::Database& db = ServiceAccess::connection(books);
        database::WriteTransaction tx(db);
        if (!database::sql::query(db, "SELECT 1 FROM recurring_entries WHERE name = ? COLLATE NOCASE", {name}).empty()) {
            return refused("There is already a repeating entry \"" + name + "\".");
        }
        const Schedule& s = draft.schedule;
        database::sql::run(
            db,
            "INSERT INTO recurring_entries(name, kind, template, frequency, day_of_month, last_day_of_month, start_date, "
            "end_date, max_count, issue, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {name, KIND_KEYS[static_cast<int>(draft.kind)], to_json(draft.entry).dump(), frequency_name(s.frequency),
             s.day_of_month ? database::Value(static_cast<std::int64_t>(*s.day_of_month)) : database::Value(nullptr),
             s.last_day_of_month ? 1 : 0, s.start_date,
             s.end_date ? database::Value(*s.end_date) : database::Value(nullptr),
             s.count ? database::Value(static_cast<std::int64_t>(*s.count)) : database::Value(nullptr),
             draft.issue ? 1 : 0, ServiceAccess::acting_user_value(books)});
        const std::int64_t id = db.getLastInsertRowid();
        tx.commit();
        return done_with(id);
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord remove_recurring(DatabaseService& books, const std::string& name) {
    try {
        SQLite::Database& db = ServiceAccess::connection(books);
        database::WriteTransaction tx(db);
        const auto found = database::sql::query(db, "SELECT id FROM recurring_entries WHERE name = ? COLLATE NOCASE", {name});
        if (found.empty()) return refused("There is no repeating entry \"" + name + "\".");
        const std::int64_t id = found.front().integer("id").value_or(0);
        // What it made stays in the books; the record of which dates it made goes with it.
        database::sql::run(db, "DELETE FROM recurring_made WHERE recurring_id = ?", {id});
        database::sql::run(db, "DELETE FROM recurring_entries WHERE id = ?", {id});
        tx.commit();
        return done_with(id);
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

std::vector<Recurring> list_recurring(DatabaseService& books) { return read_recurring(books, "", {}); }

std::optional<Recurring> find_recurring(DatabaseService& books, const std::string& name) {
    auto found = read_recurring(books, "WHERE r.name = ? COLLATE NOCASE", {name});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

RunResult run_recurring(DatabaseService& books, const std::string& as_of, const std::function<bool(EntryKind)>& may_make) {
    RunResult result;
    if (!dates::parse_iso(as_of)) {
        result.problems.push_back("\"" + as_of + "\" is not a date; write it YYYY-MM-DD.");
        return result;
    }
    for (const Recurring& r : list_recurring(books)) {
        if (may_make && !may_make(r.kind)) continue;
        for (const std::string& date : schedule_dates(r.schedule, as_of)) {
            if (r.last_made && date <= *r.last_made) continue;
            std::string problem;
            try {
                SQLite::Database& db = ServiceAccess::connection(books);
                database::WriteTransaction tx(db);
                // Read inside the write: another program may have made it meanwhile.
                if (!database::sql::query(db, "SELECT 1 FROM recurring_made WHERE recurring_id = ? AND due_date = ?",
                                          {r.id, date})
                         .empty()) {
                    continue;
                }
                const Template entry = dated(r.entry, date);
                Made made{r.name, date, r.kind, 0, {}};
                ResultRecord done_entry;
                if (const auto* j = std::get_if<database::JournalDraft>(&entry)) {
                    done_entry = ledger::post_journal(books, *j);
                    made.id = done_entry.journal_entry_id.value_or(0);
                } else if (const auto* b = std::get_if<database::BankLineDraft>(&entry)) {
                    done_entry = ledger::add_bank_line(books, *b);
                    made.id = done_entry.record_id.value_or(0);
                } else {
                    const auto kind = document_kind_of(r.kind);
                    done_entry = trade::save_document(books, kind, std::get<database::DocumentDraft>(entry), std::nullopt,
                                                      r.issue);
                    made.id = done_entry.record_id.value_or(0);
                    if (done_entry.success) {
                        if (const auto doc = trade::find_document(books, kind, made.id)) made.number = doc->number;
                    }
                }
                if (!done_entry.success) {
                    problem = done_entry.error.value_or("it could not be made");
                } else {
                    database::sql::run(db,
                                       "INSERT INTO recurring_made(recurring_id, due_date, made_kind, made_id, made_by) "
                                       "VALUES (?, ?, ?, ?, ?)",
                                       {r.id, date, KIND_KEYS[static_cast<int>(r.kind)], made.id,
                                        ServiceAccess::acting_user_value(books)});
                    tx.commit();
                    result.made.push_back(std::move(made));
                    continue;
                }
            } catch (const std::exception& e) {
                problem = e.what();
            }
            // This date waits for the next run; so do the later ones.
            result.problems.push_back(r.name + " for " + date + ": " + problem);
            break;
        }
    }
    return result;
}

std::vector<Upcoming> upcoming(DatabaseService& books, const std::string& from, const std::string& to) {
    std::vector<Upcoming> out;
    std::set<std::string> cash_codes;
    for (const auto& account : listing::list_accounts(books)) {
        if (account.category == database::BANK_AND_CASH_CATEGORY) cash_codes.insert(account.code);
    }
    for (const Recurring& r : list_recurring(books)) {
        for (const std::string& date : schedule_dates(r.schedule, to)) {
            if (date < from || (r.last_made && date <= *r.last_made)) continue;
            const auto [day, cash] = cash_of(books, r.kind, dated(r.entry, date), cash_codes);
            out.push_back({r.name, r.kind, day, cash});
        }
    }
    std::sort(out.begin(), out.end(), [](const Upcoming& a, const Upcoming& b) { return a.date < b.date; });
    return out;
}

}  // namespace tamsadle::recurring
