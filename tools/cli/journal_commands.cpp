// journals list|show|add|edit|delete: journals entered by hand, with the
// windows' checks; a line may carry a VAT code.
#include <fstream>
#include <memory>
#include <string>

#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

struct JournalOptions {
    std::int64_t id = 0;
    std::string from = "1900-01-01", to = "9999-12-31";
    std::string file;
};

Json journal_json(std::int64_t id, const database::JournalDraft& d) {
    Json lines = Json::array();
    for (const auto& l : d.lines) {
        Json line{{"account", l.account_code}, {"debit", l.debit}, {"credit", l.credit}, {"description", l.description}};
        if (l.vat_code) line["vat_code"] = *l.vat_code;
        if (l.vat_amount) line["vat"] = *l.vat_amount;
        lines.push_back(std::move(line));
    }
    return Json{{"id", id},
                {"date", d.entry_date},
                {"reference", d.reference},
                {"description", d.description},
                {"amounts_include_vat", d.amounts_include_vat},
                {"lines", std::move(lines)}};
}

// A journal from a JSON file shaped as `show` prints it.
database::JournalDraft journal_from_file(const std::string& file) {
    std::ifstream in(file);
    Json j;
    try {
        j = Json::parse(in);
        database::JournalDraft d;
        d.entry_date = j.at("date").get<std::string>();
        d.reference = j.value("reference", "");
        d.description = j.value("description", "");
        d.amounts_include_vat = j.value("amounts_include_vat", false);
        for (const Json& l : j.at("lines")) {
            database::JournalLineDraft line;
            line.account_code = l.at("account").get<std::string>();
            line.debit = l.value("debit", 0.0);
            line.credit = l.value("credit", 0.0);
            line.description = l.value("description", "");
            if (l.contains("vat_code") && !l.at("vat_code").is_null()) line.vat_code = l.at("vat_code").get<std::string>();
            if (l.contains("vat") && !l.at("vat").is_null()) line.vat_amount = l.at("vat").get<double>();
            d.lines.push_back(std::move(line));
        }
        return d;
    } catch (const Json::parse_error& e) {
        throw OperationFailed(file + " is not JSON: " + e.what());
    } catch (const Json::exception& e) {
        throw OperationFailed(file + " is not a journal shaped as `show` prints it: " + json_reason(e));
    }
}

}  // namespace

void register_journal_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<JournalOptions>();
    auto* group = app.add_subcommand("journals", "Journals: list, show, add, edit, delete");
    group->require_subcommand(1);

    auto* list = group->add_subcommand("list", "Journals dated in a period, in date order");
    list->add_option("--from", o->from, "The first date, YYYY-MM-DD")->check(IsoDate);
    list->add_option("--to", o->to, "The last date, YYYY-MM-DD")->check(IsoDate);
    list->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::journals);
        Json out = Json::array();
        for (const auto& j : listing::list_journals(*store, o->from, o->to)) {
            out.push_back(Json{{"id", j.id},
                               {"date", j.date},
                               {"reference", j.reference},
                               {"description", j.description},
                               {"debits", j.debits},
                               {"credits", j.credits}});
        }
        ctx.result = std::move(out);
    });

    auto* show = group->add_subcommand("show", "A journal as entered: each line with its VAT code and VAT");
    show->add_option("ID", o->id, "The journal's id")->required();
    show->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::journals);
        const auto d = listing::journal_draft(*store, o->id);
        if (!d) throw OperationFailed("there is no journal " + std::to_string(o->id));
        ctx.result = journal_json(o->id, *d);
    });

    auto* add = group->add_subcommand("add", "A journal from a JSON file shaped as `show` prints");
    add->add_option("--json", o->file, "The JSON file")->required()->check(CLI::ExistingFile);
    add->callback([&ctx, o] {
        const auto draft = journal_from_file(o->file);
        auto* store = open_store(ctx, false, access::Operation::post_journal);
        const auto r = ledger::post_journal(*store, draft);
        if (!r.success) return refused(ctx, r);
        ctx.result = journal_json(*r.journal_entry_id, *listing::journal_draft(*store, *r.journal_entry_id));
    });

    auto* edit = group->add_subcommand("edit", "Replace a journal with one from a JSON file shaped as `show` prints");
    edit->add_option("ID", o->id, "The journal's id")->required();
    edit->add_option("--json", o->file, "The JSON file")->required()->check(CLI::ExistingFile);
    edit->callback([&ctx, o] {
        const auto draft = journal_from_file(o->file);
        auto* store = open_store(ctx, false, access::Operation::change_journal);
        const auto r = ledger::replace_journal(*store, o->id, draft);
        if (!r.success) return refused(ctx, r);
        ctx.result = journal_json(o->id, *listing::journal_draft(*store, o->id));
    });

    auto* remove = group->add_subcommand("delete", "Delete a journal entered by hand");
    remove->add_option("ID", o->id, "The journal's id")->required();
    remove->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Operation::delete_journal);
        const auto r = ledger::delete_journal(*store, o->id);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"deleted", o->id}};
    });
}

}  // namespace tamsadle::cli
