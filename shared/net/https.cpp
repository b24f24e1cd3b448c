#include "shared/net/https.hpp"

#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "shared/net/curl_library.hpp"

namespace tamsadle::net {

namespace {

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        (*static_cast<std::map<std::string, std::string>*>(user))[name] =
            first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return size * count;
}

std::string host_of(const std::string& url) {
    const auto start = url.find("://");
    const auto from = start == std::string::npos ? 0 : start + 3;
    return url.substr(from, url.find('/', from) - from);
}

std::string failure(const Curl& curl, CURLcode code, const std::string& detail, const std::string& host, long limit) {
    const std::string more = detail.empty() ? std::string() : " (" + detail + ")";
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "The server " + host + " could not be found; check the network.";
        case CURLE_COULDNT_CONNECT: return "Cannot connect to " + host + "; check the network" + more + ".";
        case CURLE_OPERATION_TIMEDOUT: return host + " did not answer within " + std::to_string(limit) + " seconds.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The certificate of " + host + " was refused: it could not be verified against the trusted "
                   "certificates" + more + ".";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return "The secure connection to " + host + " failed" + more + ".";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return "The connection to " + host + " was cut before it answered" + more + ".";
        default: break;
    }
    return "The call to " + host + " failed: " + std::string(curl.strerror(code)) + more + ".";
}

}  // namespace

HttpResponse perform(const HttpRequest& request) {
    HttpResponse out;
    const std::string host = host_of(request.url);
    std::string why;
    const Curl* lib = load_curl(why);
    if (lib == nullptr) {
        out.failure = "The network library (libcurl) cannot be loaded: " + why + ".";
        return out;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(lib->easy_init(), lib->cleanup);
    if (!curl) {
        out.failure = "libcurl could not start.";
        return out;
    }
    CURL* c = curl.get();
    lib->setopt(c, CURLOPT_URL, request.url.c_str());
    lib->setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) lib->setopt(c, CURLOPT_CAINFO, bundle);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // An empty value is sent as "Name;", libcurl's way of sending it empty.
        headers = lib->slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> keep(headers, lib->slist_free_all);
    lib->setopt(c, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        lib->setopt(c, CURLOPT_POST, 1L);
        lib->setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        lib->setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        lib->setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    lib->setopt(c, CURLOPT_WRITEFUNCTION, take_body);
    lib->setopt(c, CURLOPT_WRITEDATA, &out.body);
    lib->setopt(c, CURLOPT_HEADERFUNCTION, take_header);
    lib->setopt(c, CURLOPT_HEADERDATA, &out.headers);
    lib->setopt(c, CURLOPT_CONNECTTIMEOUT, request.time_limit_seconds);
    lib->setopt(c, CURLOPT_TIMEOUT, request.time_limit_seconds);
    lib->setopt(c, CURLOPT_NOSIGNAL, 1L);
    char detail[CURL_ERROR_SIZE] = {0};
    lib->setopt(c, CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = lib->perform(c);
    long request_size = 0;
    curl_off_t uploaded = 0;
    lib->getinfo(c, CURLINFO_REQUEST_SIZE, &request_size);
    lib->getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    out.request_sent = request_size > 0 && uploaded >= static_cast<curl_off_t>(request.body.size());
    if (code != CURLE_OK) {
        out.failure = failure(*lib, code, detail, host, request.time_limit_seconds);
        return out;
    }
    lib->getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

std::string percent_encode(const std::string& text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) out += '&';
        out += percent_encode(key) + "=" + percent_encode(value);
    }
    return out;
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace tamsadle::net
