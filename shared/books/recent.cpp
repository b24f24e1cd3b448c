/*
 * Keeps the list as a text file with one path per line, newest first. Nothing is held in memory
 * between calls: remember_books reads the file, changes the list and replaces the file, while
 * recent_books reads it and filters the result.
 */
#include "shared/books/recent.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "shared/database.hpp"

namespace fs = std::filesystem;

namespace tamsadle::books {

namespace {

fs::path list_file() { return database::get_app_data_dir() / "recent_books.txt"; }

std::vector<fs::path> read_list() {
    std::vector<fs::path> out;
    // A missing file leaves the stream failed, so the loop never runs and the list is empty.
    std::ifstream in(list_file());
    std::string line;
    while (std::getline(in, line) && out.size() < RECENT_BOOKS_KEPT) {
        if (!line.empty()) out.emplace_back(line);
    }
    return out;
}

}  // namespace

std::vector<fs::path> recent_books() {
    std::vector<fs::path> out;
    for (const auto& file : read_list()) {
        std::error_code ec;
        // With an error code, a path that can't be reached is left out instead of throwing; its
        // line stays in the file.
        if (fs::is_regular_file(file, ec)) out.push_back(file);
    }
    return out;
}

void remember_books(const fs::path& file) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) return;
    std::vector<fs::path> list = read_list();
    // Removed before it is inserted, so reopening the third of eight books moves it to the front
    // and still leaves eight.
    list.erase(std::remove(list.begin(), list.end(), absolute), list.end());
    list.insert(list.begin(), absolute);
    if (list.size() > RECENT_BOOKS_KEPT) list.resize(RECENT_BOOKS_KEPT);
    // Written beside and moved over, so that the list is never half written.
    const fs::path target = list_file();
    fs::path temporary = target;
    temporary += ".new";
    {
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& f : list) out << f.string() << '\n';
        if (!out) return;
    }
    fs::rename(temporary, target, ec);
}

}  // namespace tamsadle::books
