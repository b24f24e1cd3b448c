// The one door to the books: a change is allowed or refused by the right the
// operation needs, in the same words for a button and for the change itself,
// and a refusal writes nothing.
#include <gtest/gtest.h>

#include "shared/books/books.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/access/users.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using access::Operation;
using database::PartyKind;

namespace {

database::PartyDraft customer(const std::string& code, const std::string& name) {
    database::PartyDraft d;
    d.code = code;
    d.name = name;
    return d;
}

class BooksDoor : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        books = std::make_unique<books::Books>(open());
        auto& store = books->ledger();
        ASSERT_TRUE(access::add_user(store, books->user(), {"ann", "Ann Owner", access::Role::administrator}, "owner-of-the-shop")
                        .success);
        ASSERT_TRUE(access::add_user(store, *access::sign_in(store, "ann", "owner-of-the-shop").session,
                                   {"rita", "Rita Reader", access::Role::read_only}, "reads everything")
                        .success);
    }
    std::unique_ptr<books::Books> books;
};

TEST_F(BooksDoor, AReadOnlyUserIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(books->sign_in("rita", "reads everything").session);
    const std::string why = "rita may not add to Customers, suppliers and items (Read only); an administrator can give the "
                            "right under File > Users.";
    EXPECT_FALSE(books->allowed(Operation::add_party));
    EXPECT_EQ(books->why_not(Operation::add_party).value_or(""), why);
    bool ran = false;
    try {
        books->run(Operation::add_party, [&] {
            ran = true;
            return trade::save_party(books->ledger(), PartyKind::customer, customer("C1", "Acme"), std::nullopt);
        });
        ADD_FAILURE() << "the change was made";
    } catch (const books::Error& e) {
        EXPECT_EQ(e.kind(), books::ErrorKind::refused);
        EXPECT_EQ(std::string(e.what()), why);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(trade::list_parties(books->ledger(), PartyKind::customer).empty());
    // Reading is allowed; the side of a document picks its area.
    EXPECT_FALSE(books->why_not_view(access::Feature::sales));
    EXPECT_EQ(books->why_not(Operation::void_document, PartyKind::supplier).value_or(""),
              "rita may not delete from Purchases (Read only); an administrator can give the right under File > Users.");
    // Their own password is anyone's to change.
    EXPECT_TRUE(books->allowed(Operation::change_own_password));
}

TEST_F(BooksDoor, NobodySignedInMayDoNothingAndTheOwnerOfBooksWithoutUsersMayDoAll) {
    // Books with users: nobody is signed in until someone does.
    books::Books reopened(open());
    EXPECT_FALSE(reopened.signed_in());
    EXPECT_EQ(reopened.why_not(Operation::add_party).value_or(""), "Nobody is signed in to these books.");
    EXPECT_FALSE(reopened.sign_in("ann", "a wrong guess").session);
    EXPECT_FALSE(reopened.signed_in());
    ASSERT_TRUE(reopened.sign_in("ann", "owner-of-the-shop").session);
    const auto saved = reopened.run(Operation::add_party, [&] {
        return trade::save_party(reopened.ledger(), PartyKind::customer, customer("C1", "Acme"), std::nullopt);
    });
    EXPECT_TRUE(saved.success);

    books::Books own(open("other.db"));
    EXPECT_TRUE(own.signed_in());
    EXPECT_TRUE(own.allowed(Operation::reverse_closing));
}

// The work's own refusal comes back as its result; what it throws comes back
// as an Error of its kind.
TEST_F(BooksDoor, FailuresComeBackAsOneErrorWithAKind) {
    ASSERT_TRUE(books->sign_in("ann", "owner-of-the-shop").session);
    const auto refused = books->run(Operation::add_party, [&] {
        return trade::save_party(books->ledger(), PartyKind::customer, customer("", "No code"), std::nullopt);
    });
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.error);
    try {
        books->run(Operation::delete_journal, [&]() -> database::ResultRecord {
            books->ledger().query("SELECT * FROM no_such_table");
            database::ResultRecord ok;
            ok.success = true;
            return ok;
        });
        ADD_FAILURE() << "no error";
    } catch (const books::Error& e) {
        EXPECT_EQ(e.kind(), books::ErrorKind::input_output);
        EXPECT_EQ(std::string(e.what()), "database error: no such table: no_such_table");
    }
}

}  // namespace
