// Making, listing, rotating and restoring backups.
#include "shared/backup/backup.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "shared/backup/archive_library.hpp"
#include "shared/books/error.hpp"
#include "shared/database/locations.hpp"
#include "shared/database/setting_write.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/version.hpp"

namespace fs = std::filesystem;

namespace tamsadle::backup {

namespace {

using books::Error;
using books::ErrorKind;
using Json = nlohmann::json;

constexpr const char* SUFFIX = ".tar.gz";
// Marks work not yet finished. A name such as books.tar.gz.partial does not end in .tar.gz, so
// list_backups passes it over, and remove_leftovers knows it by this mark.
constexpr const char* PARTIAL = ".partial";
constexpr const char* MANIFEST = "backup.json";
// Both the folder beside the books and the prefix of its entries in the archive, so the two must
// stay the same for a restore to find them.
constexpr const char* ATTACHMENTS = "attachments";

constexpr const char* FOLDER_SETTING = "backup_folder";
constexpr const char* LAST_SETTING = "backup_keep_last";
constexpr const char* DAILY_SETTING = "backup_keep_daily";
constexpr const char* MONTHLY_SETTING = "backup_keep_monthly";
constexpr const char* CLOSING_SETTING = "backup_when_closing";

// The error number is passed in, not read from errno here, because clean-up calls made before this
// one may have changed errno. A full disk and a used-up quota are told apart from other failures
// so that callers can report them as such.
[[noreturn]] void fail_io(const std::string& what, int error) {
    const ErrorKind kind = error == ENOSPC || error == EDQUOT ? ErrorKind::disk_full : ErrorKind::input_output;
    throw Error(kind, what + ": " + std::strerror(error));
}

std::string local_time(std::time_t at, const char* format) {
    std::tm parts{};
    localtime_r(&at, &parts);
    // The result must fit in 63 characters and the closing zero; beyond that strftime leaves the
    // buffer's contents undefined.
    char out[64];
    std::strftime(out, sizeof out, format, &parts);
    return out;
}

// Makes sure what was written to a file is on the disk.
void sync_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) fail_io("Cannot open " + file.string(), errno);
    const int rc = ::fsync(fd);
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (rc != 0) fail_io("Cannot write " + file.string() + " to the disk", error);
}

// A rename is lasting only once its folder is written out. Failure is ignored here: the files
// themselves are already in place by the time this is called.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string sha256_of_file(const fs::path& file) {
    return demo_database_protection::calculate_file_hash(file).value_or("");
}

