/*
 * Turns asset names into paths of existing files, or nothing, so callers need not test for the
 * file themselves. get_assets_dir picks the folder from the run mode, resolve_asset looks for one
 * bare file name in it, and the named getters try fixed names in order through first_resolved. The
 * two logo getters then fall back to scanning the folder by a rule on the name. Shipped databases
 * lie in a subfolder and take a path of their own, first_db_file. Nothing is cached, so a file
 * added or removed while the program runs is seen by the next call.
 */
#include "shared/assets.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <initializer_list>

#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::assets {

namespace {

using text::to_lower;
using text::trim;

OptionalPath first_resolved(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto path = resolve_asset(std::string(name))) {
            return path;
        }
    }
    return std::nullopt;
}

// First file of the Assets folder, in listing order, whose lower-case name
// passes the rule.
OptionalPath first_listed(const std::function<bool(const std::string&)>& rule) {
    const fs::path dir = get_assets_dir();
    // A missing folder means no match, not an error; a listing that fails part way also ends the
    // search with nothing found.
    if (!files::is_folder(dir)) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = to_lower(it->path().filename().string());
        // The name rule runs first, so the disk is asked about the file type only for names that
        // pass.
        if (rule(name) && files::is_file(it->path())) {
            return it->path();
        }
    }
    return std::nullopt;
}

bool is_image_name(const std::string& lower_name) {
    return lower_name.ends_with(".png") || lower_name.ends_with(".jpg");
}

// The whole file must be valid UTF-8, not only its first line; a bad byte further down gives
// nothing. An empty first line gives an empty string, which differs from nothing.
std::optional<std::string> read_first_line(const char* file_name) {
    auto path = resolve_asset(std::string(file_name));
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    const std::string line = content.substr(0, content.find_first_of("\r\n"));
    if (!text::is_valid_utf8(content)) return std::nullopt;
    return trim(line);
}

}  // namespace

fs::path source_project_root() { return fs::path(__FILE__).parent_path().parent_path(); }

// The folder beside the executable wins over the bundle's. The project root is the last resort in
// exe mode too, and is returned without a check that it exists.
fs::path get_assets_dir() {
    const auto& p = platform::current();
    if (p.run_mode == platform::RunMode::exe) {
        if (files::is_folder(p.executable_dir / ASSETS_FOLDER_NAME)) {
            return p.executable_dir / ASSETS_FOLDER_NAME;
        }
        if (p.bundle_dir && files::is_folder(*p.bundle_dir / ASSETS_FOLDER_NAME)) {
            return *p.bundle_dir / ASSETS_FOLDER_NAME;
        }
    }
    return p.project_root / ASSETS_FOLDER_NAME;
}

OptionalPath resolve_asset(const std::optional<std::string>& rel_path) {
    if (!rel_path) return std::nullopt;
    std::string rel = trim(*rel_path);
    if (rel.empty()) return std::nullopt;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // The prefix is matched in any case and extra slashes after it are dropped: "assets//logo.png"
    // leaves "logo.png".
    if (to_lower(rel.substr(0, 7)) == "assets/") {
        rel = rel.substr(7);
        rel.erase(0, rel.find_first_not_of('/'));
    }
    const auto slash = rel.find_last_of('/');
    // Only the last part of the path counts, so "Assets\icons\a.png" is looked for as a.png
    // directly in the Assets folder and a path cannot lead out of it.
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const fs::path full = get_assets_dir() / name;
    if (files::is_file(full)) return full;
    return std::nullopt;
}

OptionalPath get_coa_csv_path() { return first_resolved({COA_CSV}); }

OptionalPath get_app_icon_path() { return first_resolved({APP_ICON}); }

OptionalPath get_software_logo_path() {
    if (auto found = first_resolved({SOFTWARE_LOGO, SOFTWARE_ICON, "software_icon.jpg", "Software_Icon.png",
                                     "Mirelow_Bookkeeping_logo.png"})) {
        return found;
    }
    // Names with "developer" are left out because developer_logo.png also holds "logo" and would
    // otherwise pass as the software's.
    return first_listed([](const std::string& name) {
        return is_image_name(name) && (name.find("logo") != std::string::npos || name.find("icon") != std::string::npos) &&
               name.find("developer") == std::string::npos;
    });
}

OptionalPath get_developer_logo_path() {
    if (auto found = first_resolved({DEVELOPER_LOGO, "developer_logo.jpg", "logo.png"})) {
        return found;
    }
    return first_listed([](const std::string& name) {
        return is_image_name(name) && name.find("developer") != std::string::npos;
    });
}

OptionalPath get_company_logo_path() { return first_resolved({COMPANY_LOGO, "demo_logo.png", "live_logo.png"}); }

std::optional<std::string> get_software_name() { return read_first_line(SOFTWARE_NAME); }

std::optional<std::string> get_developer_name() { return read_first_line(DEVELOPER_NAME); }

OptionalPath get_assets_db_dir() {
    const fs::path dir = get_assets_dir() / ASSETS_DB_FOLDER_NAME;
    if (files::is_folder(dir)) return dir;
    return std::nullopt;
}

namespace {
// Joins names to the DB folder itself, since resolve_asset would drop the folder part. The first
// name that exists wins, so the order of the list is the order of preference.
OptionalPath first_db_file(std::initializer_list<const char*> names) {
    auto dir = get_assets_db_dir();
    if (!dir) return std::nullopt;
    for (const char* name : names) {
        if (files::is_file(*dir / name)) return *dir / name;
    }
    return std::nullopt;
}
}  // namespace

OptionalPath get_demo_db_from_assets() {
    return first_db_file({"bookkeeping_demo_default.db", "bookkeeping_demo.db"});
}

OptionalPath get_live_db_from_assets() { return first_db_file({"bookkeeping_live_default.db", "bookkeeping.db"}); }

}  // namespace tamsadle::assets
