// The main window and the start-up sequence.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include "main.hpp"
#include "shared/database.hpp"
#include "src/windows/main_window.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using platform::RunMode;

namespace {

// Checks the main window, its About box and the start-up steps: message filtering, the menu style,
// the notice about existing data and the choice of certificate file. Nearly all of it depends on
// the current platform, so the tests set one built on a temporary folder before they create a
// window or call a start-up function. The two fixtures prepare that state for their tests, and the
// tests then change one condition at a time, such as the run mode, the program's folder or which
// files exist.
QStringList menu_titles(QMainWindow& window) {
    QStringList titles;
    for (QAction* action : window.menuBar()->actions()) titles << action->text();
    return titles;
}

// A development-mode platform in a temporary folder that still finds the
// program's own Assets folder.
platform::Platform window_platform(const TempDir& tmp) {
    // The data folder lies inside tmp, so the books the window opens are new ones and not those of
    // the user running the tests.
    auto p = make_platform(tmp.path(), "Linux", RunMode::development, {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    p.project_root = platform::detect(RunMode::development).project_root;
    return p;
}

TEST(MainWindowTest, ShowsTheBooksMenusAndStatusBar) {
    PlatformGuard guard;
    TempDir tmp;
    platform::set_current(window_platform(tmp));
    // Declared last, so the window is destroyed before the temporary folder and the guard.
    MainWindow window;
    // A child widget counts as visible only when its window is shown, so the status bar check
    // below needs this.
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tamsadle - My Company - Live books"));
    // The order counts, and the ampersands stay in the text because they mark the shortcut
    // letters.
    EXPECT_EQ(menu_titles(window), (QStringList{"&File", "&Journals", "&Banking", "&Reports", "&Help"}));
    EXPECT_NE(window.findChild<QAction*>("actionQuit"), nullptr);
    EXPECT_TRUE(window.statusBar()->isVisible());
    EXPECT_TRUE(window.findChild<QLabel*>("booksStatus")->text().startsWith("Live books: My Company"));
}

// Runs the About box, reads what it shows and closes it.
struct AboutContents {
    // Stays empty when the box has no such label, which is how a test sees that a name was left
    // out.
    QString software;
    QString developer;
    bool software_logo = false;
    bool developer_logo = false;
};

AboutContents open_about(MainWindow& window) {
    AboutContents seen;
    // Queued before the box opens, because showAbout does not return until the box is closed. The
    // timer fires inside the box's own event loop, while seen is still alive to be filled through
    // the reference.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failure here leaves only the lambda, so open_about would still return, with the empty
        // defaults.
        ASSERT_NE(dialog, nullptr);
        if (auto* l = dialog->findChild<QLabel*>("softwareName")) seen.software = l->text();
        if (auto* l = dialog->findChild<QLabel*>("developerName")) seen.developer = l->text();
        seen.software_logo = dialog->findChild<QLabel*>("softwareLogo") != nullptr;
        seen.developer_logo = dialog->findChild<QLabel*>("developerLogo") != nullptr;
        // Closes the box so that showAbout can return.
        dialog->accept();
    });
    window.showAbout();
    return seen;
}

TEST(MainWindowTest, AboutShowsTheShippedBranding) {
    PlatformGuard guard;
    TempDir tmp;
    platform::set_current(window_platform(tmp));
    MainWindow window;
    const auto seen = open_about(window);
    EXPECT_TRUE(seen.software.contains("Tamsadle"));
    EXPECT_TRUE(seen.developer.contains("Quorvel"));
    EXPECT_TRUE(seen.software_logo);
    EXPECT_TRUE(seen.developer_logo);
}

TEST(MainWindowTest, AboutLeavesOutMissingFiles) {
    PlatformGuard guard;
    TempDir tmp;
    // Keeps the project folder that make_platform sets, unlike window_platform, so the Assets
    // folder holds nothing but the one file written next.
    platform::set_current(make_platform(tmp.path(), "Linux", RunMode::development));
    write_file(tmp / "project" / "Assets" / "developer_name.txt", "Quorvel\n");
    MainWindow window;
    const auto seen = open_about(window);
    EXPECT_TRUE(seen.software.isEmpty());
    EXPECT_TRUE(seen.developer.contains("Quorvel"));
    EXPECT_FALSE(seen.software_logo);
    EXPECT_FALSE(seen.developer_logo);
}

// Global because a Qt message handler is a plain function pointer, and a lambda that captures
// cannot become one.
QStringList forwarded_messages;

TEST(StartUp, SuppressesOnlyTheThreeWarnings) {
    forwarded_messages.clear();
    // The collecting handler goes in first, so that install_message_handler finds it and passes on
    // what it does not suppress. In the other order this one would replace the filter and all six
    // messages would be collected.
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { forwarded_messages << text; });
    install_message_handler();
    // The text is matched anywhere in the message, so words before and after it make no
    // difference.
    qWarning("before Unknown property cursor after");
    qWarning("QTableView::setSpan: single cell span won't be added");
    qWarning("QTableWidget::setSpan: single cell span");
    qWarning("unknown property cursor");  // other letter case
    qWarning("Some other warning");
    qDebug("Unknown property cursor");  // not a warning
    // Brings back Qt's default handler, so messages from later tests are not added to the list.
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(forwarded_messages,
              (QStringList{"unknown property cursor", "Some other warning", "Unknown property cursor"}));
}

