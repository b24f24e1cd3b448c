// mtd settings|connect|disconnect|status|obligations|submit|return|liabilities|
// payments|headers: the books' returns filed with HMRC (Making Tax Digital).
#include <iostream>
#include <memory>
#include <string>

#include "shared/dates.hpp"
#include "shared/database/results.hpp"
#include "shared/mtd/vat_api.hpp"
#include "tools/cli/store_access.hpp"
#include "tools/cli/vat_periods.hpp"

namespace tamsadle::cli {

namespace {

struct MtdOptions {
    std::optional<std::string> environment, base_url, client_id, ports, from, to;
    bool secret_stdin = false, declare = false;
    std::string period;
    int wait = 300;
};

Json settings_json(database::DatabaseService& store) {
    const auto s = mtd::mtd_settings(store);
    const auto c = mtd::connection_status(store);
    Json ports = Json::array();
    for (int p : s.redirect_ports) ports.push_back(p);
    return Json{{"environment", mtd::environment_name(s.environment)},
                {"base_url", mtd::api_base(s)},
                {"client_id", s.client_id},
                {"client_secret_set", s.client_secret_set},
                {"redirect_ports", ports},
                {"connected", c.connected}};
}


Json receipt_json(const mtd::Receipt& r) {
    Json out{{"start", r.period.start},
             {"end", r.period.end},
             {"period_key", r.period_key},
             {"status", r.status},
             {"processing_date", r.processing_date},
             {"form_bundle_number", r.form_bundle_number},
             {"payment_indicator", r.payment_indicator},
             {"charge_ref_number", r.charge_ref_number},
             {"receipt_id", r.receipt_id},
             {"correlation_id", r.correlation_id},
             {"submitted_by", r.submitted_by},
             {"submitted_at", r.submitted_at}};
    if (r.hmrc_boxes) out["hmrc_boxes"] = boxes_json(*r.hmrc_boxes);
    return out;
}


// A year back from today, unless dates are given.
std::pair<std::string, std::string> dates_of(const MtdOptions& o) {
    const std::string today = dates::today_iso();
    const auto year_ago = dates::to_iso(dates::a_year_before(*dates::parse_iso(today)));
    return {o.from.value_or(year_ago), o.to.value_or(today)};
}

void fail(Context& ctx, const std::string& why) { refused(ctx, database::refused(why)); }

}  // namespace

void register_mtd_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<MtdOptions>();
    auto* group = app.add_subcommand("mtd", "Filing VAT returns with HMRC (Making Tax Digital): settings, connect, "
                                            "disconnect, status, obligations, submit, return, liabilities, payments, "
                                            "headers");
    group->require_subcommand(1);

