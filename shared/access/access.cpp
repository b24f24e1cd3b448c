/*
 * Answers what a user may do in each area of the books, and prepares user names and passwords for
 * comparison. Features, rights and roles are translated to and from their text names, and
 * default_rights gives the starting rights for a role. Session::may checks the role first and the
 * session's own rights map after it; refusal calls it and turns a no into a sentence for the user.
 * The password functions each start libsodium themselves, so callers need no set-up and may call
 * them in any order.
 */
#include "shared/access/access.hpp"

#include <sodium.h>

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <stdexcept>

#include "shared/text_utils.hpp"

namespace tamsadle::access {

namespace {

struct FeatureNames {
    Feature feature;
    std::string_view name;
    std::string_view title;
};
// Each feature needs one row: without it, feature_name and feature_title give empty text and
// feature_named cannot find it. The middle column is the name kept with stored permissions, so
// changing it cuts existing entries off from their feature.
constexpr FeatureNames FEATURES[] = {
    {Feature::dashboard, "dashboard", "Dashboard"},
    {Feature::chart_of_accounts, "chart_of_accounts", "Chart of accounts"},
    {Feature::journals, "journals", "Journals"},
    {Feature::banking, "banking", "Banking"},
    {Feature::sales, "sales", "Sales"},
    {Feature::purchases, "purchases", "Purchases"},
    {Feature::parties, "customers_and_suppliers", "Customers, suppliers and items"},
    {Feature::reports, "reports", "Reports"},
    {Feature::year_end, "year_end", "Year end"},
    {Feature::company_settings, "company_settings", "Company settings"},
    {Feature::email, "email", "E-mail"},
    {Feature::users, "users", "Users"},
};

void start_sodium() {
    // sodium_init returns 1 when the library is already running, so repeated calls are harmless;
    // only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

// The cost of a new hash: libsodium's interactive limits.
constexpr unsigned long long OPS_LIMIT = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// Both limits are written into each hash, so changing them leaves older hashes verifiable while
// needs_rehash starts to report them.
constexpr std::size_t MEMORY_LIMIT = crypto_pwhash_MEMLIMIT_INTERACTIVE;

}  // namespace

std::string_view feature_name(Feature feature) {
    for (const auto& f : FEATURES) {
        if (f.feature == feature) return f.name;
    }
    return {};
}

std::string_view feature_title(Feature feature) {
    for (const auto& f : FEATURES) {
        if (f.feature == feature) return f.title;
    }
    return {};
}

// The match is exact, case included, unlike role_named.
std::optional<Feature> feature_named(std::string_view name) {
    for (const auto& f : FEATURES) {
        if (f.name == name) return f.feature;
    }
    return std::nullopt;
}

std::string_view right_name(Right right) {
    switch (right) {
        case Right::view: return "view";
        case Right::add: return "add";
        case Right::edit: return "edit";
        // The text differs from the enumerator, so right_named finds "delete" but not "remove".
        case Right::remove: return "delete";
    }
    return {};
}

std::optional<Right> right_named(std::string_view name) {
    for (const Right r : ALL_RIGHTS) {
        if (right_name(r) == name) return r;
    }
    return std::nullopt;
}

bool Rights::has(Right right) const {
    switch (right) {
        case Right::view: return view;
        case Right::add: return add;
        case Right::edit: return edit;
        case Right::remove: return remove;
    }
    return false;
}

void Rights::set(Right right, bool allowed) {
    switch (right) {
        case Right::view: view = allowed; break;
        case Right::add: add = allowed; break;
        case Right::edit: edit = allowed; break;
        case Right::remove: remove = allowed; break;
    }
}

std::string_view role_name(Role role) {
    switch (role) {
        case Role::administrator: return "Administrator";
        case Role::standard: return "Standard";
        case Role::read_only: return "Read only";
    }
    return {};
}

std::optional<Role> role_named(std::string_view name) {
    const std::string wanted = text::to_lower(std::string(name));
    for (const Role r : {Role::administrator, Role::standard, Role::read_only}) {
        if (text::to_lower(std::string(role_name(r))) == wanted) return r;
    }
    // Two further spellings are accepted on input; role_name gives back only "Read only".
    if (wanted == "read-only" || wanted == "readonly") return Role::read_only;
    return std::nullopt;
}

Rights default_rights(Role role, Feature feature) {
    if (role == Role::administrator) return {true, true, true, true};
    // The values stand in the order view, add, edit, remove. Everyone may view every area but the
    // users.
    Rights r{feature != Feature::users, false, false, false};
    if (role == Role::standard) {
        switch (feature) {
            case Feature::banking:
            case Feature::sales:
            case Feature::purchases:
            case Feature::parties:
            case Feature::email:
                // Remove stays false: a standard user gets {true, true, true, false} for banking
                // but {true, false, false, false} for reports.
                r.add = r.edit = true;
                break;
            default: break;
        }
    }
    return r;
}

// user_id stays absent and username empty, which marks books without users. The map is filled
// although may() never reads it for an administrator.
Session Session::owner() {
    Session s;
    s.role = Role::administrator;
    for (const Feature f : ALL_FEATURES) s.rights[f] = default_rights(Role::administrator, f);
    return s;
}

bool Session::may(Feature feature, Right right) const {
    if (administrator()) return true;
    // Tested before the map, so a stored right to delete under year end has no effect for other
    // roles.
    if (feature == Feature::year_end && right == Right::remove) return false;
    const auto found = rights.find(feature);
    // A feature missing from the map gives no right at all, not even to view.
    return found != rights.end() && found->second.has(right);
}

std::optional<std::string> refusal(const Session& session, Feature feature, Right right) {
    if (session.may(feature, right)) return std::nullopt;
    // Indexed by the value of Right, so the order must follow the enumeration: remove is 3 and
    // gives "delete from".
    static constexpr std::string_view VERBS[] = {"see", "add to", "change", "delete from"};
    std::string what = std::string(VERBS[static_cast<int>(right)]) + " " + std::string(feature_title(feature));
    // This case has its own sentence because the general one says an administrator can give the
    // right, which does not hold here.
    if (feature == Feature::year_end && right == Right::remove) {
        return "Only an administrator may reverse a year-end closing; " + session.username + " is signed in as " +
               std::string(role_name(session.role)) + ".";
    }
    return session.username + " may not " + what + " (" + std::string(role_name(session.role)) +
           "); an administrator can give the right under File > Users.";
}

std::optional<std::string> password_problem(std::string_view password) {
    // Characters, not bytes: a password of accented letters counts each once.
    std::size_t characters = 0;
    for (const unsigned char c : password) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. For "é", bytes C3 A9,
        // C3 is counted and A9 is not, giving one character.
        if ((c & 0xC0) != 0x80) ++characters;
    }
    if (characters < MINIMUM_PASSWORD_LENGTH) {
        return "A password has at least " + std::to_string(MINIMUM_PASSWORD_LENGTH) + " characters.";
    }
    return std::nullopt;
}

std::string username_key(std::string_view username) {
    // Unicode lower case through the C library's UTF-8 tables, whatever
    // the program's own locale; bytes that are no UTF-8 are kept as they are.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const std::string trimmed = text::trim(std::string(username));
    // Without the C.UTF-8 locale, the key comes from text::to_lower instead.
    if (utf8 == static_cast<locale_t>(nullptr)) return text::to_lower(trimmed);
    // uselocale changes the calling thread only. Every way out of the loop must reach the call
    // that restores the earlier locale.
    const locale_t before = uselocale(utf8);
    std::string out;
    std::mbstate_t in_state{}, out_state{};
    const char* p = trimmed.data();
    std::size_t left = trimmed.size();
    while (left > 0) {
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, p, left, &in_state);
        // Invalid, incomplete and null characters are copied as one raw byte. The state is then
        // cleared, since it is unspecified after an invalid sequence.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
            out += *p;
            ++p;
            --left;
            in_state = {};
            continue;
        }
        char bytes[MB_LEN_MAX];
        // The lower-case form may take a different number of bytes, so written and used are kept
        // apart. "Ö" (C3 96) becomes "ö" (C3 B6); a result that cannot be encoded leaves the
        // original bytes.
        const std::size_t written = std::wcrtomb(bytes, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wide))), &out_state);
        if (written == static_cast<std::size_t>(-1)) {
            out.append(p, used);
        } else {
            out.append(bytes, written);
        }
        p += used;
        left -= used;
    }
    uselocale(before);
    return out;
}

std::string hash_password(std::string_view password) {
    start_sodium();
    char out[crypto_pwhash_STRBYTES];
    // libsodium draws a new salt each time, so the same password gives a different string on every
    // call. Compare through verify_password, never by equality.
    if (crypto_pwhash_str(out, password.data(), password.size(), OPS_LIMIT, MEMORY_LIMIT) != 0) {
        throw std::runtime_error("there is not enough memory to protect the password");
    }
    return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
    start_sodium();
    // crypto_pwhash_STRBYTES counts the closing null, so a string of that length or more cannot
    // have come from hash_password.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool needs_rehash(const std::string& hash) {
    start_sodium();
    // Any difference from the present limits counts, higher or lower. A string libsodium cannot
    // parse returns -1 and so gives true as well.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), OPS_LIMIT, MEMORY_LIMIT) != 0;
}

}  // namespace tamsadle::access