TEST(StartUp, MenuStyleSheetMarksEveryDeclarationImportant) {
    const QString sheet = QString::fromLatin1(MENU_STYLE_SHEET);
    // A new declaration in the sheet changes both counts; one without the mark would leave them
    // unequal.
    EXPECT_EQ(sheet.count(";"), 11);  // eleven declarations
    EXPECT_EQ(sheet.count("!important"), 11);
    EXPECT_TRUE(sheet.contains("QMenu::item:selected {\n    background-color: #3498db !important;"));
    EXPECT_TRUE(sheet.contains("margin: 2px 0px !important;"));
}

TEST(StartUp, ExistingDataNoticeText) {
    EXPECT_STREQ(EXISTING_DATA_TITLE, "Existing Data Detected");
    const QStringList lines = existing_data_notice_text().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "Existing bookkeeping data was found on this machine.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "This portable EXE will reuse your current data in:");
    EXPECT_EQ(lines[3], "  %APPDATA%\\Tamsadle\\EXE\\Live Data");
    EXPECT_EQ(lines[4], "  %APPDATA%\\Tamsadle\\EXE\\Demo Data");
    EXPECT_EQ(lines[6], "No existing databases have been overwritten.");
    EXPECT_EQ(lines[8],
              "If you want a completely fresh test database, first back up your data, then follow the "
              "'Uninstallation and Reinstallation' steps on the download page to remove old EXE databases "
              "before running this portable version.");
}

