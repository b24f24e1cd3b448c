// Users, their rights and sign-in: passwords kept only as Argon2id hashes,
// each right a Standard user lacks refused in the core with nothing written,
// the last administrator kept, and the activity log naming who acted.
#include <SQLiteCpp/Exception.h>
#include <sodium.h>

#include <cstring>

#include "shared/access/access.hpp"
#include "shared/books/books.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/access/users.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using access::Feature;
using access::Right;
using access::Role;

namespace {

constexpr const char* ANN_PASSWORD = "owner-of-the-shop";
constexpr const char* SAM_PASSWORD = "sales assistant 1";

class Users : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        const auto owner = access::Session::owner();
        ASSERT_TRUE(access::add_user(*store, owner, {"ann", "Ann Owner", Role::administrator}, ANN_PASSWORD).success);
        ann = *access::sign_in(*store, "ann", ANN_PASSWORD).session;
        ASSERT_TRUE(access::add_user(*store, ann, {"Sam", "Sam Sales", Role::standard}, SAM_PASSWORD).success);
        sam = *access::sign_in(*store, "sam", SAM_PASSWORD).session;
    }
    std::int64_t count(const std::string& sql) { return *sql_rows(*store, sql).front().integer("n"); }
    std::unique_ptr<database::DatabaseService> store;
    access::Session ann, sam;
};

TEST(Passwords, HashesVerifyAndResistAWrongPassword) {
    const std::string hash = access::hash_password("correct horse battery");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash.find("correct horse"), std::string::npos);
    EXPECT_TRUE(access::verify_password(hash, "correct horse battery"));
    EXPECT_FALSE(access::verify_password(hash, "correct horse batterY"));
    EXPECT_FALSE(access::verify_password("", "correct horse battery"));
    EXPECT_NE(access::hash_password("correct horse battery"), hash);  // a salt of its own
    EXPECT_FALSE(access::needs_rehash(hash));
    EXPECT_EQ(access::password_problem("seven77"), "A password has at least 8 characters.");
    EXPECT_EQ(access::password_problem("ëëëëëëëë"), std::nullopt);  // eight characters, sixteen bytes
}

TEST_F(Users, SignInComparesNamesWithoutCaseAndAnswersFailuresAlike) {
    EXPECT_EQ(access::sign_in(*store, "ANN", ANN_PASSWORD).session->username, "ann");
    for (const auto& [name, password] : {std::pair{"ann", "wrong password"}, std::pair{"nobody", ANN_PASSWORD}}) {
        const auto answer = access::sign_in(*store, name, password);
        EXPECT_FALSE(answer.session);
        EXPECT_EQ(answer.message, access::SIGN_IN_REFUSED);
    }
    ASSERT_TRUE(access::set_user_active(*store, ann, "sam", false).success);
    EXPECT_EQ(access::sign_in(*store, "sam", SAM_PASSWORD).message, access::SIGN_IN_REFUSED);
    EXPECT_EQ(access::add_user(*store, ann, {"SAM", "", Role::standard}, SAM_PASSWORD).error, "There is already a user SAM.");
    EXPECT_EQ(access::add_user(*store, ann, {"tom", "", Role::standard}, "short").error, "A password has at least 8 characters.");
}

// Guessing under a name, in this process or any other, soon waits; an
// unknown name is counted as a known one is, and an administrator sees the
// names tried and lets one try again.
TEST_F(Users, FailedSignInsUnderANameMakeItWait) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(access::sign_in(*store, "Sam", "a wrong guess").message, access::SIGN_IN_REFUSED);
    auto other = open();  // another program on the same books
    const auto waiting = access::sign_in(*other, "SAM", SAM_PASSWORD);
    EXPECT_FALSE(waiting.session);
    EXPECT_TRUE(waiting.message.starts_with("Too many failed sign-ins under SAM; try again after ")) << waiting.message;
    for (int i = 0; i < 3; ++i) access::sign_in(*store, "nobody", "a wrong guess");
    EXPECT_TRUE(access::sign_in(*store, "nobody", ANN_PASSWORD).message.starts_with("Too many failed sign-ins under nobody"));

    EXPECT_TRUE(access::list_sign_in_failures(*store, sam).empty());  // not a standard user's to see
    const auto failures = access::list_sign_in_failures(*store, ann);
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& f : failures) {
        EXPECT_EQ(f.failures, 3);
        EXPECT_FALSE(f.locked_until.empty());
    }
    EXPECT_TRUE(access::clear_sign_in_failures(*store, sam, "Sam").error.has_value());
    ASSERT_TRUE(access::clear_sign_in_failures(*store, ann, "SAM").success);
    EXPECT_TRUE(access::sign_in(*store, "sam", SAM_PASSWORD).session);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sign_in_failures"), 1);  // nobody's stays
}

