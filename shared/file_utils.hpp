// File helpers shared by the whole core.
#pragma once

#include <filesystem>
#include <string>

namespace tamsadle::files {

// Copies a file onto target (replacing it), keeping the source's modification
// time and permission bits. Failures throw std::filesystem::filesystem_error.
void copy_with_metadata(const std::filesystem::path& source, const std::filesystem::path& target);

// True when something exists at the path; errors count as "no".
bool exists(const std::filesystem::path& path);
bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
// Size of a regular file, or -1 when it is not one.
long long file_size_or_negative(const std::filesystem::path& path);
// Writes bytes to a file whole: into a new file beside it, flushed to disk,
// then renamed over it, so that a failure leaves what was there before.
// Failures throw std::filesystem::filesystem_error.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Deletes a file; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

// Textual path normalisation: repeated separators and "." and ".."
// components collapse; with windows_rules, forward slashes become
// backslashes and a drive prefix is kept. An empty text becomes ".".
std::string normalize_path_text(const std::string& path, bool windows_rules);

}  // namespace tamsadle::files
