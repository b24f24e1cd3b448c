// The users of the books and their rights: kept in users and
// user_permissions, changed only by those with the right on the users, and
// never without an active administrator. A password is kept only as its
// Argon2id hash, and neither is ever part of a message.
#include "shared/access/users.hpp"

#include <SQLiteCpp/Transaction.h>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::access {

using namespace tamsadle::database;

// Text is the reason to refuse and an empty result means go ahead, so the branch of an if on this
// call is the refusing one.
std::optional<std::string> users_refusal(DatabaseService& store, const access::Session& by, access::Right right);


namespace {

using access::Feature;
using access::Right;
using access::Role;

// A row of users with its password hash, for use inside this unnamed namespace and the functions
// below. list_users and session_of copy out the other fields and leave the hash behind.
struct StoredUser {
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string hash;
    Role role = Role::standard;
    bool active = true;
};

// Matches on the key made from the name, not on the name as typed, so two spellings with the same
// key are one user. Inactive users are found too; a caller that cares must look at active.
std::optional<StoredUser> find_user(SQLite::Database& db, const std::string& username) {
    const auto rows = sql::query(db,
                                 "SELECT id, username, full_name, password_hash, role, is_active FROM users "
                                 "WHERE username_key = ?",
                                 {access::username_key(username)});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    StoredUser u;
    u.id = r.integer("id").value_or(0);
    u.username = r.text("username").value_or("");
    u.full_name = r.text("full_name").value_or("");
    u.hash = r.text("password_hash").value_or("");
    // Two fallbacks: a NULL role is read as Standard, and a name that role_named does not know
    // becomes Role::standard. A damaged role therefore never turns into an administrator.
    u.role = access::role_named(r.text("role").value_or("Standard")).value_or(Role::standard);
    u.active = r.integer("is_active").value_or(1) != 0;
    return u;
}

// Starts from the role's defaults and lays the stored rows over them, so the map has an entry for
// each feature even when user_permissions lacks some rows. A stored row replaces all four rights
// of its feature, not only those that differ.
std::map<Feature, access::Rights> rights_of(SQLite::Database& db, std::int64_t id, Role role) {
    std::map<Feature, access::Rights> rights;
    for (const Feature f : access::ALL_FEATURES) rights[f] = access::default_rights(role, f);
    for (const Row& r : sql::query(db,
                                   "SELECT feature_name, can_view, can_add, can_edit, can_delete FROM user_permissions "
                                   "WHERE user_id = ?",
                                   {id})) {
        // A row whose feature name is not known is passed over rather than failing the whole
        // reading.
        if (const auto f = access::feature_named(r.text("feature_name").value_or(""))) {
            rights[*f] = {r.integer("can_view").value_or(0) != 0, r.integer("can_add").value_or(0) != 0,
                          r.integer("can_edit").value_or(0) != 0, r.integer("can_delete").value_or(0) != 0};
        }
    }
    return rights;
}

// Inserts the row or overwrites the one already there, so callers need not know which it is;
// excluded stands for the values just offered. It opens no transaction of its own: callers hold
// one, so that a user and their rights change together or not at all.
void write_rights(SQLite::Database& db, std::int64_t id, Feature feature, const access::Rights& r) {
    sql::run(db,
             "INSERT INTO user_permissions (user_id, feature_name, can_view, can_add, can_edit, can_delete) "
             "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, feature_name) DO UPDATE SET can_view = excluded.can_view, "
             "can_add = excluded.can_add, can_edit = excluded.can_edit, can_delete = excluded.can_delete, "
             "updated_at = CURRENT_TIMESTAMP",
             {id, std::string(access::feature_name(feature)), r.view, r.add, r.edit, r.remove});
}

// Overwrites the row of each feature, so any right set for this user alone is lost.
void write_role_rights(SQLite::Database& db, std::int64_t id, Role role) {
    for (const Feature f : access::ALL_FEATURES) write_rights(db, id, f, access::default_rights(role, f));
}

// Whether a change would leave no active administrator but this user.
bool last_administrator(SQLite::Database& db, const StoredUser& user) {
    // Someone who is not an administrator, or is inactive, does not count among the active
    // administrators now, so changing or removing them cannot bring the number down to none.
    if (user.role != Role::administrator || !user.active) return false;
    const auto others = sql::query(db,
                                   "SELECT COUNT(*) AS n FROM users WHERE id <> ? AND is_active = 1 AND role = ?",
                                   {user.id, std::string(access::role_name(Role::administrator))});
    // COUNT(*) without grouping always yields one row, even when nobody matches, so front() has
    // something to read.
    return others.front().integer("n").value_or(0) == 0;
}

std::string last_administrator_message(const StoredUser& user) {
    return user.username + " is the last active administrator; make another user an administrator first.";
}

std::optional<std::string> username_problem(const std::string& username) {
    if (username.empty()) return "Give the username.";
    if (username.size() > 64) return "A username has at most 64 characters.";
    // The bytes are taken as unsigned because a plain char may be signed: a byte of an accented
    // letter in UTF-8, such as 0xC3, would then be -61, fall below 0x20 and be refused as a
    // control character.
    for (const unsigned char c : username) {
        if (c < 0x20 || c == 0x7f) return "A username has no control characters.";
    }
    return std::nullopt;
}

// A hash of a random password nobody kept, at today's cost: an unknown
// name is checked against it and answers as slowly as a wrong password,
// with no hash made first.
const std::string DECOY_HASH =
    "$argon2id$v=19$m=65536,t=2,p=1$1G4J701grZk3Aois6uHUDw$jOgZUHgwltMUXAek7XQo9sSanPUM2GTUsXeTBvkNffc";

// After the third failure in a row under a name, each try waits: 5 seconds,
// then twice as long each time, at most a quarter of an hour. As SQL over a
// row of sign_in_failures: until when it waits (now or earlier: it may try).
const std::string WAITS_UNTIL =
    "datetime(last_failed_at, '+' || (CASE WHEN failures >= 3 THEN min(900, 5 << min(failures - 3, 20)) "
    "ELSE 0 END) || ' seconds')";
// How long counting a try waits for another program's write.
constexpr int COUNT_WAIT_MS = 250;

}  // namespace

