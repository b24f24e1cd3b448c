#include "shared/mtd/connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/setting_write.hpp"
#include "shared/database/statement.hpp"
#include "shared/secrets.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::mtd {

using namespace tamsadle::database;
using Json = nlohmann::json;

namespace {

constexpr const char* ENVIRONMENT_SETTING = "mtd_environment";
constexpr const char* BASE_URL_SETTING = "mtd_base_url";
constexpr const char* CLIENT_ID_SETTING = "mtd_client_id";
constexpr const char* CLIENT_SECRET_SETTING = "mtd_client_secret";
constexpr const char* PORTS_SETTING = "mtd_redirect_ports";
constexpr const char* ACCESS_TOKEN_SETTING = "mtd_access_token";
constexpr const char* REFRESH_TOKEN_SETTING = "mtd_refresh_token";
constexpr const char* EXPIRES_SETTING = "mtd_access_expires";
constexpr const char* SCOPE_SETTING = "mtd_scope";
constexpr const char* SCOPES = "read:vat write:vat";
constexpr const char* DEFAULT_PORTS = "50881,50882,50883,50884,50885";
constexpr const char* ACCEPT = "application/vnd.hmrc.1.0+json";

std::string text_setting(DatabaseService& store, const char* key) {
    return store.get_app_setting(key).as_text().value_or("");
}

void forget_tokens(SQLite::Database& db) {
    for (const char* key : {ACCESS_TOKEN_SETTING, REFRESH_TOKEN_SETTING, EXPIRES_SETTING, SCOPE_SETTING}) {
        put_setting(db, key, nullptr);
    }
}

std::vector<int> ports_of(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        try {
            const int port = std::stoi(text::trim(item));
            if (port > 0 && port < 65536) out.push_back(port);
        } catch (const std::exception&) {
        }
    }
    return out;
}

std::string random_text(std::size_t bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    return out;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string iso_utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char out[64];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return out;
}

// The client's credentials: the environment's, else the books'.
struct Client {
    std::string id, secret;
};
std::optional<Client> client(DatabaseService& store, std::string& problem) {
    Client c;
    const char* id = std::getenv(CLIENT_ID_VARIABLE);
    const char* secret = std::getenv(CLIENT_SECRET_VARIABLE);
    c.id = id && *id ? id : text_setting(store, CLIENT_ID_SETTING);
    if (secret && *secret) {
        c.secret = secret;
    } else if (const std::string kept = text_setting(store, CLIENT_SECRET_SETTING); !kept.empty()) {
        const auto revealed = secrets::unseal(kept);
        if (!revealed) {
            problem = "The HMRC client secret kept in the books cannot be read; enter it again in the HMRC settings.";
            return std::nullopt;
        }
        c.secret = *revealed;
    }
    if (c.id.empty() || c.secret.empty()) {
        problem = std::string("Give the application's HMRC client id and secret (the HMRC settings, or ") +
                  CLIENT_ID_VARIABLE + " and " + CLIENT_SECRET_VARIABLE + ").";
        return std::nullopt;
    }
    return c;
}

// HMRC's error words in an OAuth answer.
std::string oauth_error(const net::HttpResponse& r) {
    const Json body = Json::parse(r.body, nullptr, false);
    std::string code = body.is_object() ? body.value("error", std::string()) : std::string();
    std::string words = body.is_object() ? body.value("error_description", std::string()) : std::string();
    if (code.empty()) return "HTTP " + std::to_string(r.status);
    return code + (words.empty() ? "" : ": " + words);
}

// Keeps the tokens of a token answer; false when it holds none.
bool keep_tokens(DatabaseService& store, const net::HttpResponse& r) {
    const Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string()) return false;
    const std::int64_t expires = body.value("expires_in", 14400);
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    put_setting(db, ACCESS_TOKEN_SETTING, secrets::seal(body["access_token"].get<std::string>()));
    if (body.contains("refresh_token") && body["refresh_token"].is_string()) {
        put_setting(db, REFRESH_TOKEN_SETTING, secrets::seal(body["refresh_token"].get<std::string>()));
    }
    put_setting(db, EXPIRES_SETTING, std::to_string(now_seconds() + expires));
    put_setting(db, SCOPE_SETTING, body.value("scope", std::string(SCOPES)));
    tx.commit();
    return true;
}

