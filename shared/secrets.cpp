#include "shared/secrets.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "shared/database.hpp"

namespace fs = std::filesystem;

namespace tamsadle::secrets {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void start_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::optional<Key> read_key(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Key key{};
    in.read(reinterpret_cast<char*>(key.data()), key.size());
    if (in.gcount() != static_cast<std::streamsize>(key.size())) return std::nullopt;
    return key;
}

// Reads the key, creating it (owner read/write only) when there is none.
Key load_or_create_key() {
    const fs::path path = key_file_path();
    if (auto key = read_key(path)) return *key;
    fs::create_directories(path.parent_path());
    Key key{};
    crypto_secretbox_keygen(key.data());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Another process made it first: use theirs.
        if (auto existing = read_key(path)) return *existing;
        throw fs::filesystem_error("cannot create the key file", path, std::error_code(errno, std::generic_category()));
    }
    const auto written = ::write(fd, key.data(), key.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(key.size())) {
        fs::remove(path);
        throw fs::filesystem_error("cannot write the key file", path, std::make_error_code(std::errc::io_error));
    }
    return key;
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

std::optional<std::string> reveal_smtp_password(const std::string& stored) {
    if (!is_sealed(stored)) return stored;
    start_sodium();
    const auto key = read_key(key_file_path());
    if (!key) return std::nullopt;
    const std::string encoded = stored.substr(std::string(SEALED_PREFIX).size());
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
                                   box.data(), key->data()) != 0) {
        return std::nullopt;
    }
    return password;
}

}  // namespace tamsadle::secrets
