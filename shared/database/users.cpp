// The users of the books and their rights: kept in users and
// user_permissions, changed only by those with the right on the users, and
// never without an active administrator. A password is kept only as its
// Argon2id hash, and neither is ever part of a message.
#include <SQLiteCpp/Transaction.h>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::database {

namespace {

using access::Feature;
using access::Right;
using access::Role;

// A row of users as this code reads it, hash included. It stays inside these functions; callers
// outside get a UserListing or a Session, neither of which is given the hash here.
struct StoredUser {
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string hash;
    Role role = Role::standard;
    bool active = true;
};

// Looks a user up by name, trimmed and without regard to case, so " Anna " finds "anna". The
// username returned is the stored spelling, which is what messages and sessions then show. Nullopt
// means no such user; an inactive user is still found, so callers that care must test active.
std::optional<StoredUser> find_user(SQLite::Database& db, const std::string& username) {
    const auto rows = sql::query(db,
                                 "SELECT id, username, full_name, password_hash, role, is_active FROM users "
                                 "WHERE lower(username) = lower(?)",
                                 {text::trim(username)});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    StoredUser u;
    u.id = r.integer("id").value_or(0);
    u.username = r.text("username").value_or("");
    u.full_name = r.text("full_name").value_or("");
    u.hash = r.text("password_hash").value_or("");
    // A role that is null or not recognised reads as standard, so such a row can never count as an
    // administrator here.
    u.role = access::role_named(r.text("role").value_or("Standard")).value_or(Role::standard);
    u.active = r.integer("is_active").value_or(1) != 0;
    return u;
}

// Builds the full map in two layers: the role's defaults for every feature, then the stored rows
// over them. A feature without a row keeps its default, so every feature has an entry whatever the
// table holds.
std::map<Feature, access::Rights> rights_of(SQLite::Database& db, std::int64_t id, Role role) {
    std::map<Feature, access::Rights> rights;
    for (const Feature f : access::ALL_FEATURES) rights[f] = access::default_rights(role, f);
    for (const Row& r : sql::query(db,
                                   "SELECT feature_name, can_view, can_add, can_edit, can_delete FROM user_permissions "
                                   "WHERE user_id = ?",
                                   {id})) {
        // A row naming a feature the program does not know is skipped. A known one replaces all
        // four flags at once, and a null flag counts as not allowed.
        if (const auto f = access::feature_named(r.text("feature_name").value_or(""))) {
            rights[*f] = {r.integer("can_view").value_or(0) != 0, r.integer("can_add").value_or(0) != 0,
                          r.integer("can_edit").value_or(0) != 0, r.integer("can_delete").value_or(0) != 0};
        }
    }
    return rights;
}

// Stores all four flags of one feature, inserting the row or overwriting the one there. The upsert
// relies on a unique key over user_id and feature_name. It opens no transaction of its own;
// callers hold one, so that the rights change together with whatever else they write.
void write_rights(SQLite::Database& db, std::int64_t id, Feature feature, const access::Rights& r) {
    sql::run(db,
             "INSERT INTO user_permissions (user_id, feature_name, can_view, can_add, can_edit, can_delete) "
             "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, feature_name) DO UPDATE SET can_view = excluded.can_view, "
             "can_add = excluded.can_add, can_edit = excluded.can_edit, can_delete = excluded.can_delete, "
             "updated_at = CURRENT_TIMESTAMP",
             {id, std::string(access::feature_name(feature)), r.view, r.add, r.edit, r.remove});
}

// Writes a row for every feature, so any right granted or withdrawn singly before is overwritten
// by the role's default.
void write_role_rights(SQLite::Database& db, std::int64_t id, Role role) {
    for (const Feature f : access::ALL_FEATURES) write_rights(db, id, f, access::default_rights(role, f));
}

// Whether a change would leave no active administrator but this user.
bool last_administrator(SQLite::Database& db, const StoredUser& user) {
    // A user who is not an active administrator does not count towards the ones that must remain,
    // so changing that user cannot leave the books without one.
    if (user.role != Role::administrator || !user.active) return false;
    // Counts the active administrators besides this user. With two of them the count is 1 and the
    // change may go on; with this user alone it is 0 and the answer is true. Inactive
    // administrators do not count, as they cannot sign in.
    const auto others = sql::query(db,
                                   "SELECT COUNT(*) AS n FROM users WHERE id <> ? AND is_active = 1 AND role = ?",
                                   {user.id, std::string(access::role_name(Role::administrator))});
    return others.front().integer("n").value_or(0) == 0;
}

std::string last_administrator_message(const StoredUser& user) {
    return user.username + " is the last active administrator; make another user an administrator first.";
}

// Returns what is wrong with the name, or nullopt if it will do. It expects a name already
// trimmed, so that one made of spaces arrives empty and is refused.
std::optional<std::string> username_problem(const std::string& username) {
    if (username.empty()) return "Give the username.";
    if (username.size() > 64) return "A username has at most 64 characters.";
    // The bytes are taken as unsigned because, where char is signed, those of accented letters in
    // UTF-8 would be negative, fall below 0x20 and be refused as control characters.
    for (const unsigned char c : username) {
        if (c < 0x20 || c == 0x7f) return "A username has no control characters.";
    }
    return std::nullopt;
}

// A hash that no password matches in the time a real one takes, so that an
// unknown name answers as slowly as a wrong password.
const std::string& decoy_hash() {
    // Made on the first call and kept while the program runs, so later calls cost no further
    // hashing.
    static const std::string hash = access::hash_password("not a password of anyone");
    return hash;
}

}  // namespace

