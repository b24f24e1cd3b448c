// The sets of books a user opened lately by their file, newest first, kept
// in the program's data folder so that File > Recent Books offers them.
#pragma once

#include <filesystem>
#include <vector>

namespace tamsadle::books {

inline constexpr std::size_t RECENT_BOOKS_KEPT = 8;

// Those still on disk, newest first.
std::vector<std::filesystem::path> recent_books();
// Puts the books first (once); a failure to keep the list is no failure of
// the books, and is passed over.
void remember_books(const std::filesystem::path& file);

}  // namespace tamsadle::books