// The books copied page by page in one read of the file (another program's
// writes wait or come after), then checked whole.
void copy_books(const fs::path& books, const fs::path& copy) {
    // The copy itself is not checked here; make_backup runs integrity on it afterwards.
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    const auto close_both = [&] {
        // SQLite may hand back a handle even when opening fails, so both are closed on every way
        // out; closing a null handle does nothing.
        sqlite3_close_v2(source);
        sqlite3_close_v2(target);
    };
    if (sqlite3_open_v2(books.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The message comes from the handle opened last, the one that failed: the target if there
        // is one, otherwise the source.
        const std::string message = sqlite3_errmsg(source ? (target ? target : source) : source);
        close_both();
        throw Error(ErrorKind::input_output, "Cannot open the books at " + books.string() + " to back them up: " + message);
    }
    sqlite3_busy_timeout(source, 30000);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (backup == nullptr) {
        const std::string message = sqlite3_errmsg(target);
        close_both();
        throw Error(ErrorKind::input_output, "Cannot back up " + books.string() + ": " + message);
    }
    int rc = SQLITE_OK;
    do {
        // -1 copies all remaining pages in one step, so the read lock is held throughout and no
        // other program's write falls between two pages. Busy and locked are passing states and
        // are tried again after 50 ms; other errors end the loop.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Must be called whether the copy succeeded or not, to free the backup and let go of its
    // locks; the reason for a failure is kept in rc.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errstr(rc);
        close_both();
        throw Error(rc == SQLITE_FULL ? ErrorKind::disk_full : ErrorKind::input_output,
                    "The backup of " + books.string() + " could not be written to " + copy.string() + ": " + message);
    }
    close_both();
}

// "ok", or what SQLite found wrong with the file.
std::string integrity(const fs::path& file) {
    // SQLite's errors become the returned text. make_backup runs this on a thread, where an
    // exception getting out would end the whole program.
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        std::string out;
        while (check.executeStep()) out += (out.empty() ? "" : "; ") + check.getColumn(0).getString();
        if (out == "ok") {
            // An empty database also passes SQLite's check, so the table of journal entries must
            // exist before the file counts as books.
            SQLite::Statement ledger(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'journal_entries'");
            if (!ledger.executeStep()) return "it holds no books";
        }
        return out;
    } catch (const SQLite::Exception& e) {
        return e.what();
    }
}

// Turns a library that cannot be opened into an Error, so the code below can use the table without
// testing for null.
const Archive& archive_library() {
    std::string why;
    const Archive* a = load_archive(why);
    if (!a) throw Error(ErrorKind::input_output, "Backups need libarchive (libarchive13), which cannot be opened: " + why);
    return *a;
}

void add_entry(const Archive& lib, archive* out, const std::string& name, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(ErrorKind::input_output, "Cannot read " + file.string() + " for the backup");
    archive_entry* entry = lib.entry_new();
    lib.entry_set_pathname(entry, name.c_str());
    // A tar header carries the size and stands before the data, so the size must be known before
    // the first byte is written.
    lib.entry_set_size(entry, static_cast<la_int64_t>(fs::file_size(file)));
    lib.entry_set_filetype(entry, AE_IFREG);
    lib.entry_set_perm(entry, 0600);
    lib.entry_set_mtime(entry, std::time(nullptr), 0);
    const int rc = lib.write_header(out, entry);
    lib.entry_free(entry);
    if (rc != ARCHIVE_OK) throw Error(ErrorKind::input_output, std::string("The backup cannot be written: ") + lib.error_string(out));
    std::vector<char> buffer(1 << 16);
    while (in) {
        // The last read usually comes up short and sets the end-of-file state, yet its bytes still
        // count. A file of 100,000 bytes is written as 65,536 and then 34,464, after which the
        // loop ends.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<size_t>(in.gcount());
        if (n > 0 && lib.write_data(out, buffer.data(), n) < 0) {
            // errno is taken before any other library call can change it, so a full disk is still
            // recognised.
            const int error = errno;
            const std::string message = lib.error_string(out) ? lib.error_string(out) : "";
            if (error == ENOSPC) fail_io("The backup cannot be written", error);
            throw Error(ErrorKind::input_output, "The backup cannot be written: " + message);
        }
    }
    lib.write_finish_entry(out);
}

// Same steps as add_entry for text held in memory, which lets the manifest go in without a file of
// its own.
void add_text(const Archive& lib, archive* out, const std::string& name, const std::string& text) {
    archive_entry* entry = lib.entry_new();
    lib.entry_set_pathname(entry, name.c_str());
    lib.entry_set_size(entry, static_cast<la_int64_t>(text.size()));
    lib.entry_set_filetype(entry, AE_IFREG);
    lib.entry_set_perm(entry, 0600);
    lib.entry_set_mtime(entry, std::time(nullptr), 0);
    const int rc = lib.write_header(out, entry);
    lib.entry_free(entry);
    if (rc != ARCHIVE_OK || lib.write_data(out, text.data(), text.size()) < 0) {
        throw Error(ErrorKind::input_output, std::string("The backup cannot be written: ") + lib.error_string(out));
    }
    lib.write_finish_entry(out);
}

// Reads an archive's entries; `visit(name, is_file, read)` where read(buffer)
// fills the next part of the entry's data.
template <typename Visit>
void read_archive(const fs::path& file, Visit visit) {
    const Archive& lib = archive_library();
    archive* in = lib.read_new();
    lib.read_support_filter_gzip(in);
    lib.read_support_format_tar(in);
    // Frees the reader however the function is left, including when visit throws.
    struct Free {
        const Archive& lib;
        archive* a;
        ~Free() { lib.read_free(a); }
    } free_in{lib, in};
    if (lib.read_open_filename(in, file.c_str(), 1 << 16) != ARCHIVE_OK) {
        throw Error(ErrorKind::input_output, file.string() + " cannot be read as a backup: " + lib.error_string(in));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        // The entry belongs to the reader and is filled anew for each header, so it is not freed
        // here and its name is copied before use. Warnings count as failures too: only OK and end
        // of file are accepted.
        const int rc = lib.read_next_header(in, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            throw Error(ErrorKind::input_output, file.string() + " is not a whole backup: " + lib.error_string(in));
        }
        const std::string name = lib.entry_pathname(entry) ? lib.entry_pathname(entry) : "";
        const bool is_file = lib.entry_filetype(entry) == AE_IFREG;
        // Gives 0 at the end of the entry and throws on damaged data, so callers loop while the
        // result is above 0. It fills at most the buffer's present size, which must not be zero.
        const auto read = [&](std::vector<char>& buffer) -> la_ssize_t {
            const la_ssize_t n = lib.read_data(in, buffer.data(), buffer.size());
            if (n < 0) throw Error(ErrorKind::input_output, file.string() + " is not a whole backup: " + lib.error_string(in));
            return n;
        };
        // visit returns false to stop early. It need not read an entry's data; the next header
        // call skips what is left.
        if (!visit(name, is_file, read)) break;
    }
}

std::optional<Json> manifest_of(const fs::path& file) {
    std::optional<Json> out;
    try {
        read_archive(file, [&](const std::string& name, bool, const auto& read) {
            // Only the first entry is looked at, so listing backups does not unpack the books.
            // make_backup must therefore write the manifest before anything else.
            if (name != MANIFEST) return false;
            std::string text;
            std::vector<char> buffer(1 << 14);
            for (la_ssize_t n; (n = read(buffer)) > 0;) text.append(buffer.data(), static_cast<std::size_t>(n));
            // With exceptions turned off, bad JSON gives a discarded value, which is not an object
            // and so leaves the result empty.
            const Json parsed = Json::parse(text, nullptr, false);
            if (parsed.is_object()) out = parsed;
            return false;
        });
    } catch (const Error&) {
        return std::nullopt;
    }
    return out;
}

std::string setting_text(database::DatabaseService& store, const char* key) {
    const database::Value v = store.get_app_setting(key);
    return v.as_text().value_or("");
}

std::optional<int> setting_count(database::DatabaseService& store, const char* key) {
    const std::string text = setting_text(store, key);
    if (text.empty()) return std::nullopt;
    try {
        // stoi reads leading digits and ignores the rest, so "7 days" gives 7. Text without a
        // number, or one too large for an int, gives nothing, and the caller's default stands.
        return std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A backup's name: the books' stem and the local time.
std::string backup_name(const fs::path& books, std::time_t at) {
    return books.stem().string() + "-" + local_time(at, "%Y-%m-%d-%H%M%S");
}

// Leftovers of backups cut short (a program killed while writing one),
// removed once they are an hour old.
void remove_leftovers(const fs::path& folder) {
    std::error_code ec;
    // The hour spares the files of a backup that another process may be writing at this moment.
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(PARTIAL) == std::string::npos) continue;
        std::error_code time_ec;
        // When the time cannot be read, the value returned is the earliest possible and would look
        // old, hence the test of time_ec. remove_all is used because a leftover may be a folder.
        if (entry.last_write_time(time_ec) < hour_ago && !time_ec) fs::remove_all(entry.path(), time_ec);
    }
}

// Accepts one plain file name directly under the attachments prefix: "attachments/a.pdf" passes,
// while "attachments/x/a.pdf" and "attachments/../books.db" fail because a slash remains after the
// prefix. This keeps a restore from writing outside its work folder.
bool safe_attachment_name(const std::string& name) {
    const std::string prefix = std::string(ATTACHMENTS) + "/";
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    return !rest.empty() && rest.find('/') == std::string::npos && rest.find('\\') == std::string::npos &&
           rest != "." && rest != "..";
}

}  // namespace

