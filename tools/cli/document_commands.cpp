// doc KIND list|show|pdf|html|create|issue|void: sales and purchase documents, and
// doc receipt|payment list|create: money received and paid.
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include "shared/documents/document_html.hpp"
#include "shared/file_utils.hpp"
#include "shared/money.hpp"
#include "shared/access/operations.hpp"
#include "tools/cli/paged_lists.hpp"
#include "tools/cli/pdf.hpp"
#include "tools/cli/store_access.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::cli {

namespace {

// The area of the program a kind of document belongs to, for the rights.
access::Feature side_feature(database::DocumentKind kind) {
    // Whatever is not traded with a customer counts as purchases, so a kind with a new party type
    // would land there until this test is extended.
    return database::kind_info(kind).party == database::PartyKind::customer ? access::Feature::sales
                                                                             : access::Feature::purchases;
}

using database::DocumentKind;
using database::MoneyKind;

// What an operation on a kind of document needs, as the pages ask it.
Need needed(access::Operation operation, DocumentKind kind) { return {operation, database::kind_info(kind).party}; }

// Holds the option values of one group's commands. CLI11 writes into these fields while parsing,
// and the callbacks run after the registering function has returned, so the struct lives in a
// shared_ptr that each callback using it copies. Commands of a group can share one instance
// because a single one of them runs per call; a field that the chosen command doesn't register
// keeps its default.
struct DocOptions {
    std::string number;
    std::string file;  // the JSON of a new draft, a PDF to write, a file to attach
    std::string party;
    // Filled by --to or --against. The allocate commands make it required and dereference it
    // unchecked; for `create` an absent value means that no single document was named.
    std::optional<std::string> document;
    std::string bank;
    std::string date;
    double amount = 0.0;
    std::string method;
    std::string reference;
    // Left empty when --rate isn't given and handed on like that, so a missing rate stays distinct
    // from a rate of zero.
    std::optional<double> rate;
    std::vector<std::string> parts;  // NUMBER=AMOUNT, each document settled and what it takes
    double charge = 0.0;
    double discount = 0.0;
    std::optional<double> part_amount;  // what an allocation takes; absent: all on account
};

// Decides which kinds carry an "outstanding" figure in their JSON: the two that receipts and
// payments are set against.
bool settles_money(DocumentKind kind) { return kind == DocumentKind::invoice || kind == DocumentKind::bill; }

// Turns a stored document into the JSON that `show` prints, that the writing commands give back as
// their result and that draft_from can read again. Ids of items and linked documents become codes
// and numbers, so a key renamed here must be renamed in draft_from too. Keys that make no sense
// for a kind are left out, while keys that apply but have no value are null.
Json document_json(database::DatabaseService& store, const database::Document& d) {
    const auto& k = database::kind_info(d.kind);
    std::map<std::int64_t, std::string> items;
    if (!d.lines.empty()) {
        // The items are read once into a map, so that a line finds its code without a query of its
        // own. A document with no lines skips the read.
        for (const auto& i : trade::list_items(store)) items[i.id] = i.code;
    }
    Json lines = Json::array();
    for (const auto& l : d.lines) {
        // The count test comes before items[...] because operator[] on a map would insert an empty
        // code for an unknown id. A line without an item, or with one that isn't in the list,
        // prints null.
        lines.push_back(Json{{"description", l.description},
                             {"item", l.item_id && items.count(*l.item_id) ? Json(items[*l.item_id]) : Json(nullptr)},
                             {"quantity", l.quantity},
                             {"unit_price", l.unit_price},
                             {"total", l.total},
                             {"account", l.account_code},
                             {"vat_code", l.vat_code},
                             {"vat", l.vat}});
    }
    Json out{{"kind", std::string(k.name)}, {"id", d.id},           {"number", d.number},
             {"party", d.party_code},       {"party_name", d.party_name}, {"date", d.date},
             {"due_date", d.due_date},      {"reference", d.reference}, {"currency", d.currency},
             {"exchange_rate", d.exchange_rate}, {"subtotal", d.subtotal}, {"vat", d.vat},
             {"total", d.total}, {"status", d.status}};
    // Conversion links two kinds in both directions. An invoice or a bill is the result and gets
    // "converted_from"; the kind it came from gets "converted_to".
    if (!k.converted_column.empty()) {
        const bool made = d.kind == DocumentKind::invoice || d.kind == DocumentKind::bill;
        // The opposite end of the link: invoice gives estimate, bill gives order, estimate gives
        // invoice, and the last branch takes an order to bill. Another convertible kind would need
        // its own branch, or it would be looked up among the bills.
        const DocumentKind other = d.kind == DocumentKind::invoice ? DocumentKind::estimate
                                   : d.kind == DocumentKind::bill  ? DocumentKind::order
                                   : d.kind == DocumentKind::estimate ? DocumentKind::invoice
                                                                      : DocumentKind::bill;
        // The stored id belongs to the other kind, so it has to be looked up under `other`, not
        // under d.kind. An unconverted document and a link whose target isn't found both print
        // null.
        const auto linked = d.converted ? trade::find_document(store, other, *d.converted) : std::nullopt;
        out[made ? "converted_from" : "converted_to"] = linked ? Json(linked->number) : Json(nullptr);
    }
    // An empty path is how a document without a file is stored; it is printed as null so that
    // readers needn't test for an empty string.
    if (k.has_attachment) out["attachment"] = d.attachment_path.empty() ? Json(nullptr) : Json(d.attachment_path);
    if (settles_money(d.kind)) out["outstanding"] = d.outstanding ? Json(*d.outstanding) : Json(nullptr);
    if (!k.settles_column.empty()) {
        // Notes are set against the main document of their own side, which side_of gives from the
        // party, so no kind is named here. draft_from resolves "settles" in the same way.
        const DocumentKind against = trade::side_of(k.party).document;
        const auto target = d.settles ? trade::find_document(store, against, *d.settles) : std::nullopt;
        out["settles"] = target ? Json(target->number) : Json(nullptr);
    }
    out["lines"] = std::move(lines);
    return out;
}

// A page of a list in the order its rows were made.
database::ListQuery in_entry_order(std::size_t offset, std::size_t limit) {
    // Oldest first, so a row added while a long list is being paged through lands behind the pages
    // already read and doesn't shift their offsets.
    database::ListQuery query;
    query.order = database::ListQuery::Order::entry;
    query.descending = false;
    query.offset = offset;
    query.limit = limit;
    return query;
}

// A draft from the JSON that `doc KIND show` prints (parties, items and the
// document it settles named by their codes and numbers).
database::DocumentDraft draft_from(database::DatabaseService& store, DocumentKind kind, const Json& j) {
    // A missing key falls back to the default given to value(), but a key of the wrong type, or a
    // top level that isn't an object, throws a Json::exception, which `create` turns into a
    // message. Keys such as "id", "number", "status" and the totals aren't read, so the output of
    // `show` can be edited and fed back as a new draft.
    const auto& k = database::kind_info(kind);
    database::DocumentDraft d;
    const std::string party = j.value("party", "");
    const auto found = trade::find_party_by_code(store, k.party, party);
    if (!found) throw OperationFailed("there is no " + std::string(database::party_name(k.party)) + " " + party);
    d.party_id = found->id;
    d.date = j.value("date", "");
    d.due_date = j.value("due_date", "");
    d.reference = j.value("reference", "");
    d.currency = j.value("currency", "");
    // Anything but a number, null included, is passed over and leaves the draft's own default.
    if (j.contains("exchange_rate") && j["exchange_rate"].is_number()) d.exchange_rate = j["exchange_rate"].get<double>();
    // `show` prints null for a note that settles nothing, so null is accepted as unset. A string
    // has to match an existing document, or the draft is refused before anything is saved.
    if (j.contains("settles") && j["settles"].is_string()) {
        const DocumentKind against = trade::side_of(k.party).document;
        const auto target = trade::find_document_by_number(store, against, j["settles"].get<std::string>());
        if (!target) throw OperationFailed("there is no " + std::string(database::kind_info(against).name) + " " +
                                           j["settles"].get<std::string>());
        d.settles = target->id;
    }
    // Without "lines" the loop runs over an empty array and the draft goes on with no lines;
    // whether that is acceptable is left to save_document.
    for (const Json& l : j.value("lines", Json::array())) {
        database::DocumentLineDraft line;
        line.description = l.value("description", "");
        // A null or absent item makes a free line. A code that is given must exist, since dropping
        // it silently would change what the line refers to.
        if (l.contains("item") && l["item"].is_string()) {
            const auto item = trade::find_item_by_code(store, l["item"].get<std::string>());
            if (!item) throw OperationFailed("there is no item " + l["item"].get<std::string>());
            line.item_id = item->id;
        }
        // A quantity that is present must be a number, so null is refused here, whereas a null
        // unit price below counts as not given. Leaving the key out keeps the line draft's
        // default.
        if (l.contains("quantity")) {
            if (!l["quantity"].is_number()) throw OperationFailed("a line's quantity must be a number");
            line.quantity = l["quantity"].get<double>();
        }
        if (l.contains("unit_price") && !l["unit_price"].is_null()) {
            if (!l["unit_price"].is_number()) throw OperationFailed("a line's unit price must be a number");
            line.unit_price = l["unit_price"].get<double>();
        }
        line.account_code = l.value("account", "");
        // Set only from a string, so a line without a code stays at the draft's default and isn't
        // given an empty code.
        if (l.contains("vat_code") && l["vat_code"].is_string()) line.vat_code = l["vat_code"].get<std::string>();
        d.lines.push_back(std::move(line));
    }
    return d;
}

// Declared ahead because register_kind ends by calling it, while its definition has to follow the
// VERBS table it reads.
void register_answers(CLI::App* group, Context& ctx, DocumentKind kind);

// Builds the command group of one document kind; register_document_commands calls it once per
// kind. Nothing touches the books here: the callbacks open the store when their command runs. They
// capture ctx by reference, so the Context must outlive the parsing, and the rest by value because
// the locals of this function are gone by then.
void register_kind(CLI::App* doc, Context& ctx, DocumentKind kind) {
    const auto& k = database::kind_info(kind);
    const std::string name(k.name);
    auto* group = doc->add_subcommand(name, std::string(k.title) + "s");
    // Naming the group without a command is a usage error rather than a run that does nothing.
    group->require_subcommand(1);
    auto o = std::make_shared<DocOptions>();

    auto* list = group->add_subcommand("list", "Every " + name + ", in the order they were made (--limit for a page)");
    auto page = page_options(list);
    list->callback([&ctx, kind, page] {
        auto store = open_store(ctx, false, side_feature(kind));
        // The row source borrows the store and the kind by reference, so stream_list has to finish
        // with it before this callback returns. It is asked for one offset and limit at a time,
        // which keeps a long list from being built whole.
        stream_list(ctx, *store, *page, [&](std::size_t offset, std::size_t limit) {
            std::vector<Json> rows;
            for (const auto& d : trade::list_documents(*store, kind, in_entry_order(offset, limit))) {
                rows.push_back(document_json(*store, d));
                // Lines are nested arrays that don't fit a row of a list; `show` gives them for a
                // single document.
                rows.back().erase("lines");
            }
            return rows;
        });
    });

    // Turns a typed number into the document or ends the command with OperationFailed. It captures
    // copies of kind and name and returns the document by value, so callbacks can keep their own
    // copy of it.
    auto find = [kind, name](database::DatabaseService& store, const std::string& number) {
        const auto d = trade::find_document_by_number(store, kind, number);
        if (!d) throw OperationFailed("there is no " + name + " " + number);
        return *d;
    };

    auto* show = group->add_subcommand("show", "One " + name + " with its lines");
    show->add_option("NUMBER", o->number, "Its number")->required();
    show->callback([&ctx, o, find, kind] {
        // Reading commands ask for the feature of the document's side; those that change something
        // ask for a specific operation through needed().
        auto store = open_store(ctx, false, side_feature(kind));
        ctx.result = document_json(*store, find(*store, o->number));
    });

    auto* pdf = group->add_subcommand(
        "pdf", "The " + name + " as the " + std::string(database::party_name(k.party)) + " receives it, as a PDF file");
    pdf->add_option("NUMBER", o->number, "Its number")->required();
    pdf->add_option("--out", o->file, "The PDF file to write")->required();
    pdf->callback([&ctx, o, find, kind] {
        auto store = open_store(ctx, false, side_feature(kind));
        // The number is resolved and the PDF made in full before the file is opened for writing,
        // so an unknown number or a failed rendering leaves an existing file at --out as it was.
        const std::string bytes = pdf_of(documents::document_page(*store, kind, find(*store, o->number).id));
        files::write_file(o->file, bytes);
        ctx.result = Json{{"file", o->file}, {"bytes", bytes.size()}};
    });

    auto* html = group->add_subcommand("html", "The " + name + "'s page as HTML, the page its PDF is made from");
    html->add_option("NUMBER", o->number, "Its number")->required();
    html->add_option("--out", o->file, "The HTML file to write (without it: standard output)");
    html->callback([&ctx, o, find, kind] {
        auto store = open_store(ctx, false, side_feature(kind));
        const std::string page = printable(documents::document_html(*store, kind, find(*store, o->number).id));
        // On standard output the page is itself the output. ctx.result stays unset, so main adds
        // no JSON or table after the HTML.
        if (o->file.empty()) {
            std::cout << page << std::flush;
            return;
        }
        files::write_file(o->file, page);
        ctx.result = Json{{"file", o->file}, {"bytes", page.size()}};
    });

    auto* create = group->add_subcommand("create", "A new draft " + name + " from a JSON file shaped as `show` prints");
    create->add_option("--json", o->file, "The JSON file")->required()->check(CLI::ExistingFile);
    create->callback([&ctx, o, kind] {
        std::ifstream in(o->file);
        Json j;
        try {
            // The file is parsed before the store is opened, so malformed JSON is reported without
            // touching the books.
            j = Json::parse(in);
        } catch (const Json::parse_error& e) {
            throw OperationFailed(o->file + " is not JSON: " + e.what());
        }
        auto store = open_store(ctx, false, needed(access::Operation::add_document, kind));
        database::DocumentDraft draft;
        // Only JSON errors, such as text where a number belongs, are reworded here. An
        // OperationFailed from draft_from, for instance for an unknown party, isn't a
        // Json::exception and passes through with its own message.
        try {
            draft = draft_from(*store, kind, j);
        } catch (const Json::exception& e) {
            // Said in the draft's terms, not the JSON library's.
            throw OperationFailed(o->file + " is not a draft shaped as `show` prints it: " + json_reason(e));
        }
        const auto r = trade::save_document(*store, kind, draft, std::nullopt);
        // A refusal by the trade code is a result, not an exception. It must be handled before the
        // next line, which dereferences record_id and relies on success. The other writing
        // commands follow the same pattern.
        if (!r.success) return refused(ctx, r);
        // Read back by id, so the output shows what was stored, with totals and number, and not
        // what the file said.
        ctx.result = document_json(*store, *trade::find_document(*store, kind, *r.record_id));
    });

    // Both verbs share one callback. The init-capture makes verb a std::string, so that the
    // comparisons below compare text; on the plain const char* they would compare pointers.
    for (const auto& [verb, help] : {std::pair{"issue", "Issue a draft: its number and its journal"},
                                     std::pair{"void", "Void an issued document: its journal goes, its number stays"}}) {
        auto* act = group->add_subcommand(verb, help);
        act->add_option("NUMBER", o->number, "Its number (a draft's is DRAFT-id)")->required();
        act->callback([&ctx, o, find, kind, verb = std::string(verb)] {
            // The right asked for follows the verb, so a user may be allowed to issue but not to
            // void.
            auto store = open_store(ctx, false, needed(verb == "void" ? access::Operation::void_document : access::Operation::issue_document, kind));
            const auto d = find(*store, o->number);
            const auto r = verb == "issue" ? trade::issue_document(*store, kind, d.id) : trade::void_document(*store, kind, d.id);
            if (!r.success) return refused(ctx, r);
            // Looked up by id because issuing changes the number: a draft found as DRAFT-7 carries
            // its issued number afterwards, and a second search for o->number could miss it.
            ctx.result = document_json(*store, *trade::find_document(*store, kind, d.id));
        });
    }
    // The two kinds of note can hold a balance on account, so they alone get this command. The
    // help text ends in "a" and the kind supplies the rest: "n invoice" or " bill".
    if (kind == DocumentKind::credit_note || kind == DocumentKind::debit_note) {
        auto* allocate = group->add_subcommand("allocate", "Set what the " + name + " has on account against a " +
                                                               (kind == DocumentKind::credit_note ? "n invoice" : " bill"));
        allocate->add_option("NUMBER", o->number, "The " + name + "'s number")->required();
        allocate->add_option("--to", o->document, "The document it is set against")->required();
        allocate->add_option("--date", o->date, "Date")->required()->check(IsoDate);
        allocate->add_option("--amount", o->part_amount, "How much (default: all it has on account)")->check(DecimalAmount);
        allocate->callback([&ctx, o, find, kind] {
            auto store = open_store(ctx, false, needed(access::Operation::allocate, kind));
            const auto note = find(*store, o->number);
            const DocumentKind target_kind = kind == DocumentKind::credit_note ? DocumentKind::invoice : DocumentKind::bill;
            const auto target = trade::find_document_by_number(*store, target_kind, *o->document);
            if (!target) throw OperationFailed("there is no " + std::string(database::kind_info(target_kind).name) + " " + *o->document);
            // part_amount is passed on as an optional: left out, it asks for the whole balance on
            // account. Its counterpart for receipts and payments makes --amount required instead.
            const auto r = trade::allocate_note(*store, kind, note.id, target->id, o->date, o->part_amount);
            if (!r.success) return refused(ctx, r);
            // Both figures are asked for after the allocation, so they show what remains on the
            // note and on the document.
            ctx.result = Json{{"number", note.number},
                              {"on_account", trade::unallocated_note(*store, kind, note.id)},
                              {"document", target->number},
                              {"outstanding", trade::outstanding(*store, target_kind, target->id)}};
        });
    }
    register_answers(group, ctx, kind);
}

// What a kind of document may be told beyond issue and void.
struct Verb {
    const char* name;
    const char* help;
    DocumentKind kind;
    std::optional<database::DocumentAnswer> answer;  // absent: convert
};
// One row per command and kind. "convert" stands twice because a row is chosen by its kind, not by
// its name; a kind without rows gets no such commands. A new answer needs just a row here, since
// register_answers builds the command from it.
constexpr Verb VERBS[] = {
    {"accept", "The customer accepted the estimate", DocumentKind::estimate, database::DocumentAnswer::accepted},
    {"decline", "The customer declined the estimate", DocumentKind::estimate, database::DocumentAnswer::declined},
    {"convert", "A draft invoice from the estimate, with its lines", DocumentKind::estimate, std::nullopt},
    {"receive", "The goods of the order came in", DocumentKind::order, database::DocumentAnswer::received},
    {"cancel", "The order is cancelled", DocumentKind::order, database::DocumentAnswer::cancelled},
    {"convert", "A draft bill from the order, with its lines", DocumentKind::order, std::nullopt},
};

// Adds to a kind's group the commands that depend on the kind: the matching rows of VERBS, then
// `attach` where the kind can keep a file.
void register_answers(CLI::App* group, Context& ctx, DocumentKind kind) {
    for (const Verb& verb : VERBS) {
        if (verb.kind != kind) continue;
        // Made inside the loop, so each verb binds its options to its own instance.
        auto o = std::make_shared<DocOptions>();
        auto* act = group->add_subcommand(verb.name, verb.help);
        act->add_option("NUMBER", o->number, "Its number")->required();
        // An answer takes no date, so --date exists for convert alone. If it is left out, an empty
        // date reaches convert_document, which has the default to fill in.
        if (!verb.answer) act->add_option("--date", o->date, "The new document's date (default: today)")->check(IsoDate);
        act->callback([&ctx, o, kind, answer = verb.answer] {
            auto store = open_store(ctx, false, needed(answer ? access::Operation::answer_document : access::Operation::convert_document, kind));
            const auto d = trade::find_document_by_number(*store, kind, o->number);
            if (!d) throw OperationFailed("there is no " + std::string(database::kind_info(kind).name) + " " + o->number);
            const auto r = answer ? trade::answer_document(*store, kind, d->id, *answer)
                                  : trade::convert_document(*store, kind, d->id, o->date);
            if (!r.success) return refused(ctx, r);
            // After a conversion record_id is the id of the new document, which is of another
            // kind. Converting an estimate must therefore look among invoices; looking among
            // estimates could find an unrelated one with the same id. An answer stays with its own
            // kind.
            const DocumentKind shown = answer ? kind : (kind == DocumentKind::estimate ? DocumentKind::invoice : DocumentKind::bill);
            ctx.result = document_json(*store, *trade::find_document(*store, shown, *r.record_id));
        });
    }
    // Everything below concerns attachments, so a command added for all kinds belongs above this
    // return.
    if (!database::kind_info(kind).has_attachment) return;
    auto o = std::make_shared<DocOptions>();
    auto* attach = group->add_subcommand("attach", "Keep a copy of a file with the document, in the books' folder");
    attach->add_option("NUMBER", o->number, "Its number")->required();
    attach->add_option("FILE", o->file, "The file")->required();
    attach->callback([&ctx, o, kind] {
        auto store = open_store(ctx, false, needed(access::Operation::attach_file, kind));
        const auto d = trade::find_document_by_number(*store, kind, o->number);
        if (!d) throw OperationFailed("there is no " + std::string(database::kind_info(kind).name) + " " + o->number);
        // The last branch takes any remaining kind as an order, so a further kind with
        // has_attachment set needs a case of its own here.
        const database::AttachmentOwner owner = kind == DocumentKind::estimate ? database::AttachmentOwner::estimate
                                                : kind == DocumentKind::bill   ? database::AttachmentOwner::bill
                                                                               : database::AttachmentOwner::order;
        const auto r = trade::attach_file(*store, owner, d->id, o->file);
        if (!r.success) return refused(ctx, r);
        // Read again so that "attachment" shows the path just stored and not the one from before
        // the call.
        ctx.result = document_json(*store, *trade::find_document(*store, kind, d->id));
    });
}

// Builds the `receipt` or `payment` group. The kind fixes the rest: a receipt comes from a
// customer and settles invoices, a payment goes to a supplier and settles bills. Kept apart from
// register_kind because money has its own kinds, lookups and drafts.
void register_money(CLI::App* doc, Context& ctx, MoneyKind kind) {
    const bool receipt = kind == MoneyKind::receipt;
    const database::PartyKind party = receipt ? database::PartyKind::customer : database::PartyKind::supplier;
    const DocumentKind settles = receipt ? DocumentKind::invoice : DocumentKind::bill;
    auto* group = doc->add_subcommand(receipt ? "receipt" : "payment", receipt ? "Money received" : "Money paid");
    group->require_subcommand(1);
    auto o = std::make_shared<DocOptions>();

    auto* list = group->add_subcommand("list", "Every one, in the order they were made (--limit for a page)");
    auto page = page_options(list);
    list->callback([&ctx, kind, page] {
        // Rights are expressed through document kinds, so money borrows the one it settles: a
        // receipt is checked as an invoice, which makes it sales, and a payment as a bill, which
        // makes it purchases.
        auto store = open_store(ctx, false, side_feature(kind == MoneyKind::receipt ? DocumentKind::invoice : DocumentKind::bill));
        stream_list(ctx, *store, *page, [&](std::size_t offset, std::size_t limit) {
            std::vector<Json> rows;
            for (const auto& m : trade::list_money(*store, kind, in_entry_order(offset, limit))) {
                rows.push_back(Json{{"id", m.id},         {"number", m.number},     {"date", m.date},
                                    {"amount", m.amount}, {"currency", m.currency}, {"exchange_rate", m.exchange_rate},
                                    {"method", m.method}, {"reference", m.reference}});
            }
            return rows;
        });
    });

    auto* remove = group->add_subcommand("delete", receipt ? "Remove a receipt entered in error" : "Remove a payment entered in error");
    // The number to delete has its own string, apart from the options that `allocate` and `create`
    // share.
    auto gone = std::make_shared<std::string>();
    remove->add_option("NUMBER", *gone, "Its number")->required();
    remove->callback([&ctx, gone, kind] {
        auto store = open_store(ctx, false, needed(access::Operation::delete_money, kind == MoneyKind::receipt ? DocumentKind::invoice : DocumentKind::bill));
        std::optional<std::int64_t> id;
        if (const auto m = trade::find_money_by_number(*store, kind, *gone)) id = m->id;
        if (!id) throw OperationFailed("there is no " + std::string(kind == MoneyKind::receipt ? "receipt " : "payment ") + *gone);
        const auto r = trade::delete_money(*store, kind, *id);
        if (!r.success) return refused(ctx, r);
        ctx.result = Json{{"success", true}, {"deleted", *gone}};
    });
    auto* allocate = group->add_subcommand("allocate", std::string("Set money left on account against ") +
                                                           (receipt ? "an invoice" : "a bill"));
    allocate->add_option("NUMBER", o->number, "Its number")->required();
    allocate->add_option("--to", o->document, receipt ? "The invoice" : "The bill")->required();
    allocate->add_option("--date", o->date, "Date")->required()->check(IsoDate);
    // Required, because the callback dereferences part_amount to build the allocation.
    allocate->add_option("--amount", o->part_amount, "How much")->required()->check(DecimalAmount);
    allocate->callback([&ctx, o, kind, settles] {
        auto store = open_store(ctx, false, needed(access::Operation::allocate, settles));
        std::optional<std::int64_t> id;
        if (const auto m = trade::find_money_by_number(*store, kind, o->number)) id = m->id;
        if (!id) throw OperationFailed("there is no " + std::string(kind == MoneyKind::receipt ? "receipt " : "payment ") + o->number);
        const auto target = trade::find_document_by_number(*store, settles, *o->document);
        if (!target) throw OperationFailed("there is no " + std::string(database::kind_info(settles).name) + " " + *o->document);
        const auto r = trade::allocate_money(*store, kind, *id, {target->id, *o->part_amount}, o->date);
        if (!r.success) return refused(ctx, r);
        // The balances are read after the allocation, so "on_account" is what is still free and
        // "outstanding" what the document still lacks.
        ctx.result = Json{{"number", o->number},
                          {"on_account", trade::unallocated_money(*store, kind, *id)},
                          {"document", target->number},
                          {"outstanding", trade::outstanding(*store, settles, target->id)}};
    });
    auto* create = group->add_subcommand("create", receipt ? "Record money received" : "Record money paid");
    create->add_option("PARTY", o->party, receipt ? "The customer's code" : "The supplier's code")->required();
    // Names one document for the money as a whole, while --part splits it by amounts. They fill
    // different fields of the draft, and both are passed to record_money if both are given.
    create->add_option("--against", o->document, receipt ? "The invoice it settles" : "The bill it settles");
    create->add_option("--bank", o->bank, "The bank account's name")->required();
    create->add_option("--date", o->date, "Date")->required()->check(IsoDate);
    create->add_option("--amount", o->amount, "Amount, in the bank account's currency")->required()->check(DecimalAmount);
    create->add_option("--method", o->method, "How it was paid");
    create->add_option("--reference", o->reference, "Reference");
    create->add_option("--rate", o->rate, "Exchange rate to the books' currency (the day's when left out)")->check(DecimalAmount);
    create->add_option("--part", o->parts,
                       std::string("NUMBER=AMOUNT: a part set against one ") + (receipt ? "invoice" : "bill") +
                           "; repeat for several, what is left stays on account");
    create->add_option("--charge", o->charge, "The bank's charge, taken off the money (receipt) or added to it (payment)")->check(DecimalAmount);
    create->add_option("--discount", o->discount, "A settlement discount taken, VAT included")->check(DecimalAmount);
    create->callback([&ctx, o, kind, party, settles] {
        auto store = open_store(ctx, false, needed(access::Operation::record_money, kind == MoneyKind::receipt ? DocumentKind::invoice : DocumentKind::bill));
        const auto who = trade::find_party_by_code(*store, party, o->party);
        if (!who) throw OperationFailed("there is no " + std::string(database::party_name(party)) + " " + o->party);
        // Filled by position, so the order must match the fields of MoneyDraft. The nullopt and
        // the 0 are the document and the bank account, both looked up below; 0 means that no
        // account has been found yet.
        database::MoneyDraft d{who->id, std::nullopt, 0, o->date, o->amount, o->method, o->reference, o->rate};
        if (o->document) {
            const auto target = trade::find_document_by_number(*store, settles, *o->document);
            if (!target) throw OperationFailed("there is no " + std::string(database::kind_info(settles).name) + " " + *o->document);
            d.document_id = target->id;
        }
        d.bank_charge = o->charge;
        d.discount = o->discount;
        // Parts are collected in the draft first. One that is malformed or names an unknown
        // document ends the command before any money is recorded.
        for (const std::string& part : o->parts) {
            // Split at the last "=", so a document number may contain one itself. "INV-12=50.00"
            // splits at 6 into "INV-12" and "50.00"; "A=1=50" gives "A=1" and "50".
            const auto at = part.rfind('=');
            // The npos test is needed because npos + 1 wraps round to 0: a part written as "50"
            // would then be parsed whole as an amount. A missing "=" and an unreadable amount both
            // end in the same message.
            const auto amount = at == std::string::npos ? std::nullopt : money::parse_amount(part.substr(at + 1));
            if (!amount) throw OperationFailed("write each part as NUMBER=AMOUNT: " + part);
            const auto target = trade::find_document_by_number(*store, settles, part.substr(0, at));
            if (!target) throw OperationFailed("there is no " + std::string(database::kind_info(settles).name) + " " + part.substr(0, at));
            d.allocations.push_back({target->id, *amount});
        }
        // The name must match exactly, capitals included. The loop runs to the end, so if two
        // accounts shared a name, the later one in the list would be taken.
        for (const auto& b : listing::list_bank_accounts(*store)) {
            if (b.name == o->bank) d.bank_account_id = b.id;
        }
        if (d.bank_account_id == 0) throw OperationFailed("there is no bank account " + o->bank);
        const auto r = trade::record_money(*store, kind, d);
        if (!r.success) return refused(ctx, r);
        // By now the money is recorded, so it is read back for the number it was given and for
        // what was left unallocated.
        const auto made = *trade::find_money(*store, kind, *r.record_id);
        ctx.result = Json{{"number", made.number}, {"amount", made.amount}, {"currency", made.currency},
                          {"on_account", made.unallocated}};
        // Shown for the document named by --against; documents settled through --part aren't
        // listed in the result.
        if (d.document_id) {
            ctx.result->operator[]("outstanding") = trade::outstanding(*store, settles, *d.document_id);
        }
    });
}

}  // namespace

