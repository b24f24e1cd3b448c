// Signing in to books with users: a wrong password answered neutrally with a
// wait before the next try, the right one opening the books as that user,
// and what the user may not do disabled on the pages, saying why.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest/QTest>

#include "src/windows/dialogs/document_dialog.hpp"
#include "src/windows/dialogs/item_dialog.hpp"
#include "src/windows/dialogs/sign_in_dialog.hpp"
#include "src/windows/dialogs/users_dialog.hpp"
#include "src/windows/pages/documents_page.hpp"
#include "src/windows/pages/items_page.hpp"
#include "src/windows/pages/journals_page.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/access/users.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class SignInWindows : public BooksWindows {
protected:
    void SetUp() override {
        BooksWindows::SetUp();
        auto& store = *window->store();
        ASSERT_TRUE(access::add_user(store, access::Session::owner(), {"ann", "Ann Owner", access::Role::administrator},
                                   "owner-of-the-shop")
                        .success);
        const auto ann = *access::sign_in(store, "ann", "owner-of-the-shop").session;
        ASSERT_TRUE(access::add_user(store, ann, {"sam", "Sam Sales", access::Role::standard}, "sales assistant 1").success);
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

// The users as one form: a new user made with a role, a password typed twice
// and rights from the grid, in one save; a change refused as a whole; every
// heading of the grid whole in a dialog that fits a 1366x768 screen.
TEST_F(SignInWindows, TheUsersFormMakesAndChangesAUserInOneSave) {
    answerNextDialog([](QDialog& d) { signIn(d, "ann", "owner-of-the-shop"); });
    ASSERT_TRUE(window->session().switchUser());
    UsersDialog dialog(window->session(), window.get());
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.width(), 1366);
    EXPECT_LE(dialog.height(), 740);
    for (int column = 0; column < dialog.rights->columnCount(); ++column) {
        const QString heading = dialog.rights->horizontalHeaderItem(column)->text();
        EXPECT_GE(dialog.rights->horizontalHeader()->sectionSize(column),
                  dialog.rights->horizontalHeader()->fontMetrics().horizontalAdvance(heading) + 8)
            << heading.toStdString();
    }
    for (int row = 0; row < dialog.rights->rowCount(); ++row) {
        const QString area = dialog.rights->item(row, 0)->text();
        EXPECT_GE(dialog.rights->columnWidth(0), dialog.rights->fontMetrics().horizontalAdvance(area)) << area.toStdString();
    }

    dialog.newUser();
    QTest::keyClicks(dialog.username, "rita");
    QTest::keyClicks(dialog.full_name, "Rita Reader");
    dialog.role->setCurrentIndex(dialog.role->findText("Read only"));
    emit dialog.role->activated(dialog.role->currentIndex());
    QTest::keyClicks(dialog.password, "reads the books");
    QTest::keyClicks(dialog.password_again, "reads the bookz");
    dialog.saveUser();
    EXPECT_EQ(dialog.message(), "The two passwords differ; nothing was changed.");
    EXPECT_EQ(access::list_users(*window->store()).size(), 2u);
    dialog.password_again->clear();
    QTest::keyClicks(dialog.password_again, "reads the books");
    // A read-only user may be let add to Sales, from the grid.
    int sales = -1;
    for (int row = 0; row < dialog.rights->rowCount(); ++row) {
        if (dialog.rights->item(row, 0)->text() == "Sales") sales = row;
    }
    ASSERT_GE(sales, 0);
    EXPECT_EQ(dialog.rights->item(sales, 2)->checkState(), Qt::Unchecked);
    dialog.rights->item(sales, 2)->setCheckState(Qt::Checked);
    dialog.saveUser();
    EXPECT_EQ(dialog.message(), "rita saved.");
    EXPECT_EQ(dialog.chosen(), "rita");
    const auto rita = access::sign_in(*window->store(), "rita", "reads the books");
    ASSERT_TRUE(rita.session) << rita.message;
    EXPECT_EQ(rita.session->role, access::Role::read_only);
    EXPECT_TRUE(rita.session->may(access::Feature::sales, access::Right::add));
    EXPECT_FALSE(rita.session->may(access::Feature::sales, access::Right::edit));

    // Ann, the only administrator, made Standard: refused, the form kept as typed.
    dialog.choose("ann");
    dialog.role->setCurrentIndex(dialog.role->findText("Standard"));
    emit dialog.role->activated(dialog.role->currentIndex());
    dialog.saveUser();
    EXPECT_EQ(dialog.message().toStdString(),
              "ann is the last active administrator; make another user an administrator first.");
    EXPECT_EQ(dialog.role->currentText(), "Standard");
    EXPECT_EQ(access::sign_in(*window->store(), "ann", "owner-of-the-shop").session->role, access::Role::administrator);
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
    const auto journals_before = sql_rows(*window->store(), "SELECT COUNT(*) AS n FROM journal_entries").front().integer("n");
    journals.newJournal();
    EXPECT_EQ(sql_rows(*window->store(), "SELECT COUNT(*) AS n FROM journal_entries").front().integer("n"), journals_before);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("sam may not add to Journals"));
}

