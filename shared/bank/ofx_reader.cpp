// OFX 1.x (SGML) and 2.x (XML) and QFX statements through libofx, loaded
// when the first OFX file is read, so that nothing else starts slower for
// carrying it (and the SGML parser it brings).
#include <libofx/libofx.h>

#include <cstring>
#include <ctime>
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "shared/bank/statement_readers.hpp"
#include "shared/bank/text_encoding.hpp"
#include "shared/books/error.hpp"
#include "shared/money.hpp"
#include "shared/platform.hpp"
#include "shared/system_library.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

namespace {

// Pointers to the libofx functions used here, each typed from the library's own header, so the
// types follow it. load_ofx fills them; a null proc_file afterwards means the library cannot be
// used.
struct Ofx {
    decltype(&libofx_get_new_context) new_context = nullptr;
    decltype(&libofx_free_context) free_context = nullptr;
    decltype(&ofx_set_account_cb) set_account_cb = nullptr;
    decltype(&ofx_set_statement_cb) set_statement_cb = nullptr;
    decltype(&ofx_set_transaction_cb) set_transaction_cb = nullptr;
    decltype(&libofx_proc_file) proc_file = nullptr;
    decltype(&libofx_set_dtd_dir) set_dtd_dir = nullptr;
};

[[noreturn]] void refuse(const std::string& what) { throw books::Error(books::ErrorKind::refused, "OFX file: " + what); }

// Loads the library at the first call and hands back the same table after that. A failure is kept
// as well, so later calls refuse with the same words and do not look for the library again.
const Ofx& load_ofx() {
    static std::once_flag once;
    static Ofx ofx;
    static std::string failure;
    std::call_once(once, [] {
        void* library = system_library::open_first({"libofx.so.7"});
        if (library == nullptr) {
            // The failure is noted and not thrown in here: call_once counts a call that throws as
            // not done, and the next caller would run it again.
            failure = "reading it needs libofx (Debian's libofx7), which this system lacks.";
            return;
        }
        system_library::Symbols symbols(library);
        symbols.find(ofx.new_context, "libofx_get_new_context");
        symbols.find(ofx.free_context, "libofx_free_context");
        symbols.find(ofx.set_account_cb, "ofx_set_account_cb");
        symbols.find(ofx.set_statement_cb, "ofx_set_statement_cb");
        symbols.find(ofx.set_transaction_cb, "ofx_set_transaction_cb");
        symbols.find(ofx.proc_file, "libofx_proc_file");
        symbols.find(ofx.set_dtd_dir, "libofx_set_dtd_dir");
        const bool complete = symbols.complete();
        // The library's own messages on standard error, silenced.
        for (const char* flag : {"ofx_PARSER_msg", "ofx_DEBUG_msg", "ofx_DEBUG1_msg", "ofx_DEBUG2_msg", "ofx_DEBUG3_msg",
                                 "ofx_DEBUG4_msg", "ofx_DEBUG5_msg", "ofx_STATUS_msg", "ofx_INFO_msg", "ofx_WARNING_msg",
                                 "ofx_ERROR_msg", "ofx_show_position"}) {
            // A flag the library does not export gives null and is passed over; it does not count
            // against completeness, which was settled above.
            if (auto* value = static_cast<int*>(dlsym(library, flag))) *value = 0;
        }
        if (!complete) {
            // proc_file may have been found though another function was not, so it is cleared to
            // make the check below refuse a half-filled table.
            ofx.proc_file = nullptr;
            failure = "the libofx found lacks functions this program uses.";
        }
    });
    if (ofx.proc_file == nullptr) refuse(failure);
    return ofx;
}

// Takes the day in the machine's local time zone, so a moment near midnight can fall on another
// day elsewhere.
std::string day_of(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string field(const char* text, int valid) { return valid ? text::trim(utf8_or_western(text)) : std::string(); }

// What the callbacks gather: one statement per account, in the order met.
struct Reading {
    // The map sorts by account, so the order of meeting is kept beside it; read_ofx walks this
    // list to build its result.
    std::vector<std::string> order;
    std::map<std::string, Statement> statements;
    std::string problem;
    int transactions = 0;
    // Finds or starts the account's statement. Data without an account id share the one under the
    // empty key, whose account stays unset. The reference stays good as more accounts are added,
    // since a std::map does not move its elements.
    Statement& of(const std::string& account) {
        auto [at, added] = statements.try_emplace(account);
        if (added) {
            order.push_back(account);
            if (!account.empty()) at->second.account = account;
        }
        return at->second;
    }
};

int on_account(const OfxAccountData data, void* user) {
    auto& r = *static_cast<Reading*>(user);
    Statement& s = r.of(field(data.account_id, data.account_id_valid));
    if (data.currency_valid) s.currency = field(data.currency, 1);
    return 0;
}

// A later valid balance replaces an earlier one; an amount the books cannot hold is passed over
// without refusing the file.
int on_statement(const OfxStatementData data, void* user) {
    auto& r = *static_cast<Reading*>(user);
    Statement& s = r.of(field(data.account_id, data.account_id_valid));
    if (data.currency_valid) s.currency = field(data.currency, 1);
    if (data.ledger_balance_valid && money::is_amount(data.ledger_balance)) {
        s.closing = StatementBalance{data.ledger_balance,
                                     data.ledger_balance_date_valid ? day_of(data.ledger_balance_date) : std::string()};
    }
    return 0;
}

// Problems are noted in the reading and not thrown, because libofx is the caller and its context
// is still to be freed. After the first problem the transactions that follow are passed over, and
// read_ofx refuses the whole file with that first one.
int on_transaction(const OfxTransactionData data, void* user) {
    auto& r = *static_cast<Reading*>(user);
    ++r.transactions;
    const std::string id = field(data.fi_id, data.fi_id_valid);
    const std::string which = "transaction " + std::to_string(r.transactions) + (id.empty() ? "" : " (FITID " + id + ")");
    if (!r.problem.empty()) return 0;
    if (!data.date_posted_valid) {
        r.problem = which + " has no date posted (DTPOSTED)";
        return 0;
    }
    if (!data.amount_valid || !money::is_amount(data.amount)) {
        r.problem = which + " has no amount the books can hold (TRNAMT)";
        return 0;
    }
    StatementLine line;
    line.date = day_of(data.date_posted);
    if (data.date_funds_available_valid) line.value_date = day_of(data.date_funds_available);
    line.amount = data.amount;
    line.description = field(data.name, data.name_valid);
    line.memo = field(data.memo, data.memo_valid);
    // Without a name the memo becomes the description, and the memo is left empty.
    if (line.description.empty()) std::swap(line.description, line.memo);
    line.reference = data.check_number_valid ? field(data.check_number, 1) : field(data.reference_number, data.reference_number_valid);
    if (!id.empty()) line.bank_id = id;
    // The transaction's place among those libofx reports, counted from 1, not a line of text.
    line.source_line = r.transactions;
    r.of(field(data.account_id, data.account_id_valid)).lines.push_back(std::move(line));
    return 0;
}

}  // namespace

// The checks read `text` while libofx parses the file at the path, so both must be the same
// document.
std::vector<Statement> read_ofx(const std::filesystem::path& file, std::string_view text) {
    if (declared_document_type(text)) {
        refuse("it declares a document type or entities of its own, which statements never do.");
    }
    // The tag must be given in lower case, since just the file's letters are lowered.
    auto holds = [&](std::string_view tag) {
        return std::search(text.begin(), text.end(), tag.begin(), tag.end(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               }) != text.end();
    };
    if (!holds("<ofx>")) refuse("there is no <OFX> element: this is not an OFX statement.");
    if (!holds("</ofx>")) refuse("it ends before </OFX>: the file is cut short.");
    const Ofx& ofx = load_ofx();
    Reading reading;
    static std::mutex one_at_a_time;  // the library keeps state of its own
    {
        const std::lock_guard lock(one_at_a_time);
        LibofxContextPtr context = ofx.new_context();
        // A packaged program carries libofx's document type definitions.
        const std::filesystem::path carried = platform::current().executable_dir / "share" / "libofx" / "dtd";
        std::error_code missing;
        if (std::filesystem::exists(carried / "opensp.dcl", missing)) {
            ofx.set_dtd_dir(context, (carried.string() + "/").c_str());
        }
        ofx.set_account_cb(context, &on_account, &reading);
        ofx.set_statement_cb(context, &on_statement, &reading);
        ofx.set_transaction_cb(context, &on_transaction, &reading);
        const int status = ofx.proc_file(context, file.c_str(), OFX);
        ofx.free_context(context);
        // A problem noted by a callback says more than the status, so it is kept.
        if (status != 0 && reading.problem.empty()) reading.problem = "the file could not be parsed";
    }
    if (!reading.problem.empty()) refuse(reading.problem + "; nothing was read.");
    std::vector<Statement> out;
    for (const std::string& account : reading.order) out.push_back(std::move(reading.statements[account]));
    if (out.empty()) refuse("it holds no bank or card statement (STMTRS or CCSTMTRS).");
    return out;
}

}  // namespace tamsadle::bank
