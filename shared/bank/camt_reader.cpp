// CAMT.053 (ISO 20022 bank-to-customer statement) through libxml2, loaded
// when the first such file is read (it brings ICU with it). Entities are
// never expanded, no document type is read and nothing is fetched: a file
// that declares a document type of its own is refused before parsing.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "shared/bank/statement_readers.hpp"
#include "shared/bank/text_encoding.hpp"
#include "shared/books/error.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/system_library.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw books::Error(books::ErrorKind::refused, "CAMT.053 file, " + what);
}

// The library's functions by pointer. decltype takes each type from the headers without using the
// function itself, so these members do not bind the program to libxml2 at link time. A null
// read_memory marks the library as unusable, also when just one of the functions is missing.
struct Xml {
    decltype(&xmlReadMemory) read_memory = nullptr;
    decltype(&xmlDocGetRootElement) root = nullptr;
    decltype(&xmlFreeDoc) free_doc = nullptr;
    decltype(&xmlGetLastError) last_error = nullptr;
    decltype(&xmlResetLastError) reset_error = nullptr;
};

// Loads once for the process and remembers the outcome, failure too: a library installed later is
// not seen until the program starts again. The refusal stands outside call_once, since an
// exception thrown in there would leave the flag unset and the loading would be tried again at the
// next call.
const Xml& load_xml() {
    static std::once_flag once;
    static Xml xml;
    std::call_once(once, [] {
        void* library = system_library::open_first({"libxml2.so.2"});
        if (library == nullptr) return;
        system_library::Symbols symbols(library);
        symbols.find(xml.read_memory, "xmlReadMemory");
        symbols.find(xml.root, "xmlDocGetRootElement");
        symbols.find(xml.free_doc, "xmlFreeDoc");
        symbols.find(xml.last_error, "xmlGetLastError");
        symbols.find(xml.reset_error, "xmlResetLastError");
        if (!symbols.complete()) xml.read_memory = nullptr;
    });
    if (xml.read_memory == nullptr) refuse("reading it needs libxml2 (Debian's libxml2), which this system lacks.");
    return xml;
}

// libxml2 keeps the namespace apart from the name, so an element is found whatever prefix or
// namespace the file gives it. The type is checked as well, so that text and comment nodes do not
// count.
bool named(const xmlNode* n, const char* name) {
    return n != nullptr && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// The first child element of that name, or of a path of names.
const xmlNode* child(const xmlNode* n, std::initializer_list<const char*> path) {
    // Takes the first match at each step and does not come back to try a second one. A missing
    // step gives null, which text_of, children and attribute accept, so lookups chain without
    // checks between them.
    for (const char* name : path) {
        if (n == nullptr) return nullptr;
        const xmlNode* found = nullptr;
        for (const xmlNode* c = n->children; c != nullptr && found == nullptr; c = c->next) {
            if (named(c, name)) found = c;
        }
        n = found;
    }
    return n;
}

std::vector<const xmlNode*> children(const xmlNode* n, const char* name) {
    std::vector<const xmlNode*> out;
    if (n == nullptr) return out;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (named(c, name)) out.push_back(c);
    }
    return out;
}

// An element's own text (its text and CDATA children), trimmed.
std::string text_of(const xmlNode* n) {
    std::string out;
    if (n == nullptr) return out;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        // Text inside nested elements is left out: for a Sts that holds a Cd this gives an empty
        // text, by which read_camt knows to look one level down.
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
            out += reinterpret_cast<const char*>(c->content);
        }
    }
    return text::trim(out);
}

std::string text_at(const xmlNode* n, std::initializer_list<const char*> path) { return text_of(child(n, path)); }

std::string attribute(const xmlNode* n, const char* name) {
    if (n == nullptr) return {};
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0 && a->children && a->children->content) {
            return text::trim(reinterpret_cast<const char*>(a->children->content));
        }
    }
    return {};
}

std::string where(const xmlNode* n) { return "line " + std::to_string(n != nullptr ? n->line : 0); }

