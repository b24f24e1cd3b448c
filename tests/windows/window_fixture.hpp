// The main window on new live books in a temporary folder, and ways to reach
// its pages and lists as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "src/windows/books_session.hpp"
#include "src/windows/main_window.hpp"
#include "src/windows/pages/page.hpp"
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
    // A page, brought to the front and up to date as a user sees it.
    template <typename P>
    P& page() {
        P* p = window->findChild<P*>();
        bringToFront(p);
        return *p;
    }
    void bringToFront(Page* p) {
        window->findChild<QTabWidget*>("tabs")->setCurrentWidget(p);
        p->bringUpToDate();
    }
    // Brings the page holding a widget to the front.
    template <typename W>
    W* onItsPage(W* widget) {
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (auto* p = qobject_cast<Page*>(w)) bringToFront(p);
        }
        return widget;
    }
    // A list of a page, as the page shows it now.
    QAbstractItemModel* list(const char* view) { return onItsPage(window->findChild<QTableView*>(view))->model(); }
    QString dashboard() { return onItsPage(window->findChild<QLabel*>("dashboard"))->text(); }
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
    // Answers the next modal dialog (a question or a message) once it is
    // open; work that runs an event loop before it opens does not take the
    // answer away.
    static void answerNextDialog(const std::function<void(QDialog&)>& answer) {
        auto* poll = new QTimer;
        auto* waited = new int(0);
        QObject::connect(poll, &QTimer::timeout, [poll, waited, answer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (qobject_cast<QProgressDialog*>(dialog)) dialog = nullptr;  // long work's progress
            if (!dialog && ++*waited < 1000) return;
            poll->stop();
            poll->deleteLater();
            delete waited;
            if (dialog) answer(*dialog);
        });
        poll->start(5);
    }

    TempDir tmp;
    PlatformGuard guard;
    std::unique_ptr<MainWindow> window;
};

}  // namespace tamsadle::test
