// Who is working on the books and what they may do: the areas of the program
// (features), the rights on each (view, add, edit, delete), the roles that
// fill them in, the signed-in session, and password hashing. The windows and
// the tool hold a Session and pass it to the operations that check it; books
// without users are worked on by their owner, who may do everything.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shared/database/records.hpp"

namespace tamsadle::access {

enum class Feature {
    dashboard,
    chart_of_accounts,
    journals,
    banking,
    sales,
    purchases,
    parties,
    reports,
    year_end,
    company_settings,
    email,
    users,
};
inline constexpr Feature ALL_FEATURES[] = {
    Feature::dashboard, Feature::chart_of_accounts, Feature::journals, Feature::banking,
    Feature::sales,     Feature::purchases,         Feature::parties,  Feature::reports,
    Feature::year_end,  Feature::company_settings,  Feature::email,    Feature::users,
};
// The name kept in user_permissions.feature_name ("chart_of_accounts"), and
// the one a user reads ("Chart of accounts").
std::string_view feature_name(Feature feature);
std::string_view feature_title(Feature feature);
std::optional<Feature> feature_named(std::string_view name);

enum class Right { view, add, edit, remove };
inline constexpr Right ALL_RIGHTS[] = {Right::view, Right::add, Right::edit, Right::remove};
// "view", "add", "edit", "delete".
std::string_view right_name(Right right);
std::optional<Right> right_named(std::string_view name);

struct Rights {
    bool view = true;
    bool add = false;
    bool edit = false;
    bool remove = false;
    bool has(Right right) const;
    void set(Right right, bool allowed);
    bool operator==(const Rights&) const = default;
};

enum class Role { administrator, standard, read_only };
// "Administrator", "Standard", "Read only".
std::string_view role_name(Role role);
std::optional<Role> role_named(std::string_view name);
// What a role may do in an area before an administrator changes it: a
// standard user keeps the sales and purchase side and the bank, and reads
// the rest except the users; read only reads the same.
Rights default_rights(Role role, Feature feature);

// The person working on the books, with the rights read at sign-in.
struct Session {
    std::optional<std::int64_t> user_id;  // absent: the books have no users
    std::string username;
    std::string full_name;
    Role role = Role::administrator;
    std::map<Feature, Rights> rights;

    // The one who works on books without users: every right.
    static Session owner();
    bool administrator() const { return role == Role::administrator; }
    // An administrator may do everything; reversing a year-end closing
    // (year end, delete) is an administrator's alone.
    bool may(Feature feature, Right right) const;
    // The name the activity log keeps; empty for books without users.
    std::string log_name() const { return username; }
};

// A user as the users page lists it (never with the password's hash).
struct UserListing {
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    Role role = Role::standard;
    bool active = true;
    std::map<Feature, Rights> rights;
};
struct UserDraft {
    std::string username;
    std::string full_name;
    Role role = Role::standard;
};
// The answer to a sign-in: the session, or one message that does not say
// whether the name or the password was wrong.
struct SignIn {
    std::optional<Session> session;
    std::string message;
};
inline constexpr const char* SIGN_IN_REFUSED = "The username or the password is not right.";
// The name as the books compare it: Unicode lower case ("Öland" and "öland"
// are one user), trimmed.
std::string username_key(std::string_view username);
// Failed sign-ins under one name, known or not, as an administrator sees
// them: each makes the next attempt under that name wait longer.
struct SignInFailure {
    std::string username;
    int failures = 0;
    std::string last_failed_at;  // UTC, YYYY-MM-DD HH:MM:SS
    std::string locked_until;    // UTC; empty when it may be tried now
};

// Why the session may not do this, naming the area and the right; absent
// when it may.
std::optional<std::string> refusal(const Session& session, Feature feature, Right right);

// Passwords: at least MINIMUM_PASSWORD_LENGTH characters; kept only as
// libsodium's Argon2id string (its own salt and cost).
inline constexpr std::size_t MINIMUM_PASSWORD_LENGTH = 8;
std::optional<std::string> password_problem(std::string_view password);
std::string hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);
// Whether a hash was made at a lower cost than today's.
bool needs_rehash(const std::string& hash);

}  // namespace tamsadle::access