// The right of the acting user on the users, as the books hold that user
// now: a session from before a change of role counts as it now stands, and
// the owner's session no longer counts once the books have users.
std::optional<std::string> DatabaseService::users_refusal(const access::Session& by, access::Right right) {
    // The session passed in stands only while the books have no users and it names none; that is
    // how the first user can be added at all.
    access::Session now = by;
    if (by.user_id) {
        // Read anew from the tables, so a user deactivated or deleted since signing in is refused
        // here, and changed rights apply at once.
        auto fresh = session_of(*by.user_id);
        if (!fresh) return by.username + " is no longer an active user of these books.";
        now = std::move(*fresh);
    } else if (has_users()) {
        return std::string("These books have users: sign in first.");
    }
    return access::refusal(now, Feature::users, right);
}

// Inactive users count too: deactivating users does not bring the owner's session back.
bool DatabaseService::has_users() { return !query("SELECT 1 FROM users LIMIT 1").empty(); }

std::vector<access::UserListing> DatabaseService::list_users() {
    SQLite::Database& db = connection();
    std::vector<access::UserListing> out;
    for (const Row& r : query("SELECT id, username, full_name, role, is_active FROM users ORDER BY lower(username)")) {
        access::UserListing u;
        u.id = r.integer("id").value_or(0);
        u.username = r.text("username").value_or("");
        u.full_name = r.text("full_name").value_or("");
        u.role = access::role_named(r.text("role").value_or("Standard")).value_or(Role::standard);
        u.active = r.integer("is_active").value_or(1) != 0;
        // The rights take one more query per user, and are worked out as for a session, so the
        // list shows what each user would have on signing in.
        u.rights = rights_of(db, u.id, u.role);
        out.push_back(std::move(u));
    }
    return out;
}

ResultRecord DatabaseService::add_user(const access::Session& by, const access::UserDraft& draft,
                                       const std::string& password) {
    // The right is checked before anything else, so a caller without it learns nothing about which
    // names exist.
    if (auto why = users_refusal(by, Right::add)) return refused(*why);
    const std::string username = text::trim(draft.username);
    if (auto problem = username_problem(username)) return refused(*problem);
    if (auto problem = access::password_problem(password)) return refused(*problem);
    SQLite::Database& db = connection();
    if (find_user(db, username)) return refused("There is already a user " + username + ".");
    // Once the first user is stored, users_refusal turns the owner's session away. Were that user
    // not an administrator, the books would start without one.
    if (!has_users() && draft.role != Role::administrator) {
        return refused("The first user of the books is an administrator.");
    }
    // Hashed before the transaction opens, because Argon2id is slow by design and an IMMEDIATE
    // transaction holds the write lock from its start.
    const std::string hash = access::hash_password(password);
    // The user and the rights are stored together or not at all: if a statement throws, the
    // transaction is rolled back as it goes out of scope.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db, "INSERT INTO users (username, password_hash, full_name, role, is_active) VALUES (?, ?, ?, ?, 1)",
             {username, hash, text::trim(draft.full_name), std::string(access::role_name(draft.role))});
    // Must be read before the rights are written, since those inserts go to another table and
    // would change the last row id.
    const std::int64_t id = db.getLastInsertRowid();
    write_role_rights(db, id, draft.role);
    tx.commit();
    ResultRecord r = done();
    r.record_id = id;
    return r;
}

ResultRecord DatabaseService::set_user_role(const access::Session& by, const std::string& username, Role role) {
    if (auto why = users_refusal(by, Right::edit)) return refused(*why);
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Only a change away from administrator can remove the last one, so giving the role again to
    // the sole administrator passes.
    if (role != Role::administrator && last_administrator(db, *user)) return refused(last_administrator_message(*user));
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db, "UPDATE users SET role = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {std::string(access::role_name(role)), user->id});
    // The rights start afresh from the new role's defaults, even when the role given is the one
    // the user already had.
    write_role_rights(db, user->id, role);
    tx.commit();
    return done();
}

