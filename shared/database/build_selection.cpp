// Choosing the live and demo databases that the packaging step ships as the
// template databases. Always in development-mode terms (the data root, never
// the EXE data root).
#include <vector>

#include "shared/database.hpp"
#include "shared/file_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

// Both pickers build an ordered list of candidate paths and return the first that qualifies, so
// the order of the entries is the priority. The live picker tries the data root and the saved
// default path before the project's own files, and accepts only a file of at least min_size bytes.
// The demo picker tries the project's files first and asks only that the file exists. An empty
// result means that no candidate qualified.
std::optional<fs::path> get_live_db_for_build(const std::optional<fs::path>& project_root, long long min_size) {
    std::vector<fs::path> candidates{get_data_root() / LIVE_DATA_FOLDER / LIVE_DB_NAME, get_saved_default_path()};
    if (project_root) {
        candidates.push_back(*project_root / PUBLICATION_FOLDER / LIVE_TEMPLATE_NAME);
        candidates.push_back(*project_root / "Assets" / "DB" / LIVE_TEMPLATE_NAME);
        candidates.push_back(*project_root / "Assets" / "DB" / LIVE_DB_NAME);
    }
    for (const auto& candidate : candidates) {
        if (files::is_file(candidate) && files::file_size_or_negative(candidate) >= min_size) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> get_demo_db_for_build(const std::optional<fs::path>& project_root) {
    std::vector<fs::path> candidates;
    // Without a project root only the two paths under the data root are tried.
    if (project_root) {
        candidates.push_back(*project_root / PUBLICATION_FOLDER / DEMO_TEMPLATE_NAME);
        candidates.push_back(*project_root / "Assets" / "DB" / DEMO_TEMPLATE_NAME);
        candidates.push_back(*project_root / "Assets" / "DB" / DEMO_DB_NAME);
    }
    candidates.push_back(get_data_root() / DEMO_DATA_FOLDER / DEMO_TEMPLATE_NAME);
    candidates.push_back(get_data_root() / DEMO_TEMPLATE_NAME);
    for (const auto& candidate : candidates) {
        if (files::is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tamsadle::database
