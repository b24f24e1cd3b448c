// open, accounts: opening a ledger and listing its chart of accounts.
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

void register_store_commands(CLI::App& app, Context& ctx) {
    app.add_subcommand("open", "Open the books (creating, repairing and upgrading the file as the program does)")
        ->callback([&ctx] {
            auto store = open_store(ctx, /*allow_create=*/true, access::Feature::dashboard);
            const auto rows = store->query("SELECT COUNT(*) AS n FROM chart_of_accounts");
            ctx.result = Json{{"db_path", store->db_path.string()}, {"accounts", *rows.front().integer("n")}};
        });

    app.add_subcommand("accounts", "The chart of accounts, ordered by code")->callback([&ctx] {
        auto store = open_store(ctx, /*allow_create=*/false, access::Feature::chart_of_accounts);
        ctx.result = to_json(store->query(
            "SELECT code, name, type, category, parent_code, is_active, is_locked, is_system "
            "FROM chart_of_accounts ORDER BY code"));
    });
}

}  // namespace tamsadle::cli