// Lies beside the data root, not inside it.
fs::path default_backup_folder() { return database::get_data_root().parent_path() / "Tamsadle Backups"; }

BackupSettings backup_settings(database::DatabaseService& store) {
    BackupSettings s;
    const std::string folder = setting_text(store, FOLDER_SETTING);
    s.folder = folder.empty() ? default_backup_folder() : fs::path(folder);
    // A count missing or unreadable in the books keeps the default that BackupSettings starts
    // with. The range is checked on saving, not here.
    s.keep.last = setting_count(store, LAST_SETTING).value_or(s.keep.last);
    s.keep.daily = setting_count(store, DAILY_SETTING).value_or(s.keep.daily);
    s.keep.monthly = setting_count(store, MONTHLY_SETTING).value_or(s.keep.monthly);
    const std::string closing = setting_text(store, CLOSING_SETTING);
    // On unless "0" is stored, so books that have never saved the setting are backed up when
    // closing.
    s.when_closing = closing.empty() || closing != "0";
    return s;
}

database::ResultRecord save_backup_settings(database::DatabaseService& store, const BackupSettings& settings) {
    database::ResultRecord r;
    for (const int n : {settings.keep.last, settings.keep.daily, settings.keep.monthly}) {
        // Checked one by one before the sum below, so that a negative number cannot cancel a
        // positive one (-1 + 1 = 0) and the sum stays at 3000 or less.
        if (n < 0 || n > 1000) {
            r.error = "Each number of backups kept is from 0 to 1000.";
            return r;
        }
    }
    if (settings.keep.last + settings.keep.daily + settings.keep.monthly == 0) {
        r.error = "At least one backup must be kept.";
        return r;
    }
    // A relative path would mean a different folder for each directory the program is started
    // from.
    if (settings.folder.empty() || !settings.folder.is_absolute()) {
        r.error = "Choose a full path for the backups' folder.";
        return r;
    }
    std::error_code ec;
    fs::create_directories(settings.folder, ec);
    if (ec || !fs::is_directory(settings.folder)) {
        r.error = "The folder " + settings.folder.string() + " cannot be made: " + ec.message();
        return r;
    }
    SQLite::Database& db = database::ServiceAccess::connection(store);
    // All five settings change together: if one write throws, the transaction is rolled back as it
    // goes out of scope. IMMEDIATE takes the write lock at the start instead of at the first
    // write.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The default folder is stored as null, not as a path, so backup_settings works it out afresh
    // each time and it follows the data root if that moves.
    const bool is_default = settings.folder == default_backup_folder();
    database::put_setting(db, FOLDER_SETTING, is_default ? database::Value(nullptr) : database::Value(settings.folder.string()));
    database::put_setting(db, LAST_SETTING, std::to_string(settings.keep.last));
    database::put_setting(db, DAILY_SETTING, std::to_string(settings.keep.daily));
    database::put_setting(db, MONTHLY_SETTING, std::to_string(settings.keep.monthly));
    database::put_setting(db, CLOSING_SETTING, settings.when_closing ? "1" : "0");
    tx.commit();
    r.success = true;
    return r;
}