// One user whatever the case of the name, in any alphabet, and the books
// themselves hold it so.
TEST_F(Users, NamesAreOneWhateverTheirCaseInAnyAlphabet) {
    ASSERT_TRUE(access::add_user(*store, ann, {"Öland", "", Role::standard}, SAM_PASSWORD).success);
    EXPECT_EQ(access::add_user(*store, ann, {"öLAND", "", Role::standard}, SAM_PASSWORD).error, "There is already a user öLAND.");
    EXPECT_EQ(access::sign_in(*store, "ÖLAND", SAM_PASSWORD).session->username, "Öland");
    EXPECT_EQ(access::username_key("  ΣΟΦΊΑ Öland "), "σοφία öland");
    EXPECT_THROW(sql_run(*store, "INSERT INTO users (username, username_key) VALUES ('öland', 'öland')"), SQLite::Exception);
}

TEST_F(Users, AHashOfALowerCostIsMadeAgainAtSignIn) {
    char weak[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(weak, SAM_PASSWORD, std::strlen(SAM_PASSWORD), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN),
              0);
    sql_run(*store, "UPDATE users SET password_hash = ? WHERE username = 'Sam'", {std::string(weak)});
    ASSERT_TRUE(access::sign_in(*store, "sam", SAM_PASSWORD).session);
    const std::string stored = *sql_rows(*store, "SELECT password_hash FROM users WHERE username = 'Sam'").front().text("password_hash");
    EXPECT_NE(stored, weak);
    EXPECT_FALSE(access::needs_rehash(stored));
    EXPECT_TRUE(access::verify_password(stored, SAM_PASSWORD));
}