net::HttpResponse token_call(const MtdSettings& settings, const std::vector<std::pair<std::string, std::string>>& form) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = api_base(settings) + "/oauth/token";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = net::form_encode(form);
    return net::perform(request);
}

const char* const CONNECT_AGAIN =
    "HMRC no longer accepts this program's connection (it has lapsed or was revoked): connect to HMRC again.";

// A fresh access token: the one kept while it lasts, else one refreshed.
std::optional<std::string> access_token(DatabaseService& store, std::string& problem, bool force_refresh = false) {
    const std::string refresh = text_setting(store, REFRESH_TOKEN_SETTING);
    if (refresh.empty()) {
        problem = "The books are not connected to HMRC: connect to HMRC first.";
        return std::nullopt;
    }
    const std::string access = text_setting(store, ACCESS_TOKEN_SETTING);
    const auto expires = store.get_app_setting(EXPIRES_SETTING).as_text();
    std::int64_t until = 0;
    try {
        until = expires ? std::stoll(*expires) : 0;
    } catch (const std::exception&) {
    }
    // A minute in hand, so that it does not lapse on the way.
    if (!force_refresh && !access.empty() && now_seconds() + 60 < until) {
        if (auto token = secrets::unseal(access)) return token;
    }
    const auto refresh_token = secrets::unseal(refresh);
    std::string why;
    const auto c = client(store, why);
    if (!c) {
        problem = why;
        return std::nullopt;
    }
    if (!refresh_token) {
        problem = CONNECT_AGAIN;
        return std::nullopt;
    }
    const net::HttpResponse r = token_call(mtd_settings(store), {{"grant_type", "refresh_token"},
                                                                 {"refresh_token", *refresh_token},
                                                                 {"client_id", c->id},
                                                                 {"client_secret", c->secret}});
    if (r.failure) {
        problem = "The connection to HMRC could not be renewed: " + *r.failure;
        return std::nullopt;
    }
    if (r.status == 400 || r.status == 401) {
        SQLite::Database& db = ServiceAccess::connection(store);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Another program may have renewed the connection with the same
        // refresh token a moment before (HMRC takes each once): its tokens
        // are used, not forgotten.
        const std::string now_kept = text_setting(store, REFRESH_TOKEN_SETTING);
        if (!now_kept.empty() && now_kept != refresh) {
            tx.commit();
            if (auto token = secrets::unseal(text_setting(store, ACCESS_TOKEN_SETTING))) return token;
        }
        forget_tokens(db);
        tx.commit();
        problem = CONNECT_AGAIN;
        return std::nullopt;
    }
    if (r.status != 200 || !keep_tokens(store, r)) {
        problem = "HMRC did not renew the connection (" + oauth_error(r) + "); try again later.";
        return std::nullopt;
    }
    return secrets::unseal(text_setting(store, ACCESS_TOKEN_SETTING));
}

}  // namespace

class RedirectListener {
public:
    explicit RedirectListener(int fd, int port) : fd_(fd), port_(port) {}
    ~RedirectListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    RedirectListener(const RedirectListener&) = delete;
    RedirectListener& operator=(const RedirectListener&) = delete;
    int port() const { return port_; }

    // The query of the first request to the callback's path, or why none came.
    std::optional<std::string> wait(int seconds, const std::atomic<bool>* cancel, std::string& problem) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (cancel && cancel->load()) {
                problem = "Connecting to HMRC was cancelled.";
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[2048];
            // The request line is all that is read; a slow or silent caller
            // is given two seconds.
            pollfd c{client, POLLIN, 0};
            while (request.find("\r\n") == std::string::npos && request.size() < 8192 && ::poll(&c, 1, 2000) > 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string line = request.substr(0, request.find("\r\n"));
            const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
            const std::string target = sp1 != std::string::npos && sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
            const bool ours = line.rfind("GET ", 0) == 0 && target.rfind(CALLBACK_PATH, 0) == 0;
            const std::string page =
                ours ? "<html><body><p>Tamsadle has HMRC's answer. You may close this window.</p></body></html>"
                     : "<html><body><p>Not found.</p></body></html>";
            const std::string answer = std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                       "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                       "Content-Length: " +
                                       std::to_string(page.size()) + "\r\n\r\n" + page;
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
            if (!ours) continue;
            const auto q = target.find('?');
            return q == std::string::npos ? std::string() : target.substr(q + 1);
        }
        problem = "HMRC's answer did not come within " + std::to_string(seconds) +
                  " seconds: sign in at the address given and allow the program, then try again.";
        return std::nullopt;
    }