// Copies the books, packs the copy under a temporary name, and gives the archive its final name
// only when it is complete, checked and on the disk. Only then are older backups rotated out, so a
// failure at any earlier step leaves them in place. Errors are thrown; automatic_backup and
// backup_file turn them into text.
BackupInfo make_backup(const fs::path& books, const fs::path& folder, const std::string& reason, const Rotation& keep) {
    const Archive& lib = archive_library();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fail_io("Cannot make the backups' folder " + folder.string(), ec.value());
    remove_leftovers(folder);

    // One moment serves the name, the manifest and the rotation, so they agree even when the work
    // runs past midnight.
    const std::time_t now = std::time(nullptr);
    std::string name = backup_name(books, now);
    // A second backup within the same second gets "-2", the next "-3", so an earlier one is not
    // overwritten.
    for (int n = 2; fs::exists(folder / (name + SUFFIX)); ++n) name = backup_name(books, now) + "-" + std::to_string(n);
    const fs::path final_file = folder / (name + SUFFIX);
    const fs::path partial_archive = folder / (name + SUFFIX + PARTIAL);
    const fs::path partial_books = folder / (name + ".db" + PARTIAL);
    // Declared before the thread and its Join, so it is destroyed after them: the copy is removed
    // only once the check has stopped reading it. After a successful rename the partial archive is
    // gone, and removing a missing file does nothing.
    struct Cleanup {
        std::vector<fs::path> files;
        ~Cleanup() {
            std::error_code ignored;
            for (const auto& f : files) fs::remove(f, ignored);
        }
    } cleanup{{partial_books, partial_archive}};

    copy_books(books, partial_books);
    // The copy is checked while it is packed (each on a core of its own);
    // the archive keeps its temporary name until the check passes.
    std::string check;
    std::thread checking([&] { check = integrity(partial_books); });
    // Destroying a thread that has not been joined ends the program, so every exception below must
    // pass through this join first.
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{checking};

    // Hash and size are those of the copy, not of the live books, which may change while the
    // backup is being made.
    Json manifest{{"books", books.filename().string()},
                  {"made_at", local_time(now, "%Y-%m-%d %H:%M:%S")},
                  {"reason", reason},
                  {"program_version", program_version()},
                  {"sha256", sha256_of_file(partial_books)},
                  {"size", fs::file_size(partial_books)}};

    archive* out = lib.write_new();
    lib.write_add_filter_gzip(out);
    // The fastest compression: a backup takes little longer than a copy.
    lib.write_set_filter_option(out, "gzip", "compression-level", "1");
    lib.write_set_format_pax_restricted(out);
    if (lib.write_open_filename(out, partial_archive.c_str()) != ARCHIVE_OK) {
        const std::string message = lib.error_string(out) ? lib.error_string(out) : "";
        lib.write_free(out);
        throw Error(ErrorKind::input_output, "Cannot write " + partial_archive.string() + ": " + message);
    }
    try {
        // The manifest goes first, since manifest_of reads no further than the first entry.
        add_text(lib, out, MANIFEST, manifest.dump(2));
        add_entry(lib, out, books.filename().string(), partial_books);
        const fs::path attachments = books.parent_path() / ATTACHMENTS;
        if (fs::is_directory(attachments, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(attachments, ec)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            // Folder listings have no fixed order; sorting gives the archive the same order of
            // entries each time.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) add_entry(lib, out, std::string(ATTACHMENTS) + "/" + f.filename().string(), f);
        }
    } catch (...) {
        lib.write_free(out);
        throw;
    }
    // Closing writes out what is still buffered, so a full disk may show only here. errno is saved
    // before write_free can change it, and EIO stands in when none was set.
    const int closed = lib.write_close(out);
    const int error = errno;
    lib.write_free(out);
    if (closed != ARCHIVE_OK) fail_io("Cannot finish the backup " + partial_archive.string(), error ? error : EIO);
    // check belongs to the thread until this join; reading it earlier would be a data race.
    checking.join();
    if (check != "ok") {
        throw Error(ErrorKind::input_output,
                    "The copy of " + books.string() + " is not sound (" + check + "), so no backup was kept.");
    }
    // The data must be on the disk before the rename. In the other order a power cut could leave
    // the final name on an incomplete archive.
    sync_file(partial_archive);
    fs::rename(partial_archive, final_file, ec);
    if (ec) fail_io("Cannot name the backup " + final_file.string(), ec.value());
    sync_folder(folder);

    BackupInfo info{final_file, books.filename().string(), manifest["made_at"].get<std::string>(), reason,
                    fs::file_size(final_file)};
    // Only backups whose manifest names these books are counted, so other books sharing the folder
    // keep theirs. The new backup is in the list and counts towards the numbers kept.
    const auto kept = list_backups(folder, books.filename().string());
    for (const fs::path& old : rotated_out(kept, keep, local_time(now, "%Y-%m-%d"))) {
        // The backup just made stays even if the rotation would drop it, as can happen when the
        // clock was set back and older files carry later times. A file that cannot be removed does
        // not fail the backup.
        if (old != final_file) fs::remove(old, ec);
    }
    return info;
}

// Meant for callers whose own work must go on: a failure comes back as nothing, with the reason in
// failure unless that pointer is null.
std::optional<BackupInfo> automatic_backup(database::DatabaseService& store, const std::string& reason,
                                           std::string* failure) {
    try {
        const BackupSettings s = backup_settings(store);
        return make_backup(store.db_path, s.folder, reason, s.keep);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
        return std::nullopt;
    }
}

// Works from a path alone, without opened books to read settings from, so the default folder and
// the default rotation apply.
std::optional<BackupInfo> backup_file(const fs::path& books, const std::string& reason, std::string* failure) {
    try {
        return make_backup(books, default_backup_folder(), reason, Rotation{});
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
        return std::nullopt;
    }
}

// A folder that cannot be read gives an empty list. Each archive is opened for its manifest, and
// files that are not backups are passed over.
std::vector<BackupInfo> list_backups(const fs::path& folder, const std::optional<std::string>& books) {
    std::vector<BackupInfo> out;
    std::error_code ec;
    const std::string suffix = SUFFIX;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test leaves out a file named just ".tar.gz" and keeps the subtraction below
        // from wrapping around on shorter names.
        if (!entry.is_regular_file() || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const auto manifest = manifest_of(entry.path());
        if (!manifest) continue;
        BackupInfo info;
        info.file = entry.path();
        info.books = manifest->value("books", "");
        info.made_at = manifest->value("made_at", "");
        info.reason = manifest->value("reason", "");
        info.size = entry.file_size(ec);
        if (books && info.books != *books) continue;
        out.push_back(std::move(info));
    }
    // Newest first; two of the same second by when their files were written.
    std::map<fs::path, fs::file_time_type> written;
    // The times are read once before sorting, so the comparison cannot change its answer midway.
    // Comparing made_at as text works because it runs from year to second with fixed widths.
    for (const BackupInfo& b : out) written[b.file] = fs::last_write_time(b.file, ec);
    std::sort(out.begin(), out.end(), [&](const BackupInfo& a, const BackupInfo& b) {
        return a.made_at != b.made_at ? a.made_at > b.made_at : written[a.file] > written[b.file];
    });
    return out;
}

// Returns what to delete: every backup that none of the three rules keeps. The list must come
// newest first, since the first ones count as the last made and the first seen of a day or month
// stands for it.
std::vector<fs::path> rotated_out(const std::vector<BackupInfo>& backups, const Rotation& keep, const std::string& today) {
    std::set<fs::path> kept;
    // A negative count is taken as 0; cast directly to an unsigned type it would become huge and
    // keep everything.
    for (std::size_t i = 0; i < backups.size() && i < static_cast<std::size_t>(std::max(keep.last, 0)); ++i) {
        kept.insert(backups[i].file);
    }
    // Days and months counted back from today, today the first.
    const auto day_number = [](const std::string& date) {
        // Turns a date into a running count of days, so differences are right across the ends of
        // months and years. Text that is not a number makes stoi throw.
        const std::chrono::year_month_day d{std::chrono::year{std::stoi(date.substr(0, 4))},
                                            std::chrono::month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                                            std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
        return std::chrono::sys_days{d}.time_since_epoch().count();
    };
    const auto month_number = [](const std::string& date) {
        // Twelve months to the year make January follow December by exactly 1, whatever the year.
        return std::stoi(date.substr(0, 4)) * 12 + std::stoi(date.substr(5, 2));
    };
    std::set<std::string> days_seen;
    std::set<std::string> months_seen;
    for (const BackupInfo& b : backups) {
        // Without a full date a backup can be kept only by the count of the last ones.
        if (b.made_at.size() < 10) continue;
        const std::string day = b.made_at.substr(0, 10);
        const std::string month = b.made_at.substr(0, 7);
        // With daily at 7 and today the 10th, the 4th is kept (10 - 4 = 6) and the 3rd is not (7).
        // insert succeeds only for the first backup seen of a day, which is its newest.
        if (day_number(today) - day_number(day) < keep.daily && days_seen.insert(day).second) kept.insert(b.file);
        // With monthly at 12, a January run reaches back to February of the year before (a
        // difference of 11).
        if (month_number(today) - month_number(day) < keep.monthly && months_seen.insert(month).second) {
            kept.insert(b.file);
        }
    }
    std::vector<fs::path> out;
    for (const BackupInfo& b : backups) {
        if (!kept.count(b.file)) out.push_back(b.file);
    }
    return out;
}

// Unpacks into a work folder beside the target and checks everything there before touching the
// present books. Those are then moved aside, not deleted, and the restored file takes their place.
Restored restore_backup(const fs::path& archive_file, const fs::path& target) {
    if (!fs::is_regular_file(archive_file)) throw Error(ErrorKind::refused, "There is no backup at " + archive_file.string() + ".");
    const auto manifest = manifest_of(archive_file);
    if (!manifest || !manifest->contains("books")) {
        throw Error(ErrorKind::refused, archive_file.string() + " is not a backup of this program's books.");
    }
    const std::string books_name = (*manifest)["books"].get<std::string>();
    // The name comes from the archive, so it must be one plain file name. It only picks out the
    // entry; the books are unpacked under a fixed name.
    if (books_name.empty() || books_name.find('/') != std::string::npos || books_name == "." || books_name == "..") {
        throw Error(ErrorKind::refused, archive_file.string() + " names its books unsafely; nothing was restored.");
    }
    const fs::path folder = target.parent_path().empty() ? fs::current_path() : target.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Beside the target, so the final rename stays within one file system and needs no copying.
    // Process id and time keep two restores apart, and the ending marks the folder as unfinished
    // work.
    const fs::path work = folder / (".restore-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)) + PARTIAL);
    fs::create_directories(work / ATTACHMENTS, ec);
    if (ec) fail_io("Cannot unpack the backup beside " + target.string(), ec.value());
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{work};

    bool have_books = false;
    std::vector<std::string> attachments;
    read_archive(archive_file, [&](const std::string& name, bool is_file, const auto& read) {
        fs::path out;
        if (name == MANIFEST) return true;
        if (name == books_name && is_file) {
            out = work / "books.db";
            have_books = true;
        } else if (is_file && safe_attachment_name(name)) {
            out = work / name;
            attachments.push_back(name.substr(std::string(ATTACHMENTS).size() + 1));
        } else {
            // One unexpected entry, a folder included, stops the whole restore. Nothing has been
            // changed outside the work folder at this point.
            throw Error(ErrorKind::refused, archive_file.string() + " holds \"" + name +
                                                "\", which no backup of this program holds; nothing was restored.");
        }
        std::ofstream file(out, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        for (la_ssize_t n; (n = read(buffer)) > 0;) file.write(buffer.data(), n);
        // Closing writes out the buffer, so a failure then, like a failed open or write before it,
        // shows in the test that follows.
        file.close();
        if (!file) fail_io("Cannot unpack " + out.string(), errno ? errno : EIO);
        return true;
    });
    if (!have_books) throw Error(ErrorKind::refused, archive_file.string() + " holds no books; nothing was restored.");
    const std::string check = integrity(work / "books.db");
    if (check != "ok") {
        throw Error(ErrorKind::refused, "The books in " + archive_file.string() + " are not sound (" + check +
                                            "); nothing was restored.");
    }
    // A sound database could still be a different one, which the integrity check cannot tell. A
    // manifest without a hash skips this comparison.
    if (manifest->contains("sha256") && sha256_of_file(work / "books.db") != (*manifest)["sha256"].get<std::string>()) {
        throw Error(ErrorKind::refused, "The books in " + archive_file.string() +
                                            " differ from those the backup was made of; nothing was restored.");
    }
    sync_file(work / "books.db");

    Restored result;
    result.books = target;
    if (fs::exists(target)) {
        // No other program may hold the books while they are replaced.
        {
            // Opened in a block of its own, so the connection is closed before the file is
            // renamed. The exclusive lock is only a test and is given back at once.
            SQLite::Database held(target.string(), SQLite::OPEN_READWRITE);
            try {
                held.exec("BEGIN EXCLUSIVE");
                held.exec("ROLLBACK");
            } catch (const SQLite::Exception&) {
                throw Error(ErrorKind::in_use, "The books at " + target.string() +
                                                   " are open in another program; close them there and restore again.");
            }
        }
        const fs::path aside =
            folder / (target.stem().string() + " before restore " + local_time(std::time(nullptr), "%Y-%m-%d %H%M%S") +
                      target.extension().string());
        fs::rename(target, aside, ec);
        if (ec) fail_io("Cannot keep the books at " + target.string() + " aside", ec.value());
        // SQLite finds these files by the database's name. Left behind, they would be taken as
        // belonging to the restored books; renamed with the same endings, they still go with the
        // books set aside.
        for (const char* side : {"-journal", "-wal", "-shm"}) {
            const fs::path extra = target.string() + side;
            if (fs::exists(extra)) fs::rename(extra, aside.string() + side, ec);
        }
        result.kept_aside = aside;
    }
    fs::rename(work / "books.db", target, ec);
    if (ec) fail_io("Cannot put the restored books at " + target.string(), ec.value());
    if (!attachments.empty()) {
        // Attachments follow only once the books are in place. Those of the same name are
        // overwritten, and others already in the folder stay.
        fs::create_directories(folder / ATTACHMENTS, ec);
        for (const std::string& name : attachments) {
            fs::copy_file(work / ATTACHMENTS / name, folder / ATTACHMENTS / name, fs::copy_options::overwrite_existing, ec);
            if (ec) fail_io("Cannot restore the attachment " + name, ec.value());
        }
    }
    // Makes the renames in this folder lasting; the work folder is removed afterwards, when
    // cleanup goes out of scope.
    sync_folder(folder);
    return result;
}

}  // namespace tamsadle::backup
