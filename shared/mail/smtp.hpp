// Sending a message through the user's SMTP server with libcurl, loaded when
// the first message is sent: STARTTLS when TLS is asked for (implicit TLS on
// port 465), plain only when the user turned TLS off; the server's
// certificate verified against the CA bundle (SSL_CERT_FILE, or libcurl's
// own) unless verification is skipped; time limits; and each failure one
// message that names its cause and never the password.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "shared/mail/message.hpp"

namespace tamsadle::mail {

struct SmtpSettings {
    std::string server;
    long port = 587;
    std::string username;
    std::string password;  // in clear for the call only
    bool use_tls = true;
    bool skip_ssl_verify = false;
    long connect_timeout_seconds = 20;
    long timeout_seconds = 120;
};

struct SendResult {
    bool sent = false;
    std::string message;  // why not, for the user
};

// What keeps settings from being used, before any connection: no server,
// no sender, a recipient that is no plain address.
std::optional<std::string> settings_problem(const SmtpSettings& settings, const Message& message);

// Sends the message; `cancel`, when given and set, stops it.
SendResult send(const SmtpSettings& settings, const Message& message, const std::atomic<bool>* cancel = nullptr);

}  // namespace tamsadle::mail
