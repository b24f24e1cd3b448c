// Tamsadle's entry point: prepares the process, puts the template databases
// in place, tells the user about reused data and opens the main window.
#include "main.hpp"

#include <openssl/x509.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/stack_trace.hpp"
#include "src/windows/main_window.hpp"

namespace fs = std::filesystem;
using namespace tamsadle;

const char* const MENU_STYLE_SHEET =
    "QMenu {\n"
    "    background-color: white !important;\n"
    "    color: black !important;\n"
    "    border: 1px solid #ccc !important;\n"
    "}\n"
    "QMenu::item {\n"
    "    background-color: transparent !important;\n"
    "    color: black !important;\n"
    "    padding: 5px 20px !important;\n"
    "}\n"
    "QMenu::item:selected {\n"
    "    background-color: #3498db !important;\n"
    "    color: white !important;\n"
    "}\n"
    "QMenu::separator {\n"
    "    height: 1px !important;\n"
    "    background-color: #ccc !important;\n"
    "    margin: 2px 0px !important;\n"
    "}\n";

const char* const EXISTING_DATA_TITLE = "Existing Data Detected";
const char* const CA_BUNDLE_SUBFOLDER = "certs";
const char* const HTTP_CLIENT_CA_VARIABLE = "CURL_CA_BUNDLE";

namespace {

// Null until install_message_handler runs; suppress_qt_warnings checks for that before forwarding.
QtMessageHandler previous_handler = nullptr;

// Matched as case-sensitive substrings, so text before or after the phrase does not matter. A
// phrase added here silences every Qt warning that contains it.
constexpr const char* SUPPRESSED_WARNINGS[] = {
    "Unknown property cursor",
    "QTableView::setSpan: single cell span",
    "QTableWidget::setSpan: single cell span",
};

}  // namespace

void suppress_qt_warnings(QtMsgType msg_type, const QMessageLogContext& msg_log_context, const QString& msg_string) {
    // Only warnings are compared with the list; a critical or fatal message containing one of the
    // phrases still gets through.
    if (msg_type == QtWarningMsg) {
        for (const char* phrase : SUPPRESSED_WARNINGS) {
            if (msg_string.contains(QLatin1String(phrase), Qt::CaseSensitive)) {
                return;
            }
        }
    }
    // With no handler stored, the message is formatted by Qt's own pattern and written to standard
    // error, so it is not lost.
    if (previous_handler != nullptr) {
        previous_handler(msg_type, msg_log_context, msg_string);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(msg_type, msg_log_context, msg_string)));
    }
}

// Call this once. A second call would get suppress_qt_warnings back as its own predecessor, and
// forwarding a message would then recurse without end.
void install_message_handler() { previous_handler = qInstallMessageHandler(suppress_qt_warnings); }

QString existing_data_notice_text() {
    return QStringLiteral(
        "Existing bookkeeping data was found on this machine.\n"
        "\n"
        "This portable EXE will reuse your current data in:\n"
        "  %APPDATA%\\Tamsadle\\EXE\\Live Data\n"
        "  %APPDATA%\\Tamsadle\\EXE\\Demo Data\n"
        "\n"
        "No existing databases have been overwritten.\n"
        "\n"
        "If you want a completely fresh test database, first back up your data, then follow the "
        "'Uninstallation and Reinstallation' steps on the download page to remove old EXE databases "
        "before running this portable version.");
}

// Gives the path built into OpenSSL without looking whether a file is there; configure_ca_bundle
// makes that check. A null or empty path becomes an absent value.
std::optional<std::string> openssl_default_cert_file() {
    const char* file = X509_get_default_cert_file();
    if (file == nullptr || *file == '\0') return std::nullopt;
    return std::string(file);
}

// Takes the provider's file if it exists, else looks for cacert.pem beside the program. When
// neither is found, both environment variables keep whatever they held.
void configure_ca_bundle(const CaBundleProvider& provider) {
    if (!platform::is_exe_mode()) return;
    std::optional<fs::path> bundle;
    try {
        if (auto location = provider()) bundle = fs::path(*location);
    } catch (...) {
        // A provider that throws, an empty std::function included, counts as one that found
        // nothing, so the search goes on below.
        bundle.reset();
    }
    if (!bundle || !files::is_file(*bundle)) {
        const auto& p = platform::current();
        const fs::path base = p.bundle_dir.value_or(p.executable_dir);
        bundle.reset();
        // The first hit wins: the certs sub-folder comes before the base folder itself.
        for (const auto& candidate : {base / CA_BUNDLE_SUBFOLDER / "cacert.pem", base / "cacert.pem"}) {
            if (files::is_file(candidate)) {
                bundle = candidate;
                break;
            }
        }
    }
    if (bundle && files::is_file(*bundle)) {
        // An absolute path stays right even if the working directory changes later.
        const std::string full = fs::absolute(*bundle).string();
        platform::set_env("SSL_CERT_FILE", full);
        platform::set_env(HTTP_CLIENT_CA_VARIABLE, full);
    }
}

bool should_show_existing_data_notice() {
    if (!platform::is_exe_mode()) return false;
    // With no deploy status to read, a default DeployStatus decides the answer.
    const auto status = database::get_portable_deploy_status().value_or(database::DeployStatus{});
    if (!status.had_existing_live && !status.had_existing_demo) return false;
    // Reused data alone is not enough: a program running from inside Program Files shows no
    // notice.
    return !database::is_inside_program_files(platform::current().executable_dir.string());
}

// argc is taken by reference because QApplication keeps a reference to it, so it must outlive the
// application object.
int run_application(int& argc, char** argv) {
    configure_ca_bundle();
    install_message_handler();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsadle"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    app.setStyleSheet(QString::fromLatin1(MENU_STYLE_SHEET));

    // This stands outside the try block below, so an exception here ends start-up through main's
    // handlers, whereas a failing notice does not.
    database::deploy_portable_dbs();

    try {
        if (should_show_existing_data_notice()) {
            QMessageBox notice(QMessageBox::Information, QString::fromLatin1(EXISTING_DATA_TITLE),
                               existing_data_notice_text(), QMessageBox::Ok);
            notice.exec();
        }
    } catch (...) {
        // The notice is a courtesy; start-up goes on without it.
    }

    // Declared after app, the window is destroyed before it, as Qt requires of widgets.
    auto window = std::make_unique<MainWindow>();
    window->show();
    return app.exec();
}

#ifndef TAMSADLE_NO_MAIN
int main(int argc, char** argv) {
#ifdef TAMSADLE_EXE_MODE
    // The mode is fixed at compile time and must be set before run_application, whose first step
    // already asks platform::is_exe_mode.
    platform::set_current(platform::detect(platform::RunMode::exe));
#else
    platform::set_current(platform::detect(platform::RunMode::development));
#endif
    try {
        return run_application(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        print_stack_trace();
        return 1;
    } catch (...) {
        std::cerr << "Unknown start-up failure" << std::endl;
        print_stack_trace();
        return 1;
    }
}
#endif