// Voiding needs the right to delete, converting the right to add,
// attaching the right to edit: the
// page's button and the page's call agree (as the tool does, see its users
// test), and what is refused writes nothing.
TEST_F(SignInWindows, ThePageButtonAndThePageCallNeedTheSameRight) {
    auto& store = *window->store();
    const auto ann = *access::sign_in(store, "ann", "owner-of-the-shop").session;
    const auto customer = *trade::save_party(store, database::PartyKind::customer, {"C1", "Acme"}, std::nullopt).record_id;
    const auto invoice = *trade::save_document(store, database::DocumentKind::invoice,
                                              {customer, "2025-03-01", "", "", "", std::nullopt,
                                               {{"Work", std::nullopt, 1, 100, "1000", ""}}},
                                              std::nullopt, true)
                              .record_id;
    const auto estimate = *trade::save_document(store, database::DocumentKind::estimate,
                                               {customer, "2025-03-01", "", "", "", std::nullopt,
                                                {{"Work", std::nullopt, 1, 100, "1000", ""}}},
                                               std::nullopt, true)
                               .record_id;
    // Sam may change sales but not delete (a Standard user), nor add.
    ASSERT_TRUE(access::set_user_right(store, ann, "sam", access::Feature::sales, access::Right::add, false).success);
    answerNextDialog([](QDialog& d) { signIn(d, "sam", "sales assistant 1"); });
    ASSERT_TRUE(window->session().switchUser());
    auto& sales = *window->findChild<DocumentsPage*>("salesPage");
    bringToFront(&sales);

    sales.showKind(database::DocumentKind::invoice);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(invoice));
    QPushButton* void_button = nullptr;
    for (auto* b : sales.findChildren<QPushButton*>()) {
        if (b->text() == "&Void") void_button = b;
    }
    ASSERT_NE(void_button, nullptr);
    EXPECT_FALSE(void_button->isEnabled());
    EXPECT_EQ(void_button->toolTip().toStdString(),
              "sam may not delete from Sales (Standard); an administrator can give the right under File > Users.");
    answerNextDialog([](QDialog& d) { dynamic_cast<QMessageBox&>(d).button(QMessageBox::Yes)->click(); });
    sales.voidSelected();
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::invoice, invoice)->status, "Issued");
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("sam may not delete from Sales"))
        << window->statusBar()->currentMessage().toStdString();

    sales.showKind(database::DocumentKind::estimate);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(estimate));
    sales.convertSelected();
    EXPECT_FALSE(trade::find_document(store, database::DocumentKind::estimate, estimate)->converted);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("sam may not add to Sales"))
        << window->statusBar()->currentMessage().toStdString();
    // Attaching a file changes the estimate: the right to edit, which Sam has.
    QAction* attach = nullptr;
    for (auto* a : sales.findChildren<QAction*>()) {
        if (a->text() == "&Attach File...") attach = a;
    }
    ASSERT_NE(attach, nullptr);
    EXPECT_TRUE(attach->isEnabled());
}

