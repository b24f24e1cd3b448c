// Sending a message through the user's SMTP server with libcurl, loaded when
// the first message is sent: STARTTLS when TLS is asked for (implicit TLS on
// port 465), plain only when the user turned TLS off; the server's
// certificate verified against the CA bundle (SSL_CERT_FILE, or libcurl's
// own) unless verification is skipped; one time limit on every step of the
// conversation; and each failure one message that names its cause and never
// the password.
#pragma once

#include <atomic>
#include <chrono>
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
    // The time each step may take: connecting, the answer to each command,
    // the answer to the end of DATA, and any pause while the message is
    // handed over.
    long time_limit_seconds = DEFAULT_TIME_LIMIT_SECONDS;
    // The time the whole conversation may take, when it must end sooner than
    // its steps would (the end of a run of reminders).
    std::optional<std::chrono::milliseconds> whole_limit;

    static constexpr long DEFAULT_TIME_LIMIT_SECONDS = 120;
};

struct SendResult {
    bool sent = false;
    std::string message;  // why not, for the user
    // When it was sent: what went wrong afterwards (the books could not
    // record it), for the user; empty when nothing did.
    std::string warning;
};

// What keeps settings from being used, before any connection: no server,
// no sender, a recipient that is no plain address.
std::optional<std::string> settings_problem(const SmtpSettings& settings, const Message& message);

// Sends the message; `cancel`, when given and set, stops it.
SendResult send(const SmtpSettings& settings, const Message& message, const std::atomic<bool>* cancel = nullptr);

}  // namespace tamsadle::mail
