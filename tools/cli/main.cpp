// tamsadle-cli: the scriptable face of the Tamsadle core.
//
//   tamsadle-cli [--db FILE | --demo] [--format table|json|csv] COMMAND [ARGS]
//
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include <SQLiteCpp/Exception.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "shared/platform.hpp"
#include "tools/cli/commands.hpp"

using namespace tamsadle;

int main(int argc, char** argv) {
#ifdef TAMSADLE_EXE_MODE
    platform::set_current(platform::detect(platform::RunMode::exe));
#else
    platform::set_current(platform::detect(platform::RunMode::development));
#endif

    cli::Context ctx;
    CLI::App app{"Tamsadle bookkeeping: command-line tool", "tamsadle-cli"};
    app.require_subcommand(1);
    auto* db_option = app.add_option("--db", ctx.db_file, "Open this ledger file");
    app.add_flag("--demo", ctx.demo, "Open the demo books")->excludes(db_option);
    std::map<std::string, cli::Format> formats{
        {"table", cli::Format::table}, {"json", cli::Format::json}, {"csv", cli::Format::csv}};
    app.add_option("--format", ctx.format, "Output format: table, json or csv")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));

    cli::register_location_commands(app, ctx);
    cli::register_protection_commands(app, ctx);
    cli::register_store_commands(app, ctx);
    cli::register_settings_commands(app, ctx);
    cli::register_engine_commands(app, ctx);
    cli::register_year_end_commands(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "tamsadle-cli: " << e.what() << std::endl;
        return 2;
    } catch (const cli::OperationFailed& e) {
        std::cerr << "tamsadle-cli: " << e.what() << std::endl;
        return 1;
    } catch (const SQLite::Exception& e) {
        std::cerr << "tamsadle-cli: database error: " << e.what() << std::endl;
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "tamsadle-cli: " << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tamsadle-cli: " << e.what() << std::endl;
        return 1;
    }

    if (ctx.result) {
        const bool tabular = ctx.format != cli::Format::json && ctx.table;
        cli::print_result(std::cout, tabular ? *ctx.table : *ctx.result, ctx.format);
    }
    return ctx.exit_status;
}
