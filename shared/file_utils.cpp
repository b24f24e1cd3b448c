/*
 * Helpers for copying, testing, writing and removing files, and for tidying the text of a path.
 * The tests and the quiet removal swallow errors and answer with a plain value, while copying and
 * writing throw std::filesystem::filesystem_error. Writing goes through a partial file beside the
 * target, so readers of the target's name find either the old contents or the whole new ones.
 */
#include "shared/file_utils.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace fs = std::filesystem;

namespace tamsadle::files {

void copy_with_metadata(const fs::path& source, const fs::path& target) {
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::status(source).permissions(), fs::perm_options::replace);
    // Must come last: copying the bytes stamps the target with the present time.
    fs::last_write_time(target, fs::last_write_time(source));
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A folder, a missing path and a failed query all give -1, which keeps them apart from an empty
// file's 0.
long long file_size_or_negative(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return -1;
    }
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

void write_file(const fs::path& path, const std::string& bytes) {
    // In the same folder as the target, because rename cannot cross file systems.
    const fs::path partial = path.string() + ".partial";
    int fd = -1;
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        remove_quietly(partial);
        throw fs::filesystem_error("cannot write", path, std::error_code(error ? error : EIO, std::generic_category()));
    };
    // A file of its own, made afresh: a link planted under the partial
    // name is neither followed nor written through.
    remove_quietly(partial);
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Not ours to remove: another's file took the name in the meantime.
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from done; an interrupted
        // call is simply tried again.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash cannot leave the new name on contents that never
    // reached the disk.
    if (::fsync(fd) != 0) fail(errno);
    const int closed = ::close(fd);
    // Cleared before the check, or fail would close the same descriptor twice.
    fd = -1;
    if (closed != 0) fail(errno);
    if (::rename(partial.c_str(), path.c_str()) != 0) fail(errno);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Works on the text alone and never looks at the disk, so links are not resolved. With Windows
// rules "C:/a/../b" becomes "C:\b"; without them "/a/./b//c" becomes "/a/b/c".
std::string normalize_path_text(const std::string& path, bool windows_rules) {
    const char sep = windows_rules ? '\\' : '/';
    std::string text = path;
    std::string prefix;
    if (windows_rules) {
        for (auto& c : text) {
            if (c == '/') c = '\\';
        }
        if (text.size() >= 2 && text[1] == ':') {
            prefix = text.substr(0, 2);
            text = text.substr(2);
        }
    }
    if (prefix.empty() && text.empty()) {
        return ".";
    }
    std::size_t leading = 0;
    while (leading < text.size() && text[leading] == sep) ++leading;
    if (windows_rules) {
        leading = leading > 0 ? 1 : 0;
    } else if (leading >= 3) {
        // POSIX keeps exactly two leading slashes, else one.
        leading = 1;
    }
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto next = text.find(sep, pos);
        if (next == std::string::npos) next = text.size();
        std::string comp = text.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // A ".." cancels the part before it. In a relative path with nothing left to cancel it
            // is kept, so "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (leading > 0) continue;  // ".." at the root stays at the root
        }
        parts.push_back(comp);
    }
    std::string out = prefix + std::string(leading, sep);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

}  // namespace tamsadle::files
