// The commands of tamsadle-cli. Each group of commands registers itself on
// the CLI11 application; its callback leaves a result for main to print.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/access/access.hpp"
#include "shared/books/books.hpp"
#include "tools/cli/output.hpp"

namespace tamsadle::cli {

struct Context {
    std::optional<std::filesystem::path> db_file;  // --db
    bool demo = false;                             // --demo
    std::optional<std::string> user;               // --user
    bool late_vat = false;                         // --late-vat
    // The books the command works on, once open, and who works on them.
    std::unique_ptr<books::Books> books;
    access::Session session = access::Session::owner();
    Format format = Format::table;
    // The command's result, printed by main once the command returns.
    std::optional<Json> result;
    // What table and CSV output show instead, when it differs from the JSON
    // (amounts with two decimals, a totals row).
    std::optional<Json> table;
    // Lines printed above and below the table in table format (a report's
    // title and notes).
    std::vector<std::string> table_heading;
    std::vector<std::string> table_notes;
    // What CSV output prints as it stands, when the command renders it itself.
    std::optional<std::string> csv;
    // Exit status for a command that ran but reports failure, and what went
    // wrong (printed on standard error).
    int exit_status = 0;
    std::optional<std::string> failure;
};

// A failure of the operation itself (exit status 1, message on stderr).
struct OperationFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void register_location_commands(CLI::App& app, Context& ctx);
void register_protection_commands(CLI::App& app, Context& ctx);
void register_store_commands(CLI::App& app, Context& ctx);
void register_settings_commands(CLI::App& app, Context& ctx);
void register_engine_commands(CLI::App& app, Context& ctx);
void register_year_end_commands(CLI::App& app, Context& ctx);
void register_report_commands(CLI::App& app, Context& ctx);
void register_party_commands(CLI::App& app, Context& ctx);
void register_document_commands(CLI::App& app, Context& ctx);
void register_user_commands(CLI::App& app, Context& ctx);
void register_email_commands(CLI::App& app, Context& ctx);
void register_history_commands(CLI::App& app, Context& ctx);
void register_planning_commands(CLI::App& app, Context& ctx);
void register_bank_commands(CLI::App& app, Context& ctx);
void register_journal_commands(CLI::App& app, Context& ctx);
void register_vat_commands(CLI::App& app, Context& ctx);
void register_mtd_commands(CLI::App& app, Context& ctx);
// bank reconcile|reconciliations|lines, under the bank group.
void register_reconcile_commands(CLI::App& bank, Context& ctx);

// A CLI11 check that an option is a real date written YYYY-MM-DD.
extern const CLI::Validator IsoDate;
// A CLI11 check that an option is an amount written as a finite decimal
// number (no hexadecimal, infinity or NaN, nothing empty).
extern const CLI::Validator DecimalAmount;

}  // namespace tamsadle::cli
