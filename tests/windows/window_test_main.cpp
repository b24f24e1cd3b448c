// The window tests run under a real QApplication on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

// Qt's platform plugin and font libraries keep a few allocations for the life
// of the process; the leak checker of the sanitizer build is told so here,
// so that the test binary is clean however it is started.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5Gui\nleak:libQt5Widgets\nleak:libQt5Core\nleak:libfontconfig\nleak:libdbus\n"
           "leak:qt_plugin_instance\nleak:QOffscreen\n";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
