// Signing in to books with users: a wrong password answered neutrally with a
// wait before the next try, the right one opening the books as that user,
// and what the user may not do disabled on the pages, saying why.
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest/QTest>

#include "src/windows/dialogs/sign_in_dialog.hpp"
#include "src/windows/pages/journals_page.hpp"
#include "tests/windows/window_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class SignInWindows : public BooksWindows {
protected:
    void SetUp() override {
        BooksWindows::SetUp();
        auto& store = *window->store();
        ASSERT_TRUE(store.add_user(access::Session::owner(), {"ann", "Ann Owner", access::Role::administrator},
                                   "owner-of-the-shop")
                        .success);
        const auto ann = *store.sign_in("ann", "owner-of-the-shop").session;
        ASSERT_TRUE(store.add_user(ann, {"sam", "Sam Sales", access::Role::standard}, "sales assistant 1").success);
    }
    QString status() { return window->findChild<QLabel*>("booksStatus")->text(); }
    static void signIn(QDialog& d, const char* name, const char* password) {
        auto& dialog = dynamic_cast<SignInDialog&>(d);
        dialog.username->setText(name);
        QTest::keyClicks(dialog.password, password);
        dialog.accept();
    }
};

TEST_F(SignInWindows, AWrongPasswordWaitsAndTheRightOneSignsIn) {
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<SignInDialog&>(d);
        signIn(d, "ann", "guess one");
        EXPECT_EQ(dialog.message(), "The username or the password is not right.");
        EXPECT_TRUE(dialog.password->text().isEmpty());
        EXPECT_EQ(dialog.wait(), 1000);
        EXPECT_TRUE(dialog.isVisible());
        // The next try waits for the pause to end.
        auto* ok = dialog.findChildren<QPushButton*>().front();
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == "Sign In") ok = b;
        }
        EXPECT_FALSE(ok->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 3000);
        signIn(d, "ANN", "owner-of-the-shop");
    });
    ASSERT_TRUE(window->session().switchUser());
    EXPECT_EQ(window->session().user().username, "ann");
    EXPECT_TRUE(status().contains("Signed in as ann (Administrator)")) << status().toStdString();

    // Signing out shows nothing of the books.
    window->signOut();
    EXPECT_FALSE(window->session().isOpen());
    EXPECT_FALSE(window->findChild<QTabWidget*>("tabs")->isVisibleTo(window.get()));
}

TEST_F(SignInWindows, AStandardUserSeesWhatTheyMayNotDoDisabled) {
    answerNextDialog([](QDialog& d) { signIn(d, "sam", "sales assistant 1"); });
    ASSERT_TRUE(window->session().switchUser());
    auto& journals = page<JournalsPage>();
    QPushButton* add = nullptr;
    for (auto* b : journals.findChildren<QPushButton*>()) {
        if (b->text() == "&New Journal...") add = b;
    }
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->toolTip(),
              "sam may not add to Journals (Standard); an administrator can give the right under File > Users.");
    // A change asked for all the same is refused, and nothing is written.
    const auto journals_before = window->store()->query("SELECT COUNT(*) AS n FROM journal_entries").front().integer("n");
    journals.newJournal();
    EXPECT_EQ(window->store()->query("SELECT COUNT(*) AS n FROM journal_entries").front().integer("n"), journals_before);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("sam may not add to Journals"));
}

TEST_F(SignInWindows, CancellingTheSignInOpensNothing) {
    window->signOut();
    answerNextDialog([](QDialog& d) { d.reject(); });
    window->openLiveBooks();
    EXPECT_FALSE(window->session().isOpen());
}

}  // namespace