// A date or date-time element (Dt or DtTm) as YYYY-MM-DD.
std::optional<std::string> date_in(const xmlNode* n) {
    std::string value = text_at(n, {"Dt"});
    if (value.empty()) value = text_at(n, {"DtTm"});
    if (value.size() < 10) return std::nullopt;
    // Only the day as written is kept, whatever the time or offset: 2024-03-05T23:30:00+01:00
    // gives 2024-03-05.
    value = value.substr(0, 10);
    if (!dates::parse_iso(value)) return std::nullopt;
    return value;
}

// An amount with its credit or debit indicator, signed: money in positive.
double signed_amount(const xmlNode* holder, const std::string& what) {
    const xmlNode* amount = child(holder, {"Amt"});
    if (amount == nullptr) refuse(what + " (" + where(holder) + "): it has no amount (Amt).");
    const auto value = money::parse_amount(text_of(amount));
    // The sign comes from the indicator alone, so a negative amount is refused: 25.00 with DBIT
    // gives -25.00, with CRDT 25.00.
    if (!value || !money::is_amount(*value) || *value < 0) {
        refuse(what + " (" + where(amount) + "): '" + text_of(amount) + "' is not an amount.");
    }
    const std::string indicator = text_at(holder, {"CdtDbtInd"});
    if (indicator != "CRDT" && indicator != "DBIT") {
        refuse(what + " (" + where(holder) + "): its credit or debit indicator (CdtDbtInd) is '" + indicator + "'.");
    }
    return indicator == "DBIT" ? -*value : *value;
}

}  // namespace

