// bank import|imports|undo-import|csv-mappings|rules|accounts: bank statements
// taken into the books, and the bank accounts; rates: the exchange rates.
#include <memory>
#include <string>

#include "shared/bank/bank_rules.hpp"
#include "shared/bank/csv_mappings.hpp"
#include "shared/bank/statement_import.hpp"
#include "shared/ledger/entries.hpp"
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
    std::optional<std::string> mapping;
    bool dry_run = false;
    bool no_documents = false;
    std::int64_t import_id = 0;
};

// A mapping as `bank csv-mappings add` takes it.
struct MappingOptions {
    std::string name;
    std::size_t date = 1;
    std::string date_format;
    std::size_t description = 2;
    std::optional<std::size_t> amount, debit, credit, reference, balance;
    std::string delimiter = ",";
    std::size_t header_rows = 1;
    bool decimal_comma = false;
    bool money_out_positive = false;
};

Json mapping_json(const bank::NamedMapping& n) {
    const auto& m = n.mapping;
    auto column = [](const std::optional<std::size_t>& c) { return c ? Json(*c) : Json(nullptr); };
    return Json{{"name", n.name},
                {"delimiter", std::string(1, m.delimiter)},
                {"header_rows", m.header_rows},
                {"date", m.date_column},
                {"date_format", m.date_format},
                {"description", m.description_column},
                {"amount", column(m.amount_column)},
                {"debit", column(m.debit_column)},
                {"credit", column(m.credit_column)},
                {"reference", column(m.reference_column)},
                {"balance", column(m.balance_column)},
                {"decimal_comma", m.decimal_comma},
                {"money_out_positive", m.money_out_positive}};
}

Json bank_account_json(const database::BankAccountListing& a) {
    return Json{{"id", a.id},
                {"name", a.name},
                {"bank", a.bank_name},
                {"account_number", a.account_number},
                {"currency", a.currency},
                {"chart_code", a.coa_code ? Json(*a.coa_code) : Json(nullptr)},
                {"lines", a.line_count}};
}

struct AccountOptions {
    std::string name;
    std::optional<std::string> new_name, bank, number, currency, code;
};

struct RuleOptions {
    std::string name;
    std::optional<std::string> contains, starts_with, matches;
    std::optional<double> min, max;
    bool money_in = false, money_out = false;
    std::string account;
    std::optional<std::string> vat_code, description, party;
    int position = 0;
};

Json rule_json(const bank::BankRule& r) {
    return Json{{"position", r.position},
                {"name", r.name},
                {"match", bank::match_name(r.match)},
                {"text", r.text},
                {"min", r.min_amount ? Json(*r.min_amount) : Json(nullptr)},
                {"max", r.max_amount ? Json(*r.max_amount) : Json(nullptr)},
                {"direction", r.direction == bank::BankRule::Direction::money_in    ? "in"
                              : r.direction == bank::BankRule::Direction::money_out ? "out"
                                                                                    : "any"},
                {"account", r.account},
                {"vat_code", r.vat_code ? Json(*r.vat_code) : Json(nullptr)},
                {"description", r.description ? Json(*r.description) : Json(nullptr)},
                {"party", r.party_code ? Json(*r.party_code) : Json(nullptr)}};
}

bank::BankRule rule_named(database::DatabaseService& store, const std::string& name) {
    auto found = bank::find_bank_rule(store, name);
    if (!found) throw OperationFailed("there is no bank rule " + name);
    return *found;
}

