// bank reconcile start|clear|unclear|status|finish|cancel|undo|hints, bank
// reconciliations: statements agreed with the books; bank lines
// list|add|edit|delete: a bank account's lines, with the windows' checks.
#include <memory>
#include <string>
#include <vector>

#include "shared/bank/reconciliation.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

// One set of values that the reconcile subcommands and the reconciliations listing bind their
// options to. Each callback reads only the fields its own subcommand binds.
struct ReconcileOptions {
    std::string account;
    std::string date;
    double balance = 0.0;
    std::vector<std::int64_t> lines;
};

struct LineOptions {
    std::string account;
    std::int64_t id = 0;
    // Optional, so that edit can tell an option left out, which keeps the line's value, from one
    // given. For add, the parser insists on date, amount, description and nominal.
    std::optional<std::string> from, to, date, description, nominal, vat;
    std::optional<double> amount, vat_amount;
};

// The one layout of a reconciliation, used by the status, by the list and by finish, cancel and
// undo. The finished fields are null while the record holds none, rather than being left out.
Json reconciliation_json(const bank::Reconciliation& r) {
    return Json{{"id", r.id},
                {"account", r.bank_account},
                {"currency", r.currency},
                {"statement_date", r.statement_date},
                {"opening_balance", r.opening_balance},
                {"closing_balance", r.closing_balance},
                {"lines", r.lines},
                {"started_by", r.started_by},
                {"started_at", r.started_at},
                {"finished_by", r.finished_by ? Json(*r.finished_by) : Json(nullptr)},
                {"finished_at", r.finished_at ? Json(*r.finished_at) : Json(nullptr)}};
}

// Adds to the reconciliation's own object instead of nesting it, so a reader finds the shared
// fields under the same names here and in the list.
Json status_json(const bank::ReconciliationStatus& s) {
    Json out = reconciliation_json(s.reconciliation);
    out["cleared"] = s.cleared;
    out["cleared_balance"] = s.cleared_balance;
    out["difference"] = s.difference;
    return out;
}

}  // namespace

