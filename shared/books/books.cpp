/*
 * Holds the session of whoever is using a set of books and lets operations through by its rights.
 * Opening, signing in and renewing set session_ and hand it to the store as the acting user; the
 * questions about rights answer from it. A run passes require first, then a backup for some
 * operations, then the work itself, whose exceptions are turned into the books' own errors.
 */
#include "shared/books/books.hpp"

#include "shared/backup/backup.hpp"
#include "shared/diagnostics.hpp"

#include "shared/access/users.hpp"
#include "shared/database/service.hpp"

namespace tamsadle::books {

namespace {

// Who nobody signed in is: no right at all.
const access::Session& nobody() {
    // Built once and kept, so that user() can return a reference while session_ is empty.
    static const access::Session none = [] {
        access::Session s;
        s.role = access::Role::read_only;
        for (const auto feature : access::ALL_FEATURES) s.rights[feature] = access::Rights{false, false, false, false};
        return s;
    }();
    return none;
}

}  // namespace

Books::Books(std::unique_ptr<database::DatabaseService> store) : store_(std::move(store)) {
    // Books without users open with the owner's session; with users, session_ stays empty and
    // require refuses every operation until someone signs in.
    if (!access::has_users(*store_)) session_ = access::Session::owner();
    if (session_) store_->set_acting_user(*session_);
}

Books::~Books() = default;

const std::filesystem::path& Books::path() const { return store_->db_path; }

bool Books::has_users() { return access::has_users(*store_); }

access::SignIn Books::sign_in(const std::string& username, const std::string& password) {
    auto answer = read([&] { return access::sign_in(*store_, username, password); });
    if (answer.session) {
        session_ = *answer.session;
        store_->set_acting_user(*session_);
    } else if (access::has_users(*store_)) {
        // A failed attempt also ends the session held before it, but books without users keep the
        // owner's.
        session_.reset();
    }
    return answer;
}

bool Books::renew_session() {
    if (!access::has_users(*store_)) {
        session_ = access::Session::owner();
    } else if (session_ && session_->user_id) {
        // Looked up again by user id, so the rights held are those the store gives now, not those
        // from signing in.
        session_ = read([&] { return access::session_of(*store_, *session_->user_id); });
    } else {
        session_.reset();
    }
    if (session_) store_->set_acting_user(*session_);
    return session_.has_value();
}

const access::Session& Books::user() const { return session_ ? *session_ : nobody(); }

// Read-only books refuse every operation here, even one that needs no right; why_no_right leaves
// that test out.
std::optional<std::string> Books::why_not(Operation operation, database::PartyKind side) {
    if (!session_) return "Nobody is signed in to these books.";
    if (store_->is_read_only()) return database::read_only_refusal(path());
    return why_no_right(operation, side);
}

std::optional<std::string> Books::why_no_right(Operation operation, database::PartyKind side) const {
    if (!session_) return "Nobody is signed in to these books.";
    const auto need = access::need(operation, side);
    // An operation without a listed need is open to anyone signed in.
    if (!need) return std::nullopt;
    return access::refusal(*session_, need->feature, need->right);
}

bool Books::allowed(Operation operation, database::PartyKind side) { return !why_not(operation, side); }

std::optional<std::string> Books::why_not_view(access::Feature feature) const {
    if (!session_) return "Nobody is signed in to these books.";
    return access::refusal(*session_, feature, access::Right::view);
}

void Books::require(Operation operation, database::PartyKind side) {
    if (!session_) throw Error(ErrorKind::refused, "Nobody is signed in to these books.");
    // Tested ahead of why_not, which gives the same text, so that the error carries the read_only
    // kind and not refused.
    if (store_->is_read_only()) throw Error(ErrorKind::read_only, database::read_only_refusal(path()));
    if (const auto why = why_not(operation, side)) throw Error(ErrorKind::refused, *why);
}

database::ResultRecord Books::run(Operation operation, const std::function<database::ResultRecord()>& work) {
    return run(operation, database::PartyKind::customer, work);
}

database::ResultRecord Books::run(Operation operation, database::PartyKind side,
                                  const std::function<database::ResultRecord()>& work) {
    require(operation, side);
    // Comes after require, so a refused operation makes no backup; the reason returned is not
    // used, so the work goes ahead even when the backup fails.
    back_up_before(operation);
    try {
        return work();
    } catch (...) {
        throw error_of(std::current_exception(), path());
    }
}

std::optional<std::string> Books::back_up_before(Operation operation) {
    const char* reason = operation == Operation::close_year         ? "before closing the year"
                         : operation == Operation::import_statement ? "before importing a statement"
                                                                    : nullptr;
    // None stands for two outcomes: no backup due for this operation, or one made.
    if (!reason) return std::nullopt;
    std::string why;
    if (backup::automatic_backup(*store_, reason, &why)) return std::nullopt;
    diagnostics::say("No backup was made ", reason, ": ", why);
    return why;
}

// Leaves reporting a failure to the caller, where back_up_before also writes it to the
// diagnostics.
std::optional<std::string> Books::back_up_on_closing() {
    if (!backup::backup_settings(*store_).when_closing) return std::nullopt;
    std::string why;
    if (backup::automatic_backup(*store_, "on closing the books", &why)) return std::nullopt;
    return why;
}

void Books::interrupt() { store_->interrupt(); }

}  // namespace tamsadle::books
