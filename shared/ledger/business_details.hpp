// What the business's documents must state beyond its profile: its VAT
// registration number, company number and registered office (a UK VAT
// invoice and a company's letters carry them) and where customers pay. The
// books keep them as settings under "company.<key>"; the company profile's
// save checks and writes them with the rest (save_company_profile).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/database.hpp"

namespace tamsadle::ledger {

struct BusinessDetails {
    std::string vat_registration_number;  // GB and nine digits (or twelve, with a branch), as stored
    std::string company_number;           // eight characters
    std::string registered_office;
    std::string bank_name;
    std::string bank_sort_code;       // 12-34-56
    std::string bank_account_number;  // eight digits
    std::string bank_iban;
    std::string bank_bic;
};

// The keys, as the profile's save and `company set` take them.
inline constexpr std::string_view BUSINESS_DETAIL_KEYS[] = {
    "vat_registration_number", "company_number", "registered_office", "bank_name",
    "bank_sort_code",          "bank_account_number", "bank_iban",      "bank_bic"};
bool is_business_detail(std::string_view key);
// The VAT code new lines take when their party and item have none, which
// the profile's save takes beside the details (empty: no VAT).
inline constexpr std::string_view DEFAULT_VAT_CODE_KEY = "default_vat_code";
// The look of the documents the books send, kept as a setting of that name
// and taken by the profile's save: "classic" (the default) or "modern".
inline constexpr std::string_view DOCUMENT_LAYOUT_KEY = "document_layout";
inline constexpr std::string_view DOCUMENT_LAYOUTS[] = {"classic", "modern"};
std::string document_layout(database::DatabaseService& store);

BusinessDetails business_details(database::DatabaseService& store);
// The setting a detail is kept under.
std::string business_detail_setting(std::string_view key);

// A detail as the books keep it (spaces taken out, letters in capitals, a
// sort code with its dashes, a short company number padded with zeros), or
// why it cannot be: a VAT number whose check digits are wrong, an IBAN that
// fails its check, a sort code that is not six digits. Empty text clears.
struct DetailCheck {
    std::string value;
    std::optional<std::string> problem;
};
DetailCheck check_business_detail(std::string_view key, const std::string& text);

// The VAT registration number as it is printed: "GB 123 4567 89".
std::string printed_vat_number(const std::string& stored);

}  // namespace tamsadle::ledger
