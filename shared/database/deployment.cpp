// Putting the template databases in place for the packaged program, before
// any window or store exists.

#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {

// Copies the demo and live templates to the places where the packaged program keeps its ledgers,
// and remembers the outcome for later callers. One loop handles both, with a table giving each
// template's target and the status flags to set. A usable or busy ledger is left alone; otherwise
// a source is searched for, copied into place, kept in the originals folder and perhaps removed.
// The stored status stays empty until a run in packaged mode reaches its end.
std::optional<DeployStatus> _portable_deploy_status;

// The last two fields are pointers to members of DeployStatus, so the shared loop can set the demo
// or the live flags without a branch.
struct Deployment {
    const char* template_name;
    fs::path target;
    bool DeployStatus::*had_existing;
    bool DeployStatus::*deployed;
};

}  // namespace

void deploy_portable_dbs() {
    if (!platform::is_exe_mode()) {
        return;
    }
    const auto& p = platform::current();
    const fs::path exe_root = get_exe_data_root();
    const fs::path originals = exe_root / ORIGINAL_DBS_FOLDER;
    // These calls stand outside the try block, so a folder that cannot be created ends the
    // deployment with an exception and no status is stored.
    fs::create_directories(exe_root / DEMO_DATA_FOLDER);
    fs::create_directories(exe_root / LIVE_DATA_FOLDER);
    fs::create_directories(originals);

    const fs::path bundle_base = p.bundle_dir.value_or(p.executable_dir);
    DeployStatus status;

    const Deployment deployments[] = {
        {DEMO_TEMPLATE_NAME, exe_root / DEMO_DATA_FOLDER / DEMO_DB_NAME, &DeployStatus::had_existing_demo,
         &DeployStatus::deployed_demo},
        {LIVE_TEMPLATE_NAME, exe_root / LIVE_DATA_FOLDER / LIVE_DB_NAME, &DeployStatus::had_existing_live,
         &DeployStatus::deployed_live},
    };

    for (const auto& d : deployments) {
        const ExistingLedger state = examine_existing_ledger(d.target);
        if (state == ExistingLedger::usable) {
            status.*d.had_existing = true;
        }
        // A ledger in use is skipped like a usable one, but had_existing is set only for a usable
        // one.
        if (state == ExistingLedger::usable || state == ExistingLedger::in_use) {
            continue;
        }

        fs::path source;
        bool beside_executable = false;
        // The search goes from the executable's folder to the bundle and then to the originals
        // folder. With no source in any of them, the ledger is passed over and both its flags keep
        // their initial values.
        if (files::is_file(p.executable_dir / d.template_name)) {
            source = p.executable_dir / d.template_name;
            beside_executable = true;
        } else if (files::is_file(bundle_base / d.template_name)) {
            source = bundle_base / d.template_name;
            beside_executable = bundle_base.string() == p.executable_dir.string();
        } else if (files::is_file(originals / d.template_name)) {
            source = originals / d.template_name;
        } else {
            continue;
        }

        try {
            files::copy_with_metadata(source, d.target);

            if (d.deployed == &DeployStatus::deployed_live) {
                try {
                    // A live template below the minimum size gives way to the first ledger that
                    // reaches it, the data root's before the saved default path. If none does, or
                    // the copy throws, the deployment still goes on.
                    if (files::file_size_or_negative(d.target) < MIN_LIVE_TEMPLATE_BYTES) {
                        for (const auto& larger : {get_data_root() / LIVE_DATA_FOLDER / LIVE_DB_NAME,
                                                   get_saved_default_path()}) {
                            if (files::file_size_or_negative(larger) >= MIN_LIVE_TEMPLATE_BYTES) {
                                files::copy_with_metadata(larger, d.target);
                                break;
                            }
                        }
                    }
                } catch (const std::exception&) {
                }
            }

            try {
                // Taken from the target, so it holds what was deployed in the end, including a
                // larger live ledger. A failure here does not undo the deployment.
                files::copy_with_metadata(d.target, originals / d.template_name);
            } catch (const std::exception&) {
            }

            // Only a template lying beside the executable is removed, and not in an installation
            // under Program Files. Sources in a separate bundle folder or in the originals folder
            // stay.
            if (beside_executable && !is_inside_program_files(p.executable_dir.string())) {
                files::remove_quietly(source);
            }
            status.*d.deployed = true;
        } catch (const std::exception& e) {
            diagnostics::say("ERROR: Could not deploy ", d.template_name, ": ", e.what());
        }
    }

    _portable_deploy_status = status;
}

std::optional<DeployStatus> get_portable_deploy_status() { return _portable_deploy_status; }

void _reset_portable_deploy_status() { _portable_deploy_status.reset(); }

}  // namespace tamsadle::database
