#include "shared/mail/smtp.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "shared/net/curl_library.hpp"

namespace tamsadle::mail {

namespace {

using net::Curl;
using net::load_curl;

struct Upload {
    const std::string& data;
    std::size_t at = 0;
    // The whole message was handed to the server: from then on a failure
    // may come after the server has taken it.
    bool handed_over() const { return at == data.size(); }
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->data.size() - upload->at;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->data.data() + upload->at, n);
    upload->at += n;
    return n;
}

int progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load() ? 1 : 0;
}

std::string where(const SmtpSettings& s) { return s.server + ":" + std::to_string(s.port); }

// The user's words for a failure, from libcurl's code and its detail; the
// detail never holds the password (libcurl does not echo credentials).
// `in_time` says which limit ran out: "within 120 seconds", or the run's.
std::string failure(const Curl& curl, CURLcode code, const std::string& detail, const SmtpSettings& s,
                    bool handed_over, const std::string& in_time) {
    const std::string more = detail.empty() ? std::string() : " (" + detail + ")";
    const std::string check = "it may have been delivered, so check with the recipient before sending it again.";
    if (handed_over && code == CURLE_OPERATION_TIMEDOUT) {
        return "The mail server at " + where(s) + " received the whole e-mail but did not confirm it " + in_time +
               ": " + check;
    }
    if (handed_over && code == CURLE_ABORTED_BY_CALLBACK) {
        return "Sending was cancelled after the mail server had received the whole e-mail: " + check;
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "The mail server " + s.server + " could not be found; check its name.";
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to the mail server at " + where(s) + "; check the server, the port and the network" +
                   more + ".";
        case CURLE_OPERATION_TIMEDOUT:
            return "The mail server at " + where(s) + " did not answer " + in_time + ".";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The mail server's certificate was refused: it could not be verified against the trusted "
                   "certificates" + more + ".";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return "The secure connection to the mail server failed" + more + ".";
        case CURLE_USE_SSL_FAILED:
            return "The mail server at " + where(s) + " does not offer a secure connection (STARTTLS).";
        case CURLE_LOGIN_DENIED:
            return "The mail server refused the username or the password.";
        case CURLE_ABORTED_BY_CALLBACK:
            return "Sending was cancelled.";
        default: break;
    }
    if (detail.find("RCPT") != std::string::npos) {
        return "The mail server refused a recipient" + more + ".";
    }
    return "The e-mail could not be sent: " + std::string(curl.strerror(code)) + more + ".";
}

}  // namespace

std::optional<std::string> settings_problem(const SmtpSettings& settings, const Message& message) {
    if (settings.server.empty()) return "Give the mail server in the e-mail settings.";
    if (settings.port <= 0 || settings.port > 65535) return "The mail server's port is a number from 1 to 65535.";
    if (!is_plain_address(message.from_email)) return "Give the sender's address in the e-mail settings.";
    if (message.to.empty()) return "Give the recipient's address.";
    for (const auto* list : {&message.to, &message.cc}) {
        for (const auto& address : *list) {
            if (!is_plain_address(address)) return "\"" + address + "\" is not an e-mail address.";
        }
    }
    if (!message.reply_to.empty() && !is_plain_address(message.reply_to)) {
        return "\"" + message.reply_to + "\" is not an e-mail address.";
    }
    if (settings.server.find_first_of("/@?# \r\n") != std::string::npos) {
        return "The mail server is a host name such as smtp.example.com.";
    }
    return std::nullopt;
}

SendResult send(const SmtpSettings& settings, const Message& message, const std::atomic<bool>* cancel) {
    if (auto problem = settings_problem(settings, message)) return {false, *problem, {}};
    std::string why;
    const Curl* lib = load_curl(why);
    if (lib == nullptr) return {false, "The e-mail could not be sent: the mail library (libcurl) cannot be loaded: " + why + ".", {}};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(lib->easy_init(), lib->cleanup);
    if (!curl) return {false, "The e-mail could not be sent: libcurl could not start.", {}};
    CURL* c = curl.get();
    const bool implicit_tls = settings.use_tls && settings.port == 465;
    const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + settings.server + ":" +
                            std::to_string(settings.port);
    lib->setopt(c, CURLOPT_URL, url.c_str());
    lib->setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (settings.use_tls) lib->setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (settings.skip_ssl_verify) {
        lib->setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        lib->setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
        // The bundle start-up chose (EXE mode), or the one the user's system names.
        lib->setopt(c, CURLOPT_CAINFO, bundle);
    }
    if (!settings.username.empty()) {
        lib->setopt(c, CURLOPT_USERNAME, settings.username.c_str());
        lib->setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    }
    const std::string from = "<" + message.from_email + ">";
    lib->setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* recipients = nullptr;
    for (const auto* list : {&message.to, &message.cc}) {
        for (const auto& address : *list) recipients = lib->slist_append(recipients, ("<" + address + ">").c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> keep(recipients, lib->slist_free_all);
    lib->setopt(c, CURLOPT_MAIL_RCPT, recipients);
    const std::string data = to_mime(message, rfc5322_now(), new_message_id(message.from_email));
    Upload upload{data};
    lib->setopt(c, CURLOPT_READFUNCTION, read_upload);
    lib->setopt(c, CURLOPT_READDATA, &upload);
    lib->setopt(c, CURLOPT_UPLOAD, 1L);
    lib->setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    // Every step within the limit: libcurl's own wait for an answer (two
    // minutes) would otherwise hold the end of DATA, and again the QUIT.
    const long limit = settings.time_limit_seconds > 0 ? settings.time_limit_seconds
                                                       : SmtpSettings::DEFAULT_TIME_LIMIT_SECONDS;
    lib->setopt(c, CURLOPT_CONNECTTIMEOUT, limit);
    lib->setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limit);
    lib->setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->setopt(c, CURLOPT_LOW_SPEED_TIME, limit);
    if (settings.whole_limit) {
        lib->setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(settings.whole_limit->count())));
    }
    lib->setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib->setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    lib->setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    char detail[CURL_ERROR_SIZE] = {0};
    lib->setopt(c, CURLOPT_ERRORBUFFER, detail);
    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = lib->perform(c);
    if (code != CURLE_OK) {
        // A server that fell silent would hold the QUIT that closing the
        // connection sends: the connection is cut instead.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (lib->getinfo(c, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
            ::shutdown(socket, SHUT_RDWR);
        }
        const bool run_out = settings.whole_limit && std::chrono::steady_clock::now() - started +
                                                         std::chrono::milliseconds(100) >=
                                                     *settings.whole_limit;
        const std::string in_time =
            run_out ? "in the time left for the run" : "within " + std::to_string(limit) + " seconds";
        return {false, failure(*lib, code, detail, settings, upload.handed_over(), in_time), {}};
    }
    return {true, {}, {}};
}

}  // namespace tamsadle::mail