TEST_F(Users, AStandardUserIsRefusedWhatItLacksAndNothingIsWritten) {
    int wrote = 0;
    auto write = [&] {
        ++wrote;
        return store->perform_year_end_closing("2024-12-31");
    };
    books::Books as_sam(open());
    ASSERT_TRUE(as_sam.sign_in("sam", SAM_PASSWORD).session);
    const std::string before = read_file(file());
    for (const auto operation : {access::Operation::post_journal, access::Operation::close_year,
                                 access::Operation::reverse_closing, access::Operation::change_settings,
                                 access::Operation::change_account}) {
        try {
            as_sam.run(operation, write);
            ADD_FAILURE() << "allowed: " << access::operation_name(operation);
        } catch (const books::Error& e) {
            EXPECT_EQ(e.kind(), books::ErrorKind::refused);
            EXPECT_NE(std::string(e.what()).find("Sam "), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(access::refusal(sam, Feature::year_end, Right::remove),
              "Only an administrator may reverse a year-end closing; Sam is signed in as Standard.");
    EXPECT_EQ(access::refusal(sam, Feature::journals, Right::add),
              "Sam may not add to Journals (Standard); an administrator can give the right under File > Users.");
    // The users are an administrator's.
    EXPECT_FALSE(access::add_user(*store, sam, {"eve", "", Role::administrator}, "a long password").success);
    EXPECT_FALSE(access::set_user_role(*store, sam, "Sam", Role::administrator).success);
    EXPECT_FALSE(access::reset_password(*store, sam, "ann", "taken over now").success);
    EXPECT_FALSE(access::delete_user(*store, sam, "ann").success);
    EXPECT_EQ(wrote, 0);
    EXPECT_TRUE(read_file(file()) == before);  // byte for byte

    // What the role gives stays allowed, and an administrator may give more.
    EXPECT_TRUE(sam.may(Feature::sales, Right::add));
    EXPECT_FALSE(sam.may(Feature::sales, Right::remove));
    ASSERT_TRUE(access::set_user_right(*store, ann, "sam", Feature::journals, Right::add, true).success);
    EXPECT_TRUE(access::sign_in(*store, "sam", SAM_PASSWORD).session->may(Feature::journals, Right::add));
    EXPECT_EQ(access::set_user_right(*store, ann, "sam", Feature::year_end, Right::remove, true).error,
              "Reversing a year-end closing stays an administrator's right.");
    // A new role brings its own rights again.
    ASSERT_TRUE(access::set_user_role(*store, ann, "sam", Role::read_only).success);
    const auto reader = *access::sign_in(*store, "sam", SAM_PASSWORD).session;
    EXPECT_FALSE(reader.may(Feature::journals, Right::add));
    EXPECT_FALSE(reader.may(Feature::sales, Right::add));
    EXPECT_TRUE(reader.may(Feature::reports, Right::view));
}

TEST_F(Users, TheLastActiveAdministratorIsKept) {
    const std::string kept = "ann is the last active administrator; make another user an administrator first.";
    EXPECT_EQ(access::set_user_active(*store, ann, "ann", false).error, kept);
    EXPECT_EQ(access::set_user_role(*store, ann, "ANN", Role::standard).error, kept);
    EXPECT_EQ(access::delete_user(*store, ann, "ann").error, kept);
    ASSERT_TRUE(access::set_user_role(*store, ann, "sam", Role::administrator).success);
    EXPECT_TRUE(access::set_user_role(*store, ann, "ann", Role::standard).success);
    EXPECT_EQ(access::set_user_active(*store, sam, "sam", false).error,
              "Sam is the last active administrator; make another user an administrator first.");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE role = 'Administrator' AND is_active = 1"), 1);
}

TEST_F(Users, DeletingAUserDeletesItsRights) {
    const std::string rights = "SELECT COUNT(*) AS n FROM user_permissions p JOIN users u ON u.id = p.user_id "
                               "WHERE u.username = 'Sam'";
    EXPECT_EQ(count(rights), static_cast<std::int64_t>(std::size(access::ALL_FEATURES)));
    ASSERT_TRUE(access::delete_user(*store, ann, "sam").success);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM user_permissions WHERE user_id = " + std::to_string(*sam.user_id)), 0);
    EXPECT_FALSE(access::sign_in(*store, "sam", SAM_PASSWORD).session);
}

TEST_F(Users, TheActivityLogNamesWhoActed) {
    const auto customer = *trade::save_party(*store, database::PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
    store->set_acting_user(sam);
    ASSERT_TRUE(trade::save_document(*store, database::DocumentKind::invoice,
                                     {customer, "2025-03-10", "", "", "", std::nullopt,
                                      {{"Work", std::nullopt, 1, 100, "1030"}}},
                                     std::nullopt, true)
                    .success);
    const auto users = sql_rows(*store, "SELECT DISTINCT user_name FROM document_activity_log");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front().text("user_name"), "Sam");
    EXPECT_EQ(trade::list_document_activity(*store, database::DocumentKind::invoice, 1).front().user, "Sam");
}

TEST(UsersOfNewBooks, TheFirstUserIsAnAdministrator) {
    TempDir tmp;
    platform::set_current(make_platform(tmp.path(), "Linux", platform::RunMode::development,
                                        {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    testing::internal::CaptureStdout();
    database::DatabaseService store("books.db", tmp / "books");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(access::has_users(store));
    EXPECT_EQ(access::add_user(store, access::Session::owner(), {"bob", "", Role::standard}, "long enough").error,
              "The first user of the books is an administrator.");
    EXPECT_FALSE(access::has_users(store));
}

}  // namespace
