// budgets list|show|add|set|import|delete, and recurring list|add|remove|run.
#include <memory>

#include "shared/dates.hpp"
#include "shared/recurring/recurring.hpp"
#include "shared/reports/budgets.hpp"
#include "shared/text_utils.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

// What the command line gave to budgets and recurring, one object for both groups. Fields whose
// option is required are plain; most others are optional, so that a callback can tell whether they
// were given.
struct PlanningOptions {
    std::string name;
    // A whole date, not a year's number: any day within the financial year that is meant.
    std::string year;
    // A percentage. Unset is not the same as 0, which is passed on as a percentage like any other.
    std::optional<double> from_actuals;
    std::string account;
    // The month and its amount belong together and exclude the yearly amount; the callback of set
    // checks this.
    std::optional<std::string> month;
    std::optional<double> amount;
    std::optional<double> yearly;
    std::filesystem::path file;
    // recurring
    std::optional<std::string> journal, bank_line, invoice, bill;
    std::string every;
    // Text and not a number, because it may also be the word last.
    std::optional<std::string> day;
    std::string start;
    std::optional<std::string> end;
    std::optional<int> count;
    bool issue = false;
    std::optional<std::string> as_of;
};

Json budget_json(const reports::Budget& b) {
    return Json{{"name", b.name}, {"first_day", b.first_day}, {"last_day", b.last_day}};
}

Json recurring_json(const recurring::Recurring& r) {
    const auto& s = r.schedule;
    // One field for both ways of giving the day: "last", a number as text such as "15", or empty
    // when the schedule names none. Last wins if both are set.
    std::string day;
    if (s.last_day_of_month) {
        day = "last";
    } else if (s.day_of_month) {
        day = std::to_string(*s.day_of_month);
    }
    // Dates and counts without a value are written as null, so each entry in a list has the same
    // fields.
    return Json{{"name", r.name},
                {"kind", recurring::kind_name(r.kind)},
                {"every", recurring::frequency_name(s.frequency)},
                {"day", day},
                {"start", s.start_date},
                {"end", s.end_date ? Json(*s.end_date) : Json(nullptr)},
                {"count", s.count ? Json(*s.count) : Json(nullptr)},
                {"issue", r.issue},
                {"made", r.made},
                {"last_made", r.last_made ? Json(*r.last_made) : Json(nullptr)},
                {"next", r.next_date ? Json(*r.next_date) : Json(nullptr)}};
}

// Declares the commands and does no work on the books; each callback that reads options copies the
// shared pointer and so keeps them alive until it runs.
void register_budget_commands(CLI::App& app, Context& ctx, const std::shared_ptr<PlanningOptions>& o) {
    auto* group = app.add_subcommand("budgets", "Budgets: an amount per income or expense account and month");
    group->require_subcommand(1);

    group->add_subcommand("list", "The budgets, by year")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        Json rows = Json::array();
        for (const auto& b : reports::list_budgets(*store)) rows.push_back(budget_json(b));
        ctx.result = std::move(rows);
    });

    auto* show = group->add_subcommand("show", "A budget's amounts, an account to a line");
    show->add_option("NAME", o->name, "The budget")->required();
    show->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        const auto budget = reports::find_budget(*store, o->name);
        // Looked up before the amounts, so a wrong name is an error and not just an empty list.
        if (!budget) throw OperationFailed("there is no budget \"" + o->name + "\"");
        const auto amounts = reports::budget_amounts(*store, budget->id);
        Json rows = Json::array();
        for (const auto& [code, months] : amounts) {
            Json row{{"account", code}};
            double total = 0.0;
            // Goes through the budget's months and not the account's, so each row has the same
            // columns whether or not an amount was set. With 100 in January and 50 in March,
            // February shows 0 and the total is 150.
            for (const auto& month : reports::budget_months(*budget)) {
                const auto found = months.find(month);
                const double amount = found == months.end() ? 0.0 : found->second;
                row[month] = amount;
                total += amount;
            }
            // Added last, and the ordered Json keeps it as the last column.
            row["total"] = total;
            rows.push_back(std::move(row));
        }
        ctx.result = std::move(rows);
    });

    auto* add = group->add_subcommand("add", "A new budget for the financial year holding a date");
    add->add_option("NAME", o->name, "Its name, e.g. \"2026 original\"")->required();
    add->add_option("--year", o->year, "A day of its financial year, YYYY-MM-DD")->required()->check(IsoDate);
    add->add_option("--from-actuals", o->from_actuals,
                    "Filled from the year before's actual figures, month by month, changed by this percentage");
    add->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::keep_budget);
        const auto r = reports::add_budget(*store, {o->name, o->year, o->from_actuals});
        if (!r.success) return refused(ctx, r);
        // Read back by name, because the first and last day are worked out from the date given and
        // are not known here.
        ctx.result = budget_json(*reports::find_budget(*store, o->name));
    });

    auto* set = group->add_subcommand("set", "An account's amount for a month, or a yearly amount spread evenly");
    set->add_option("NAME", o->name, "The budget")->required();
    set->add_option("ACCOUNT", o->account, "The account's code")->required();
    set->add_option("--month", o->month, "The month, YYYY-MM (with --amount)");
    set->add_option("--amount", o->amount, "The month's amount");
    set->add_option("--yearly", o->yearly, "A yearly amount spread over the year's months");
    set->callback([&ctx, o] {
        // Both checks come before the store is opened, so a wrong mix of options is reported as a
        // usage error without touching the books. "--yearly 1200" passes; with --month beside it,
        // it is refused here.
        if (o->yearly && (o->month || o->amount)) {
            throw CLI::ValidationError("--yearly", "give either --yearly, or --month and --amount");
        }
        // Past this point either the yearly amount or both of the others have a value, which is
        // what the choice below relies on when it dereferences them.
        if (!o->yearly && (!o->month || !o->amount)) throw CLI::RequiredError("--month and --amount, or --yearly");
        auto* store = open_store(ctx, false, access::Operation::keep_budget);
        const auto r = o->yearly ? reports::spread_budget(*store, o->name, o->account, *o->yearly)
                                 : reports::set_budget_amount(*store, o->name, o->account, *o->month, *o->amount);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}};
    });

    auto* import = group->add_subcommand("import", "Amounts from a CSV file: Account, then a column per month");
    import->add_option("NAME", o->name, "The budget")->required();
    import->add_option("FILE", o->file, "The CSV file")->required();
    import->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::keep_budget);
        const auto r = reports::import_budget(*store, o->name, o->file);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}};
    });

    auto* remove = group->add_subcommand("delete", "Delete a budget");
    remove->add_option("NAME", o->name, "The budget")->required();
    remove->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::delete_budget);
        const auto r = reports::delete_budget(*store, o->name);
        if (!r.success) return refused(ctx, r);
        // The name comes from the command line, since the budget itself is gone by now.
        ctx.result = Json{{"success", true}, {"deleted", o->name}};
    });
}

