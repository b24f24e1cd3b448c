// The main window on new live books in a temporary folder, and ways to reach
// its pages and lists as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "src/windows/books_session.hpp"
#include "src/windows/main_window.hpp"
#include "src/windows/models/record_model.hpp"
#include "tests/support/test_support.hpp"

namespace tamsadle::test {

class BooksWindows : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = make_platform(tmp.path(), "Linux", platform::RunMode::development,
                               {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
        p.project_root = platform::detect(platform::RunMode::development).project_root;
        platform::set_current(p);
        window = std::make_unique<MainWindow>();
    }
    template <typename Page>
    Page& page() {
        return *window->findChild<Page*>();
    }
    QAbstractItemModel* list(const char* view) { return window->findChild<QTableView*>(view)->model(); }
    QString cell(const char* view, int row, int column) {
        return list(view)->index(row, column).data().toString();
    }
    // The row of a list with this text in the column; -1 when none.
    int row(const char* view, const QString& text, int column = 0) {
        auto* m = list(view);
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, column).data().toString() == text) return r;
        }
        return -1;
    }
    // Answers the next modal dialog (a question or a message) with a button.
    static void answerNextDialog(const std::function<void(QDialog&)>& answer) {
        QTimer::singleShot(0, [answer] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) answer(*dialog);
        });
    }

    TempDir tmp;
    PlatformGuard guard;
    std::unique_ptr<MainWindow> window;
};

}  // namespace tamsadle::test
