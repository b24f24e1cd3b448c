// Putting the template databases in place for the packaged program, before
// any window or store exists.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <iostream>

#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {

std::optional<DeployStatus> _portable_deploy_status;

// How long a short connection waits for another connection's lock.
constexpr int SHORT_CONNECTION_BUSY_MS = 2000;

enum class TargetState { missing, existing, replace, locked };

bool is_passing_failure(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Moves an unreadable ledger file aside before a template replaces it, so
// that whatever it holds can still be recovered.
void keep_unreadable_copy(const fs::path& target) {
    const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
    fs::path aside = target;
    aside += ".unreadable-" + std::to_string(stamp);
    std::error_code ec;
    fs::rename(target, aside, ec);
}

TargetState examine_target(const fs::path& target) {
    if (!files::is_file(target)) {
        return TargetState::missing;
    }
    try {
        if (count_accounts(target) >= MIN_ACCOUNTS_FOR_EXISTING) {
            return TargetState::existing;
        }
        files::remove_quietly(target);
        return TargetState::replace;
    } catch (const SQLite::Exception& e) {
        if (is_passing_failure(e)) {
            // Another program holds the file: never replace it on a guess.
            return TargetState::locked;
        }
        keep_unreadable_copy(target);
        return TargetState::replace;
    }
}

struct Deployment {
    const char* template_name;
    fs::path target;
    bool DeployStatus::*had_existing;
    bool DeployStatus::*deployed;
};

}  // namespace

long long count_accounts(const fs::path& db_file) {
    SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY, SHORT_CONNECTION_BUSY_MS);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM chart_of_accounts");
    if (!count.executeStep() || count.getColumn(0).isNull()) {
        return 0;
    }
    return count.getColumn(0).getInt64();
}

void deploy_portable_dbs() {
    if (!platform::is_exe_mode()) {
        return;
    }
    const auto& p = platform::current();
    const fs::path exe_root = get_exe_data_root();
    const fs::path originals = exe_root / ORIGINAL_DBS_FOLDER;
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
        const TargetState state = examine_target(d.target);
        if (state == TargetState::existing) {
            status.*d.had_existing = true;
        }
        if (state == TargetState::existing || state == TargetState::locked) {
            continue;
        }

        fs::path source;
        bool beside_executable = false;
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
                files::copy_with_metadata(d.target, originals / d.template_name);
            } catch (const std::exception&) {
            }

            if (beside_executable && !is_inside_program_files(p.executable_dir.string())) {
                files::remove_quietly(source);
            }
            status.*d.deployed = true;
        } catch (const std::exception& e) {
            std::cout << "ERROR: Could not deploy " << d.template_name << ": " << e.what() << std::endl;
        }
    }

    _portable_deploy_status = status;
}

std::optional<DeployStatus> get_portable_deploy_status() { return _portable_deploy_status; }

void _reset_portable_deploy_status() { _portable_deploy_status.reset(); }

}  // namespace tamsadle::database
