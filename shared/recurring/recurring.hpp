// Entries that repeat: a journal, a bank line, an invoice or a bill, made
// again on each date of a schedule (weekly, monthly on a day or the last
// day, quarterly, yearly; until an end date or a number of times). An
// invoice or bill is made as a draft for review, or issued. What is due is
// made when the books are opened, or by the tool for a scheduler; each
// date is made once, even when two programs make what is due at once. The
// tables recurring_entries and recurring_made are this service's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/access/operations.hpp"
#include "shared/database.hpp"

namespace tamsadle::recurring {

enum class Frequency { weekly, monthly, quarterly, yearly };
enum class EntryKind { journal, bank_line, invoice, bill };

// "weekly"..., "journal", "bank-line", "invoice", "bill"; and back.
std::string frequency_name(Frequency frequency);
std::optional<Frequency> frequency_of(const std::string& name);
std::string kind_name(EntryKind kind);
std::optional<EntryKind> kind_of(const std::string& name);

struct Schedule {
    Frequency frequency = Frequency::monthly;
    // For the monthly, quarterly and yearly ones: the day of the month (a
    // month without it takes its last day: the 31st is each month's last,
    // the 29th of February in other years the 28th), or the month's last
    // day. Absent: the start date's day.
    std::optional<int> day_of_month;
    bool last_day_of_month = false;
    std::string start_date;
    std::optional<std::string> end_date;
    std::optional<int> count;  // the number of times in all
};

// The dates of a schedule from its start to `to`, in order (at most the
// count; never past the end date).
std::vector<std::string> schedule_dates(const Schedule& schedule, const std::string& to);
// Why a schedule cannot be kept, in the words a user reads; none when it can.
std::optional<std::string> schedule_problem(const Schedule& schedule);

// The operation (and side) making an entry of the kind needs: keeping a
// repeating entry of a kind needs the same right.
struct Need {
    access::Operation operation;
    database::PartyKind side = database::PartyKind::customer;
};
Need need_of(EntryKind kind);

// What is made on each date: the entry as it was drafted, dated on the day
// (an invoice's or bill's due date as many days after as the original's).
using Template = std::variant<database::JournalDraft, database::BankLineDraft, database::DocumentDraft>;

struct RecurringDraft {
    std::string name;
    EntryKind kind = EntryKind::journal;
    Template entry;
    Schedule schedule;
    bool issue = false;  // an invoice or bill issued, not left as a draft
};

struct Recurring {
    std::int64_t id = 0;
    std::string name;
    EntryKind kind = EntryKind::journal;
    Template entry;
    Schedule schedule;
    bool issue = false;
    int made = 0;
    std::optional<std::string> last_made;  // the latest date made
    std::optional<std::string> next_date;  // absent once the schedule is over
};

// The entry of the books to repeat: a journal or bank line by its id, an
// invoice or bill by its number.
struct Source {
    EntryKind kind = EntryKind::journal;
    std::string id;
};
// The draft of an entry of the books, to repeat; why not, as the error.
std::variant<Template, std::string> template_of(database::DatabaseService& books, const Source& source);

database::ResultRecord add_recurring(database::DatabaseService& books, const RecurringDraft& draft);
database::ResultRecord remove_recurring(database::DatabaseService& books, const std::string& name);
std::vector<Recurring> list_recurring(database::DatabaseService& books);
std::optional<Recurring> find_recurring(database::DatabaseService& books, const std::string& name);

// What one run made, and what it could not make (a closed year, an account
// no longer active...): that date waits for the next run.
struct Made {
    std::string name;
    std::string date;
    EntryKind kind = EntryKind::journal;
    std::int64_t id = 0;  // the journal's, bank line's or document's
    std::string number;   // the document's number (DRAFT-id for a draft)
};
struct RunResult {
    std::vector<Made> made;
    std::vector<std::string> problems;
};
// Makes every date due up to and including as_of that is not made yet, of
// the kinds `may_make` allows, each date with its entry in one write.
RunResult run_recurring(database::DatabaseService& books, const std::string& as_of,
                        const std::function<bool(EntryKind)>& may_make);

// The dates each repeating entry will be made on from..to, with the money
// each moves in or out of the bank and cash accounts (for the forecast):
// an invoice's total in on its due day, a bill's out, a bank line's
// amount, a journal's movement of the bank and cash accounts.
struct Upcoming {
    std::string name;
    EntryKind kind = EntryKind::journal;
    std::string date;
    double cash = 0.0;  // in the books' currency: in positive, out negative
};
std::vector<Upcoming> upcoming(database::DatabaseService& books, const std::string& from, const std::string& to);

}  // namespace tamsadle::recurring
