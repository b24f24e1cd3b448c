/*
 * Builds one CLI11 command line, lets each command group attach its subcommands, and parses the
 * arguments, which also runs the chosen command's callback. The callbacks leave their outcome in
 * the shared Context: a result, perhaps a flatter table or ready CSV text, a failure and an exit
 * status. Once parsing returns, the result goes to standard output in the chosen format and the
 * failure to standard error. Exceptions end here too, as a message and an exit status.
 */
#include "tools/cli/run.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/cli/commands.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

int run(int argc, char** argv) {
    // Declared before app, so it is destroyed after it: the options and callbacks registered below
    // hold references into it.
    Context ctx;
    CLI::App app{"Tamsadle bookkeeping: command-line tool", "tamsadle-cli"};
    app.require_subcommand(1);
    auto* db_option = app.add_option("--db", ctx.db_file, "Open this ledger file");
    app.add_flag("--demo", ctx.demo, "Open the demo books")->excludes(db_option);
    app.add_option("--user", ctx.user,
                   "Sign in as this user (books with users); the password from TAMSADLE_PASSWORD or standard input");
    std::map<std::string, Format> formats{{"table", Format::table}, {"json", Format::json}, {"csv", Format::csv}};
    app.add_flag("--late-vat", ctx.late_vat,
                 "Take a new entry dated in a filed VAT period, as a late item of the next return");
    app.add_option("--format", ctx.format, "Output format: table, json or csv")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));

    register_location_commands(app, ctx);
    register_protection_commands(app, ctx);
    register_store_commands(app, ctx);
    register_settings_commands(app, ctx);
    register_engine_commands(app, ctx);
    register_year_end_commands(app, ctx);
    register_report_commands(app, ctx);
    register_party_commands(app, ctx);
    register_document_commands(app, ctx);
    register_user_commands(app, ctx);
    register_email_commands(app, ctx);
    register_bank_commands(app, ctx);
    register_journal_commands(app, ctx);
    register_vat_commands(app, ctx);
    register_mtd_commands(app, ctx);
    register_history_commands(app, ctx);
    register_planning_commands(app, ctx);

    // The result is printed inside the handlers too: printing stored text
    // must never end the process.
    try {
        app.parse(argc, argv);
        if (ctx.format == Format::csv && ctx.csv) {
            std::cout << printable(*ctx.csv) << std::flush;
        } else if (ctx.result) {
            // JSON gets the full result even when a command also left a table; the table and CSV
            // formats prefer the flatter table.
            const bool tabular = ctx.format != Format::json && ctx.table;
            if (ctx.format == Format::table) {
                for (const auto& line : ctx.table_heading) std::cout << printable(line) << "\n";
            }
            print_result(std::cout, tabular ? *ctx.table : *ctx.result, ctx.format);
            if (ctx.format == Format::table) {
                for (const auto& line : ctx.table_notes) std::cout << printable(line) << "\n";
            }
        }
        // A command can fail without throwing, as settings set does: its result is printed above,
        // and the reason still follows on standard error.
        if (ctx.exit_status != 0 && ctx.failure) {
            std::cerr << "tamsadle-cli: " << with_disk_space_note(ctx, printable(*ctx.failure)) << std::endl;
        }
        return ctx.exit_status;
    } catch (const CLI::CallForHelp& e) {
        // Help requests derive from ParseError, so they must be caught before it, or asking for
        // help would end as a usage error.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Callbacks throw CLI::ValidationError as well, so a bad KEY=VALUE in company set lands
        // here and exits with 2, not 1.
        std::cerr << "tamsadle-cli: " << printable(e.what()) << std::endl;
        return 2;
    } catch (const OperationFailed& e) {
        std::cerr << "tamsadle-cli: " << with_disk_space_note(ctx, printable(e.what())) << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "tamsadle-cli: " << with_disk_space_note(ctx, failure_message(ctx, std::current_exception()))
                  << std::endl;
        return 1;
    }
}

}  // namespace tamsadle::cli
