// vat settings|set, vat schemes, vat scheme set|remove, vat periods, vat
// prepare|show PERIOD [--box N], vat file PERIOD, vat adjust add|list|remove:
// the books' VAT registration and schemes, their periods, each period's
// return prepared, shown with the entries behind its boxes and filed, and
// corrections of errors found later.
#include <algorithm>
#include <memory>
#include <string>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/vat/periods.hpp"
#include "tools/cli/store_access.hpp"
#include "tools/cli/vat_periods.hpp"

namespace tamsadle::cli {

namespace {

struct VatOptions {
    std::optional<std::string> registration, stagger, first_period, registered_on, until;
    std::string period;
    std::optional<int> box;
    std::string scheme, side = "sales", reason, error_period;
    std::optional<double> flat_rate;
    double net = 0.0, vat = 0.0;
    std::int64_t id = 0;
};

Json settings_json(const vat::VatSettings& s) {
    return Json{{"registration_number", s.registration_number},
                {"stagger", vat::stagger_name(s.stagger)},
                {"first_period_start", s.first_period_start ? Json(*s.first_period_start) : Json(nullptr)},
                {"registered_on", s.registered_on ? Json(*s.registered_on) : Json(nullptr)}};
}

Json schemes_json(database::DatabaseService& store) {
    Json out = Json::array();
    for (const auto& c : vat::vat_schemes(store)) {
        out.push_back(Json{{"from", c.from},
                           {"scheme", vat::scheme_name(c.scheme)},
                           {"flat_rate", c.flat_rate ? Json(*c.flat_rate) : Json(nullptr)}});
    }
    return out;
}

Json adjustment_json(const vat::Adjustment& a) {
    return Json{{"id", a.id},     {"date", a.date},     {"side", a.side == vat::VatSide::sales ? "sales" : "purchases"},
                {"net", a.net},   {"vat", a.vat},       {"reason", a.reason},
                {"error_period", a.error_period}, {"entered_by", a.entered_by}};
}


Json line_json(const vat::PreparedLine& p) {
    const vat::VatLine& l = p.line;
    return Json{{"date", l.date},
                {"source", vat::source_name(l.source)},
                {"id", l.id},
                {"number", l.number},
                {"vat_code", l.code},
                {"side", l.side == vat::VatSide::sales ? "sales" : "purchases"},
                {"net", l.net},
                {"net_on_return", money::round2(l.net_in_return)},
                {"vat", money::round2(l.vat)},
                {"late", p.late}};
}


}  // namespace

void register_vat_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<VatOptions>();
    auto* group = app.add_subcommand("vat", "VAT registration, schemes, periods and returns: settings, set, schemes, "
                                            "scheme, periods, prepare, show, file, adjust");
    group->require_subcommand(1);

    group->add_subcommand("settings", "The VAT registration number, the stagger and the first period")
        ->callback([&ctx] {
            auto* store = open_store(ctx, false, access::Feature::reports);
            ctx.result = settings_json(vat::vat_settings(*store));
        });

