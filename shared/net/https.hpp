// One HTTPS request and its answer, through libcurl, the server's
// certificate verified as for the mail (against the system's authorities,
// or the bundle SSL_CERT_FILE names).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamsadle::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long time_limit_seconds = 60;
};

struct HttpResponse {
    long status = 0;  // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    // Why there was no answer, in words for the user.
    std::optional<std::string> failure;
    // Whether the whole request reached the server before the failure: it
    // may then have acted on it.
    bool request_sent = false;
    std::optional<std::string> header(const std::string& lower_name) const {
        const auto found = headers.find(lower_name);
        return found == headers.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

HttpResponse perform(const HttpRequest& request);

// A text percent-encoded as RFC 3986 has it (letters, digits and -._~ stay).
std::string percent_encode(const std::string& text);
// A form body or query: key=value pairs joined with &, each percent-encoded.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string percent_decode(const std::string& text);

}  // namespace tamsadle::net
