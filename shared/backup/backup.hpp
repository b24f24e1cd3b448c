// Backups of the books: a consistent copy of the file taken with SQLite's
// online backup (so another program may write meanwhile), checked with
// integrity_check, packed with the attachments folder and a small manifest
// into one compressed archive named with the books and the time, written
// under a temporary name and renamed only when whole. Kept by a rotation;
// restored into new books, or over the books after keeping them aside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::backup {

// Which backups are kept: the newest `last`, and the newest of each of the
// last `daily` days and of each of the last `monthly` months.
struct Rotation {
    int last = 10;
    int daily = 30;
    int monthly = 12;
};

struct BackupSettings {
    std::filesystem::path folder;  // default_backup_folder() unless chosen
    Rotation keep;
    bool when_closing = true;  // a backup each time the books are closed in the windows
};
// "Tamsadle Backups" beside the data root.
std::filesystem::path default_backup_folder();
BackupSettings backup_settings(database::DatabaseService& store);
// Checked (a folder that can be made, counts of 0 to 1000, at least one
// backup kept) and written in one transaction.
database::ResultRecord save_backup_settings(database::DatabaseService& store, const BackupSettings& settings);

struct BackupInfo {
    std::filesystem::path file;
    std::string books;    // the books' file name
    std::string made_at;  // YYYY-MM-DD HH:MM:SS, local time
    std::string reason;   // "by hand", "before closing the year", ...
    std::uintmax_t size = 0;
};

// Backs up the books at `books` into `folder` and applies the rotation to
// that books' backups there. Reads the books on a connection of its own, so
// it may run in the background while the program works. Throws books::Error
// (input/output, disk full) and leaves no archive when it fails.
BackupInfo make_backup(const std::filesystem::path& books, const std::filesystem::path& folder,
                       const std::string& reason, const Rotation& keep);
// A backup of the open books by their settings; absent (the reason said)
// when it failed, so that the work it comes before can go on.
std::optional<BackupInfo> automatic_backup(database::DatabaseService& store, const std::string& reason,
                                           std::string* failure = nullptr);
// The same for a file not yet open (before its upgrade), into the default
// folder with the default rotation.
std::optional<BackupInfo> backup_file(const std::filesystem::path& books, const std::string& reason,
                                      std::string* failure = nullptr);

// The backups in a folder, newest first; of one books' file when named.
std::vector<BackupInfo> list_backups(const std::filesystem::path& folder,
                                     const std::optional<std::string>& books = std::nullopt);
// Which of `backups` (newest first) the rotation removes, as of `today`
// (YYYY-MM-DD).
std::vector<std::filesystem::path> rotated_out(const std::vector<BackupInfo>& backups, const Rotation& keep,
                                               const std::string& today);

struct Restored {
    std::filesystem::path books;
    std::optional<std::filesystem::path> kept_aside;  // the books that were there
};
// Unpacks a backup into `target`: new books, or over the books there, which
// are first renamed aside ("NAME before restore YYYY-MM-DD HHMMSS.db").
// The archive is checked first (only the books, its manifest and
// attachments; the books whole); nothing is touched when it fails. The
// books must be closed.
Restored restore_backup(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace tamsadle::backup
