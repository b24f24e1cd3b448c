// Changing the company profile as a user enters it: each setting checked,
// the default currency changed only as the books allow, all in one
// transaction.
#include "shared/ledger/entries.hpp"
#include "shared/ledger/business_details.hpp"

#include <set>
#include <utility>
#include <vector>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/trade/trade.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

namespace {

// The first three have stricter rules of their own, which problem_with tests before it looks here;
// the others may be any text, or null.
const std::set<std::string, std::less<>> TEXT_SETTINGS{"business_name",   "year_end",      "default_currency",
                                                       "logo_path",       "company_address", "company_email",
                                                       "company_website"};
const std::set<std::string, std::less<>> PIXEL_SETTINGS{"header_logo_size", "invoice_logo_height",
                                                        "invoice_logo_width"};
// Columns the profile keeps for itself.
const std::set<std::string, std::less<>> OWN_COLUMNS{"id", "created_at", "updated_at", "logo_data"};

// What is wrong with one setting, or nothing.
std::optional<std::string> problem_with(const std::string& key, const Value& value) {
    // A logo may be changed although OWN_COLUMNS lists it; that set only stops the stored one from
    // being copied into the settings to write.
    if (key == "logo_data") {
        return value.is_null() || value.is_blob() ? std::nullopt : std::optional<std::string>("The logo must be image bytes.");
    }
    if (key == "business_name") {
        if (!value.is_text() || text::trim(value.text()).empty()) return "Enter the business name.";
        return std::nullopt;
    }
    if (key == "year_end") {
        if (!value.is_text() || !dates::parse_day_month_year(text::trim(value.text()))) {
            return "Write the year end as DD/MM/YYYY, for example 31/12/2025.";
        }
        return std::nullopt;
    }
    if (key == "default_currency") {
        // Only the form is checked here. Whether the currency exists, and whether the books may
        // still change to it, is left to write_default_currency, inside the transaction.
        if (!value.is_text() || value.text().empty()) return "Choose the currency the books are kept in.";
        return std::nullopt;
    }
    if (TEXT_SETTINGS.count(key)) {
        if (!value.is_null() && !value.is_text()) return "The " + key + " must be text.";
        return std::nullopt;
    }
    if (key == "show_logo_in_header") {
        const auto n = value.as_integer();
        if (!n || (*n != 0 && *n != 1)) return "Show logo in header is either yes or no.";
        return std::nullopt;
    }
    if (PIXEL_SETTINGS.count(key)) {
        const auto n = value.as_integer();
        if (!n || *n < 0 || *n > 10000) return "The " + key + " must be a whole number of pixels from 0 to 10000.";
        return std::nullopt;
    }
    // An unknown key refuses the whole save, so a misspelt setting is not dropped silently. The
    // columns id, created_at and updated_at end here too.
    return key + " is not a setting of the company profile.";
}

}  // namespace

// Works in two passes: the first checks the changes and sorts them by where they are kept, before
// a transaction is opened; the second lays them over the stored profile and writes. A refusal in
// the second pass returns before the commit.
ResultRecord save_company_profile(DatabaseService& store, const SettingsMap& changes) {
    std::vector<std::pair<std::string, std::string>> details;  // setting and value, as kept
    // Absent means the VAT code is not being changed; empty text is a change, to no VAT.
    std::optional<std::string> vat_code;
    for (const auto& [key, value] : changes) {
        if (key == DEFAULT_VAT_CODE_KEY) {
            if (!value.is_null() && !value.is_text()) return refused("The " + key + " must be text.");
            vat_code = text::trim(value.as_text().value_or(""));
            continue;
        }
        if (key == DOCUMENT_LAYOUT_KEY) {
            // A null becomes empty text, which matches no layout and is refused, so the layout
            // cannot be cleared as a detail can.
            const std::string layout = value.as_text().value_or("");
            bool known = false;
            for (const auto l : DOCUMENT_LAYOUTS) known = known || layout == l;
            if (!known) return refused("The document layout is classic or modern.");
            details.emplace_back(std::string(DOCUMENT_LAYOUT_KEY), layout);
            continue;
        }
        if (is_business_detail(key)) {
            if (!value.is_null() && !value.is_text()) return refused("The " + key + " must be text.");
            // A null counts as empty text and so clears the detail.
            const DetailCheck checked = check_business_detail(key, value.as_text().value_or(""));
            if (checked.problem) return refused(*checked.problem);
            details.emplace_back(business_detail_setting(key), checked.value);
            continue;
        }
        if (auto problem = problem_with(key, value)) return refused(*problem);
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    // Opened before the profile is read, so that the row the changes are laid over and the write
    // based on it belong to one transaction.
    database::WriteTransaction tx(db);
    // The newest row is the profile in force; write_default_currency updates the row with the
    // highest id as well.
    const Rows rows = sql::query(db, "SELECT * FROM company_settings ORDER BY id DESC LIMIT 1");
    if (rows.empty()) return refused("The books have no company profile.");
    const Row& current = rows.front();

    SettingsMap settings;
    // Starting from the stored columns is what keeps the settings the caller did not name.
    for (const auto& [name, value] : current.columns()) {
        if (!OWN_COLUMNS.count(name)) settings[name] = value;
    }
    for (const auto& [key, value] : changes) {
        // Details, the VAT code and the layout are written separately below and must not reach the
        // profile's columns.
        if (!is_business_detail(key) && key != DEFAULT_VAT_CODE_KEY && key != DOCUMENT_LAYOUT_KEY) settings[key] = value;
    }
    // problem_with judged these two trimmed, so they are stored trimmed: " Acme " is kept as
    // "Acme".
    for (const char* trimmed : {"business_name", "year_end"}) {
        if (settings[trimmed].is_text()) settings[trimmed] = text::trim(settings[trimmed].text());
    }

    const auto currency = changes.find("default_currency");
    // Reading the text is sound because problem_with has refused a currency that is null or empty.
    // Sending back the present currency skips the change, so a profile can be saved after the
    // books hold journals.
    if (currency != changes.end() && currency->second.text() != read_default_currency(db)) {
        ResultRecord changed = write_default_currency(store, db, currency->second.text());
        // The currency is changed before the profile is written; settings already holds the same
        // new code, so that later write does not bring the old one back.
        if (!changed.success) return changed;
    }
    if (vat_code) {
        // Returns without committing, so a currency change made just above is not kept either.
        if (auto problem = trade::write_books_vat_code(db, *vat_code)) return refused(*problem);
    }
    ServiceAccess::write_company_profile(store, db, settings);
    for (const auto& [setting, value] : details) {
        // The first save of a detail inserts its row and later ones update it, so each key keeps
        // one row. A cleared detail stays as a row with empty text.
        sql::run(db,
                 "INSERT INTO app_settings (setting_key, setting_value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
                 "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, updated_at = CURRENT_TIMESTAMP",
                 {setting, value});
    }
    // The one commit for currency, VAT code, profile and details; a new step that can refuse
    // belongs above it.
    tx.commit();
    return done();
}

}  // namespace tamsadle::ledger
