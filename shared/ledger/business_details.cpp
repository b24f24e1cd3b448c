// The business's registration and payment details, checked as a user enters
// them: the VAT number's check digits (HMRC's weighted sum, modulus 97), the
// IBAN's (ISO 13616, modulus 97), the shapes of a sort code, an account
// number, a company number and a BIC.
#include "shared/ledger/business_details.hpp"

#include <algorithm>
#include <cctype>

#include "shared/text_utils.hpp"

namespace tamsadle::ledger {

namespace {

// Reading and writing both join this prefix to the bare key, so changing it would leave details
// stored under the old names unread.
const std::string SETTING_PREFIX = "company.";

// Punctuation other than spaces, hyphens and tabs is kept, so the shape checks still refuse
// "12/34/56", while "12-34-56" becomes "123456".
std::string compact_upper(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for empty text, unlike all_digits, so the callers test the length first.
bool all_alnum(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// HMRC's check of a nine-digit VAT number: the first seven digits weighted
// 8 down to 2, plus the last two as a number, is a multiple of 97 (older
// numbers) or is one after adding 55 (numbers issued since 2010).
bool vat_check_digits_hold(std::string_view nine) {
    // Needs nine digits, which the caller has made sure of. For 1234567 the weighted sum is 112:
    // 82 then passes as the last two digits (194 is 2 x 97), and so does 27 by the second rule
    // (112 + 27 + 55 = 194).
    int sum = 0;
    for (int i = 0; i < 7; ++i) sum += (8 - i) * (nine[static_cast<std::size_t>(i)] - '0');
    sum += (nine[7] - '0') * 10 + (nine[8] - '0');
    return sum % 97 == 0 || (sum + 55) % 97 == 0;
}

bool iban_check_holds(const std::string& iban) {
    // The country code and check digits count last, so they move to the end. substr throws on text
    // shorter than four characters; the caller's length test rules that out.
    const std::string moved = iban.substr(4) + iban.substr(0, 4);
    int remainder = 0;
    for (const char c : moved) {
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
        // A letter stands for two digits (A is 10, Z is 35), so it shifts the number by 100
        // instead of 10. Taking the remainder at each character avoids overflow: from a remainder
        // of 5, a B gives 511, which leaves 26.
        remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
        remainder %= 97;
    }
    return remainder == 1;
}

}  // namespace

bool is_business_detail(std::string_view key) {
    return std::find(std::begin(BUSINESS_DETAIL_KEYS), std::end(BUSINESS_DETAIL_KEYS), key) !=
           std::end(BUSINESS_DETAIL_KEYS);
}

BusinessDetails business_details(database::DatabaseService& store) {
    const auto settings = store.get_all_app_settings();  // one read for all eight
    auto read = [&](std::string_view key) {
        const auto found = settings.find(SETTING_PREFIX + std::string(key));
        return found == settings.end() ? std::string() : found->second.as_text().value_or("");
    };
    // Filled by position, so the order must match the fields of BusinessDetails; all are strings,
    // and a swap would still compile.
    return {read("vat_registration_number"), read("company_number"), read("registered_office"), read("bank_name"),
            read("bank_sort_code"), read("bank_account_number"), read("bank_iban"), read("bank_bic")};
}

std::string business_detail_setting(std::string_view key) { return SETTING_PREFIX + std::string(key); }

DetailCheck check_business_detail(std::string_view key, const std::string& text) {
    const std::string trimmed = text::trim(text);
    // An empty value without a problem is a valid answer: the save writes it over the stored one,
    // which is how a detail is cleared.
    if (trimmed.empty()) return {"", std::nullopt};
    // These leave before compact_upper, which would take the spaces out of a name or an address.
    if (key == "registered_office" || key == "bank_name") return {trimmed, std::nullopt};
    std::string v = compact_upper(trimmed);
    if (key == "vat_registration_number") {
        if (v.rfind("GB", 0) == 0) v = v.substr(2);
        // Numbers of this form skip the check-digit test and must be accepted before the
        // all-digits test refuses their letters: "GD001" is kept as "GBGD001".
        const bool government = (v.rfind("GD", 0) == 0 || v.rfind("HA", 0) == 0) && v.size() == 5 && all_digits(v.substr(2));
        if (government) return {"GB" + v, std::nullopt};
        if (!all_digits(v) || (v.size() != 9 && v.size() != 12)) {
            return {"", "Write the VAT registration number as GB and nine digits, such as GB 123 4567 89."};
        }
        // Of twelve digits only the first nine enter the check; the last three are the branch.
        if (!vat_check_digits_hold(std::string_view(v).substr(0, 9))) {
            return {"", "The VAT registration number GB " + v + " is not one HMRC issues: its check digits are wrong."};
        }
        return {"GB" + v, std::nullopt};
    }
    if (key == "company_number") {
        // The length is tested before the subtraction, which is unsigned and would wrap for longer
        // text. "123456" becomes "00123456".
        if (all_digits(v) && v.size() <= 8) return {std::string(8 - v.size(), '0') + v, std::nullopt};
        if (v.size() == 8 && all_alnum(v.substr(0, 2)) && all_digits(v.substr(2))) return {v, std::nullopt};
        return {"", "Write the company number as eight characters, such as 01234567 or SC123456."};
    }
    if (key == "bank_sort_code") {
        if (!all_digits(v) || v.size() != 6) return {"", "Write the sort code as six digits, such as 12-34-56."};
        return {v.substr(0, 2) + "-" + v.substr(2, 2) + "-" + v.substr(4, 2), std::nullopt};
    }
    if (key == "bank_account_number") {
        // Not padded, unlike a company number: leading zeros have to be typed.
        if (!all_digits(v) || v.size() != 8) return {"", "Write the account number as eight digits."};
        return {v, std::nullopt};
    }
    if (key == "bank_iban") {
        // The order matters: the length test protects v[0], v[1] and the substr in
        // iban_check_holds, whose arithmetic in turn relies on plain digits and capitals.
        if (v.size() < 15 || v.size() > 34 || !all_alnum(v) || !std::isalpha(static_cast<unsigned char>(v[0])) ||
            !std::isalpha(static_cast<unsigned char>(v[1])) || !iban_check_holds(v)) {
            return {"", "The IBAN " + v + " is not a valid IBAN: check it against the bank's letter."};
        }
        return {v, std::nullopt};
    }
    if (key == "bank_bic") {
        // The length is tested before begin() + 6 is formed. The first six characters must be
        // letters; the rest may be digits too.
        const bool shape = (v.size() == 8 || v.size() == 11) && all_alnum(v) &&
                           std::all_of(v.begin(), v.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
        if (!shape) return {"", "Write the BIC as eight or eleven letters and digits, such as NWBKGB2L."};
        return {v, std::nullopt};
    }
    return {"", std::string(key) + " is not a detail of the business."};
}

std::string printed_vat_number(const std::string& stored) {
    // Stored text of another form, such as "GBGD001", is printed as it stands. "GB123456782001"
    // becomes "GB 123 4567 82 001".
    if (stored.size() < 11 || stored.rfind("GB", 0) != 0 || !all_digits(std::string_view(stored).substr(2))) return stored;
    std::string out = "GB " + stored.substr(2, 3) + " " + stored.substr(5, 4) + " " + stored.substr(9, 2);
    if (stored.size() == 14) out += " " + stored.substr(11);
    return out;
}

std::string document_layout(database::DatabaseService& store) {
    const std::string kept = store.get_app_setting(std::string(DOCUMENT_LAYOUT_KEY)).as_text().value_or("");
    for (const auto layout : DOCUMENT_LAYOUTS) {
        if (kept == layout) return kept;
    }
    // A missing or unlisted setting falls back to the first layout, so the order of
    // DOCUMENT_LAYOUTS decides the default.
    return std::string(DOCUMENT_LAYOUTS[0]);
}

}  // namespace tamsadle::ledger