// Turns each Stmt into one Statement, its balances before its entries, as a balance may supply the
// currency the entries are checked against. The first fault throws, so a file is read whole or not
// at all.
std::vector<Statement> read_camt(std::string_view text) {
    if (const auto line = declared_document_type(text)) {
        refuse("line " + std::to_string(*line) + ": it declares a document type or entities of its own, which statements never do.");
    }
    const Xml& xml = load_xml();
    static std::mutex one_at_a_time;  // the library's last error is kept per thread, the parse is ours alone
    const std::lock_guard lock(one_at_a_time);
    xml.reset_error();
    // No entity substitution, no document type loaded, nothing from the network.
    xmlDoc* doc = xml.read_memory(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)), "statement.xml",
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_BIG_LINES);
    if (doc == nullptr) {
        const xmlError* e = xml.last_error();
        refuse("line " + std::to_string(e ? e->line : 0) + ": " +
               (e && e->message ? text::trim(e->message) : std::string("it is not XML")) + ".");
    }
    // Frees the tree on each way out, a throw by refuse included. It is declared after the lock
    // and so runs before the lock is let go. The nodes die with it, so nothing returned may point
    // into the tree.
    struct Free {
        const Xml& xml;
        xmlDoc* doc;
        ~Free() { xml.free_doc(doc); }
    } free_doc{xml, doc};
    const xmlNode* root = xml.root(doc);
    const xmlNode* statement_list = named(root, "Document") ? child(root, {"BkToCstmrStmt"}) : nullptr;
    if (statement_list == nullptr) refuse("line 1: there is no bank-to-customer statement (Document/BkToCstmrStmt).");
    std::vector<Statement> out;
    // Counts through the whole file, skipped entries included, so the number in a message is the
    // entry's place in the file: after a statement of 3 entries the next one begins at 4.
    int entry_number = 0;
    for (const xmlNode* stmt : children(statement_list, "Stmt")) {
        Statement s;
        const xmlNode* account = child(stmt, {"Acct"});
        std::string iban = text_at(account, {"Id", "IBAN"});
        if (iban.empty()) iban = text_at(account, {"Id", "Othr", "Id"});
        if (!iban.empty()) s.account = iban;
        if (const std::string ccy = text_at(account, {"Ccy"}); !ccy.empty()) s.currency = ccy;
        for (const xmlNode* bal : children(stmt, "Bal")) {
            const std::string type = text_at(bal, {"Tp", "CdOrPrtry", "Cd"});
            if (type != "OPBD" && type != "CLBD" && type != "PRCD") continue;
            const auto day = date_in(child(bal, {"Dt"}));
            if (!day) refuse("balance " + type + " (" + where(bal) + "): it has no date.");
            const StatementBalance balance{signed_amount(bal, "balance " + type), *day};
            if (!s.currency) {
                if (const std::string ccy = attribute(child(bal, {"Amt"}), "Ccy"); !ccy.empty()) s.currency = ccy;
            }
            // The last CLBD is kept as closing but the first of OPBD and PRCD as opening, so with
            // a PRCD before an OPBD the PRCD balance stays.
            if (type == "CLBD") {
                s.closing = balance;
            } else if (!s.opening) {
                s.opening = balance;
            }
        }
        for (const xmlNode* entry : children(stmt, "Ntry")) {
            ++entry_number;
            const std::string which = "entry " + std::to_string(entry_number);
            // Only what the bank has booked: pending entries are not yet lines.
            std::string status = text_at(entry, {"Sts"});
            // The status stands either in Sts itself or in a Cd within it. An entry with none is
            // taken as booked.
            if (status.empty()) status = text_at(entry, {"Sts", "Cd"});
            if (!status.empty() && status != "BOOK") continue;
            StatementLine line;
            line.amount = signed_amount(entry, which);
            const std::string ccy = attribute(child(entry, {"Amt"}), "Ccy");
            // Checked only where both currencies are known, since a statement may name none. One
            // entry in another currency refuses the whole file.
            if (s.currency && !ccy.empty() && ccy != *s.currency) {
                refuse(which + " (" + where(entry) + "): it is in " + ccy + ", its account in " + *s.currency + ".");
            }
            const auto booked = date_in(child(entry, {"BookgDt"}));
            if (!booked) refuse(which + " (" + where(entry) + "): it has no booking date (BookgDt).");
            line.date = *booked;
            line.value_date = date_in(child(entry, {"ValDt"}));
            // The counterparty: who paid in, or who was paid.
            const bool in = line.amount > 0;
            std::vector<std::string> remittance;
            for (const xmlNode* details : children(entry, "NtryDtls")) {
                // An entry may hold several transactions but stays one line: the first name and
                // the first reference found are kept, while the remittance texts of all are
                // gathered.
                for (const xmlNode* tx : children(details, "TxDtls")) {
                    const xmlNode* parties = child(tx, {"RltdPties"});
                    std::string party = text_at(parties, {in ? "Dbtr" : "Cdtr", "Nm"});
                    if (party.empty()) party = text_at(parties, {in ? "Dbtr" : "Cdtr", "Pty", "Nm"});
                    if (line.description.empty()) line.description = party;
                    for (const xmlNode* u : children(child(tx, {"RmtInf"}), "Ustrd")) remittance.push_back(text_of(u));
                    if (line.reference.empty()) {
                        const std::string end_to_end = text_at(tx, {"Refs", "EndToEndId"});
                        // NOTPROVIDED is the standard's word for no reference; it is passed over
                        // so that a later transaction can still give one.
                        if (end_to_end != "NOTPROVIDED") line.reference = end_to_end;
                    }
                }
            }
            const std::string more = text_at(entry, {"AddtlNtryInf"});
            for (const std::string& r : remittance) line.memo += (line.memo.empty() ? "" : "; ") + r;
            // The description falls back from the party to the entry's additional text and then to
            // the memo. That text fills an empty memo only if it is not the description already:
            // with "Card fee" alone, the description is "Card fee" and the memo stays empty. The
            // comparison needs this line to come first.
            if (line.description.empty()) line.description = !more.empty() ? more : line.memo;
            if (line.memo.empty() && more != line.description) line.memo = more;
            std::string id = text_at(entry, {"AcctSvcrRef"});
            if (id.empty()) id = text_at(entry, {"NtryRef"});
            if (!id.empty()) line.bank_id = id;
            line.source_line = entry->line;
            s.lines.push_back(std::move(line));
        }
        out.push_back(std::move(s));
    }
    // A Stmt without entries still counts as a statement, with no lines; only a file with no Stmt
    // is refused here.
    if (out.empty()) refuse("line 1: it holds no statement (Stmt).");
    return out;
}

}  // namespace tamsadle::bank
