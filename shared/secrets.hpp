// Keeping the SMTP password out of the ledger file in clear: it is sealed
// (libsodium's secretbox, XSalsa20-Poly1305) with a key kept in the data
// root, outside every ledger database, in a file only its owner may read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamsadle::secrets {

// Prefix that marks a sealed value; older files hold the password in clear.
inline constexpr const char* SEALED_PREFIX = "tamsadle-sealed:v1:";
inline constexpr const char* KEY_FILE_NAME = "secret.key";

// The key file: data root, "secret.key" (created on first use, mode 0600).
std::filesystem::path key_file_path();

// The stored form of a password (empty stays empty). Makes the key on first
// use. A key file that is damaged (not a whole key, as a crash while it was
// first written could leave it) is moved aside, never overwritten, with a
// warning, and a new key is made.
std::string protect_smtp_password(const std::string& password);

// A password read back from its stored form.
struct RevealedPassword {
    // Absent when a sealed value cannot be opened.
    std::optional<std::string> password;
    // Then why, in words for the user, who is asked to enter it again.
    std::string problem;
};
// A clear-text value comes back as it is; a sealed one is opened with the key.
RevealedPassword reveal_smtp_password(const std::string& stored);
bool is_sealed(const std::string& stored);

// Any other secret the books keep (HMRC's tokens and the application's
// client secret), sealed alike; only a sealed value is opened.
std::string seal(const std::string& secret);
std::optional<std::string> unseal(const std::string& stored);

}  // namespace tamsadle::secrets
