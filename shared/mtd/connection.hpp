// The books' connection to HMRC's APIs: the application's settings (which
// HMRC environment, the API's address, the client id and its secret, from
// the books' settings or the environment, never from the program), the
// user's authorisation through OAuth 2.0 (the browser sent to HMRC, the
// answer taken on a loopback address the program listens on), the tokens
// kept sealed like the SMTP password, and calls made with a fresh token and
// the fraud-prevention headers.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"
#include "shared/mtd/fraud_headers.hpp"
#include "shared/net/https.hpp"

namespace tamsadle::mtd {

enum class Environment { production, sandbox };
std::string environment_name(Environment e);  // "production", "sandbox"
std::optional<Environment> environment_named(const std::string& name);

// The environment variables that give the client's credentials, ahead of
// the books' settings.
inline constexpr const char* CLIENT_ID_VARIABLE = "TAMSADLE_HMRC_CLIENT_ID";
inline constexpr const char* CLIENT_SECRET_VARIABLE = "TAMSADLE_HMRC_CLIENT_SECRET";

struct MtdSettings {
    Environment environment = Environment::production;
    // Another address for the API (HMRC's next one, or a test server);
    // empty: the environment's own.
    std::string base_url;
    std::string client_id;
    bool client_secret_set = false;  // the secret itself is never read back
    // The loopback ports HMRC's answer may come to, as registered with HMRC
    // for the application; one is chosen at random.
    std::vector<int> redirect_ports;
};
MtdSettings mtd_settings(database::DatabaseService& store);
// The API's address in use: the one set, else the environment's.
std::string api_base(const MtdSettings& settings);
// Keeps the settings; a secret given is sealed (absent: the one kept
// stays). A change of environment, address or client forgets the
// connection, whose tokens belong to the old one.
database::ResultRecord save_mtd_settings(database::DatabaseService& store, const MtdSettings& settings,
                                         const std::optional<std::string>& client_secret);

struct ConnectionStatus {
    bool connected = false;  // a refresh token is kept
    std::optional<std::string> access_expires_at;  // UTC, ISO 8601
    std::string scope;
};
ConnectionStatus connection_status(database::DatabaseService& store);

// Waits on a loopback port for HMRC's one answer to the authorisation.
class RedirectListener;

// An authorisation under way: the address to open in the browser, and the
// listener waiting for the answer on the redirect address.
struct Authorisation {
    std::string address;
    std::string redirect_uri;
    std::string state;
    std::shared_ptr<RedirectListener> listener;
};
// Starts the authorisation (scopes read:vat and write:vat, a fresh state);
// refused without a client id and secret, or when no port of the set is free.
database::ResultRecord begin_connect(database::DatabaseService& store, Authorisation& out);
// Waits up to `seconds` (or until cancelled) for the answer, checks its
// state, exchanges the code for tokens and keeps them.
database::ResultRecord finish_connect(database::DatabaseService& store, const Authorisation& authorisation, int seconds,
                                      const std::atomic<bool>* cancel = nullptr);
// Forgets the tokens.
database::ResultRecord disconnect(database::DatabaseService& store);

// One call of the API, answered: HMRC's response, or why there was none.
struct ApiAnswer {
    net::HttpResponse response;
    std::optional<std::string> problem;  // no answer, or no connection
    bool ok() const { return !problem && response.status >= 200 && response.status < 300; }
};
// Calls `path` (after the base) with a token refreshed when it has expired,
// HMRC's Accept header and the fraud-prevention headers. A refresh token
// that has lapsed or was revoked forgets the connection and says to
// connect again.
ApiAnswer call_api(database::DatabaseService& store, const std::string& method, const std::string& path,
                   const std::string& body = {}, const std::optional<Display>& display = std::nullopt);

}  // namespace tamsadle::mtd
