// users list|add|set-role|set-right|activate|deactivate|reset-password|
// change-password|delete|failures|clear-failures: the users of the books and their rights. New
// passwords are read from standard input (one per line, after the signed-in
// user's own when the books have users), never from the command line, and
// are never printed.
#include <memory>

#include "shared/text_utils.hpp"
#include "tools/cli/store_access.hpp"
#include "shared/access/users.hpp"

namespace tamsadle::cli {

namespace {

// Arguments of the users subcommands, one object shared by their callbacks. Sharing works because
// exactly one of these subcommands runs. The default role is what add uses when --role is left
// out; set-role requires its own.
struct UserOptions {
    std::string username;
    std::string full_name;
    std::string role = "Standard";
    std::string feature;
    std::string right;
    std::string allowed;
};

// The full form of a user, with rights as an object from area name to the names of the rights
// granted there.
Json user_json(const access::UserListing& u) {
    Json rights = Json::object();
    for (const auto& [feature, r] : u.rights) {
        // Starts as an array, so an area with no right granted is shown as [] and not as null.
        Json granted = Json::array();
        for (const access::Right right : access::ALL_RIGHTS) {
            if (r.has(right)) granted.push_back(std::string(access::right_name(right)));
        }
        rights[std::string(access::feature_name(feature))] = granted;
    }
    return Json{{"username", u.username},
                {"full_name", u.full_name},
                {"role", std::string(access::role_name(u.role))},
                {"active", u.active},
                {"rights", rights}};
}

// Turns the outcome of a user change into the command's result. After a success the user is read
// again from the books, so the output shows the role, state and rights now held, not the ones
// asked for.
void answer(Context& ctx, const database::ResultRecord& r, database::DatabaseService& store,
            const std::string& username) {
    // Does not throw, so run prints this result on standard output and the reason on standard
    // error, with exit status 1.
    if (!r.success) {
        ctx.result = Json{{"success", false}, {"error", r.error.value_or("the books were not changed")}};
        ctx.exit_status = 1;
        ctx.failure = r.error.value_or("the books were not changed");
        return;
    }
    for (const auto& u : access::list_users(store)) {
        // Compares the keys of both names and not their raw text, so the match follows the books'
        // own rule for user names.
        if (access::username_key(u.username) == access::username_key(username)) ctx.result = user_json(u);
    }
    // Reached with no result when the name is not in the list; the change did succeed, so that
    // much is still reported.
    if (!ctx.result) ctx.result = Json{{"success", true}};
}

// An unknown role throws OperationFailed, so it exits with 1, unlike the arguments checked by the
// parser, which exit with 2.
access::Role role_from(const std::string& name) {
    const auto role = access::role_named(name);
    if (!role) throw OperationFailed("a role is Administrator, Standard or \"Read only\", not " + printable(name));
    return *role;
}

}  // namespace

void register_user_commands(CLI::App& app, Context& ctx) {
    using access::Feature;
    using access::Right;
    auto* users = app.add_subcommand("users", "The users of the books, their roles and rights");
    users->require_subcommand(1);
    // Held by shared_ptr because the callbacks run after this function has returned; the options
    // write into it while parsing.
    auto o = std::make_shared<UserOptions>();

    users->add_subcommand("list", "Every user with role, state and rights (never a password)")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::users);
        // Two forms of the same list: out carries the rights and a boolean state for JSON, while
        // table leaves the rights out and says yes or no, for the table and CSV formats.
        Json out = Json::array();
        Json table = Json::array();
        for (const auto& u : access::list_users(*store)) {
            out.push_back(user_json(u));
            table.push_back(Json{{"username", u.username},
                                 {"full_name", u.full_name},
                                 {"role", std::string(access::role_name(u.role))},
                                 {"active", u.active ? "yes" : "no"}});
        }
        ctx.result = out;
        ctx.table = table;
    });

    auto* add = users->add_subcommand("add", "Add a user; the new password is read from standard input");
    add->add_option("USERNAME", o->username)->required();
    add->add_option("--name", o->full_name, "Full name");
    add->add_option("--role", o->role, "Administrator, Standard (the default) or \"Read only\"");
    add->callback([&ctx, o] {
        // Checked before the books are opened, so a mistyped role asks for no password.
        const access::Role role = role_from(o->role);
        auto store = open_store(ctx, false, access::Operation::add_user);
        // Must follow open_store, which may take the first line of standard input for the
        // signed-in user's password. With TAMSADLE_PASSWORD unset and books that need a sign-in,
        // the new password is therefore the second line.
        const std::string password = read_secret_line("New password for " + o->username + ": ");
        // ctx.session is the user making the change, filled in by open_store; o->username is the
        // user being added.
        answer(ctx, access::add_user(*store, ctx.session, {o->username, o->full_name, role}, password), *store, o->username);
    });

    auto* role = users->add_subcommand("set-role", "Give a user a role and its rights");
    role->add_option("USERNAME", o->username)->required();
    role->add_option("ROLE", o->role)->required();
    role->callback([&ctx, o] {
        const access::Role chosen = role_from(o->role);
        auto store = open_store(ctx, false, access::Operation::change_user);
        answer(ctx, access::set_user_role(*store, ctx.session, o->username, chosen), *store, o->username);
    });

    auto* right = users->add_subcommand("set-right", "Allow or forbid one right of a user in one area");
    right->add_option("USERNAME", o->username)->required();
    // The accepted names come from ALL_FEATURES itself, so a new area is accepted without a change
    // here.
    std::vector<std::string> features;
    for (const auto f : access::ALL_FEATURES) features.emplace_back(access::feature_name(f));
    right->add_option("FEATURE", o->feature)->required()->check(CLI::IsMember(features));
    right->add_option("RIGHT", o->right)->required()->check(CLI::IsMember({"view", "add", "edit", "delete"}));
    right->add_option("ALLOWED", o->allowed, "yes or no")->required()->check(CLI::IsMember({"yes", "no"}));
    right->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::change_user);
        answer(ctx,
               access::set_user_right(*store, ctx.session, o->username, *access::feature_named(o->feature),
                                     *access::right_named(o->right), o->allowed == "yes"),
               *store, o->username);
    });

    // Registers two commands with one body. The callback captures active by value, since the loop
    // variable is gone by the time it runs.
    for (const bool active : {true, false}) {
        auto* toggle = users->add_subcommand(active ? "activate" : "deactivate",
                                             active ? "Let a user sign in again" : "Stop a user from signing in");
        toggle->add_option("USERNAME", o->username)->required();
        toggle->callback([&ctx, o, active] {
            auto store = open_store(ctx, false, access::Operation::change_user);
            answer(ctx, access::set_user_active(*store, ctx.session, o->username, active), *store, o->username);
        });
    }

    auto* reset = users->add_subcommand("reset-password", "Give a user a new password, read from standard input");
    reset->add_option("USERNAME", o->username)->required();
    reset->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::change_user);
        // Asked for after open_store, so someone without the right to change users is refused
        // before typing a new password.
        const std::string password = read_secret_line("New password for " + o->username + ": ");
        answer(ctx, access::reset_password(*store, ctx.session, o->username, password), *store, o->username);
    });

    users->add_subcommand("change-password", "Change your own password: the present one, then the new one, "
                                             "each on a line of standard input")
        ->callback([&ctx] {
            // Takes no user name: the change applies to the signed-in user of ctx.session. Signing
            // in may read a line first, so standard input can hold three: the sign-in password,
            // the present one again, then the new one. With TAMSADLE_PASSWORD set it holds two.
            auto store = open_store(ctx, false, access::Operation::change_own_password);
            // The two reads are separate statements because their order matters; as arguments of
            // one call they could be evaluated in either order.
            const std::string old_password = read_secret_line("Present password: ");
            const std::string new_password = read_secret_line("New password: ");
            answer(ctx, access::change_password(*store, ctx.session, old_password, new_password), *store, ctx.session.username);
        });

    auto* remove = users->add_subcommand("delete", "Delete a user and their rights");
    remove->add_option("USERNAME", o->username)->required();
    remove->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::delete_user);
        auto r = access::delete_user(*store, ctx.session, o->username);
        // A success is answered here, since the deleted user can no longer be looked up by answer;
        // only a refusal goes on to it.
        if (r.success) {
            ctx.result = Json{{"success", true}, {"deleted", o->username}};
            return;
        }
        answer(ctx, r, *store, o->username);
    });

    users->add_subcommand("failures", "Failed sign-ins kept per name, and until when each must wait")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::users);
        Json out = Json::array();
        for (const auto& f : access::list_sign_in_failures(*store, ctx.session)) {
            // An empty locked_until is given as null, so a reader can tell a name that need not
            // wait from one with a time.
            out.push_back(Json{{"username", f.username},
                               {"failures", f.failures},
                               {"last_failed_at", f.last_failed_at},
                               {"locked_until", f.locked_until.empty() ? Json(nullptr) : Json(f.locked_until)}});
        }
        ctx.result = std::move(out);
    });
    auto* clear = users->add_subcommand("clear-failures", "Forget the failed sign-ins under a name, so it may try again now");
    clear->add_option("USERNAME", o->username)->required();
    clear->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::change_user);
        const auto r = access::clear_sign_in_failures(*store, ctx.session, o->username);
        // Names what was cleared instead of going through answer, which would show a user's
        // record: failures are kept per name.
        if (r.success) {
            ctx.result = Json{{"success", true}, {"cleared", o->username}};
            return;
        }
        answer(ctx, r, *store, o->username);
    });
}

}  // namespace tamsadle::cli
