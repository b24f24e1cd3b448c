// Start-up pieces of the program's entry point, visible to its tests.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>

// Drops the three harmless toolkit warnings; every other message goes on to
// Qt's own handler.
void suppress_qt_warnings(QtMsgType msg_type, const QMessageLogContext& msg_log_context, const QString& msg_string);

// Installs suppress_qt_warnings, which then forwards other messages to the
// handler that was installed before it.
void install_message_handler();

// The application-wide menu style sheet.
extern const char* const MENU_STYLE_SHEET;

// Title and text of the notice shown when earlier data is reused.
extern const char* const EXISTING_DATA_TITLE;
QString existing_data_notice_text();

// The CA bundle: the sub-folder of the bundle directory that may hold
// "cacert.pem", and the HTTP client's own CA-bundle variable.
extern const char* const CA_BUNDLE_SUBFOLDER;
extern const char* const HTTP_CLIENT_CA_VARIABLE;
using CaBundleProvider = std::function<std::optional<std::string>()>;
// OpenSSL's default certificate file.
std::optional<std::string> openssl_default_cert_file();
// Points SSL_CERT_FILE and the HTTP client's variable at the CA bundle
// (packaged program only).
void configure_ca_bundle(const CaBundleProvider& provider = openssl_default_cert_file);

// Whether start-up shows the existing-data notice for this deploy outcome.
bool should_show_existing_data_notice();

// The whole start-up sequence; returns the event loop's result.
int run_application(int& argc, char** argv);