struct RateOptions {
    std::string currency;
    std::string date;
    double rate = 0.0;
};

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
                           {"account", l.decision == bank::Decision::add ? Json(l.account) : Json(nullptr)},
                           {"rule", l.rule ? Json(*l.rule) : Json(nullptr)},
                           {"party", l.money ? Json(l.money->party) : Json(nullptr)},
                           {"pays", l.money ? Json(bank::paid_documents(*l.money)) : Json(nullptr)}});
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
    auto* group = app.add_subcommand("bank", "Bank statements taken into the books: import, the imports, undo; "
                                             "reconciliation; the bank accounts and their lines");
    group->require_subcommand(1);
    register_reconcile_commands(*group, ctx);
    auto o = std::make_shared<ImportOptions>();

    auto* import = group->add_subcommand("import", "Import a bank statement file (QIF; CSV through a mapping) into a bank account");
    import->add_option("FILE", o->file, "The statement file")->required();
    import->add_option("--account", o->account, "The bank account, by its name")->required();
    import->add_option("--type", o->type, "The file's format: ofx, qif, csv or camt (else told by the file)")
        ->check(CLI::IsMember({"ofx", "qif", "csv", "camt"}));
    import->add_option("--date-order", o->date_order, "How a QIF file's slashed dates read, when its dates do not tell")
        ->check(CLI::IsMember({"day-first", "month-first"}));
    import->add_option("--mapping", o->mapping, "The CSV mapping of the file's bank (bank csv-mappings)");
    import->add_option("--otherwise", o->otherwise, "The account new lines post to when nothing else explains them");
    import->add_flag("--dry-run", o->dry_run, "Show what the import would do with each line, writing nothing");
    import->add_flag("--no-documents", o->no_documents,
                     "Pay no open invoice or bill: every new line posts to its account");
    import->callback([&ctx, o] {
        auto* store = o->dry_run ? open_store(ctx, false, access::Feature::banking)
                                 : open_store(ctx, false, access::Operation::import_statement);
        bank::ReadOptions read;
        read.pay_documents = !o->no_documents;
        if (o->type) read.format = bank::format_named(*o->type);
        if (o->date_order) {
            read.date_order = *o->date_order == "day-first" ? bank::DateOrder::day_first : bank::DateOrder::month_first;
        }
        if (o->mapping) {
            read.mapping = bank::find_csv_mapping(*store, *o->mapping);
            if (!read.mapping) throw OperationFailed("there is no CSV mapping " + *o->mapping);
        }
        const auto preview =
            bank::preview_import(*store, bank_account_named(*store, o->account), o->file, read, o->otherwise);
        if (o->dry_run) {
            ctx.result = preview_json(preview);
            return;
        }
        const auto r = bank::import_statement(*store, preview);
        if (!r.success) return refused(ctx, r);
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
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"undone", o->import_id}};
    });

    // The bank accounts, with the checks the windows use.
    auto* accounts = group->add_subcommand("accounts", "The bank accounts: list, add, edit, delete");
    accounts->require_subcommand(1);
    auto a = std::make_shared<AccountOptions>();
    accounts->add_subcommand("list", "Every bank account")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        Json out = Json::array();
        for (const auto& account : listing::list_bank_accounts(*store)) out.push_back(bank_account_json(account));
        ctx.result = std::move(out);
    });
    auto answer_account = [&ctx](database::DatabaseService& store, const database::ResultRecord& r, std::int64_t id) {
        if (!r.success) return refused(ctx, r);
        for (const auto& account : listing::list_bank_accounts(store)) {
            if (account.id == id) ctx.result = bank_account_json(account);
        }
    };
    auto* add_account = accounts->add_subcommand("add", "A new bank account (without --code, a new chart account of Bank & Cash)");
    add_account->add_option("NAME", a->name, "Its name")->required();
    add_account->add_option("--bank", a->bank, "The bank's name");
    add_account->add_option("--number", a->number, "The account's number");
    add_account->add_option("--currency", a->currency, "Its currency (the books' when left out)");
    add_account->add_option("--code", a->code, "The chart account it is kept on");
    add_account->callback([&ctx, a, answer_account] {
        auto* store = open_store(ctx, false, access::Operation::add_bank_account);
        const database::BankAccountDraft draft{a->name, a->bank.value_or(""), a->number.value_or(""),
                                               a->currency.value_or(listing::default_currency(*store)), a->code};
        const auto r = ledger::save_bank_account(*store, draft, std::nullopt);
        answer_account(*store, r, r.record_id.value_or(0));
    });
    auto* edit_account = accounts->add_subcommand("edit", "Change a bank account; what is not given stays");
    edit_account->add_option("NAME", a->name, "Its name")->required();
    edit_account->add_option("--name", a->new_name, "A new name");
    edit_account->add_option("--bank", a->bank, "The bank's name");
    edit_account->add_option("--number", a->number, "The account's number");
    edit_account->add_option("--currency", a->currency, "Its currency");
    edit_account->callback([&ctx, a, answer_account] {
        auto* store = open_store(ctx, false, access::Operation::change_bank_account);
        const std::int64_t id = bank_account_named(*store, a->name);
        database::BankAccountDraft draft;
        for (const auto& account : listing::list_bank_accounts(*store)) {
            if (account.id == id) draft = {account.name, account.bank_name, account.account_number, account.currency, account.coa_code};
        }
        if (a->new_name) draft.name = *a->new_name;
        if (a->bank) draft.bank_name = *a->bank;
        if (a->number) draft.account_number = *a->number;
        if (a->currency) draft.currency = *a->currency;
        answer_account(*store, ledger::save_bank_account(*store, draft, id), id);
    });
    auto* delete_account = accounts->add_subcommand("delete", "Remove a bank account that has no lines");
    delete_account->add_option("NAME", a->name, "Its name")->required();
    delete_account->callback([&ctx, a] {
        auto* store = open_store(ctx, false, access::Operation::delete_bank_account);
        const auto r = ledger::delete_bank_account(*store, bank_account_named(*store, a->name));
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"deleted", a->name}};
    });

    auto* mappings = group->add_subcommand("csv-mappings", "How each bank's CSV files are read (columns counted from 1)");
    mappings->require_subcommand(1);
    auto m = std::make_shared<MappingOptions>();
    mappings->add_subcommand("list", "The mappings the books keep")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        Json out = Json::array();
        for (const auto& n : bank::list_csv_mappings(*store)) out.push_back(mapping_json(n));
        ctx.result = std::move(out);
    });
    auto* add = mappings->add_subcommand("add", "Keep a mapping under a name (the named one is replaced)");
    add->add_option("NAME", m->name, "Its name, the bank's say")->required();
    add->add_option("--date", m->date, "The date's column")->required();
    add->add_option("--date-format", m->date_format, "The date's layout: DD/MM/YYYY, YYYY-MM-DD, D MMM YYYY...")->required();
    add->add_option("--description", m->description, "The description's column")->required();
    auto* amount = add->add_option("--amount", m->amount, "One signed amount's column");
    auto* debit = add->add_option("--debit", m->debit, "Money out's column");
    auto* credit = add->add_option("--credit", m->credit, "Money in's column");
    amount->excludes(debit)->excludes(credit);
    debit->needs(credit);
    credit->needs(debit);
    add->add_option("--reference", m->reference, "The reference's column");
    add->add_option("--balance", m->balance, "The balance's column");
    add->add_option("--delimiter", m->delimiter, "What separates the fields (one character; \\t for a tab)");
    add->add_option("--header-rows", m->header_rows, "Rows above the first line");
    add->add_flag("--decimal-comma", m->decimal_comma, "Amounts written 1.234,56");
    add->add_flag("--money-out-positive", m->money_out_positive, "The amount column shows payments as positive");
    add->callback([&ctx, m] {
        auto* store = open_store(ctx, false, access::Operation::keep_csv_mapping);
        bank::NamedMapping n{m->name, {}};
        const std::string delimiter = m->delimiter == "\\t" ? "\t" : m->delimiter;
        if (delimiter.size() != 1) throw OperationFailed("the delimiter is one character");
        n.mapping.delimiter = delimiter.front();
        n.mapping.header_rows = m->header_rows;
        n.mapping.date_column = m->date;
        n.mapping.date_format = m->date_format;
        n.mapping.description_column = m->description;
        n.mapping.amount_column = m->amount;
        n.mapping.debit_column = m->debit;
        n.mapping.credit_column = m->credit;
        n.mapping.reference_column = m->reference;
        n.mapping.balance_column = m->balance;
        n.mapping.decimal_comma = m->decimal_comma;
        n.mapping.money_out_positive = m->money_out_positive;
        const auto r = bank::save_csv_mapping(*store, n);
        if (!r.success) return refused(ctx, r);
        for (const auto& kept : bank::list_csv_mappings(*store)) {
            if (text::to_lower(kept.name) == text::to_lower(text::trim(m->name))) ctx.result = mapping_json(kept);
        }
    });
    auto* remove = mappings->add_subcommand("remove", "Forget a mapping");
    remove->add_option("NAME", m->name, "Its name")->required();
    remove->callback([&ctx, m] {
        auto* store = open_store(ctx, false, access::Operation::delete_csv_mapping);
        const auto r = bank::delete_csv_mapping(*store, m->name);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"removed", m->name}};
    });

    // The rules that give a statement's lines their accounts.
    auto* rules = group->add_subcommand("rules", "What a statement's line says decides its account: list, add, remove, order");
    rules->require_subcommand(1);
    auto u = std::make_shared<RuleOptions>();
    rules->add_subcommand("list", "The rules, in the order they are tried")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        Json out = Json::array();
        for (const auto& rule : bank::list_bank_rules(*store)) out.push_back(rule_json(rule));
        ctx.result = std::move(out);
    });
    auto* add_rule = rules->add_subcommand("add", "A rule, tried after the others");
    add_rule->add_option("NAME", u->name, "Its name")->required();
    auto* contains = add_rule->add_option("--contains", u->contains, "The description holds this text");
    auto* starts = add_rule->add_option("--starts-with", u->starts_with, "The description starts with this text");
    auto* matches = add_rule->add_option("--matches", u->matches, "The description is this, * any run and ? one character");
    contains->excludes(starts)->excludes(matches);
    starts->excludes(matches);
    add_rule->add_option("--min", u->min, "The least money, in or out")->check(DecimalAmount);
    add_rule->add_option("--max", u->max, "The most money, in or out")->check(DecimalAmount);
    auto* in = add_rule->add_flag("--in", u->money_in, "Money in only");
    add_rule->add_flag("--out", u->money_out, "Money out only")->excludes(in);
    add_rule->add_option("--account", u->account, "The account its lines post to")->required();
    add_rule->add_option("--vat-code", u->vat_code, "Its lines' VAT code");
    add_rule->add_option("--description", u->description, "The description its lines are kept under");
    add_rule->add_option("--party", u->party,
                         "The customer (with --in) or supplier (with --out) its lines pay, by code");
    add_rule->callback([&ctx, u] {
        auto* store = open_store(ctx, false, access::Operation::keep_bank_rule);
        bank::BankRule rule;
        rule.name = u->name;
        if (u->starts_with) {
            rule.match = bank::BankRule::Match::starts_with;
            rule.text = *u->starts_with;
        } else if (u->matches) {
            rule.match = bank::BankRule::Match::matches;
            rule.text = *u->matches;
        } else {
            rule.text = u->contains.value_or("");
        }
        rule.min_amount = u->min;
        rule.max_amount = u->max;
        rule.direction = u->money_in    ? bank::BankRule::Direction::money_in
                         : u->money_out ? bank::BankRule::Direction::money_out
                                        : bank::BankRule::Direction::any;
        rule.account = u->account;
        rule.vat_code = u->vat_code;
        rule.description = u->description;
        rule.party_code = u->party;
        const auto r = bank::save_bank_rule(*store, rule);
        if (!r.success) return refused(ctx, r);
        ctx.result = rule_json(rule_named(*store, u->name));
    });
    auto* remove_rule = rules->add_subcommand("remove", "Forget a rule");
    remove_rule->add_option("NAME", u->name, "Its name")->required();
    remove_rule->callback([&ctx, u] {
        auto* store = open_store(ctx, false, access::Operation::delete_bank_rule);
        const auto r = bank::delete_bank_rule(*store, rule_named(*store, u->name).id);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"removed", u->name}};
    });
    auto* order_rule = rules->add_subcommand("order", "Move a rule to a place in the order (1 is tried first)");
    order_rule->add_option("NAME", u->name, "Its name")->required();
    order_rule->add_option("POSITION", u->position, "Its place")->required();
    order_rule->callback([&ctx, u] {
        auto* store = open_store(ctx, false, access::Operation::keep_bank_rule);
        const auto r = bank::move_bank_rule(*store, rule_named(*store, u->name).id, u->position);
        if (!r.success) return refused(ctx, r);
        Json out = Json::array();
        for (const auto& rule : bank::list_bank_rules(*store)) out.push_back(rule_json(rule));
        ctx.result = std::move(out);
    });

    // The dated exchange rates, with the checks the windows use.
    auto* rates = app.add_subcommand("rates", "Exchange rates to the books' currency: list, add, delete");
    rates->require_subcommand(1);
    auto r = std::make_shared<RateOptions>();
    rates->add_subcommand("list", "Every rate, by currency and date")->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        Json out = Json::array();
        for (const auto& rate : listing::list_exchange_rates(*store)) {
            out.push_back(Json{{"currency", rate.currency}, {"from", rate.effective_date}, {"rate", rate.rate},
                               {"source", rate.source}});
        }
        ctx.result = std::move(out);
    });
    auto* add_rate = rates->add_subcommand("add", "A currency's rate from a date (one unit in the books' currency)");
    add_rate->add_option("CURRENCY", r->currency, "The currency's code")->required();
    add_rate->add_option("--from", r->date, "The first day it holds (YYYY-MM-DD)")->required();
    add_rate->add_option("--rate", r->rate, "One unit in the books' currency")->required();
    add_rate->callback([&ctx, r] {
        auto* store = open_store(ctx, false, access::Operation::set_exchange_rate);
        const auto result = ledger::set_exchange_rate(*store, text::to_upper(r->currency), r->date, r->rate);
        if (!result.success) return refused(ctx, result);
        ctx.result = Json{{"currency", text::to_upper(r->currency)}, {"from", r->date}, {"rate", r->rate}};
    });
    auto* delete_rate = rates->add_subcommand("delete", "Forget a currency's rate of a date");
    delete_rate->add_option("CURRENCY", r->currency, "The currency's code")->required();
    delete_rate->add_option("--from", r->date, "The day it held from")->required();
    delete_rate->callback([&ctx, r] {
        auto* store = open_store(ctx, false, access::Operation::delete_exchange_rate);
        const auto result = ledger::delete_exchange_rate(*store, text::to_upper(r->currency), r->date);
        if (!result.success) return refused(ctx, result);
        ctx.result = Json{{"success", true}};
    });
}

}  // namespace tamsadle::cli