class NoticeDecision : public ::testing::Test {
protected:
    // The deploy status outlives the fixture, so without this a test could read the result of the
    // one before it.
    void TearDown() override { database::_reset_portable_deploy_status(); }
    // Sets up a machine that already has live books and then runs the portable deployment. The
    // order matters: the platform decides where the live database lies, so it is set first, and
    // the ledger must exist before deploy_portable_dbs looks for it. Both data variables point
    // into tmp, whichever system is named, and replace any passed in env.
    void deploy_with_existing_live(const std::string& os, const fs::path& exe_dir,
                                   std::map<std::string, std::string> env = {}) {
        env["APPDATA"] = (tmp / "data").string();
        env["XDG_DATA_HOME"] = (tmp / "data").string();
        auto p = make_platform(tmp.path(), os, RunMode::exe, env);
        p.executable_dir = exe_dir;
        platform::set_current(p);
        make_ledger(database::_get_live_db_path(), 12);
        database::deploy_portable_dbs();
    }
    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(NoticeDecision, ShownForReusedDataOutsideProgramFiles) {
    // The data is reused and the program lies outside Program Files, so both conditions for the
    // notice hold.
    deploy_with_existing_live("Windows", "D:\\Tools");
    EXPECT_TRUE(should_show_existing_data_notice());
}

TEST_F(NoticeDecision, NotShownUnderProgramFiles) {
    deploy_with_existing_live("Windows", "C:\\Program Files\\Tamsadle");
    EXPECT_FALSE(should_show_existing_data_notice());
}

TEST_F(NoticeDecision, EmptyProgramFilesVariableLeavesOnlyTheX86Folder) {
    // The variable is present but empty, which must neither match every folder nor stop the x86
    // folder from being recognised.
    deploy_with_existing_live("Windows", "C:\\Program Files (x86)\\Tamsadle", {{"ProgramFiles", ""}});
    EXPECT_FALSE(should_show_existing_data_notice());
}

TEST_F(NoticeDecision, NotShownOnAFreshMachineOrInDevelopment) {
    auto p = make_platform(tmp.path(), "Linux", RunMode::exe, {{"XDG_DATA_HOME", (tmp / "data").string()}});
    platform::set_current(p);
    // No ledger was made beforehand, so there is nothing to reuse and no notice.
    database::deploy_portable_dbs();
    EXPECT_FALSE(should_show_existing_data_notice());

    p.run_mode = RunMode::development;
    platform::set_current(p);
    // Clears the result of the first deployment; otherwise the check for an empty status below
    // would see that one.
    database::_reset_portable_deploy_status();
    database::deploy_portable_dbs();
    EXPECT_FALSE(database::get_portable_deploy_status());
    EXPECT_FALSE(should_show_existing_data_notice());
}

class CaBundle : public ::testing::Test {
protected:
    // Starts with SSL_CERT_FILE chosen by the user and CURL_CA_BUNDLE unset. Untouched settings
    // therefore read as the old path and nothing, while a bundle that was taken shows as the same
    // new path in both.
    void use(RunMode mode) {
        auto p = make_platform(tmp.path(), "Linux", mode, {{"SSL_CERT_FILE", "/user/choice.pem"}});
        platform::set_current(p);
    }
    std::optional<std::string> env(const char* name) { return platform::get_env(name); }
    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(CaBundle, DevelopmentModeTouchesNothing) {
    use(RunMode::development);
    write_file(tmp / "provider.pem", "certs");
    // The provider's file exists, so only the run mode can keep it from being taken.
    configure_ca_bundle([&] { return std::optional<std::string>((tmp / "provider.pem").string()); });
    EXPECT_EQ(env("SSL_CERT_FILE"), "/user/choice.pem");
    EXPECT_FALSE(env("CURL_CA_BUNDLE"));
}

TEST_F(CaBundle, ProviderFileIsTaken) {
    use(RunMode::exe);
    write_file(tmp / "provider.pem", "certs");
    // An existing file from the provider replaces even the user's own SSL_CERT_FILE.
    configure_ca_bundle([&] { return std::optional<std::string>((tmp / "provider.pem").string()); });
    EXPECT_EQ(env("SSL_CERT_FILE"), (tmp / "provider.pem").string());
    EXPECT_EQ(env("CURL_CA_BUNDLE"), (tmp / "provider.pem").string());
}

TEST_F(CaBundle, BundleCandidatesInOrder) {
    use(RunMode::exe);
    const fs::path bundle = tmp / "app" / "bundle";
    write_file(bundle / "cacert.pem", "direct");
    // A provider that throws counts as having no file; the exception must not leave
    // configure_ca_bundle, and the search goes on in the bundle folder.
    auto failing = []() -> std::optional<std::string> { throw std::runtime_error("no provider"); };
    configure_ca_bundle(failing);
    EXPECT_EQ(env("SSL_CERT_FILE"), (bundle / "cacert.pem").string());

    // Both bundle files exist from here on, so the result shows that the one in certs comes before
    // the one directly in the folder.
    write_file(bundle / "certs" / "cacert.pem", "provider folder");
    configure_ca_bundle([] { return std::optional<std::string>("/does/not/exist.pem"); });
    EXPECT_EQ(env("SSL_CERT_FILE"), (bundle / "certs" / "cacert.pem").string());
    EXPECT_EQ(env("CURL_CA_BUNDLE"), (bundle / "certs" / "cacert.pem").string());
}

TEST_F(CaBundle, NothingFoundLeavesTheEnvironment) {
    use(RunMode::exe);
    // The provider names a file that does not exist and the bundle folder has none, so neither
    // variable may be changed to a path that cannot be read.
    configure_ca_bundle([] { return std::optional<std::string>("/does/not/exist.pem"); });
    EXPECT_EQ(env("SSL_CERT_FILE"), "/user/choice.pem");
    EXPECT_FALSE(env("CURL_CA_BUNDLE"));
}

}  // namespace
