// The command line of tamsadle-cli: the input, split at every NUL byte, is the
// argument list, run in-process through cli::run as tools/cli/main.cpp runs
// it (development mode).
//
// Everything the tool may write lies in a scratch folder: HOME and
// XDG_DATA_HOME point into it, and "--db <books>" always comes first, naming
// a copy of a small ledger restored before every input, so that each input
// runs on the same books (a second --db is a usage error). Arguments holding
// '/' are not run: no command can reach a file outside the scratch folder
// and the current folder. Exit statuses 0, 1 and 2 are all fine; crashes,
// sanitizer reports and hangs are faults.
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "shared/database.hpp"
#include "tools/cli/run.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_ARGS = 64;

fs::path scratch;
fs::path books_dir;
std::string books;  // the bytes of the sample ledger

void require(const database::ResultRecord& r) {
    if (!r.success) throw std::runtime_error("sample ledger: " + r.error.value_or("refused"));
}

// Two years of a small business: a GBP and a USD bank account with rates,
// sales, receipts and payments, 2024 closed; and, as a file written by other
// software may, a setting and a journal whose text is not UTF-8.
void make_sample_ledger(const fs::path& folder) {
    database::DatabaseService store("books.db", folder);
    const auto bank = [&](const char* name, const char* code, const char* currency) {
        return sql_insert(store, "INSERT INTO bank_accounts (name, coa_code, currency) VALUES (?, ?, ?)",
                                       {name, code, currency});
    };
    require(ledger::set_exchange_rate(store, "USD", "2024-01-01", 0.80));
    require(ledger::set_exchange_rate(store, "USD", "2025-06-30", 0.78));
    require(ledger::set_exchange_rate(store, "EUR", "2025-01-01", 0.85));
    const auto journal = [&](const char* date, const char* ref, const char* description, const char* debit,
                             const char* credit, double amount) {
        require(ledger::post_journal(store, {date, ref, description, {{debit, amount, 0.0, ""}, {credit, 0.0, amount, ""}}}));
    };
    journal("2024-03-01", "INV-1001", "Goods sold", "5500", "1000", 1200.0);
    journal("2024-03-20", "RCP-1001", "Receipt INV-1001", "5001", "5500", 1200.0);
    journal("2024-06-30", "PAY-2001", "Wages", "2000", "5001", 450.5);
    journal("2025-02-14", "INV-1002", "Cafe supplies", "5500", "1000", 99.99);
    journal("2025-03-01", "JNL-7", "Accrual", "2000", "6020", 75.0);
    // The bank accounts come after their journals, as in books written
    // before a bank account's code took bank lines only.
    const auto gbp = bank("Current Account", "5001", "GBP");
    const auto usd = bank("Dollar Account", "5003", "USD");
    require(ledger::add_bank_line(store, {usd, "2024-05-05", "Dollar sale", 500.0, "1020"}));
    require(ledger::add_bank_line(store, {usd, "2025-07-01", "Dollar fees", -20.0, "2000"}));
    require(ledger::add_bank_line(store, {gbp, "2025-01-10", "Bank charge", -12.0, "2000"}));
    require(store.perform_year_end_closing("2024-12-31"));
    // Customers, a supplier, an item and documents in every state a command
    // may find them: a draft, an issued and part-paid invoice, a credit note
    // on account, an estimate, a bill and money on account.
    using database::DocumentKind;
    using database::PartyKind;
    const auto customer = *trade::save_party(store, PartyKind::customer, {"C1", "Cafe Nord", "", "a@example.com", "", "", "Net 30"},
                                            std::nullopt).record_id;
    require(trade::save_party(store, PartyKind::customer, {"C2", "Zeta GmbH", "", "", "", "", "", "EUR"}, std::nullopt));
    const auto supplier = *trade::save_party(store, PartyKind::supplier, {"S1", "Bean Co"}, std::nullopt).record_id;
    require(trade::save_item(store, {"BEANS", "Beans", "Product", "Coffee beans, 1 kg", 12.5, "1000"}, std::nullopt));
    const auto line = [](double price) {
        return std::vector<database::DocumentLineDraft>{{"Coffee", std::nullopt, 2, price, "1000", std::nullopt}};
    };
    require(trade::save_document(store, DocumentKind::invoice, {customer, "2025-04-01", "", "", "", std::nullopt, line(40)},
                                std::nullopt));
    const auto invoice = *trade::save_document(store, DocumentKind::invoice,
                                              {customer, "2025-04-02", "", "PO 9", "", std::nullopt, line(60)},
                                              std::nullopt, true)
                              .record_id;
    require(trade::record_money(store, database::MoneyKind::receipt, {customer, invoice, gbp, "2025-04-20", 30}));
    require(trade::record_money(store, database::MoneyKind::receipt, {customer, std::nullopt, gbp, "2025-04-21", 15}));
    require(trade::save_document(store, DocumentKind::credit_note, {customer, "2025-04-22", "", "", "", std::nullopt, line(5)},
                                std::nullopt, true));
    require(trade::save_document(store, DocumentKind::estimate, {customer, "2025-05-01", "", "", "", std::nullopt, line(80)},
                                std::nullopt, true));
    require(trade::save_document(store, DocumentKind::bill, {supplier, "2025-05-02", "", "B-77", "", std::nullopt, line(20)},
                                std::nullopt, true));
    if (!store.set_app_setting("default_report", "trial_balance")) throw std::runtime_error("sample ledger: setting");
    // Latin-1 and stray bytes, written past the program's own checks.
    sql_run(store, "UPDATE journal_entry_lines SET description = ? WHERE journal_entry_id = "
                  "(SELECT id FROM journal_entries WHERE reference = 'INV-1002')",
                  {"Caf\xE9 supplies"});
    sql_run(store, "INSERT INTO app_settings (setting_key, setting_value) VALUES (?, ?)", {"k\xFF", "v\xFE"});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::silence_output(argc, argv);
    // Commands that read a password from standard input read an empty one
    // at once, never waiting on the terminal or a pipe.
    if (!std::freopen("/dev/null", "r", stdin)) return 1;
    scratch = fuzz::scratch_dir("cli");
    fuzz::use_private_home(scratch);
    make_sample_ledger(scratch / "template");
    books = fuzz::read_file(scratch / "template" / "books.db");
    fs::remove_all(scratch / "template");
    books_dir = scratch / "books";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        for (;;) {
            const std::size_t nul = input.find('\0', start);
            args.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
            if (nul == std::string::npos) break;
            start = nul + 1;
        }
    }
    if (args.size() > MAX_ARGS) return -1;
    for (const auto& a : args) {
        if (a.find('/') != std::string::npos) return -1;  // a path: not run (see above)
    }

    fuzz::reset_dir(scratch / "home");
    fuzz::reset_dir(scratch / "data");
    fuzz::reset_dir(books_dir);
    const fs::path ledger = books_dir / "books.db";
    fuzz::write_file(ledger, books);

    std::vector<std::string> full{"tamsadle-cli", "--db", ledger.string()};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    cli::run(static_cast<int>(full.size()), argv.data());
    return 0;
}
