// fx-revaluation, close-year, reverse-close, latest-closing, period-locked,
// delete-journals, move-journals, control-account.
#include <memory>

#include "shared/money.hpp"
#include "tools/cli/store_access.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/ledger/lock_dates.hpp"

namespace tamsadle::cli {

namespace {

Json record_json(const database::ResultRecord& r) {
    Json out{{"success", r.success}};
    if (r.error) out["error"] = *r.error;
    if (r.net_profit) out["net_profit"] = *r.net_profit;
    if (r.total_revenue) out["total_revenue"] = *r.total_revenue;
    if (r.total_expenses) out["total_expenses"] = *r.total_expenses;
    if (r.journal_entry_id) out["journal_entry_id"] = *r.journal_entry_id;
    return out;
}

struct YearEndOptions {
    std::string date;
    std::string reference;
    std::string from;
    std::string to;
    std::optional<std::string> description;
    std::string code;
};

}  // namespace

namespace {

Json lock_dates_json(database::DatabaseService& store) {
    const auto l = ledger::lock_dates(store);
    Json changes = Json::array();
    for (const auto& c : ledger::lock_date_changes(store)) {
        changes.push_back(Json{{"kind", c.kind},
                               {"from", c.from ? Json(*c.from) : Json(nullptr)},
                               {"to", c.to ? Json(*c.to) : Json(nullptr)},
                               {"changed_by", c.changed_by},
                               {"changed_at", c.changed_at}});
    }
    return Json{{"lock_date", l.lock_date ? Json(*l.lock_date) : Json(nullptr)},
                {"hard_lock_date", l.hard_lock_date ? Json(*l.hard_lock_date) : Json(nullptr)},
                {"changes", changes}};
}

// lock-date show|set D|set-hard D (none: no lock date).
void register_lock_date_commands(CLI::App& app, Context& ctx) {
    auto day = std::make_shared<std::string>();
    auto* group = app.add_subcommand("lock-date", "The books' lock dates: show, set, set-hard");
    group->require_subcommand(1);
    group->add_subcommand("show", "The lock dates and who moved them")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        ctx.result = lock_dates_json(*store);
    });
    for (const bool hard : {false, true}) {
        auto* set = group->add_subcommand(hard ? "set-hard" : "set",
                                          hard ? "The hard lock date, which no one passes (none: no hard lock date)"
                                               : "The lock date, which only administrators pass (none: no lock date)");
        set->add_option("DATE", *day, "YYYY-MM-DD or none")->required();
        set->callback([&ctx, day, hard] {
            auto* store = open_store(ctx, false, access::Operation::change_settings);
            const std::optional<std::string> date = *day == "none" ? std::nullopt : std::optional<std::string>(*day);
            const auto r = hard ? ledger::set_hard_lock_date(*store, date) : ledger::set_lock_date(*store, date);
            if (!r.success) return refused(ctx, r);
            ctx.result = lock_dates_json(*store);
        });
    }
}

}  // namespace

void register_year_end_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<YearEndOptions>();
    register_lock_date_commands(app, ctx);

    auto* fx = app.add_subcommand("fx-revaluation", "Unrealised exchange differences of the foreign bank accounts");
    fx->add_option("--as-of", o->date, "Report date")->required()->check(IsoDate);
    fx->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        Json json = Json::object();
        Json table = Json::array();
        for (const auto& [code, r] : store->calculate_unrealized_fx_adjustments(o->date)) {
            json[code] = Json{{"adjustment", r.adjustment},
                              {"account_name", r.account_name},
                              {"currency", r.currency},
                              {"foreign_balance", r.foreign_balance},
                              {"balance_in_default", r.balance_in_default},
                              {"balance_at_report_rate", r.balance_at_report_rate}};
            table.push_back(Json{{"account_code", code},
                                 {"account_name", r.account_name},
                                 {"currency", r.currency},
                                 {"foreign_balance", money::format_2f(r.foreign_balance)},
                                 {"balance_in_default", money::format_2f(r.balance_in_default)},
                                 {"balance_at_report_rate", money::format_2f(r.balance_at_report_rate)},
                                 {"adjustment", money::format_2f(r.adjustment)}});
        }
        ctx.result = std::move(json);
        ctx.table = std::move(table);
    });

    auto* close = app.add_subcommand("close-year", "Close the financial year ending on a date");
    close->add_option("DATE", o->date, "Year-end date")->required()->check(IsoDate);
    close->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::close_year);
        const auto r = store->perform_year_end_closing(o->date);
        ctx.result = record_json(r);
        if (!r.success) {
            ctx.exit_status = 1;
            ctx.failure = r.error.value_or("the books were not changed");
        }
    });

    auto* reverse = app.add_subcommand("reverse-close", "Reverse the closing of a year");
    reverse->add_option("DATE", o->date, "Year-end date")->required()->check(IsoDate);
    reverse->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::reverse_closing);
        const auto r = store->reverse_year_end_closing(o->date);
        ctx.result = record_json(r);
        if (!r.success) {
            ctx.exit_status = 1;
            ctx.failure = r.error.value_or("the books were not changed");
        }
    });

    app.add_subcommand("latest-closing", "The latest closed year")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::year_end);
        const auto latest = store->get_latest_year_end_closing();
        ctx.result = latest ? to_json(*latest) : Json(nullptr);
    });

    auto* locked = app.add_subcommand("period-locked", "Whether a date lies in a closed period");
    locked->add_option("DATE", o->date)->required()->check(IsoDate);
    locked->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::year_end);
        ctx.result = Json{{"date", o->date}, {"locked", store->is_period_locked(o->date)}};
    });

    auto* del = app.add_subcommand("delete-journals", "Delete every journal of a document reference");
    del->add_option("REF", o->reference)->required();
    del->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::delete_system_journals);
        ctx.result = Json{{"reference", o->reference}, {"deleted", store->delete_journals_for_reference(o->reference)}};
    });

    auto* move = app.add_subcommand("move-journals", "Move a document's journals to a new date");
    move->add_option("REF", o->reference)->required();
    move->add_option("--from", o->from, "The date they have now")->required()->check(IsoDate);
    move->add_option("--to", o->to, "The new date")->required()->check(IsoDate);
    move->add_option("--description", o->description, "Also reach system journals that mention the reference");
    move->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::change_system_journal);
        ctx.result = Json{{"reference", o->reference},
                          {"moved", store->update_system_journal_date(o->reference, o->from, o->to, o->description)}};
    });

    app.add_subcommand("check-entries", "Documents, receipts and payments whose journal or bank line was changed by hand")
        ->callback([&ctx] {
            auto store = open_store(ctx, false, access::Feature::journals);
            Json out = Json::array();
            for (const auto& d : ledger::check_system_entries(*store)) {
                out.push_back(Json{{"owner", d.owner}, {"journal_entry_id", d.journal_entry_id}, {"difference", d.difference}});
            }
            ctx.result = std::move(out);
        });

    auto* control = app.add_subcommand("control-account", "Whether an account is a control account");
    control->add_option("CODE", o->code)->required();
    control->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::chart_of_accounts);
        ctx.result = Json{{"account_code", o->code}, {"control", store->is_control_account(o->code)}};
    });
}

}  // namespace tamsadle::cli
