// The packaged program's template step on open: a ledger file that is
// missing, or holds too few accounts, is replaced by a template database.

#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

void DatabaseService::provision_from_template(bool demo_name) {
    const ExistingLedger state = examine_existing_ledger(db_path);
    bool needed = state == ExistingLedger::replace;
    if (state == ExistingLedger::missing) {
        // A folder or other non-file at the path counts as present.
        needed = !files::exists(db_path);
    }
    if (!needed) return;

    const auto& p = platform::current();
    const std::string template_name = demo_name ? DEMO_TEMPLATE_NAME : LIVE_TEMPLATE_NAME;
    std::optional<fs::path> source;
    bool beside_executable = false;
    try {
        if (p.bundle_dir && files::exists(*p.bundle_dir / template_name)) source = *p.bundle_dir / template_name;
    } catch (...) {
        // A place that cannot be looked at holds no template.
    }
    try {
        if (!source && files::exists(p.executable_dir / template_name)) {
            source = p.executable_dir / template_name;
            beside_executable = true;
        }
    } catch (...) {
        // Likewise beside the executable.
    }
    if (!demo_name) {
        const fs::path saved = get_saved_default_path();
        const bool saved_is_large = files::file_size_or_negative(saved) >= MIN_LIVE_TEMPLATE_BYTES;
        try {
            if (source && files::is_file(*source) &&
                files::file_size_or_negative(*source) < MIN_LIVE_TEMPLATE_BYTES && saved_is_large) {
                source = saved;
                beside_executable = false;
            }
        } catch (...) {
            // A template whose size cannot be read is taken as it is.
        }
        if (!source && saved_is_large) source = saved;
    }
    if (!source || !files::exists(*source)) return;

    try {
        files::copy_with_metadata(*source, db_path);
    } catch (const std::exception& e) {
        diagnostics::say("ERROR: Could not copy ", template_name, " template: ", e.what());
        return;
    }
    if (beside_executable) files::remove_quietly(*source);
}

bool seed_development_demo_books() {
    if (platform::is_exe_mode()) return false;
    const fs::path demo = _get_demo_db_path();
    if (files::exists(demo)) return false;
    const auto source = get_demo_db_for_build(platform::current().project_root);
    if (!source) return false;
    fs::create_directories(demo.parent_path());
    files::copy_with_metadata(*source, demo);
    return true;
}

}  // namespace tamsadle::database
