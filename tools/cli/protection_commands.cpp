// protect-demo, demo-writable, demo-readonly, hash, build-dbs: the demo
// database's protection and the choice of databases to ship.
#include <memory>

#include "shared/database.hpp"
#include "shared/demo_database_protection.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

namespace protection = demo_database_protection;

namespace {

// An absent path becomes JSON null, so the key stays in the result and a caller can read it
// without first asking whether it is there.
Json path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

}  // namespace

// Only describes the subcommands: the callbacks run later, while the command line is parsed. They
// hold ctx by reference, so it must outlive that parse.
void register_protection_commands(CLI::App& app, Context& ctx) {
    app.add_subcommand("protect-demo", "Restore the demo database when missing or damaged")->callback([&ctx] {
        const auto [ok, message] = protection::protect_demo_database();
        ctx.result = Json{{"ok", ok}, {"message", message}};
        // The result is already filled at this point, so a failure reports its message as well as
        // exit status 1.
        if (!ok) ctx.exit_status = 1;
    });

    app.add_subcommand("demo-writable", "Make the protected demo database writable")->callback([&ctx] {
        const bool ok = protection::ensure_demo_writable_for_operation();
        ctx.result = Json{{"ok", ok}, {"path", path_or_null(protection::get_demo_db_protected_path())}};
        if (!ok) ctx.exit_status = 1;
    });

    app.add_subcommand("demo-readonly", "Make the protected demo database read-only again")->callback([&ctx] {
        protection::restore_demo_protection();
        ctx.result = Json{{"path", path_or_null(protection::get_demo_db_protected_path())}};
    });

    auto* hash = app.add_subcommand("hash", "SHA-256 of a file");
    // The parser writes FILE into this string after the function has returned, so it lives on the
    // heap and the callback's copy of the pointer keeps it alive.
    auto hash_file = std::make_shared<std::string>();
    hash->add_option("FILE", *hash_file, "The file to digest")->required();
    hash->callback([&ctx, hash_file] {
        const auto digest = protection::calculate_file_hash(*hash_file);
        if (!digest) throw OperationFailed("nothing exists at " + *hash_file);
        ctx.result = Json{{"file", *hash_file}, {"sha256", *digest}};
    });

    auto* build = app.add_subcommand("build-dbs", "Choose the live and demo databases to ship");
    struct BuildOptions {
        std::optional<std::string> project_root;
        // Stays in force when --min-size is not given, since the parser writes only the options it
        // meets.
        long long min_size = database::MIN_LIVE_TEMPLATE_BYTES;
    };
    auto opts = std::make_shared<BuildOptions>();
    build->add_option("--project-root", opts->project_root, "The project's top folder");
    build->add_option("--min-size", opts->min_size, "Smallest live database to ship, in bytes")
        ->check(CLI::NonNegativeNumber);
    build->callback([&ctx, opts] {
        // Left empty without --project-root, and the same root goes to both choices, so live and
        // demo are looked for from one place.
        std::optional<std::filesystem::path> root;
        if (opts->project_root) root = *opts->project_root;
        ctx.result = Json{{"live", path_or_null(database::get_live_db_for_build(root, opts->min_size))},
                          {"demo", path_or_null(database::get_demo_db_for_build(root))}};
    });
}

}  // namespace tamsadle::cli
