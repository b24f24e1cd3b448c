// settings get|set|list, company [set KEY=VALUE...]: application settings and
// the company profile.
#include <memory>
#include <set>

#include "tools/cli/store_access.hpp"
#include "shared/ledger/business_details.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::cli {

namespace {

const std::set<std::string> TEXT_COLUMNS{"business_name", "year_end",      "default_currency", "logo_path",
                                         "company_address", "company_email", "company_website"};
const std::set<std::string> INTEGER_COLUMNS{"header_logo_size", "invoice_logo_height", "invoice_logo_width"};

// Turns the text of one KEY=VALUE pair into a typed value, the key alone deciding the type. A key
// in none of the groups is refused, so a misspelt one ends as a usage error.
database::Value parse_profile_value(const std::string& key, const std::string& text) {
    // Text settings pass through as typed, an empty value included; nothing about their content is
    // checked at this point.
    if (TEXT_COLUMNS.count(key) || ledger::is_business_detail(key) || key == ledger::DEFAULT_VAT_CODE_KEY ||
        key == ledger::DOCUMENT_LAYOUT_KEY) {
        return text;
    }
    if (key == "show_logo_in_header") {
        if (text == "1" || text == "true" || text == "yes") return true;
        if (text == "0" || text == "false" || text == "no") return false;
        throw CLI::ValidationError("show_logo_in_header", "expects true or false, not '" + text + "'");
    }
    if (INTEGER_COLUMNS.count(key)) {
        // The whole text must be used up by the number: "12px" parses as 12 with 2 of 4 characters
        // used, so it is refused. "-5" fails the sign test, and "abc", an empty text or an
        // overflowing number makes stoll throw. Each of these falls through to the one error
        // below.
        try {
            std::size_t used = 0;
            const long long n = std::stoll(text, &used);
            if (used == text.size() && n >= 0) return n;
        } catch (const std::exception&) {
        }
        throw CLI::ValidationError(key, "expects a whole number of pixels, not '" + text + "'");
    }
    throw CLI::ValidationError(key, "is not a company profile setting (logo_data is set by the program)");
}

// Merges the profile row with the settings kept outside it, so that the reader sees one flat
// object. The settings are written after the columns and would replace a column of the same name.
Json profile_json(database::DatabaseService& store, const database::Row& profile) {
    Json out = Json::object();
    for (const auto& [name, value] : profile.columns()) {
        if (name == "logo_data") {
            // The logo is shown by its size in bytes, or null when there is none, to keep binary
            // data out of the output.
            out["logo_data_bytes"] = value.is_blob() ? Json(value.blob().size()) : Json(nullptr);
        } else {
            out[name] = to_json(value);
        }
    }
    for (const std::string_view key : ledger::BUSINESS_DETAIL_KEYS) {
        // A detail that yields no text is listed as an empty string, so the set of keys in the
        // output stays the same.
        out[std::string(key)] = store.get_app_setting(ledger::business_detail_setting(key)).as_text().value_or("");
    }
    out[std::string(ledger::DEFAULT_VAT_CODE_KEY)] = trade::books_vat_code(store);
    out[std::string(ledger::DOCUMENT_LAYOUT_KEY)] = ledger::document_layout(store);
    return out;
}

}  // namespace

void register_settings_commands(CLI::App& app, Context& ctx) {
    auto* settings = app.add_subcommand("settings", "Application settings of the books");
    settings->require_subcommand(1);

    // The callbacks run during parsing, after this function has returned, so the strings live on
    // the heap and each callback shares ownership. get and set can share one key because exactly
    // one settings subcommand is accepted.
    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto* get = settings->add_subcommand("get", "The value of a setting (null when unset or empty)");
    get->add_option("KEY", *key)->required();
    get->callback([&ctx, key] {
        auto store = open_store(ctx, false, access::Feature::company_settings);
        ctx.result = Json{{"key", *key}, {"value", to_json(store->get_app_setting(*key))}};
    });

    auto* set = settings->add_subcommand("set", "Save a setting");
    set->add_option("KEY", *key)->required();
    set->add_option("VALUE", *value)->required();
    set->callback([&ctx, key, value] {
        auto store = open_store(ctx, false, access::Operation::change_settings);
        // An unsuccessful save comes back as false, not as an exception, so it is reported both in
        // the result and as exit status 1.
        const bool saved = store->set_app_setting(*key, *value);
        ctx.result = Json{{"key", *key}, {"saved", saved}};
        if (!saved) {
            ctx.exit_status = 1;
            ctx.failure = "the setting " + *key + " may not have been saved; settings get " + *key +
                          " shows what the books hold";
        }
    });

    settings->add_subcommand("list", "Every setting")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::company_settings);
        Json out = Json::array();
        for (const auto& [k, v] : store->get_all_app_settings()) out.push_back(Json{{"key", k}, {"value", to_json(v)}});
        ctx.result = out;
    });

    auto* company = app.add_subcommand("company", "The company profile (set KEY=VALUE... to change it)");
    auto assignments = std::make_shared<std::vector<std::string>>();
    auto* company_set = company->add_subcommand("set", "Change profile settings, keeping the others");
    company_set->add_option("ASSIGNMENTS", *assignments, "KEY=VALUE pairs")->required();
    company_set->callback([&ctx, assignments] {
        // The pairs are all parsed before the books are opened, so one bad pair stops the command
        // with nothing changed. When a key is repeated, the last value wins.
        database::SettingsMap changes;
        for (const auto& a : *assignments) {
            // Splits at the first '=' only, so "company_website=a?b=c" keeps "a?b=c" as its value.
            // A pair starting with '=' has no key and is refused.
            const auto eq = a.find('=');
            if (eq == std::string::npos || eq == 0) {
                throw CLI::ValidationError("company set", "expects KEY=VALUE, not '" + a + "'");
            }
            const std::string k = a.substr(0, eq);
            changes[k] = parse_profile_value(k, a.substr(eq + 1));
        }
        auto store = open_store(ctx, false, access::Operation::change_settings);
        const auto saved = ledger::save_company_profile(*store, changes);
        if (!saved.success) throw OperationFailed(saved.error.value_or("the company profile was not changed"));
        // Read again from the books after the save, so the output shows the whole profile as it is
        // held, not just the pairs given.
        ctx.result = profile_json(*store, *store->get_company_settings());
    });
    company->callback([&ctx, company] {
        // CLI11 runs this callback after that of set as well. Without the check, company set would
        // open the books a second time, perhaps read another password line, and replace its own
        // result.
        if (company->got_subcommand("set")) return;
        auto store = open_store(ctx, false, access::Feature::company_settings);
        const auto profile = store->get_company_settings();
        ctx.result = profile ? profile_json(*store, *profile) : Json(nullptr);
    });
}

}  // namespace tamsadle::cli