// The right of the acting user on the users, as the books hold that user
// now: a session from before a change of role counts as it now stands, and
// the owner's session no longer counts once the books have users.
std::optional<std::string> users_refusal(DatabaseService& store, const access::Session& by, access::Right right) {
    // Only a session without a user id reaches access::refusal unchanged, and only while the books
    // have no users; otherwise the copy is replaced by what session_of reads now.
    access::Session now = by;
    if (by.user_id) {
        auto fresh = session_of(store, *by.user_id);
        if (!fresh) return by.username + " is no longer an active user of these books.";
        now = std::move(*fresh);
    } else if (has_users(store)) {
        return std::string("These books have users: sign in first.");
    }
    return access::refusal(now, Feature::users, right);
}

// Inactive users count as well, so the owner's session stays shut out as long as any row is left.
// LIMIT 1 stops at the first row found.
bool has_users(DatabaseService& store) { return !store.query("SELECT 1 FROM users LIMIT 1").empty(); }

// Lists active and inactive users alike and makes no check of rights itself. The query leaves out
// password_hash, so a listing cannot carry it. The rights are read with one further query for each
// user.
std::vector<access::UserListing> list_users(DatabaseService& store) {
    SQLite::Database& db = ServiceAccess::connection(store);
    std::vector<access::UserListing> out;
    for (const Row& r : store.query("SELECT id, username, full_name, role, is_active FROM users ORDER BY lower(username)")) {
        access::UserListing u;
        u.id = r.integer("id").value_or(0);
        u.username = r.text("username").value_or("");
        u.full_name = r.text("full_name").value_or("");
        u.role = access::role_named(r.text("role").value_or("Standard")).value_or(Role::standard);
        u.active = r.integer("is_active").value_or(1) != 0;
        u.rights = rights_of(db, u.id, u.role);
        out.push_back(std::move(u));
    }
    return out;
}