    auto* set = group->add_subcommand("set", "Change the VAT settings (what is not given stays)");
    set->add_option("--registration", o->registration, "The VAT registration number (empty: not registered)");
    set->add_option("--stagger", o->stagger, "mar-jun-sep-dec, jan-apr-jul-oct, feb-may-aug-nov or monthly");
    set->add_option("--first-period", o->first_period, "The first day of the first period the books file (none: "
                                                       "from the earliest entry)");
    set->add_option("--registered-on", o->registered_on, "The day the registration took effect (none: not given)");
    set->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        auto s = vat::vat_settings(*store);
        if (o->registration) s.registration_number = *o->registration;
        if (o->stagger) {
            const auto stagger = vat::stagger_named(*o->stagger);
            if (!stagger) throw CLI::ValidationError("--stagger", "one of mar-jun-sep-dec, jan-apr-jul-oct, "
                                                                  "feb-may-aug-nov, monthly");
            s.stagger = *stagger;
        }
        if (o->first_period) {
            s.first_period_start = *o->first_period == "none" ? std::nullopt : o->first_period;
        }
        if (o->registered_on) s.registered_on = *o->registered_on == "none" ? std::nullopt : o->registered_on;
        const auto r = vat::save_vat_settings(*store, s);
        if (!r.success) return refused(ctx, r);
        ctx.result = settings_json(vat::vat_settings(*store));
    });

    group->add_subcommand("schemes", "The schemes the books account under, each from a day on")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        ctx.result = schemes_json(*store);
    });
    auto* scheme = group->add_subcommand("scheme", "Choose the scheme from a period on, or remove a choice");
    scheme->require_subcommand(1);
    auto* scheme_set = scheme->add_subcommand("set", "The scheme from FROM (the first day of a period) on");
    scheme_set->add_option("FROM", o->period, "The first day of a VAT period, YYYY-MM-DD")->required()->check(IsoDate);
    scheme_set->add_option("SCHEME", o->scheme, "standard, cash or flat-rate")->required();
    scheme_set->add_option("--flat-rate", o->flat_rate, "The flat rate scheme's percentage for the business's sector");
    scheme_set->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        const auto named = vat::scheme_named(o->scheme);
        if (!named) throw CLI::ValidationError("SCHEME", "one of standard, cash, flat-rate");
        const auto r = vat::set_vat_scheme(*store, {o->period, *named, o->flat_rate});
        if (!r.success) return refused(ctx, r);
        ctx.result = schemes_json(*store);
    });
    auto* scheme_remove = scheme->add_subcommand("remove", "Remove the choice made from FROM");
    scheme_remove->add_option("FROM", o->period, "Its first day, YYYY-MM-DD")->required()->check(IsoDate);
    scheme_remove->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        const auto r = vat::remove_vat_scheme(*store, o->period);
        if (!r.success) return refused(ctx, r);
        ctx.result = schemes_json(*store);
    });

    auto* periods = group->add_subcommand("periods", "The periods to today (or --until), each filed or open");
    periods->add_option("--until", o->until, "The last day, YYYY-MM-DD")->check(IsoDate);
    periods->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        Json out = Json::array();
        for (const auto& p : vat::vat_periods(*store, o->until.value_or(dates::today_iso()))) {
            Json row{{"start", p.period.start}, {"end", p.period.end}, {"status", p.filed ? "filed" : "open"}};
            row["filed_at"] = p.filed ? Json(p.filed->filed_at) : Json(nullptr);
            row["filed_by"] = p.filed ? Json(p.filed->filed_by) : Json(nullptr);
            out.push_back(std::move(row));
        }
        ctx.result = std::move(out);
    });

    for (const bool with_lines : {false, true}) {
        auto* show = group->add_subcommand(with_lines ? "show" : "prepare",
                                           with_lines ? "A period's return with the entries behind its boxes (--box N: "
                                                        "those of one box)"
                                                      : "A period's nine boxes as they stand (a filed one's as filed)");
        show->add_option("PERIOD", o->period, "A day of the period, YYYY-MM-DD")->required();
        if (with_lines) show->add_option("--box", o->box, "Only the entries behind this box")->check(CLI::Range(1, 9));
        show->callback([&ctx, o, with_lines] {
            auto* store = open_store(ctx, false, access::Feature::reports);
            const auto prepared = vat::prepare_return(*store, period_named(*store, o->period));
            Json out{{"start", prepared.period.start},
                     {"end", prepared.period.end},
                     {"status", prepared.filed ? "filed" : "open"},
                     {"scheme", prepared.scheme},
                     {"boxes", boxes_json(prepared.boxes)}};
            if (const auto& f = prepared.flat_rate) {
                out["flat_rate"] = Json{{"sector_rate", f->sector_rate}, {"rate", f->rate},
                                        {"turnover", f->turnover},       {"goods", f->goods},
                                        {"limited_cost", f->limited_cost}};
            }
            if (with_lines) {
                Json lines = Json::array();
                for (const auto& p : prepared.lines) {
                    if (o->box && !vat::makes_box(p.line, *o->box)) continue;
                    lines.push_back(line_json(p));
                }
                out["lines"] = std::move(lines);
            }
            ctx.result = std::move(out);
        });
    }

    auto* adjust = group->add_subcommand("adjust", "Corrections of errors found after their return was filed");
    adjust->require_subcommand(1);
    auto* adjust_add = adjust->add_subcommand("add", "Correct an error in the return of DATE's period (up to the "
                                                     "threshold; above it HMRC is told on form VAT652)");
    adjust_add->add_option("DATE", o->period, "The day of the correction, in an open period, YYYY-MM-DD")
        ->required()
        ->check(IsoDate);
    adjust_add->add_option("--side", o->side, "sales (boxes 1 and 6) or purchases (boxes 4 and 7)")
        ->check(CLI::IsMember({"sales", "purchases"}));
    adjust_add->add_option("--vat", o->vat, "The VAT under-declared (negative: over-declared)");
    adjust_add->add_option("--net", o->net, "The net value under-declared (negative: over-declared)");
    adjust_add->add_option("--reason", o->reason, "What the error was")->required();
    adjust_add->add_option("--error-period", o->error_period, "The period the error was made in");
    adjust_add->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::file_vat_return);
        vat::Adjustment a{0, o->period, o->side == "sales" ? vat::VatSide::sales : vat::VatSide::purchases, o->net, o->vat,
                          o->reason, o->error_period};
        const auto r = vat::add_adjustment(*store, a);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"id", *r.record_id}};
    });
    auto* adjust_list = adjust->add_subcommand("list", "The corrections in the return of PERIOD");
    adjust_list->add_option("PERIOD", o->period, "A day of the period, YYYY-MM-DD")->required();
    adjust_list->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        const auto period = period_named(*store, o->period);
        Json out = Json::array();
        for (const auto& a : vat::adjustments(*store, period.start, period.end)) out.push_back(adjustment_json(a));
        ctx.result = std::move(out);
    });
    auto* adjust_remove = adjust->add_subcommand("remove", "Remove a correction of an open period");
    adjust_remove->add_option("ID", o->id, "The correction's id")->required();
    adjust_remove->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::file_vat_return);
        const auto r = vat::remove_adjustment(*store, o->id);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}};
    });

    auto* file = group->add_subcommand("file", "File a period's return: its figures kept, its period closed");
    file->add_option("PERIOD", o->period, "A day of the period, YYYY-MM-DD")->required();
    file->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::file_vat_return);
        const auto period = period_named(*store, o->period);
        const auto r = vat::file_return(*store, period, dates::today_iso());
        if (!r.success) return refused(ctx, r);
        const auto filed = vat::prepare_return(*store, period);
        ctx.result = Json{{"success", true},
                          {"id", *r.record_id},
                          {"start", period.start},
                          {"end", period.end},
                          {"boxes", boxes_json(filed.boxes)}};
    });
}

}  // namespace tamsadle::cli