void register_recurring(CLI::App& app, Context& ctx, const std::shared_ptr<PlanningOptions>& o) {
    auto* group = app.add_subcommand("recurring", "Journals, bank lines, invoices and bills that repeat");
    group->require_subcommand(1);

    group->add_subcommand("list", "The repeating entries, with the next date of each")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        Json rows = Json::array();
        for (const auto& r : recurring::list_recurring(*store)) rows.push_back(recurring_json(r));
        ctx.result = std::move(rows);
    });

    auto* add = group->add_subcommand("add", "Repeat a journal, bank line, invoice or bill on a schedule");
    add->add_option("NAME", o->name, "Its name, e.g. \"Office rent\"")->required();
    auto* journal = add->add_option("--journal", o->journal, "The journal to repeat, by its id");
    auto* bank_line = add->add_option("--bank-line", o->bank_line, "The bank line to repeat, by its id");
    auto* invoice = add->add_option("--invoice", o->invoice, "The invoice to repeat, by its number");
    auto* bill = add->add_option("--bill", o->bill, "The bill to repeat, by its number");
    // An exclusion works in both directions, so each pair is named once: three here, two and one
    // below, six for the four options. A fifth kind of source would have to be excluded with each
    // of the four.
    journal->excludes(bank_line)->excludes(invoice)->excludes(bill);
    bank_line->excludes(invoice)->excludes(bill);
    invoice->excludes(bill);
    add->add_option("--every", o->every, "week, month, quarter or year")
        ->required()
        ->check(CLI::IsMember({"week", "month", "quarter", "year"}));
    add->add_option("--day", o->day, "The day of the month (1 to 31; a shorter month takes its last day), or last");
    add->add_option("--start", o->start, "The first date, YYYY-MM-DD")->required()->check(IsoDate);
    add->add_option("--end", o->end, "The last date it may be made on, YYYY-MM-DD")->check(IsoDate);
    add->add_option("--count", o->count, "How many times in all");
    add->add_flag("--issue", o->issue, "Issue each invoice or bill made, instead of leaving a draft");
    add->callback([&ctx, o] {
        // At most one of the four is set, thanks to the exclusions, so the order of these tests
        // does not matter.
        recurring::Source source;
        if (o->journal) {
            source = {recurring::EntryKind::journal, *o->journal};
        } else if (o->bank_line) {
            source = {recurring::EntryKind::bank_line, *o->bank_line};
        } else if (o->invoice) {
            source = {recurring::EntryKind::invoice, *o->invoice};
        } else if (o->bill) {
            source = {recurring::EntryKind::bill, *o->bill};
        } else {
            // The exclusions forbid two sources but do not ask for one, so having none is caught
            // here.
            throw CLI::RequiredError("--journal, --bank-line, --invoice or --bill");
        }
        recurring::Schedule schedule;
        // The last branch stands for "year" alone because the option accepts just the four words.
        // A word added to that list needs a branch here, or it would become yearly.
        schedule.frequency = o->every == "week"      ? recurring::Frequency::weekly
                             : o->every == "month"   ? recurring::Frequency::monthly
                             : o->every == "quarter" ? recurring::Frequency::quarterly
                                                     : recurring::Frequency::yearly;
        // Without --day both fields stay unset, and recurring_json shows the day as empty.
        if (o->day) {
            if (*o->day == "last") {
                schedule.last_day_of_month = true;
            } else {
                const auto day = text::parse_integer(*o->day);
                // Refuses text that is not a number as well as 0 or 32; after this the value
                // surely fits an int.
                if (!day || *day < 1 || *day > 31) throw CLI::ValidationError("--day", "give a day from 1 to 31, or last");
                schedule.day_of_month = static_cast<int>(*day);
            }
        }
        schedule.start_date = o->start;
        schedule.end_date = o->end;
        schedule.count = o->count;
        // What the user must be allowed to do depends on the kind of entry repeated, so the source
        // has to be known before the store is opened.
        const auto need = recurring::need_of(source.kind);
        auto* store = open_store(ctx, false, Need(need.operation, need.side));
        auto entry = recurring::template_of(*store, source);
        // template_of gives either a template or the reason why there is none. The reason is
        // tested first, so the std::get below finds a template.
        if (const auto* why = std::get_if<std::string>(&entry)) throw OperationFailed(*why);
        const auto r = recurring::add_recurring(
            *store, {o->name, source.kind, std::get<recurring::Template>(entry), schedule, o->issue});
        if (!r.success) return refused(ctx, r);
        // Read back after saving, so the answer includes the next date as it now stands.
        ctx.result = recurring_json(*recurring::find_recurring(*store, o->name));
    });

    auto* remove = group->add_subcommand("remove", "Stop repeating an entry (what it made stays)");
    remove->add_option("NAME", o->name, "The repeating entry")->required();
    remove->callback([&ctx, o] {
        // The kind is known only once the entry has been found, so the store is opened for the
        // general feature first and the kind's own need is checked below, before anything is
        // removed.
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        const auto found = recurring::find_recurring(*store, o->name);
        if (!found) throw OperationFailed("there is no repeating entry \"" + o->name + "\"");
        const auto need = recurring::need_of(found->kind);
        // why_not gives a reason when the operation is not allowed and nothing when it is, so a
        // value here means a refusal.
        if (const auto why = ctx.books->why_not(need.operation, need.side)) {
            throw books::Error(books::ErrorKind::refused, *why);
        }
        const auto r = recurring::remove_recurring(*store, o->name);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"removed", o->name}};
    });

    auto* run = group->add_subcommand("run", "Make every repeating entry due up to a day (today by default)");
    run->add_option("--as-of", o->as_of, "The day, YYYY-MM-DD")->check(IsoDate);
    run->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        auto& books = *ctx.books;
        const auto result = recurring::run_recurring(*store, o->as_of.value_or(dates::today_iso()),
                                                     [&](recurring::EntryKind kind) {
                                                         const auto need = recurring::need_of(kind);
                                                         return !books.why_not(need.operation, need.side);
                                                     });
        Json made = Json::array();
        for (const auto& m : result.made) {
            made.push_back(Json{{"name", m.name}, {"date", m.date}, {"kind", recurring::kind_name(m.kind)},
                                {"id", m.id}, {"number", m.number}});
        }
        // Both lists are given, so a run that made some entries and had trouble with others
        // reports the two together.
        ctx.result = Json{{"made", made}, {"problems", result.problems}};
        if (!result.problems.empty()) {
            // Any problem makes the command fail for a calling script, though the entries already
            // made stay in the result.
            ctx.exit_status = 1;
            std::string all;
            // One problem to a line, with no line break before the first.
            for (const auto& p : result.problems) all += (all.empty() ? "" : "\n") + p;
            ctx.failure = all;
        }
    });
}

}  // namespace

void register_planning_commands(CLI::App& app, Context& ctx) {
    // Each group's callbacks hold a copy of this pointer, so the options outlive this function and
    // are there when the command line is parsed.
    auto o = std::make_shared<PlanningOptions>();
    register_budget_commands(app, ctx, o);
    register_recurring(app, ctx, o);
}

}  // namespace tamsadle::cli