    auto* settings = group->add_subcommand("settings", "The HMRC application's settings (set: change them)");
    settings->callback([&ctx, settings] {
        if (!settings->get_subcommands().empty()) return;
        auto* store = open_store(ctx, false, access::Feature::reports);
        ctx.result = settings_json(*store);
    });
    auto* set = settings->add_subcommand("set", "Change the settings (what is not given stays)");
    set->add_option("--environment", o->environment, "production or sandbox")->check(CLI::IsMember({"production", "sandbox"}));
    set->add_option("--base-url", o->base_url, "Another https:// address for the API (empty: the environment's)");
    set->add_option("--client-id", o->client_id, "The application's client id from HMRC's Developer Hub");
    set->add_flag("--client-secret-stdin", o->secret_stdin, "Read the client secret from standard input");
    set->add_option("--ports", o->ports, "The loopback ports registered for HMRC's answer, such as 50881,50882");
    set->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        auto s = mtd::mtd_settings(*store);
        if (o->environment) s.environment = *mtd::environment_named(*o->environment);
        if (o->base_url) s.base_url = *o->base_url;
        if (o->client_id) s.client_id = *o->client_id;
        if (o->ports) {
            s.redirect_ports.clear();
            std::stringstream in(*o->ports);
            std::string item;
            while (std::getline(in, item, ',')) {
                try {
                    s.redirect_ports.push_back(std::stoi(item));
                } catch (const std::exception&) {
                    throw CLI::ValidationError("--ports", "ports are numbers separated by commas");
                }
            }
        }
        std::optional<std::string> secret;
        if (o->secret_stdin) secret = read_secret_line("HMRC client secret: ");
        const auto r = mtd::save_mtd_settings(*store, s, secret);
        if (!r.success) return refused(ctx, r);
        ctx.result = settings_json(*store);
    });

    auto* connect = group->add_subcommand("connect", "Connect the books to HMRC: prints the address to open, then "
                                                     "waits for HMRC's answer");
    connect->add_option("--wait", o->wait, "Seconds to wait for the answer (default 300)")->check(CLI::Range(1, 3600));
    connect->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        mtd::Authorisation a;
        if (const auto r = mtd::begin_connect(*store, a); !r.success) return refused(ctx, r);
        std::cout << "Open this address in a web browser, sign in to HMRC and allow Tamsadle:\n" << a.address << std::endl;
        const auto r = mtd::finish_connect(*store, a, o->wait);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"connected", true}};
    });
    group->add_subcommand("disconnect", "Forget the connection to HMRC")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Operation::change_settings);
        if (const auto r = mtd::disconnect(*store); !r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"connected", false}};
    });
    group->add_subcommand("status", "Whether the books are connected to HMRC")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        const auto c = mtd::connection_status(*store);
        ctx.result = Json{{"connected", c.connected},
                          {"access_expires_at", c.access_expires_at ? Json(*c.access_expires_at) : Json(nullptr)},
                          {"scope", c.scope},
                          {"environment", mtd::environment_name(mtd::mtd_settings(*store).environment)}};
    });

    auto* obligations = group->add_subcommand("obligations", "HMRC's open and fulfilled periods (a year back from "
                                                             "today unless dates are given)");
    obligations->add_option("--from", o->from, "YYYY-MM-DD")->check(IsoDate);
    obligations->add_option("--to", o->to, "YYYY-MM-DD")->check(IsoDate);
    obligations->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        const auto [from, to] = dates_of(*o);
        const auto listed = mtd::obligations(*store, from, to);
        if (listed.problem) return fail(ctx, *listed.problem);
        Json out = Json::array();
        for (const auto& ob : listed.obligations) {
            // Beside the books' own period: whether its return is filed there.
            const auto books = vat::prepare_return(*store, {ob.start, ob.end});
            out.push_back(Json{{"start", ob.start},
                               {"end", ob.end},
                               {"due", ob.due},
                               {"status", ob.fulfilled ? "fulfilled" : "open"},
                               {"period_key", ob.period_key},
                               {"received", ob.received ? Json(*ob.received) : Json(nullptr)},
                               {"books", books.filed ? "filed" : "open"}});
        }
        ctx.result = std::move(out);
    });

    auto* submit = group->add_subcommand("submit", "Send a period's return to HMRC (after --declare)");
    submit->add_option("PERIOD", o->period, "A day of the period, YYYY-MM-DD")->required();
    submit->add_flag("--declare", o->declare, std::string("Confirm HMRC's declaration: ") + mtd::DECLARATION);
    submit->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::file_vat_return);
        const auto period = period_named(*store, o->period);
        const auto s = mtd::submit_return(*store, period, o->declare, dates::today_iso());
        if (!s.success) return fail(ctx, s.error.value_or("The return was not submitted."));
        Json out{{"success", true}, {"sent", !s.nothing_sent}};
        if (s.receipt) out["receipt"] = receipt_json(*s.receipt);
        ctx.result = std::move(out);
    });

    auto* back = group->add_subcommand("return", "A period's return as HMRC holds it, beside the books'");
    back->add_option("PERIOD", o->period, "A day of the period, YYYY-MM-DD")->required();
    back->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::reports);
        const auto period = period_named(*store, o->period);
        const auto due = mtd::obligation_for(*store, period);
        if (due.problem) return fail(ctx, *due.problem);
        const std::string key = due.obligation->period_key;
        const auto held = mtd::hmrc_return(*store, key);
        if (held.problem) return fail(ctx, *held.problem);
        Json out{{"start", period.start}, {"end", period.end}, {"period_key", key},
                 {"hmrc", held.boxes ? boxes_json(*held.boxes) : Json(nullptr)},
                 {"books", boxes_json(vat::prepare_return(*store, period).boxes)}};
        if (const auto r = mtd::receipt_for(*store, period)) out["receipt"] = receipt_json(*r);
        ctx.result = std::move(out);
    });

    for (const bool owed : {true, false}) {
        auto* list = group->add_subcommand(owed ? "liabilities" : "payments",
                                           owed ? "What HMRC says is owed" : "What HMRC has received");
        list->add_option("--from", o->from, "YYYY-MM-DD")->check(IsoDate);
        list->add_option("--to", o->to, "YYYY-MM-DD")->check(IsoDate);
        list->callback([&ctx, o, owed] {
            auto* store = open_store(ctx, false, access::Feature::reports);
            const auto [from, to] = dates_of(*o);
            Json out = Json::array();
            if (owed) {
                const auto l = mtd::liabilities(*store, from, to);
                if (l.problem) return fail(ctx, *l.problem);
                for (const auto& x : l.liabilities) {
                    out.push_back(Json{{"from", x.from}, {"to", x.to}, {"type", x.type}, {"due", x.due},
                                       {"original", x.original},
                                       {"outstanding", x.outstanding ? Json(*x.outstanding) : Json(nullptr)}});
                }
            } else {
                const auto p = mtd::payments(*store, from, to);
                if (p.problem) return fail(ctx, *p.problem);
                for (const auto& x : p.payments) out.push_back(Json{{"amount", x.amount}, {"received", x.received}});
            }
            ctx.result = std::move(out);
        });
    }

    group->add_subcommand("headers", "The fraud-prevention headers every call to HMRC carries")->callback([&ctx] {
        Json out = Json::object();
        for (const auto& [name, value] : mtd::fraud_prevention_headers()) out[name] = value;
        ctx.result = std::move(out);
    });
}

}  // namespace tamsadle::cli