// A dialog's save goes through the books' one door with the dialog's
// operation: the right is asked again as it saves (here another user signed
// in while it was open), and what is refused writes nothing. A user who may
// add documents but not issue them finds the issue box off, saying why.
TEST_F(SignInWindows, ADialogsSaveAsksTheRightAgainAsItSaves) {
    auto& store = *window->store();
    const auto ann = *access::sign_in(store, "ann", "owner-of-the-shop").session;
    ASSERT_TRUE(access::set_user_right(store, ann, "sam", access::Feature::parties, access::Right::add, false).success);
    ASSERT_TRUE(access::set_user_right(store, ann, "sam", access::Feature::sales, access::Right::edit, false).success);
    answerNextDialog([](QDialog& d) { signIn(d, "ann", "owner-of-the-shop"); });
    ASSERT_TRUE(window->session().switchUser());
    answerNextDialog([this](QDialog& d) {
        auto& dialog = dynamic_cast<ItemDialog&>(d);
        ASSERT_TRUE(window->session().books().sign_in("sam", "sales assistant 1").session);
        dialog.code->setText("MUG");
        dialog.name->setText("Stoneware mug");
        dialog.price->setAmount(8.5);
        dialog.account->setCode("1000");
        dialog.accept();
        EXPECT_TRUE(dialog.problem().startsWith("sam may not add to ")) << dialog.problem().toStdString();
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(QDialog::Rejected);
    });
    page<ItemsPage>().newItem();
    EXPECT_FALSE(trade::find_item_by_code(store, "MUG"));

    answerNextDialog([](QDialog& d) {
        auto* issue = d.findChild<QCheckBox*>("issueWhenSaved");
        ASSERT_NE(issue, nullptr);
        EXPECT_FALSE(issue->isEnabled());
        EXPECT_FALSE(issue->isChecked());
        EXPECT_TRUE(issue->toolTip().startsWith("sam may not change Sales")) << issue->toolTip().toStdString();
        d.done(QDialog::Rejected);
    });
    auto& sales = *window->findChild<DocumentsPage*>("salesPage");
    bringToFront(&sales);
    sales.showKind(database::DocumentKind::invoice);
    sales.newDocument();
}

// A Read only user opens an invoice to read it, and cannot change it; menu
// items that change the books are off for them, saying why, except those
// that show a record (the company's settings), which open read-only.
TEST_F(SignInWindows, AReadOnlyUserReadsAnInvoiceAndCannotChangeIt) {
    auto& store = *window->store();
    const auto ann = *access::sign_in(store, "ann", "owner-of-the-shop").session;
    ASSERT_TRUE(access::add_user(store, ann, {"rita", "Rita Reader", access::Role::read_only}, "reads the books 1").success);
    const auto customer = *trade::save_party(store, database::PartyKind::customer, {"C1", "Acme"}, std::nullopt).record_id;
    const auto invoice = *trade::save_document(store, database::DocumentKind::invoice,
                                              {customer, "2025-03-01", "", "PO 7", "", std::nullopt,
                                               {{"Work", std::nullopt, 1, 100, "1000", ""}}},
                                              std::nullopt, false)
                              .record_id;
    answerNextDialog([](QDialog& d) { signIn(d, "rita", "reads the books 1"); });
    ASSERT_TRUE(window->session().switchUser());
    auto& sales = *window->findChild<DocumentsPage*>("salesPage");
    bringToFront(&sales);
    sales.showKind(database::DocumentKind::invoice);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(invoice));
    bool shown = false;
    answerNextDialog([&](QDialog& d) {
        shown = true;
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        EXPECT_TRUE(dialog.windowTitle().endsWith("(read only)")) << dialog.windowTitle().toStdString();
        EXPECT_TRUE(dialog.problem().startsWith("rita may not change Sales")) << dialog.problem().toStdString();
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->button(QDialogButtonBox::Save)->isVisibleTo(&dialog));
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Close");
        for (auto* field : dialog.findChildren<QLineEdit*>()) {
            EXPECT_TRUE(field->isReadOnly() || !field->isEnabled()) << field->objectName().toStdString();
        }
        dialog.accept();  // as Enter would: nothing is saved
        EXPECT_FALSE(dialog.isVisible());
    });
    sales.openSelected();
    EXPECT_TRUE(shown);
    const auto after = trade::find_document(store, database::DocumentKind::invoice, invoice);
    EXPECT_EQ(after->reference, "PO 7");
    EXPECT_EQ(after->total, 100.0);

    QAction* company = nullptr;
    QAction* new_journal = nullptr;
    for (auto* a : window->menuBar()->findChildren<QAction*>()) {
        if (a->text() == "&Company Settings...") company = a;
        if (a->text() == "&New Journal...") new_journal = a;
    }
    ASSERT_NE(company, nullptr);
    ASSERT_NE(new_journal, nullptr);
    EXPECT_TRUE(company->isEnabled());
    EXPECT_FALSE(new_journal->isEnabled());
    EXPECT_TRUE(new_journal->toolTip().startsWith("rita may not add to Journals")) << new_journal->toolTip().toStdString();
}

TEST_F(SignInWindows, CancellingTheSignInOpensNothing) {
    window->signOut();
    answerNextDialog([](QDialog& d) { d.reject(); });
    window->openLiveBooks();
    EXPECT_FALSE(window->session().isOpen());
}

}  // namespace
