// bank import|imports|undo-import: bank statements taken into the books.
#include <memory>
#include <string>

#include "shared/bank/statement_import.hpp"
#include "shared/listing/listings.hpp"
#include "shared/text_utils.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

struct ImportOptions {
    std::string file;
    std::string account;
    std::optional<std::string> type;
    std::optional<std::string> date_order;
    std::optional<std::string> otherwise;
    bool dry_run = false;
    std::int64_t import_id = 0;
};

std::int64_t bank_account_named(database::DatabaseService& store, const std::string& name) {
    for (const auto& a : listing::list_bank_accounts(store)) {
        if (text::to_lower(a.name) == text::to_lower(text::trim(name))) return a.id;
    }
    throw OperationFailed("there is no bank account " + name);
}

Json preview_json(const bank::Preview& preview) {
    Json out = Json::array();
    std::size_t n = 0;
    for (const auto& l : preview.lines) {
        out.push_back(Json{{"line", l.line.source_line > 0 ? l.line.source_line : static_cast<int>(n + 1)},
                           {"date", l.line.date},
                           {"amount", l.line.amount},
                           {"description", l.line.description},
                           {"reference", l.line.reference},
                           {"decision", bank::decision_name(l.decision)},
                           {"books_line", l.books_line ? Json(*l.books_line) : Json(nullptr)},
                           {"likeness", l.likeness ? Json(*l.likeness) : Json(nullptr)},
                           {"account", l.decision == bank::Decision::add ? Json(l.account) : Json(nullptr)}});
        ++n;
    }
    return out;
}

Json import_json(const bank::ImportRecord& i) {
    return Json{{"id", i.id},
                {"account", i.bank_account},
                {"file", i.file_name},
                {"format", i.format},
                {"imported_at", i.imported_at},
                {"imported_by", i.imported_by},
                {"added", i.added},
                {"already", i.already},
                {"likely", i.same},
                {"left_out", i.left_out},
                {"lines_now", i.lines_now},
                {"statement_date", i.statement_date ? Json(*i.statement_date) : Json(nullptr)},
                {"closing_balance", i.closing_balance ? Json(*i.closing_balance) : Json(nullptr)},
                {"sha256", i.sha256}};
}

}  // namespace

void register_bank_commands(CLI::App& app, Context& ctx) {
    auto* group = app.add_subcommand("bank", "Bank statements taken into the books: import, the imports, undo");
    group->require_subcommand(1);
    auto o = std::make_shared<ImportOptions>();

    auto* import = group->add_subcommand("import", "Import a bank statement file (QIF; CSV through a mapping) into a bank account");
    import->add_option("FILE", o->file, "The statement file")->required();
    import->add_option("--account", o->account, "The bank account, by its name")->required();
    import->add_option("--type", o->type, "The file's format: ofx, qif, csv or camt (else told by the file)")
        ->check(CLI::IsMember({"ofx", "qif", "csv", "camt"}));
    import->add_option("--date-order", o->date_order, "How a QIF file's slashed dates read, when its dates do not tell")
        ->check(CLI::IsMember({"day-first", "month-first"}));
    import->add_option("--otherwise", o->otherwise, "The account new lines post to when nothing else explains them");
    import->add_flag("--dry-run", o->dry_run, "Show what the import would do with each line, writing nothing");
    import->callback([&ctx, o] {
        auto* store = o->dry_run ? open_store(ctx, false, access::Feature::banking)
                                 : open_store(ctx, false, access::Operation::import_statement);
        bank::ReadOptions read;
        if (o->type) read.format = bank::format_named(*o->type);
        if (o->date_order) {
            read.date_order = *o->date_order == "day-first" ? bank::DateOrder::day_first : bank::DateOrder::month_first;
        }
        const auto preview =
            bank::preview_import(*store, bank_account_named(*store, o->account), o->file, read, o->otherwise);
        if (o->dry_run) {
            ctx.result = preview_json(preview);
            return;
        }
        const auto r = bank::import_statement(*store, preview);
        if (!r.success) {
            ctx.result = Json{{"success", false}, {"error", r.error.value_or("the books were not changed")}};
            ctx.exit_status = 1;
            ctx.failure = r.error.value_or("the books were not changed");
            return;
        }
        for (const auto& i : bank::list_imports(*store)) {
            if (i.id == *r.record_id) ctx.result = import_json(i);
        }
    });

    group->add_subcommand("imports", "The statements imported, newest first")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        Json out = Json::array();
        for (const auto& i : bank::list_imports(*store)) out.push_back(import_json(i));
        ctx.result = std::move(out);
    });

    auto* undo = group->add_subcommand("undo-import", "Remove the lines an import added, and its record");
    undo->add_option("ID", o->import_id, "The import's id (bank imports)")->required();
    undo->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::undo_import);
        const auto r = bank::undo_import(*store, o->import_id);
        if (!r.success) {
            ctx.result = Json{{"success", false}, {"error", r.error.value_or("the books were not changed")}};
            ctx.exit_status = 1;
            ctx.failure = r.error.value_or("the books were not changed");
            return;
        }
        ctx.result = Json{{"success", true}, {"undone", o->import_id}};
    });
}

}  // namespace tamsadle::cli
