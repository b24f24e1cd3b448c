// Arbitrary bytes opened as books, then the ledger engine run over them.
//
// The bytes become books.db in a folder of its own and are opened as the
// program opens a ledger (schema, default data, migrations); the trial
// balance, the general ledger, the profit and the exchange differences are
// then worked out over all dates. A damaged file may be refused with an
// exception (SQLite's, std::filesystem's, std::runtime_error): that is the
// program doing its job. Crashes, sanitizer reports, hangs and huge
// allocations are faults.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz/fuzz_support.hpp"
#include "shared/database.hpp"

using namespace tamsadle;
namespace fs = std::filesystem;

namespace {

fs::path books_dir;

constexpr const char* FIRST_DAY = "0001-01-01";
constexpr const char* LAST_DAY = "9999-12-31";

template <typename Step>
void attempt(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::silence_output(argc, argv);
    const fs::path scratch = fuzz::scratch_dir("open-books");
    fuzz::use_private_home(scratch);
    books_dir = scratch / "books";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh folder each time: no journal, WAL or shared-memory file of an
    // earlier input is left beside the books.
    fuzz::reset_dir(books_dir);
    fuzz::write_file(books_dir / "books.db", {reinterpret_cast<const char*>(data), size});
    try {
        database::DatabaseService store("books.db", books_dir);
        attempt([&] { store.get_trial_balance(FIRST_DAY, LAST_DAY); });
        attempt([&] { store.get_gl_postings(FIRST_DAY, LAST_DAY); });
        attempt([&] { store.calculate_net_income(FIRST_DAY, LAST_DAY); });
        attempt([&] { store.calculate_unrealized_fx_adjustments(LAST_DAY); });
    } catch (const std::exception&) {
    }
    return 0;
}
