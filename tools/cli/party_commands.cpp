// customers|suppliers list|add|edit|activate|deactivate|delete, and items
// likewise: the parties and items that documents name.
#include <memory>

#include "shared/money.hpp"
#include "tools/cli/paged_lists.hpp"
#include "tools/cli/store_access.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::cli {

namespace {

// What the command line gave, for parties and items alike; each group of commands has one of
// these, shared by its subcommands. The optional fields tell an option left out from one that was
// given, which edit relies on to keep the stored value.
struct PartyOptions {
    // The code typed after the command. In edit it finds the record, and new_code holds the one to
    // change it to.
    std::string code;
    std::optional<std::string> new_code, name, contact, email, phone, address, terms, currency;
    std::optional<double> credit_limit;
    std::optional<std::string> type, description, account, vat_code, purchase_account;
    std::optional<double> price, purchase_price;
};

Json party_json(const database::PartyListing& p) {
    Json out{{"id", p.id},           {"code", p.code},       {"name", p.name},
             {"contact_name", p.contact_name}, {"email", p.email}, {"phone", p.phone},
             {"address", p.address}, {"payment_terms", p.payment_terms}, {"currency", p.currency},
             {"active", p.active}};
    if (p.credit_limit) out["credit_limit"] = *p.credit_limit;
    // Null keeps the field in the record when no code is set; both branches are made Json because
    // the conditional needs one type.
    out["vat_code"] = p.vat_code ? Json(*p.vat_code) : Json(nullptr);
    return out;
}

// Fields without a value are written as null instead of being left out, so every item has the same
// keys and a list of them the same columns.
Json item_json(const database::ItemListing& i) {
    return Json{{"id", i.id},
                {"code", i.code},
                {"name", i.name},
                {"type", i.type},
                {"description", i.description},
                {"unit_price", i.unit_price},
                {"account_code", i.account_code},
                {"active", i.active},
                {"vat_code", i.vat_code ? Json(*i.vat_code) : Json(nullptr)},
                {"purchase_price", i.purchase_price ? Json(*i.purchase_price) : Json(nullptr)},
                {"purchase_account_code", i.purchase_account_code}};
}

// The result of a change: the record as it now stands, or the refusal.
void answer(Context& ctx, const database::ResultRecord& r, const std::function<Json()>& saved) {
    // saved runs only after a success, so the callers' lambdas may use the record's id and look
    // the record up without testing again.
    if (!r.success) return refused(ctx, r);
    ctx.result = saved();
}

// Called once for customers and once for suppliers. It only declares the commands; the callbacks
// run later, during parsing, when this function has returned. So they copy the options, the kind
// and the name, and hold just ctx by reference, which must outlive the parse.
void register_parties(CLI::App& app, Context& ctx, database::PartyKind kind, const char* group,
                      const char* description) {
    auto* parties = app.add_subcommand(group, description);
    // The group's name alone is an error: one of its subcommands must follow.
    parties->require_subcommand(1);
    auto o = std::make_shared<PartyOptions>();
    // An owned string, because the callbacks copy it for their error messages after this function
    // is done.
    const std::string who(database::party_name(kind));

    auto* list = parties->add_subcommand("list", "Every " + who + ", in the order of their codes (--limit for a page)");
    auto page = page_options(list);
    list->callback([&ctx, kind, page] {
        auto store = open_store(ctx, false, access::Feature::parties);
        // The lambda may hold the store by reference, since stream_list calls it and is done with
        // it before it returns. The rows are printed there, so nothing is set as the result here
        // unless the list is empty.
        stream_list(ctx, *store, *page, [&](std::size_t offset, std::size_t limit) {
            database::PartyQuery query;
            query.offset = offset;
            query.limit = limit;
            std::vector<Json> rows;
            for (const auto& p : trade::list_parties(*store, kind, query)) rows.push_back(party_json(p));
            return rows;
        });
    });

    // The options that add and edit have in common. Both commands bind them to the same fields,
    // and the one that was typed fills them.
    auto fields = [o, kind](CLI::App* command) {
        command->add_option("--name", o->name, "Name");
        command->add_option("--contact", o->contact, "Contact person");
        command->add_option("--email", o->email, "E-mail address");
        command->add_option("--phone", o->phone, "Telephone");
        command->add_option("--address", o->address, "Postal address");
        command->add_option("--terms", o->terms, "Payment terms: \"Net 30\" or \"Due on receipt\"");
        command->add_option("--currency", o->currency, "Currency (the books' currency when left out)");
        // A supplier has no such option, so its credit_limit stays unset and fill leaves that
        // field of the draft alone.
        if (kind == database::PartyKind::customer) {
            command->add_option("--credit-limit", o->credit_limit, "Credit limit")->check(DecimalAmount);
        }
        command->add_option("--vat-code", o->vat_code,
                            "The VAT code of its lines, such as Z for a customer abroad (empty: the item's or the books' default)");
    };
    // Copies over only what was given. Add starts from a fresh draft, so the rest keeps the
    // draft's defaults; edit starts from the stored record, so the rest keeps what is stored. A
    // new option needs a line both here and in fields, or it is accepted and has no effect.
    auto fill = [o](database::PartyDraft& d) {
        if (o->name) d.name = *o->name;
        if (o->contact) d.contact_name = *o->contact;
        if (o->email) d.email = *o->email;
        if (o->phone) d.phone = *o->phone;
        if (o->address) d.address = *o->address;
        if (o->terms) d.payment_terms = *o->terms;
        if (o->currency) d.currency = *o->currency;
        if (o->credit_limit) d.credit_limit = *o->credit_limit;
        if (o->vat_code) d.vat_code = *o->vat_code;
    };

    auto* add = parties->add_subcommand("add", "Add a " + who);
    add->add_option("CODE", o->code, "Code, unique")->required();
    fields(add);
    add->callback([&ctx, o, kind, fill] {
        auto store = open_store(ctx, false, access::Operation::add_party);
        database::PartyDraft d;
        d.code = o->code;
        fill(d);
        // No id means a new record; edit passes the id of the one it found.
        const auto r = trade::save_party(*store, kind, d, std::nullopt);
        // The record is read again after saving, so the answer shows what was stored and not what
        // was typed.
        answer(ctx, r, [&] { return party_json(*trade::find_party(*store, kind, *r.record_id)); });
    });

    auto* edit = parties->add_subcommand("edit", "Change a " + who + "; what is not given stays");
    edit->add_option("CODE", o->code, "Its code")->required();
    edit->add_option("--code", o->new_code, "A new code");
    fields(edit);
    edit->callback([&ctx, o, kind, fill, who] {
        auto store = open_store(ctx, false, access::Operation::change_party);
        const auto found = trade::find_party_by_code(*store, kind, o->code);
        if (!found) throw OperationFailed("there is no " + who + " " + o->code);
        // The draft is saved whole, so every stored field is copied into it first. The values are
        // matched by position and must follow the order in which PartyDraft declares its fields.
        database::PartyDraft d{found->code,         found->name,    found->contact_name,  found->email,
                               found->phone,        found->address, found->payment_terms, found->currency,
                               found->credit_limit, found->active,  found->vat_code};
        // Kept out of fill because add takes its code from CODE. With "edit C001 --code C002
        // --name Smith" the draft starts as C001's record, then gets the new code and the name,
        // and is saved under the same id.
        if (o->new_code) d.code = *o->new_code;
        fill(d);
        const auto r = trade::save_party(*store, kind, d, found->id);
        // Looked up by id, since the code may just have changed.
        answer(ctx, r, [&] { return party_json(*trade::find_party(*store, kind, found->id)); });
    });

    // The two commands differ in their name and in the flag they pass, so one loop makes both.
    for (const auto& [name, active] : {std::pair{"activate", true}, std::pair{"deactivate", false}}) {
        auto* toggle = parties->add_subcommand(name, std::string(active ? "Activate" : "Deactivate") + " a " + who);
        toggle->add_option("CODE", o->code, "Its code")->required();
        // The flag is copied under its own name, as the loop's variable is gone by the time the
        // callback runs.
        toggle->callback([&ctx, o, kind, who, active = active] {
            auto store = open_store(ctx, false, access::Operation::change_party);
            const auto found = trade::find_party_by_code(*store, kind, o->code);
            if (!found) throw OperationFailed("there is no " + who + " " + o->code);
            // The change is made while the arguments are worked out, before answer begins, so the
            // lookup in the lambda sees the new state.
            answer(ctx, trade::set_party_active(*store, kind, found->id, active),
                   [&] { return party_json(*trade::find_party(*store, kind, found->id)); });
        });
    }

    auto* remove = parties->add_subcommand("delete", "Delete a " + who + " that no document names");
    remove->add_option("CODE", o->code, "Its code")->required();
    remove->callback([&ctx, o, kind, who] {
        auto store = open_store(ctx, false, access::Operation::delete_party);
        const auto found = trade::find_party_by_code(*store, kind, o->code);
        if (!found) throw OperationFailed("there is no " + who + " " + o->code);
        // The code comes from the record found before the deletion, as there is nothing left to
        // read afterwards.
        answer(ctx, trade::delete_party(*store, kind, found->id), [&] { return Json{{"deleted", found->code}}; });
    });
}

// Follows the pattern of register_parties, with one difference: the list is read whole into the
// result and has no paging options.
void register_items(CLI::App& app, Context& ctx) {
    auto* items = app.add_subcommand("items", "Products and services that document lines name");
    items->require_subcommand(1);
    // A holder of its own, so nothing is shared with the customers' or suppliers' commands.
    auto o = std::make_shared<PartyOptions>();

    items->add_subcommand("list", "Every item, in the order of their codes")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::parties);
        // Starting from an array makes an empty list print as [] and not as null.
        Json out = Json::array();
        for (const auto& i : trade::list_items(*store)) out.push_back(item_json(i));
        ctx.result = std::move(out);
    });

    // Shared by add and edit, as for parties; prices are checked as amounts while parsing, before
    // a callback opens the store.
    auto fields = [o](CLI::App* command) {
        command->add_option("--name", o->name, "Name");
        command->add_option("--type", o->type, "Product or Service");
        command->add_option("--description", o->description, "Description on document lines");
        command->add_option("--price", o->price, "Unit price")->check(DecimalAmount);
        command->add_option("--account", o->account, "The account its sales lines post to");
        command->add_option("--vat-code", o->vat_code, "The VAT code of its lines (empty: the books' default)");
        command->add_option("--purchase-price", o->purchase_price, "The price it is bought at (left out: its price)")
            ->check(DecimalAmount);
        command->add_option("--purchase-account", o->purchase_account,
                            "The account its purchase lines post to (left out: its account)");
    };
    // Must stay in step with the options above. A purchase price or account left out is not filled
    // in from the sales one here; the draft keeps what it had.
    auto fill = [o](database::ItemDraft& d) {
        if (o->name) d.name = *o->name;
        if (o->type) d.type = *o->type;
        if (o->description) d.description = *o->description;
        if (o->price) d.unit_price = *o->price;
        if (o->account) d.account_code = *o->account;
        if (o->vat_code) d.vat_code = *o->vat_code;
        if (o->purchase_price) d.purchase_price = *o->purchase_price;
        if (o->purchase_account) d.purchase_account_code = *o->purchase_account;
    };

    auto* add = items->add_subcommand("add", "Add an item");
    add->add_option("CODE", o->code, "Code, unique")->required();
    fields(add);
    add->callback([&ctx, o, fill] {
        auto store = open_store(ctx, false, access::Operation::add_item);
        database::ItemDraft d;
        d.code = o->code;
        fill(d);
        // Without an id this makes a new item, and the id it was given comes back in r.record_id.
        const auto r = trade::save_item(*store, d, std::nullopt);
        answer(ctx, r, [&] { return item_json(*trade::find_item(*store, *r.record_id)); });
    });

    auto* edit = items->add_subcommand("edit", "Change an item; what is not given stays");
    edit->add_option("CODE", o->code, "Its code")->required();
    edit->add_option("--code", o->new_code, "A new code");
    fields(edit);
    edit->callback([&ctx, o, fill] {
        auto store = open_store(ctx, false, access::Operation::change_item);
        const auto found = trade::find_item_by_code(*store, o->code);
        if (!found) throw OperationFailed("there is no item " + o->code);
        // Matched by position, like the party's draft: a field added to ItemDraft must be added
        // here in its place, or an edit would save its default over the stored value.
        database::ItemDraft d{found->code,       found->name,         found->type,   found->description,
                              found->unit_price, found->account_code, found->active, found->vat_code,
                              found->purchase_price, found->purchase_account_code};
        if (o->new_code) d.code = *o->new_code;
        fill(d);
        const auto r = trade::save_item(*store, d, found->id);
        // The id stays the same when --code renames the item, so the lookup goes by id.
        answer(ctx, r, [&] { return item_json(*trade::find_item(*store, found->id)); });
    });

    for (const auto& [name, active] : {std::pair{"activate", true}, std::pair{"deactivate", false}}) {
        auto* toggle = items->add_subcommand(name, std::string(active ? "Activate" : "Deactivate") + " an item");
        toggle->add_option("CODE", o->code, "Its code")->required();
        toggle->callback([&ctx, o, active = active] {
            auto store = open_store(ctx, false, access::Operation::change_item);
            const auto found = trade::find_item_by_code(*store, o->code);
            if (!found) throw OperationFailed("there is no item " + o->code);
            // As for parties, the switch happens before answer is entered, and the item is then
            // read back with its new state.
            answer(ctx, trade::set_item_active(*store, found->id, active), [&] { return item_json(*trade::find_item(*store, found->id)); });
        });
    }

    auto* remove = items->add_subcommand("delete", "Delete an item that no document line names");
    remove->add_option("CODE", o->code, "Its code")->required();
    remove->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::delete_item);
        const auto found = trade::find_item_by_code(*store, o->code);
        if (!found) throw OperationFailed("there is no item " + o->code);
        // If the deletion is refused, the lambda is not run and no "deleted" answer is given.
        answer(ctx, trade::delete_item(*store, found->id), [&] { return Json{{"deleted", found->code}}; });
    });
}

}  // namespace

void register_party_commands(CLI::App& app, Context& ctx) {
    // Each call makes its own group, options and callbacks, so the two kinds share code but no
    // state.
    register_parties(app, ctx, database::PartyKind::customer, "customers", "Customers: who the business sells to");
    register_parties(app, ctx, database::PartyKind::supplier, "suppliers", "Suppliers: who the business buys from");
    register_items(app, ctx);
}

}  // namespace tamsadle::cli
