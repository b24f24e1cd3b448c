// vat settings|set, vat periods, vat prepare|show PERIOD [--box N], vat file
// PERIOD: the books' VAT registration, their periods, and each period's
// return prepared, shown with the entries behind its boxes, and filed.
#include <algorithm>
#include <memory>
#include <string>

#include "shared/dates.hpp"
#include "shared/vat/periods.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

struct VatOptions {
    std::optional<std::string> registration, stagger, first_period, until;
    std::string period;
    std::optional<int> box;
};

Json settings_json(const vat::VatSettings& s) {
    return Json{{"registration_number", s.registration_number},
                {"stagger", vat::stagger_name(s.stagger)},
                {"first_period_start", s.first_period_start ? Json(*s.first_period_start) : Json(nullptr)}};
}

Json boxes_json(const std::array<double, 9>& boxes) {
    Json out = Json::object();
    for (std::size_t i = 0; i < boxes.size(); ++i) out["box" + std::to_string(i + 1)] = boxes[i];
    return out;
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
                {"net_on_return", l.net_in_return},
                {"vat", l.vat},
                {"late", p.late}};
}

// The period holding the day given (its first day, or any other).
vat::VatPeriod period_named(database::DatabaseService& store, const std::string& day) {
    if (!dates::parse_iso(day)) throw CLI::ValidationError("PERIOD", "give a day of the period as YYYY-MM-DD");
    return vat::period_of(vat::vat_settings(store).stagger, day);
}

}  // namespace

void register_vat_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<VatOptions>();
    auto* group = app.add_subcommand("vat", "VAT registration, periods and returns: settings, set, periods, prepare, "
                                            "show, file");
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
        const auto r = vat::save_vat_settings(*store, s);
        if (!r.success) return refused(ctx, r);
        ctx.result = settings_json(vat::vat_settings(*store));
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
                     {"boxes", boxes_json(prepared.boxes)}};
            if (with_lines) {
                Json lines = Json::array();
                for (const auto& p : prepared.lines) {
                    const auto in = vat::boxes_of_line(p.line);
                    if (o->box && std::find(in.begin(), in.end(), *o->box) == in.end()) continue;
                    lines.push_back(line_json(p));
                }
                out["lines"] = std::move(lines);
            }
            ctx.result = std::move(out);
        });
    }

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