ResultRecord add_user(DatabaseService& store, const access::Session& by, const access::UserDraft& draft,
                                       const std::string& password) {
    // Checked here so that someone without the right is turned away before the slow hash, and
    // again inside the write, because the books may change while the hash is made.
    if (auto why = users_refusal(store, by, Right::add)) return refused(*why);
    const std::string username = text::trim(draft.username);
    if (auto problem = username_problem(username)) return refused(*problem);
    if (auto problem = access::password_problem(password)) return refused(*problem);
    // The slow hash first; then what the change decides on is read inside
    // the write, so two people adding the same name never both succeed.
    const std::string hash = access::hash_password(password);
    SQLite::Database& db = ServiceAccess::connection(store);
    // IMMEDIATE takes the write lock at the start instead of at the first write, so no other
    // program can change the users between the checks and the insert. A return before commit()
    // rolls back when tx is destroyed, which is why the refusals below need no clean-up.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::add)) return refused(*why);
    if (find_user(db, username)) return refused("There is already a user " + username + ".");
    // Once a user exists the owner's session is refused by users_refusal. A first user without the
    // administrator's role could leave nobody able to manage the others.
    if (!has_users(store) && draft.role != Role::administrator) {
        return refused("The first user of the books is an administrator.");
    }
    sql::run(db,
             "INSERT INTO users (username, username_key, password_hash, full_name, role, is_active) "
             "VALUES (?, ?, ?, ?, ?, 1)",
             {username, access::username_key(username), hash, text::trim(draft.full_name),
              std::string(access::role_name(draft.role))});
    // Must be read before write_role_rights, whose own inserts would change the last row id of
    // this connection.
    const std::int64_t id = db.getLastInsertRowid();
    write_role_rights(db, id, draft.role);
    tx.commit();
    ResultRecord r = done();
    r.record_id = id;
    return r;
}

ResultRecord set_user_role(DatabaseService& store, const access::Session& by, const std::string& username, Role role) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // Read inside the write: two administrators demoting each other at
    // once never leave the books without one.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::edit)) return refused(*why);
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Making someone an administrator cannot reduce their number, so only a move to another role
    // asks for the check.
    if (role != Role::administrator && last_administrator(db, *user)) return refused(last_administrator_message(*user));
    sql::run(db, "UPDATE users SET role = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {std::string(access::role_name(role)), user->id});
    // The rights go back to the new role's defaults, even when the role given is the one the user
    // already had; rights granted one by one must be set again afterwards.
    write_role_rights(db, user->id, role);
    tx.commit();
    return done();
}

ResultRecord set_user_right(DatabaseService& store, const access::Session& by, const std::string& username, Feature feature,
                                             Right right, bool allowed) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // Read inside the write, as every change of a user.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::edit)) return refused(*why);
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    if (user->role == Role::administrator) {
        return refused(user->username + " is an administrator and has every right; change the role first.");
    }
    // Only granting is refused; taking the right away passes. save_user keeps the same rule for a
    // whole form, so the two have to change together.
    if (feature == Feature::year_end && right == Right::remove && allowed) {
        return refused("Reversing a year-end closing stays an administrator's right.");
    }
    // write_rights stores all four rights of a feature at once, so the present ones are read first
    // and a single one is altered; starting from an empty set would wipe the other three.
    auto rights = rights_of(db, user->id, user->role)[feature];
    rights.set(right, allowed);
    write_rights(db, user->id, feature, rights);
    tx.commit();
    return done();
}

