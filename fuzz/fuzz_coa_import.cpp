// Arbitrary bytes as the chart-of-accounts file a new ledger is filled from.
//
// In development mode the Assets folder is the project root's, so the
// platform's project root is pointed at a scratch folder whose Assets folder
// holds the bytes as Import_CoA_bookkeepig.csv. Each input then opens a new
// ledger: a copy of books made once at start whose chart of accounts is
// empty, which the program fills from that file as it opens them. A file the
// program cannot read is reported and imports nothing; afterwards every
// account must have a code and a name with no white space around them, and a
// file that is not UTF-8 must have given no account at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
namespace fs = std::filesystem;

namespace {

fs::path books_dir;
fs::path csv_file;
std::string empty_books;  // the bytes of a ledger with an empty chart

// Well-formed UTF-8 (The Unicode Standard, table 3-7).
bool well_formed_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
        }
        i += n + 1;
    }
    return true;
}

bool has_outer_space(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    return s.empty() || ws.find(s.front()) != std::string_view::npos || ws.find(s.back()) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::silence_output(argc, argv);
    const fs::path scratch = fuzz::scratch_dir("coa-import");
    fuzz::use_private_home(scratch);
    platform::Platform p = platform::current();
    p.project_root = scratch / "project";
    platform::set_current(p);
    const fs::path assets = assets::get_assets_dir();
    fs::create_directories(assets);
    csv_file = assets / assets::COA_CSV;
    books_dir = scratch / "books";

    // With no chart-of-accounts file yet, new books get an empty chart.
    const fs::path template_dir = scratch / "template";
    {
        database::DatabaseService store("books.db", template_dir);
        if (!sql_rows(store, "SELECT 1 FROM chart_of_accounts").empty()) std::abort();
    }
    empty_books = fuzz::read_file(template_dir / "books.db");
    fs::remove_all(template_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view csv(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(csv_file, csv);
    fuzz::reset_dir(books_dir);
    fuzz::write_file(books_dir / "books.db", empty_books);

    database::DatabaseService store("books.db", books_dir);
    const database::Rows accounts = sql_rows(store, "SELECT code, name FROM chart_of_accounts");
    if (!accounts.empty() && !well_formed_utf8(csv)) std::abort();  // text that is not UTF-8 was imported
    for (const auto& account : accounts) {
        const auto code = account.text("code");
        const auto name = account.text("name");
        if (!code || !name || has_outer_space(*code) || has_outer_space(*name)) std::abort();
    }
    return 0;
}