// Registers the `doc` group and, directly on the application, `vat-codes`. The order of the calls
// is the order in which the groups are added.
void register_document_commands(CLI::App& app, Context& ctx) {
    auto* doc = app.add_subcommand("doc", "Sales and purchase documents, receipts and payments");
    doc->require_subcommand(1);
    // A kind added to ALL_DOCUMENT_KINDS gets its group from this loop, with its name and title
    // taken from kind_info.
    for (const auto kind : database::ALL_DOCUMENT_KINDS) register_kind(doc, ctx, kind);
    register_money(doc, ctx, MoneyKind::receipt);
    register_money(doc, ctx, MoneyKind::payment);

    auto* vat = app.add_subcommand("vat-codes", "VAT codes and their rates from the day each applies");
    vat->require_subcommand(1);
    vat->add_subcommand("list", "Every code with its dated rates")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::company_settings);
        Json out = Json::array();
        // A row stands for one code from one day on, so a code whose rate has changed appears once
        // for each start date.
        for (const auto& r : trade::list_vat_rates(*store)) {
            out.push_back(Json{{"code", r.code}, {"name", r.name}, {"rate", r.rate}, {"from", r.effective_from},
                               {"in_return", r.in_return}});
        }
        ctx.result = std::move(out);
    });
    // The options write straight into the draft that set_vat_rate receives; it is shared so that
    // it is still there when the callback runs.
    auto rate = std::make_shared<trade::VatRateDraft>();
    // Kept outside the draft as text, because three cases must be told apart: yes, no and not
    // given, which leaves the string empty.
    auto on_return = std::make_shared<std::string>();
    auto* set = vat->add_subcommand("set", "A new rate of a code from a day on; documents before keep theirs");
    set->add_option("CODE", rate->code, "The code, such as S")->required();
    set->add_option("--name", rate->name, "What it is called")->required();
    set->add_option("--rate", rate->rate, "The rate in per cent")->required()->check(DecimalAmount);
    set->add_option("--from", rate->effective_from, "The first day it applies, YYYY-MM-DD")->required()->check(IsoDate);
    set->add_option("--on-return", *on_return,
                    "Whether its lines belong on the VAT return (outside the scope: no); "
                    "else as the code's rate in force that day says")
        ->check(CLI::IsMember({"yes", "no"}));
    set->callback([&ctx, rate, on_return] {
        auto store = open_store(ctx, false, access::Operation::change_settings);
        // Without the option, on_return keeps its default, and set_vat_rate is left to settle it
        // from the code's earlier rate.
        if (!on_return->empty()) rate->on_return = *on_return == "yes";
        const auto r = trade::set_vat_rate(*store, *rate);
        if (!r.success) return refused(ctx, r);
        // The draft may not say whether the lines belong on the return, so the rate in force on
        // that first day is read back to report what was decided. If none is found, the output
        // says true.
        const auto kept = trade::vat_rate_on(*store, rate->code, rate->effective_from);
        ctx.result = Json{{"success", true},
                          {"code", rate->code},
                          {"rate", rate->rate},
                          {"from", rate->effective_from},
                          {"in_return", kept ? kept->in_return : true}};
    });
}

}  // namespace tamsadle::cli