ResultRecord DatabaseService::set_user_right(const access::Session& by, const std::string& username, Feature feature,
                                             Right right, bool allowed) {
    if (auto why = users_refusal(by, Right::edit)) return refused(*why);
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Refused because rights_of lays stored rows over the defaults whatever the role; a row
    // written here could take a right from an administrator.
    if (user->role == Role::administrator) {
        return refused(user->username + " is an administrator and has every right; change the role first.");
    }
    // Only granting is refused; withdrawing this right passes.
    if (feature == Feature::year_end && right == Right::remove && allowed) {
        return refused("Reversing a year-end closing stays an administrator's right.");
    }
    // The present set is read first because write_rights stores all four flags, and the others
    // must keep their values.
    auto rights = rights_of(db, user->id, user->role)[feature];
    rights.set(right, allowed);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    write_rights(db, user->id, feature, rights);
    tx.commit();
    return done();
}

ResultRecord DatabaseService::set_user_active(const access::Session& by, const std::string& username, bool active) {
    if (auto why = users_refusal(by, Right::edit)) return refused(*why);
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Activating needs no such check. The stored rights are untouched either way, so a user made
    // active again has them as before.
    if (!active && last_administrator(db, *user)) return refused(last_administrator_message(*user));
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db, "UPDATE users SET is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {active, user->id});
    tx.commit();
    return done();
}

ResultRecord DatabaseService::delete_user(const access::Session& by, const std::string& username) {
    if (auto why = users_refusal(by, Right::remove)) return refused(*why);
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    if (last_administrator(db, *user)) return refused(last_administrator_message(*user));
    // Reached only when another active administrator exists or the user is not one; the sole
    // administrator gets the message above instead.
    if (by.user_id == user->id) return refused("A user cannot delete themselves; another administrator can.");
    // SQLite carries out the cascade only while foreign keys are switched on for the connection.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Its rights go with it (ON DELETE CASCADE).
    sql::run(db, "DELETE FROM users WHERE id = ?", {user->id});
    tx.commit();
    return done();
}

// Sets a password without asking for the old one, on the strength of the edit right;
// change_password is the way for users without that right.
ResultRecord DatabaseService::reset_password(const access::Session& by, const std::string& username,
                                             const std::string& password) {
    if (auto why = users_refusal(by, Right::edit)) return refused(*why);
    if (auto problem = access::password_problem(password)) return refused(*problem);
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    const std::string hash = access::hash_password(password);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db, "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {hash, user->id});
    tx.commit();
    return done();
}

ResultRecord DatabaseService::change_password(const access::Session& by, const std::string& old_password,
                                              const std::string& new_password) {
    if (!by.user_id) return refused("These books have no users; there is no password to change.");
    SQLite::Database& db = connection();
    const auto user = find_user(db, by.username);
    // The name is looked up, then its id compared with the session's, as the name may since have
    // passed to another user. The checks run left to right, so the hash is read only when a user
    // was found, and each failure gives the same answer.
    if (!user || user->id != *by.user_id || !access::verify_password(user->hash, old_password)) {
        return refused("The present password is not right.");
    }
    if (auto problem = access::password_problem(new_password)) return refused(*problem);
    const std::string hash = access::hash_password(new_password);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db, "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {hash, user->id});
    tx.commit();
    return done();
}

access::SignIn DatabaseService::sign_in(const std::string& username, const std::string& password) {
    SQLite::Database& db = connection();
    const auto user = find_user(db, username);
    if (!user || !user->active || user->hash.empty()) {
        // The result is dropped; the call is made only for the time it takes. Unknown, inactive
        // and hashless users all come this way and get the same message as a wrong password.
        access::verify_password(decoy_hash(), password);
        return {std::nullopt, access::SIGN_IN_REFUSED};
    }
    if (!access::verify_password(user->hash, password)) return {std::nullopt, access::SIGN_IN_REFUSED};
    // Signing in is a moment when the plain password is at hand, so a hash that needs renewing is
    // replaced here. The password itself stays the same, and updated_at is left as it was.
    if (access::needs_rehash(user->hash)) {
        const std::string hash = access::hash_password(password);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        sql::run(db, "UPDATE users SET password_hash = ? WHERE id = ?", {hash, user->id});
        tx.commit();
    }
    return {session_of(user->id), {}};
}

// Builds a session from what the tables hold now, or nullopt if the user is gone or inactive. It
// is a copy: later changes to the role or rights do not reach it until it is built again, as
// users_refusal does.
std::optional<access::Session> DatabaseService::session_of(std::int64_t user_id) {
    SQLite::Database& db = connection();
    const auto rows = sql::query(db, "SELECT username FROM users WHERE id = ? AND is_active = 1", {user_id});
    if (rows.empty()) return std::nullopt;
    const auto user = find_user(db, rows.front().text("username").value_or(""));
    if (!user) return std::nullopt;
    access::Session s;
    s.user_id = user->id;
    s.username = user->username;
    s.full_name = user->full_name;
    s.role = user->role;
    s.rights = rights_of(db, user->id, user->role);
    return s;
}

}  // namespace tamsadle::database
