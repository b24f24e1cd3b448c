#include "shared/secrets.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "shared/database/locations.hpp"
#include "shared/diagnostics.hpp"

namespace fs = std::filesystem;

namespace tamsadle::secrets {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void start_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

enum class KeyState { missing, damaged, present };

struct KeyFile {
    KeyState state = KeyState::missing;
    Key key{};
};

KeyFile read_key(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    KeyFile file;
    file.state = KeyState::damaged;
    if (!in) return file;
    in.read(reinterpret_cast<char*>(file.key.data()), file.key.size());
    if (in.gcount() != static_cast<std::streamsize>(file.key.size()) || in.peek() != std::ifstream::traits_type::eof()) {
        return file;
    }
    file.state = KeyState::present;
    return file;
}

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) fail("cannot open the key's folder", folder);
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) fail("cannot sync the key's folder", folder);
}

// Writes a new key so that a crash leaves either no key file or a whole,
// durable one: a private temporary file in the same folder, written and
// synced, then linked into place (never over an existing file), and the
// folder synced. Answers false when another process put a key there first.
bool write_new_key(const fs::path& path, const Key& key) {
    const fs::path folder = path.parent_path();
    fs::path temporary = path;
    temporary += ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) fail("cannot create the key file", temporary);
    const auto written = ::write(fd, key.data(), key.size());
    const bool synced = written == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    const int saved_errno = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(temporary.c_str());
        errno = written == static_cast<ssize_t>(key.size()) ? saved_errno : EIO;
        fail("cannot write the key file", temporary);
    }
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        if (link_errno == EEXIST) return false;
        errno = link_errno;
        fail("cannot put the key file in place", path);
    }
    sync_folder(folder);
    return true;
}

// Keeps a damaged key file beside the key, under a name of its own.
void move_aside(const fs::path& path) {
    const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
    fs::path aside = path;
    aside += ".damaged-" + std::to_string(stamp);
    fs::rename(path, aside);
    diagnostics::say("Warning: The key file ", path.string(), " was damaged; it was moved to ", aside.string(),
                     " and a new key was made. An SMTP password saved before must be entered again.");
}

// Reads the key, creating it (owner read/write only) when there is none.
Key load_or_create_key() {
    const fs::path path = key_file_path();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const KeyFile file = read_key(path);
        if (file.state == KeyState::present) return file.key;
        if (file.state == KeyState::damaged) move_aside(path);
        fs::create_directories(path.parent_path());
        Key key{};
        crypto_secretbox_keygen(key.data());
        if (write_new_key(path, key)) return key;
        // Another process made it first: use theirs.
    }
    throw fs::filesystem_error("cannot settle on a key file", path, std::make_error_code(std::errc::file_exists));
}

// The password in a sealed value, when the key opens it.
std::optional<std::string> open_sealed(const std::string& encoded, const Key& key) {
    std::vector<unsigned char> box(encoded.size());
    std::size_t box_len = 0;
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &box_len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        box_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::string password(box_len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, box_len - crypto_secretbox_NONCEBYTES,
                                   box.data(), key.data()) != 0) {
        return std::nullopt;
    }
    return password;
}

RevealedPassword unreadable(const std::string& why) {
    return {std::nullopt, "The saved SMTP password cannot be read: " + why + ". Enter the password again."};
}

}  // namespace

fs::path key_file_path() { return database::get_data_root() / KEY_FILE_NAME; }

bool is_sealed(const std::string& stored) { return stored.rfind(SEALED_PREFIX, 0) == 0; }

std::string protect_smtp_password(const std::string& password) {
    if (password.empty()) return password;
    start_sodium();
    const Key key = load_or_create_key();
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce, key.data());
    std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.find('\0'));
    return SEALED_PREFIX + encoded;
}

RevealedPassword reveal_smtp_password(const std::string& stored) {
    if (!is_sealed(stored)) return {stored, {}};
    start_sodium();
    const fs::path path = key_file_path();
    const KeyFile file = read_key(path);
    if (file.state == KeyState::missing) return unreadable("its key file " + path.string() + " is missing");
    if (file.state == KeyState::damaged) return unreadable("its key file " + path.string() + " is damaged");
    auto password = open_sealed(stored.substr(std::string(SEALED_PREFIX).size()), file.key);
    if (!password) {
        return unreadable("it was sealed with another key than the one in " + path.string() + ", or it was altered");
    }
    return {std::move(password), {}};
}

std::string seal(const std::string& secret) { return protect_smtp_password(secret); }

std::optional<std::string> unseal(const std::string& stored) {
    if (!is_sealed(stored)) return std::nullopt;
    return reveal_smtp_password(stored).password;
}

}  // namespace tamsadle::secrets
