// open, accounts: opening a ledger and listing its chart of accounts.
#include "shared/listing/listings.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

// Both callbacks capture ctx by reference and run during parsing, so ctx must outlive the app.
void register_store_commands(CLI::App& app, Context& ctx) {
    app.add_subcommand("open", "Open the books (creating, repairing and upgrading the file as the program does)")
        ->callback([&ctx] {
            // Passing true lets a --db path with no file yet become new books, where accounts
            // below refuses it. The right to view the dashboard is enough.
            auto store = open_store(ctx, /*allow_create=*/true, access::Feature::dashboard);
            ctx.result = Json{{"db_path", store->db_path.string()}, {"accounts", listing::count_accounts(*store)}};
        });

    app.add_subcommand("accounts", "The chart of accounts, ordered by code")->callback([&ctx] {
        auto store = open_store(ctx, /*allow_create=*/false, access::Feature::chart_of_accounts);
        ctx.result = to_json(listing::chart_of_accounts_rows(*store));
    });
}

}  // namespace tamsadle::cli
