// paths, deploy: where the program keeps its files, and putting the template
// databases in place.
#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "shared/platform.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

namespace {

Json optional_path(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

Json deploy_status_json() {
    auto status = database::get_portable_deploy_status();
    if (!status) return Json(nullptr);
    return Json{{"had_existing_demo", status->had_existing_demo},
                {"had_existing_live", status->had_existing_live},
                {"deployed_demo", status->deployed_demo},
                {"deployed_live", status->deployed_live}};
}

}  // namespace

void register_location_commands(CLI::App& app, Context& ctx) {
    auto* paths = app.add_subcommand("paths", "Show the run mode and every folder the program uses");
    paths->callback([&ctx] {
        const auto& p = platform::current();
        ctx.result = Json{
            {"run_mode", p.run_mode == platform::RunMode::exe ? "exe" : "development"},
            {"app_data_dir", database::get_app_data_dir().string()},
            {"data_root", database::get_data_root().string()},
            {"exe_data_root", database::get_exe_data_root().string()},
            {"live_db_path", database::_get_live_db_path().string()},
            {"demo_db_path", database::_get_demo_db_path().string()},
            {"assets_dir", assets::get_assets_dir().string()},
            {"executable_dir", p.executable_dir.string()},
            {"bundle_dir", optional_path(p.bundle_dir)},
        };
    });

    auto* deploy = app.add_subcommand("deploy", "Put the template databases in place (packaged program)");
    deploy->callback([&ctx] {
        database::deploy_portable_dbs();
        ctx.result = deploy_status_json();
    });
}

}  // namespace tamsadle::cli