    static constexpr const char* CALLBACK_PATH = "/callback";

private:
    int fd_;
    int port_;
};

std::string environment_name(Environment e) { return e == Environment::sandbox ? "sandbox" : "production"; }

std::optional<Environment> environment_named(const std::string& name) {
    const std::string n = text::to_lower(text::trim(name));
    if (n == "production") return Environment::production;
    if (n == "sandbox") return Environment::sandbox;
    return std::nullopt;
}

MtdSettings mtd_settings(DatabaseService& store) {
    MtdSettings s;
    s.environment = environment_named(text_setting(store, ENVIRONMENT_SETTING)).value_or(Environment::production);
    s.base_url = text_setting(store, BASE_URL_SETTING);
    const char* id = std::getenv(CLIENT_ID_VARIABLE);
    s.client_id = id && *id ? id : text_setting(store, CLIENT_ID_SETTING);
    const char* secret = std::getenv(CLIENT_SECRET_VARIABLE);
    s.client_secret_set = (secret && *secret) || !text_setting(store, CLIENT_SECRET_SETTING).empty();
    const std::string ports = text_setting(store, PORTS_SETTING);
    s.redirect_ports = ports_of(ports.empty() ? DEFAULT_PORTS : ports);
    return s;
}

std::string api_base(const MtdSettings& s) {
    std::string base = !s.base_url.empty() ? s.base_url
                       : s.environment == Environment::sandbox ? "https://test-api.service.hmrc.gov.uk"
                                                               : "https://api.service.hmrc.gov.uk";
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

ResultRecord save_mtd_settings(DatabaseService& store, const MtdSettings& settings,
                               const std::optional<std::string>& client_secret) {
    const std::string base = text::trim(settings.base_url);
    if (!base.empty() && (base.rfind("https://", 0) != 0 || base.find_first_of(" \r\n\t?#") != std::string::npos ||
                          base.size() <= 8)) {
        return refused("The API's address is an https:// address, such as https://api.service.hmrc.gov.uk.");
    }
    if (settings.redirect_ports.empty()) return refused("Give at least one loopback port for HMRC's answer.");
    std::string ports;
    for (int p : settings.redirect_ports) {
        if (p <= 0 || p > 65535) return refused("A port is a number from 1 to 65535.");
        ports += (ports.empty() ? "" : ",") + std::to_string(p);
    }
    const std::string client_id = text::trim(settings.client_id);
    if (client_id.find_first_of(" \r\n\t") != std::string::npos) return refused("The client id has no spaces.");
    const MtdSettings before = mtd_settings(store);
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    put_setting(db, ENVIRONMENT_SETTING, environment_name(settings.environment));
    put_setting(db, BASE_URL_SETTING, base);
    put_setting(db, CLIENT_ID_SETTING, client_id);
    put_setting(db, PORTS_SETTING, ports);
    if (client_secret) put_setting(db, CLIENT_SECRET_SETTING, client_secret->empty() ? std::string() : secrets::seal(*client_secret));
    // The tokens belong to the environment and client they were given for.
    if (before.environment != settings.environment || api_base(before) != api_base(settings) ||
        text_setting(store, CLIENT_ID_SETTING) != client_id) {
        forget_tokens(db);
    }
    tx.commit();
    return done();
}

ConnectionStatus connection_status(DatabaseService& store) {
    ConnectionStatus s;
    s.connected = !text_setting(store, REFRESH_TOKEN_SETTING).empty();
    if (const auto expires = store.get_app_setting(EXPIRES_SETTING).as_text(); expires && s.connected) {
        try {
            s.access_expires_at = iso_utc(std::stoll(*expires));
        } catch (const std::exception&) {
        }
    }
    s.scope = s.connected ? text_setting(store, SCOPE_SETTING) : std::string();
    return s;
}

ResultRecord begin_connect(DatabaseService& store, Authorisation& out) {
    std::string problem;
    const auto c = client(store, problem);
    if (!c) return refused(problem);
    const MtdSettings settings = mtd_settings(store);
    // A port of the set, tried from a random one on.
    const std::size_t n = settings.redirect_ports.size();
    const std::size_t first = n ? randombytes_uniform(static_cast<std::uint32_t>(n)) : 0;
    for (std::size_t i = 0; i < n && !out.listener; ++i) {
        const int port = settings.redirect_ports[(first + i) % n];
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        // The port of an earlier answer may still hold its closed connection.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            continue;
        }
        out.listener = std::make_shared<RedirectListener>(fd, port);
    }
    if (!out.listener) {
        return refused("None of the ports set for HMRC's answer is free (" + std::to_string(n) +
                       " tried); close the program using them or set others.");
    }
    out.state = random_text(24);
    out.redirect_uri = "http://localhost:" + std::to_string(out.listener->port()) + RedirectListener::CALLBACK_PATH;
    out.address = api_base(settings) + "/oauth/authorize?" +
                  net::form_encode({{"response_type", "code"},
                                    {"client_id", c->id},
                                    {"scope", SCOPES},
                                    {"state", out.state},
                                    {"redirect_uri", out.redirect_uri}});
    return done();
}

