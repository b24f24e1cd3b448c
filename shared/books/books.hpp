// The open books: the one object the windows and the tool hold. It owns the
// store, knows who is signed in, and is the one door every change goes
// through: Books::run checks the operation's right (and that the books can be
// written), refuses with one wording and nothing written, runs the work, and
// turns every failure into one Error with a kind. allowed() and why_not()
// answer the same question for buttons and tooltips.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared/access/access.hpp"
#include "shared/access/operations.hpp"
#include "shared/books/error.hpp"
#include "shared/database/party_records.hpp"
#include "shared/database/records.hpp"

namespace tamsadle::database {
class DatabaseService;
}

namespace tamsadle::books {

using access::Operation;

class Books {
public:
    // Books whose file the store has open: worked on by their owner when they
    // have no users; with users, by nobody until someone signs in.
    explicit Books(std::unique_ptr<database::DatabaseService> store);
    ~Books();
    Books(const Books&) = delete;
    Books& operator=(const Books&) = delete;

    const std::filesystem::path& path() const;
    // The store and the ledger engine: balances, postings, reports' reads.
    database::DatabaseService& ledger() { return *store_; }

    // Who works on the books.
    bool has_users();
    // Signs in (or in again, as another user); on success the session is
    // theirs and the activity log names them. A failure leaves nobody signed
    // in on books with users.
    access::SignIn sign_in(const std::string& username, const std::string& password);
    // The session, its rights read again from the books (after a change of
    // users); false, and nobody signed in, when the user is gone or inactive.
    bool renew_session();
    bool signed_in() const { return session_.has_value(); }
    // The signed-in user, or the owner of books without users; nobody
    // signed in has no rights (Session with no rights and a Read only role).
    const access::Session& user() const;

    // Whether the user may make the change now; why not, in the words a
    // refusal uses (a missing right, books that can only be read).
    bool allowed(Operation operation, database::PartyKind side = database::PartyKind::customer);
    std::optional<std::string> why_not(Operation operation, database::PartyKind side = database::PartyKind::customer);
    // Only whether the user has the right, whatever the file allows: a
    // command asks it before its work, which then says in its own words
    // what books that can only be read keep it from doing.
    std::optional<std::string> why_no_right(Operation operation,
                                            database::PartyKind side = database::PartyKind::customer) const;
    // The same for reading an area.
    std::optional<std::string> why_not_view(access::Feature feature) const;

    // Runs a change: refused (Error, nothing written) unless allowed; the
    // work's own refusal comes back as its result record; any failure it
    // throws comes back as an Error of its kind.
    database::ResultRecord run(Operation operation, const std::function<database::ResultRecord()>& work);
    database::ResultRecord run(Operation operation, database::PartyKind side,
                               const std::function<database::ResultRecord()>& work);
    // Reads through the same door: any failure becomes an Error.
    template <typename Work>
    auto read(Work&& work) -> decltype(work()) {
        try {
            return work();
        } catch (...) {
            throw error_of(std::current_exception(), path());
        }
    }
    // Throws the Error of a refusal when the change is not allowed.
    void require(Operation operation, database::PartyKind side = database::PartyKind::customer);

    // The backup that comes before some work (a closing of the year, a
    // statement's import), made by the books' backup settings; run makes it
    // itself. A backup that fails does not stop the work: why is answered.
    std::optional<std::string> back_up_before(Operation operation);
    // The backup made as the books close in the windows, when their settings
    // ask for one; why, when it failed.
    std::optional<std::string> back_up_on_closing();

    // Stops the operation now running; callable from another thread.
    void interrupt();

private:
    std::unique_ptr<database::DatabaseService> store_;
    std::optional<access::Session> session_;
};

}  // namespace tamsadle::books