// Deactivating keeps the row, its rights and its password, so the user can be brought back as they
// were. It also bears on sessions already open: users_refusal looks the user up again and finds
// them no longer active.
ResultRecord set_user_active(DatabaseService& store, const access::Session& by, const std::string& username, bool active) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // Read inside the write, as every change of a user.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::edit)) return refused(*why);
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Activating is never held back. Deactivating someone already inactive passes as well, since
    // last_administrator does not count them.
    if (!active && last_administrator(db, *user)) return refused(last_administrator_message(*user));
    sql::run(db, "UPDATE users SET is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {active, user->id});
    tx.commit();
    return done();
}

ResultRecord delete_user(DatabaseService& store, const access::Session& by, const std::string& username) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // Read inside the write, as every change of a user.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::remove)) return refused(*why);
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    // Comes before the test for deleting oneself, so a sole administrator who tries it is told to
    // appoint another, which is the step that helps.
    if (last_administrator(db, *user)) return refused(last_administrator_message(*user));
    // by.user_id is optional, and an absent id compares unequal to any number, so no separate test
    // for it is needed.
    if (by.user_id == user->id) return refused("A user cannot delete themselves; another administrator can.");
    // Its rights go with it (ON DELETE CASCADE).
    sql::run(db, "DELETE FROM users WHERE id = ?", {user->id});
    tx.commit();
    return done();
}

// Adds a user when existing is empty and otherwise changes the user it names, writing details,
// role, state, password and rights in one transaction, so a refusal leaves nothing half saved.
ResultRecord save_user(DatabaseService& store, const access::Session& by, const UserForm& form,
                       const std::optional<std::string>& existing) {
    const Right right = existing ? Right::edit : Right::add;
    if (auto why = users_refusal(store, by, right)) return refused(*why);
    // When changing a user the name comes from existing and form.username is not read, so saving a
    // form never renames anyone.
    const std::string username = text::trim(existing ? *existing : form.username);
    if (auto problem = username_problem(username)) return refused(*problem);
    if (!existing && form.password.empty()) return refused("Give the new user a password.");
    // An empty password on an existing user means keep the present one; the line before has
    // already ruled it out for a new user.
    if (!form.password.empty()) {
        if (auto problem = access::password_problem(form.password)) return refused(*problem);
    }
    // count() is asked first because at() throws when the form has no entry for the feature. An
    // administrator is exempt, as the form's rights are not used for that role.
    if (form.role != Role::administrator && form.rights.count(Feature::year_end) &&
        form.rights.at(Feature::year_end).remove) {
        return refused("Reversing a year-end closing stays an administrator's right.");
    }
    // The slow hash first; what the change decides on is read inside the write.
    const std::string hash = form.password.empty() ? std::string() : access::hash_password(form.password);
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, right)) return refused(*why);
    std::int64_t id = 0;
    if (existing) {
        const auto user = find_user(db, username);
        if (!user) return refused("There is no user " + username + ".");
        // Either losing the role or being switched off ends an active administrator, so one form
        // can break the rule in two ways and both are tested.
        if ((form.role != Role::administrator || !form.active) && last_administrator(db, *user)) {
            return refused(last_administrator_message(*user));
        }
        id = user->id;
        sql::run(db,
                 "UPDATE users SET full_name = ?, role = ?, is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 {text::trim(form.full_name), std::string(access::role_name(form.role)), form.active, id});
        if (!hash.empty()) sql::run(db, "UPDATE users SET password_hash = ? WHERE id = ?", {hash, id});
    } else {
        if (find_user(db, username)) return refused("There is already a user " + username + ".");
        // Stricter than add_user, which always inserts an active user: here the form could switch
        // the first one off, and then nobody could sign in while the owner's session no longer
        // counts.
        if (!has_users(store) && (form.role != Role::administrator || !form.active)) {
            return refused("The first user of the books is an active administrator.");
        }
        sql::run(db,
                 "INSERT INTO users (username, username_key, password_hash, full_name, role, is_active) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 {username, access::username_key(username), hash, text::trim(form.full_name),
                  std::string(access::role_name(form.role)), form.active});
        id = db.getLastInsertRowid();
    }
    // Each feature gets a row. The form's entry is used if there is one; a feature the form leaves
    // out goes back to the role's default, even if another right was stored before. An
    // administrator gets the defaults whatever the form says.
    for (const Feature f : access::ALL_FEATURES) {
        const auto given = form.rights.find(f);
        write_rights(db, id, f,
                     form.role != Role::administrator && given != form.rights.end() ? given->second
                                                                                    : access::default_rights(form.role, f));
    }
    tx.commit();
    ResultRecord r = done();
    r.record_id = id;
    return r;
}