ResultRecord finish_connect(DatabaseService& store, const Authorisation& a, int seconds, const std::atomic<bool>* cancel) {
    if (!a.listener) return refused("Start connecting to HMRC first.");
    std::string problem;
    const auto query = a.listener->wait(seconds, cancel, problem);
    if (!query) return refused(problem);
    std::map<std::string, std::string> answer;
    std::stringstream in(*query);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const auto eq = pair.find('=');
        answer[net::percent_decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : net::percent_decode(pair.substr(eq + 1));
    }
    // An answer to another request (or a forged one) is not taken.
    if (answer["state"] != a.state) return refused("HMRC's answer did not match this request; connect again.");
    if (!answer["error"].empty()) {
        return refused(answer["error"] == "access_denied"
                           ? "Access to HMRC was not granted; connect again and allow the program."
                           : "HMRC refused the authorisation (" + answer["error"] + "); connect again.");
    }
    if (answer["code"].empty()) return refused("HMRC's answer held no authorisation code; connect again.");
    const auto c = client(store, problem);
    if (!c) return refused(problem);
    const net::HttpResponse r = token_call(mtd_settings(store), {{"grant_type", "authorization_code"},
                                                                 {"code", answer["code"]},
                                                                 {"client_id", c->id},
                                                                 {"client_secret", c->secret},
                                                                 {"redirect_uri", a.redirect_uri}});
    if (r.failure) return refused("The connection to HMRC could not be completed: " + *r.failure);
    if (r.status != 200) return refused("HMRC did not give the program access (" + oauth_error(r) + "); connect again.");
    if (!keep_tokens(store, r)) return refused("HMRC's answer held no access token; connect again.");
    return done();
}

ResultRecord disconnect(DatabaseService& store) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    forget_tokens(db);
    tx.commit();
    return done();
}

ApiAnswer call_api(DatabaseService& store, const std::string& method, const std::string& path, const std::string& body,
                   const std::optional<Display>& display) {
    ApiAnswer out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string problem;
        const auto token = access_token(store, problem, attempt > 0);
        if (!token) {
            out.problem = problem;
            return out;
        }
        net::HttpRequest request;
        request.method = method;
        request.url = api_base(mtd_settings(store)) + path;
        request.headers = {{"Accept", ACCEPT}, {"Authorization", "Bearer " + *token}};
        if (method == "POST") request.headers.emplace_back("Content-Type", "application/json");
        for (auto& h : fraud_prevention_headers(display)) request.headers.push_back(std::move(h));
        request.body = body;
        out.response = net::perform(request);
        if (out.response.failure) {
            out.problem = out.response.failure;
            return out;
        }
        // A token HMRC no longer takes (revoked early) is renewed once; the
        // request was refused before anything was done, so it is sent again.
        const Json error = Json::parse(out.response.body, nullptr, false);
        if (out.response.status == 401 && error.is_object() && error.value("code", "") == "INVALID_CREDENTIALS" &&
            attempt == 0) {
            continue;
        }
        return out;
    }
    return out;
}

}  // namespace tamsadle::mtd
