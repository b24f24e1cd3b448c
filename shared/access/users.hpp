// The users of the books (their table, rights and failed sign-ins). Each
// change takes the session of the one making it and is refused, with
// nothing written, when that session lacks the right on the users or would
// leave the books without an active administrator. Usernames are compared
// without regard to case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::access {

using namespace tamsadle::database;

bool has_users(DatabaseService& store);
std::vector<access::UserListing> list_users(DatabaseService& store);
ResultRecord add_user(DatabaseService& store, const access::Session& by, const access::UserDraft& draft, const std::string& password);
// A new role resets the user's rights to the role's.
ResultRecord set_user_role(DatabaseService& store, const access::Session& by, const std::string& username, access::Role role);
ResultRecord set_user_right(DatabaseService& store, const access::Session& by, const std::string& username, access::Feature feature,
                            access::Right right, bool allowed);
ResultRecord set_user_active(DatabaseService& store, const access::Session& by, const std::string& username, bool active);
ResultRecord delete_user(DatabaseService& store, const access::Session& by, const std::string& username);
// A user as one form enters it: a new user (existing absent: the password
// asked for) or the user of that name, whose full name, role, being active,
// password (empty: kept) and rights in each area change together or not at
// all. An administrator has every right; for other roles the rights given
// stand (areas left out take the role's).
struct UserForm {
    std::string username;
    std::string full_name;
    access::Role role = access::Role::standard;
    bool active = true;
    std::string password;
    std::map<access::Feature, access::Rights> rights;
};
ResultRecord save_user(DatabaseService& store, const access::Session& by, const UserForm& form,
                       const std::optional<std::string>& existing);
ResultRecord reset_password(DatabaseService& store, const access::Session& by, const std::string& username, const std::string& password);
// The signed-in user's own password, the old one checked.
ResultRecord change_password(DatabaseService& store, const access::Session& by, const std::string& old_password,
                             const std::string& new_password);
// Checks a username and password; a hash of a lower cost than today's is
// made again. An inactive user is refused as a wrong password is. An
// unknown name costs the same work as a known one; each failure under a
// name is kept in the books and makes the next try under it wait longer,
// whichever program or process makes it.
access::SignIn sign_in(DatabaseService& store, const std::string& username, const std::string& password);
// The failed sign-ins kept, and forgetting those of a name (users' edit right).
std::vector<access::SignInFailure> list_sign_in_failures(DatabaseService& store, const access::Session& by);
ResultRecord clear_sign_in_failures(DatabaseService& store, const access::Session& by, const std::string& username);
// The session of books without users, or of the user again (rights as
// stored now).
std::optional<access::Session> session_of(DatabaseService& store, std::int64_t user_id);

}  // namespace tamsadle::access