// The callbacks share one course: open the store for the operation or feature concerned, turn the
// account's name into its id, call the bank or ledger function, then either report the refusal or
// fill ctx.result. The option structs are held by shared pointers captured by value, because
// parsing happens after this function has returned.
void register_reconcile_commands(CLI::App& bank_group, Context& ctx) {
    auto o = std::make_shared<ReconcileOptions>();
    auto* reconcile = bank_group.add_subcommand("reconcile", "Agree a bank account with its statement");
    // Exactly one of the subcommands must follow, so reconcile on its own is a usage error.
    reconcile->require_subcommand(1);

    auto* start = reconcile->add_subcommand("start", "Start a reconciliation at a statement's date and closing balance");
    start->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
    start->add_option("--date", o->date, "The statement's date, YYYY-MM-DD")->required()->check(IsoDate);
    start->add_option("--balance", o->balance, "The statement's closing balance, in the account's currency")
        ->required()
        ->check(DecimalAmount);
    start->callback([&ctx, o] {
        // Comes before the name is looked up, since the lookup reads the store. Commands that
        // change the books name an Operation here; those that only read name a Feature.
        auto* store = open_store(ctx, false, access::Operation::reconcile);
        const auto account = bank_account_named(*store, o->account);
        const auto r = bank::start_reconciliation(*store, account, o->date, o->balance);
        if (!r.success) return refused(ctx, r);
        // Read back after the start, so the answer shows the cleared balance and difference as
        // stored. The optional is dereferenced without a test and rests on the start having
        // succeeded, so this must stay below the refusal.
        ctx.result = status_json(*bank::reconciliation_status(*store, account));
    });

    // Both commands are registered from one body and differ only in the flag. The callback copies
    // that flag, because the loop variable is gone by the time the command runs.
    for (const bool cleared : {true, false}) {
        auto* tick = reconcile->add_subcommand(cleared ? "clear" : "unclear",
                                               cleared ? "Tick lines the statement shows" : "Untick lines");
        tick->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
        tick->add_option("LINE", o->lines, "The lines' ids (bank lines list)")->required();
        tick->callback([&ctx, o, cleared] {
            auto* store = open_store(ctx, false, access::Operation::reconcile);
            const auto account = bank_account_named(*store, o->account);
            const auto r = bank::clear_lines(*store, account, o->lines, cleared);
            if (!r.success) return refused(ctx, r);
            ctx.result = status_json(*bank::reconciliation_status(*store, account));
        });
    }

    auto* status = reconcile->add_subcommand("status", "The statement's balance, the cleared balance and the difference");
    status->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
    status->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        const auto s = bank::reconciliation_status(*store, bank_account_named(*store, o->account));
        // Having nothing in progress is an error here, not an empty answer, so a script cannot
        // mistake it for a difference of zero.
        if (!s) throw OperationFailed("there is no reconciliation of " + o->account + " in progress");
        ctx.result = status_json(*s);
    });

    auto* hints = reconcile->add_subcommand("hints", "What may explain the difference that remains");
    hints->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
    hints->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        // Starts as an array, so an account without hints gives [] and not null.
        Json out = Json::array();
        for (const auto& h : bank::find_discrepancies(*store, bank_account_named(*store, o->account))) {
            out.push_back(Json{{"hint", h.text}, {"lines", h.lines}});
        }
        ctx.result = std::move(out);
    });

    // What sets finish, cancel and undo apart. The three functions take the same arguments and
    // return the same record, so a pointer to each lets them share one callback.
    struct Step {
        const char* name;
        const char* help;
        access::Operation operation;
        database::ResultRecord (*run)(database::DatabaseService&, std::int64_t);
    };
    // undo opens the store under an operation of its own, while finish and cancel use the same one
    // as start and clear. Keep the two apart when adding a step.
    for (const Step& step : {Step{"finish", "Finish the reconciliation when nothing is left of the difference",
                                  access::Operation::reconcile, &bank::finish_reconciliation},
                             Step{"cancel", "Forget the reconciliation in progress and its ticks",
                                  access::Operation::reconcile, &bank::cancel_reconciliation},
                             Step{"undo", "Open the latest finished reconciliation again",
                                  access::Operation::undo_reconciliation, &bank::undo_reconciliation}}) {
        auto* command = reconcile->add_subcommand(step.name, step.help);
        command->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
        // step is captured by value: the list it comes from lasts only as long as the loop. The
        // name and help pointers inside it refer to string literals, which stay valid.
        command->callback([&ctx, o, step] {
            auto* store = open_store(ctx, false, step.operation);
            const auto account = bank_account_named(*store, o->account);
            const auto r = step.run(*store, account);
            if (!r.success) return refused(ctx, r);
            // Looks the record up after the step has run, so the answer shows its new state.
            // Without a record id, or when the record is no longer found, the answer is a bare
            // success.
            const auto chosen = r.record_id ? bank::find_reconciliation(*store, *r.record_id) : std::nullopt;
            ctx.result = chosen ? reconciliation_json(*chosen) : Json{{"success", true}};
        });
    }

    auto* list = bank_group.add_subcommand("reconciliations", "A bank account's reconciliations, newest first");
    list->add_option("ACCOUNT", o->account, "The bank account, by its name")->required();
    list->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        // An account never reconciled gives an empty array. The order is the one
        // list_reconciliations returns; nothing is sorted here.
        Json out = Json::array();
        for (const auto& r : bank::list_reconciliations(*store, bank_account_named(*store, o->account))) {
            out.push_back(reconciliation_json(r));
        }
        ctx.result = std::move(out);
    });

    // A bank account's lines, with the checks the windows use.
    auto l = std::make_shared<LineOptions>();
    // These commands have their own option struct, in which add and edit bind the same fields,
    // with add requiring some that edit leaves open.
    auto* lines = bank_group.add_subcommand("lines", "A bank account's lines: list, add, edit, delete");
    lines->require_subcommand(1);
    auto* list_lines = lines->add_subcommand("list", "The account's lines in date order, with the running balance");
    list_lines->add_option("ACCOUNT", l->account, "The bank account, by its name")->required();
    list_lines->add_option("--from", l->from, "The first date, YYYY-MM-DD")->check(IsoDate);
    list_lines->add_option("--to", l->to, "The last date, YYYY-MM-DD")->check(IsoDate);
    list_lines->callback([&ctx, l] {
        auto* store = open_store(ctx, false, access::Feature::banking);
        const auto account = bank_account_named(*store, l->account);
        // Fetched once for the whole account and looked up by line id below, so the loop asks the
        // store nothing more for each line.
        const auto held = bank::reconciled_lines(*store, account);
        Json out = Json::array();
        for (const auto& line : listing::list_bank_lines(*store, account)) {
            // ISO dates sort as text in date order, and both ends are included: --from 2024-04-01
            // --to 2024-04-30 drops a line of 2024-03-31 and keeps one of 2024-04-30. The dates
            // are applied here and not in the listing, so the running balance shown is the one the
            // unfiltered listing gave.
            if ((l->from && line.date < *l->from) || (l->to && line.date > *l->to)) continue;
            // A line found here shows the value held for it under "reconciliation"; a line that is
            // not in the map shows null.
            const auto in = held.find(line.id);
            out.push_back(Json{{"id", line.id},
                               {"date", line.date},
                               {"description", line.description},
                               {"amount", line.amount},
                               {"nominal", line.nominal_code},
                               {"vat_code", line.vat_code ? Json(*line.vat_code) : Json(nullptr)},
                               {"vat", line.vat},
                               {"balance", line.running_balance},
                               {"reconciliation", in == held.end() ? Json(nullptr) : Json(in->second)}});
        }
        ctx.result = std::move(out);
    });

    auto* add = lines->add_subcommand("add", "A line typed by hand");
    add->add_option("ACCOUNT", l->account, "The bank account, by its name")->required();
    add->add_option("--date", l->date, "Its date, YYYY-MM-DD")->required()->check(IsoDate);
    add->add_option("--amount", l->amount, "Money in positive, out negative")->required()->check(DecimalAmount);
    add->add_option("--description", l->description, "What it is")->required();
    add->add_option("--nominal", l->nominal, "The account on the other side")->required();
    add->add_option("--vat", l->vat, "Its VAT code: the amount is gross, its VAT posted and put on the return");
    add->add_option("--vat-amount", l->vat_amount, "The VAT, where it is not the code's rate of the amount")
        ->check(DecimalAmount);
    add->callback([&ctx, l] {
        auto* store = open_store(ctx, false, access::Operation::add_bank_line);
        // The fields are given by position, so their order must follow the ledger's struct. The
        // dereferenced ones are options marked required above; the VAT code and amount may be
        // missing and are passed on as optionals.
        const auto r = ledger::add_bank_line(*store, {bank_account_named(*store, l->account), *l->date, *l->description,
                                                      *l->amount, *l->nominal, l->vat, l->vat_amount});
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"id", r.record_id ? Json(*r.record_id) : Json(nullptr)}};
    });

    auto* edit = lines->add_subcommand("edit", "Change a line typed by hand (what is not given stays)");
    edit->add_option("ID", l->id, "The line's id")->required();
    edit->add_option("--date", l->date, "Its date, YYYY-MM-DD")->check(IsoDate);
    edit->add_option("--amount", l->amount, "Money in positive, out negative")->check(DecimalAmount);
    edit->add_option("--description", l->description, "What it is");
    edit->add_option("--nominal", l->nominal, "The account on the other side");
    edit->add_option("--vat", l->vat, "Its VAT code (none: no VAT)");
    edit->add_option("--vat-amount", l->vat_amount, "The VAT, where it is not the code's rate of the amount")
        ->check(DecimalAmount);
    edit->callback([&ctx, l] {
        auto* store = open_store(ctx, false, access::Operation::change_bank_line);
        // Starts from the line as it stands, and the options given are laid over it. The ledger
        // then receives a complete line, so whatever was not typed has to come from this draft.
        auto draft = listing::bank_line_draft(*store, l->id);
        if (!draft) throw OperationFailed("there is no bank line " + std::to_string(l->id));
        if (l->date) draft->transaction_date = *l->date;
        if (l->amount) draft->amount = *l->amount;
        if (l->description) draft->description = *l->description;
        if (l->nominal) draft->nominal_code = *l->nominal;
        // The VAT follows a new amount, date or code unless given.
        if (l->amount || l->date || l->vat) draft->vat_amount.reset();
        // The word none removes the code, which leaving the option out cannot do, since that keeps
        // the old one. The match is exact.
        if (l->vat) draft->vat_code = *l->vat == "none" ? std::nullopt : l->vat;
        // Must come after the reset above. With --amount 240 --vat-amount 30 the old VAT is
        // dropped and 30 put in its place; in the other order the 30 would be lost. With --nominal
        // alone neither line applies and the old VAT stays.
        if (l->vat_amount) draft->vat_amount = l->vat_amount;
        const auto r = ledger::replace_bank_line(*store, l->id, *draft);
        // A refusal returns before the result is filled, so success is reported only for a change
        // the ledger accepted.
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"id", l->id}};
    });

    auto* remove = lines->add_subcommand("delete", "Delete a line typed by hand");
    remove->add_option("ID", l->id, "The line's id")->required();
    // Takes the line's id alone, with no account to look up. Whether the line may go is left to
    // the ledger, whose refusal is passed on.
    remove->callback([&ctx, l] {
        auto* store = open_store(ctx, false, access::Operation::delete_bank_line);
        const auto r = ledger::delete_bank_line(*store, l->id);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"deleted", l->id}};
    });
}

}  // namespace tamsadle::cli