// Sets a password for someone else, so it asks for the edit right on users and not for the present
// password; change_password is the way for one's own.
ResultRecord reset_password(DatabaseService& store, const access::Session& by, const std::string& username,
                                             const std::string& password) {
    if (auto why = users_refusal(store, by, Right::edit)) return refused(*why);
    if (auto problem = access::password_problem(password)) return refused(*problem);
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto user = find_user(db, username);
    if (!user) return refused("There is no user " + username + ".");
    const std::string hash = access::hash_password(password);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // sign_in_failures is left as it is, so a wait already running under this name goes on until
    // it ends or clear_sign_in_failures removes it.
    sql::run(db, "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {hash, user->id});
    tx.commit();
    return done();
}

// Needs no right on the users: knowing the present password stands in its place, and the change
// reaches only the session's own user.
ResultRecord change_password(DatabaseService& store, const access::Session& by, const std::string& old_password,
                                              const std::string& new_password) {
    if (!by.user_id) return refused("These books have no users; there is no password to change.");
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto user = find_user(db, by.username);
    // The row is found by name and must also carry the session's id. If the user was deleted and
    // the name given to a new person under another id, the old session does not reach that
    // person's password. All three failures give the same answer.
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

// Goes through the wait, the count, the user and the password in that order. The result holds
// either a session or the message to show. An unknown name, an inactive user and a wrong password
// share one message, so the answer does not tell which it was.
access::SignIn sign_in(DatabaseService& store, const std::string& username, const std::string& password) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const std::string key = access::username_key(username);
    // This try is counted as a failure before the password is checked, in
    // one write with the check of the wait, so that many processes trying
    // at once are each counted; a right password forgets the count. The
    // count waits only a moment for another program's write: signing in to
    // read never waits as long as a change does.
    bool counted = false;
    // The destructor puts the usual timeout back on every way out, early returns and exceptions
    // included. brief lives to the end of sign_in, so the second write further down also waits
    // only this short time.
    struct BriefWait {
        SQLite::Database& db;
        explicit BriefWait(SQLite::Database& d) : db(d) { db.setBusyTimeout(COUNT_WAIT_MS); }
        ~BriefWait() { db.setBusyTimeout(STORE_BUSY_TIMEOUT_MS); }
    } brief(db);
    try {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        const Rows held = sql::query(db,
                                     "SELECT " + WAITS_UNTIL + " AS until, datetime('now') < " + WAITS_UNTIL +
                                         " AS waiting FROM sign_in_failures WHERE username_key = ?",
                                     {key});
        // No row means no failures under this name. A try made during the wait returns before the
        // count goes up, so it does not lengthen the wait, and even the right password is not
        // looked at until the time has passed.
        if (!held.empty() && held.front().integer("waiting").value_or(0) != 0) {
            return {std::nullopt, "Too many failed sign-ins under " + text::trim(username) + "; try again after " +
                                      held.front().text("until").value_or("") + " UTC."};
        }
        // A new row starts at 1; on a conflict the stored count rises by one and the wait is
        // measured from now. The username column is not updated, so the list shows the spelling of
        // the first failure. Names that belong to no user are counted too.
        sql::run(db,
                 "INSERT INTO sign_in_failures (username_key, username, failures, last_failed_at) "
                 "VALUES (?, ?, 1, datetime('now')) ON CONFLICT(username_key) DO UPDATE SET "
                 "failures = failures + 1, last_failed_at = datetime('now')",
                 {key, text::trim(username)});
        tx.commit();
        // Set only after the commit, so that true means this try really stands in the table and
        // has to be forgotten again if the password proves right.
        counted = true;
    } catch (const SQLite::Exception&) {
        // Books that can only be read, or held by a writer, keep no count
        // of this try; the check goes on.
    }
    const auto user = find_user(db, username);
    if (!user || !user->active || user->hash.empty()) {
        // The result is dropped on purpose: the call is made for the time it takes. Without it an
        // unknown or inactive name would be answered faster than a wrong password and so give
        // itself away.
        access::verify_password(DECOY_HASH, password);
        return {std::nullopt, access::SIGN_IN_REFUSED};
    }
    if (!access::verify_password(user->hash, password)) return {std::nullopt, access::SIGN_IN_REFUSED};
    // Only at sign-in is the password itself at hand and known to be right, so this is the moment
    // to replace a hash that needs_rehash finds out of date. It is made before the transaction, to
    // keep the write short.
    const std::string rehash = access::needs_rehash(user->hash) ? access::hash_password(password) : std::string();
    // With nothing to forget and nothing to rehash no write is tried, so books that can only be
    // read still let the user in.
    if (counted || !rehash.empty()) {
        try {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            if (counted) sql::run(db, "DELETE FROM sign_in_failures WHERE username_key = ?", {key});
            if (!rehash.empty()) sql::run(db, "UPDATE users SET password_hash = ? WHERE id = ?", {rehash, user->id});
            tx.commit();
        } catch (const SQLite::Exception&) {
            // Held by a writer: the count and the old hash wait for the next sign-in.
        }
    }
    // Built from the books, not from the row read earlier, so the session starts with the role and
    // rights as they stand now.
    return {session_of(store, user->id), {}};
}

std::vector<access::SignInFailure> list_sign_in_failures(DatabaseService& store, const access::Session& by) {
    std::vector<access::SignInFailure> out;
    // Without the right to view users the list is simply empty, so a caller cannot tell a refusal
    // from books without failures.
    if (users_refusal(store, by, Right::view)) return out;
    for (const Row& r : store.query("SELECT username, failures, last_failed_at, CASE WHEN datetime('now') < " + WAITS_UNTIL +
                              " THEN " + WAITS_UNTIL + " END AS locked_until FROM sign_in_failures "
                              "ORDER BY last_failed_at DESC")) {
        access::SignInFailure f;
        f.username = r.text("username").value_or("");
        f.failures = static_cast<int>(r.integer("failures").value_or(0));
        f.last_failed_at = r.text("last_failed_at").value_or("");
        // The CASE has no ELSE, so a name that may try again gives NULL, which becomes an empty
        // text here; only a name still waiting carries a time, in UTC.
        f.locked_until = r.text("locked_until").value_or("");
        out.push_back(std::move(f));
    }
    return out;
}

ResultRecord clear_sign_in_failures(DatabaseService& store, const access::Session& by, const std::string& username) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto why = users_refusal(store, by, Right::edit)) return refused(*why);
    // No user is looked up, since sign_in also counts names that nobody has. Zero rows removed
    // means that nothing was counted under the name.
    if (sql::run(db, "DELETE FROM sign_in_failures WHERE username_key = ?", {access::username_key(username)}) == 0) {
        return refused("There are no failed sign-ins under " + text::trim(username) + ".");
    }
    tx.commit();
    return done();
}

// Gives nothing for a user who is gone or inactive. The session is a copy of the role and rights
// at this moment and does not follow later changes, which is why users_refusal calls this again
// before a change.
std::optional<access::Session> session_of(DatabaseService& store, std::int64_t user_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto rows = sql::query(db, "SELECT username FROM users WHERE id = ? AND is_active = 1", {user_id});
    if (rows.empty()) return std::nullopt;
    // The id leads to the name and the name to the full row, so the reading of roles and missing
    // values stays in find_user alone.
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

}  // namespace tamsadle::access
