// Several sets of books: new books in a file of their own with the default
// chart, opened again from the recent books, named in the title; a file that
// is not books is refused and the books open before stay open.
#include <QMenu>
#include <QMenuBar>

#include "shared/books/recent.hpp"
#include "shared/listing/listings.hpp"
#include "tests/windows/window_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

TEST_F(BooksWindows, BooksKeptInFilesOfTheirOwnOpenAndAreRemembered) {
    const fs::path client = tmp / "clients" / "Client A.db";
    fs::create_directories(client.parent_path());
    ASSERT_TRUE(window->newBooks(QString::fromStdString(client.string())));
    EXPECT_EQ(window->store()->db_path, client);
    EXPECT_GT(listing::count_accounts(*window->store()), 100);
    EXPECT_TRUE(window->windowTitle().contains("Client A")) << window->windowTitle().toStdString();
    // New books never replace a file that is there.
    EXPECT_FALSE(window->newBooks(QString::fromStdString(client.string())));

    window->openLiveBooks();
    EXPECT_NE(window->store()->db_path, client);
    ASSERT_FALSE(books::recent_books().empty());
    EXPECT_EQ(books::recent_books().front(), client);
    QMenu* recent = window->menuBar()->findChild<QMenu*>("recentBooks");
    ASSERT_NE(recent, nullptr);
    emit recent->aboutToShow();
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().front()->text().toStdString(), client.string());
    recent->actions().front()->trigger();
    EXPECT_EQ(window->store()->db_path, client);

    // Something other than books is refused; the books stay open.
    write_file(tmp / "notes.db", "shopping list");
    EXPECT_FALSE(window->openBooksFile(QString::fromStdString((tmp / "notes.db").string())));
    EXPECT_EQ(window->store()->db_path, client);
}

}  // namespace
