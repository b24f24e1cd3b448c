// How long the windows take to show books, as a user opening them sees it:
// the books opened in the main window (the dashboard worked out and
// painted), then each list page brought to the front and painted, and again
// once what it works out after its first paint is painted too.
//   tamsadle-bench-first-paint FILE     (run with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

#include "shared/platform.hpp"
#include "src/windows/main_window.hpp"
#include "src/windows/pages/page.hpp"

using namespace tamsadle;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamsadle-bench-first-paint FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    // The program's own folders in a fresh place: no books open at start.
    QTemporaryDir home;
    platform::Platform p = platform::detect(platform::RunMode::development);
    p.home = home.path().toStdString();
    p.environment = std::map<std::string, std::string>{{"XDG_DATA_HOME", home.path().toStdString() + "/xdg"},
                                                       {"HOME", home.path().toStdString()}};
    p.project_root = TAMSADLE_SOURCE_DIR;
    platform::set_current(p);
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    app.processEvents();

    QElapsedTimer clock;
    clock.start();
    if (!window.openBooksFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "the books could not be opened\n");
        return 1;
    }
    window.grab();
    std::printf("| open the books and paint the dashboard | %lld ms |\n", static_cast<long long>(clock.elapsed()));
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        auto* page = qobject_cast<Page*>(tabs->widget(i));
        if (!page) continue;
        clock.restart();
        tabs->setCurrentIndex(i);
        page->bringUpToDate();
        window.grab();
        const qint64 painted = clock.elapsed();
        // What a page works out after its rows are painted (what a page of
        // parties owes), until it is painted too.
        app.processEvents();
        window.grab();
        std::printf("| %s | %lld ms | %lld ms |\n", tabs->tabText(i).remove('&').toLocal8Bit().constData(),
                    static_cast<long long>(painted), static_cast<long long>(clock.elapsed()));
    }
    return 0;
}
