// Google Benchmark of the ledger engine on generated books of 10 000,
// 100 000 and 1 000 000 postings (cached in $TMPDIR/tamsadle-bench).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "bench/books_generator.hpp"
#include "shared/bank/reconciliation.hpp"
#include "shared/database.hpp"
#include "shared/diagnostics.hpp"
#include "shared/listing/listings.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "shared/trade/trade.hpp"

namespace fs = std::filesystem;
using tamsadle::database::DatabaseService;
namespace diagnostics = tamsadle::diagnostics;
namespace trade = tamsadle::trade;

namespace {

// Books of a size, generated once into $TMPDIR/tamsadle-bench and kept open.
DatabaseService& cached_books(const std::string& name, std::int64_t size,
                              void (*generate)(const fs::path&, std::int64_t, unsigned)) {
    static std::map<std::string, std::unique_ptr<DatabaseService>> open;
    const std::string file_name = name + "-" + std::to_string(size) + ".db";
    auto& store = open[file_name];
    if (!store) {
        const fs::path dir = fs::temp_directory_path() / "tamsadle-bench";
        fs::create_directories(dir);
        const fs::path file = dir / file_name;
        if (!fs::exists(file)) generate(file, size, 42);
        const diagnostics::Redirect quiet(diagnostics::discard());
        store = std::make_unique<DatabaseService>(file_name, dir);
    }
    return *store;
}

DatabaseService& books(std::int64_t postings) {
    return cached_books("books", postings, &tamsadle::bench::generate_books);
}

DatabaseService& document_books(std::int64_t invoices) {
    return cached_books("documents", invoices, [](const fs::path& file, std::int64_t n, unsigned seed) {
        tamsadle::bench::generate_document_books(file, n, seed);
    });
}

DatabaseService& party_books(std::int64_t customers) {
    return cached_books("parties", customers, &tamsadle::bench::generate_party_books);
}

void TrialBalance(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.get_trial_balance("2015-01-01", "2024-12-31", false));
}

void GeneralLedger(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.get_gl_postings("2015-01-01", "2024-12-31"));
}

void ForeignBankBalance(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.get_account_balance("5002", "2024-12-31"));
}

void NetIncome(benchmark::State& state) {
    auto& store = books(state.range(0));
    const diagnostics::Redirect quiet(diagnostics::discard());
    for (auto _ : state) benchmark::DoNotOptimize(store.calculate_net_income("2024-01-01", "2024-12-31"));
}

void RetainedEarnings(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.calculate_retained_earnings("2024-12-31"));
}

// On books of as many invoices as receipts: the invoices with what is still
// owed on each, and the aged debtors, beside the trial balance of the same books.
void InvoiceList(benchmark::State& state) {
    auto& store = document_books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(trade::list_documents(store, tamsadle::database::DocumentKind::invoice));
}

// What the sales page reads when it opens, and when a search is typed: the
// count and the first page, newest first.
void InvoicePage(benchmark::State& state) {
    auto& store = document_books(state.range(0));
    tamsadle::database::ListQuery query;
    query.limit = 200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trade::count_documents(store, tamsadle::database::DocumentKind::invoice, query));
        benchmark::DoNotOptimize(trade::list_documents(store, tamsadle::database::DocumentKind::invoice, query));
    }
}

void InvoiceSearch(benchmark::State& state) {
    auto& store = document_books(state.range(0));
    tamsadle::database::ListQuery query;
    query.limit = 200;
    query.search = "0042";
    for (auto _ : state) {
        benchmark::DoNotOptimize(trade::count_documents(store, tamsadle::database::DocumentKind::invoice, query));
        benchmark::DoNotOptimize(trade::list_documents(store, tamsadle::database::DocumentKind::invoice, query));
    }
}

// The customers page as it opens (the count and the first page in the order
// of their codes, then what those customers owe, worked out once the page is
// painted) and when a name is searched, on books of 100,000 invoices to that
// many customers.
void CustomersPage(benchmark::State& state, const std::string& search, bool owed) {
    auto& store = party_books(state.range(0));
    tamsadle::database::PartyQuery query;
    query.search = search;
    query.limit = 200;
    const auto kind = tamsadle::database::PartyKind::customer;
    std::vector<std::int64_t> ids;
    for (const auto& p : trade::list_parties(store, kind, query)) ids.push_back(p.id);
    for (auto _ : state) {
        if (owed) {
            benchmark::DoNotOptimize(tamsadle::reports::aged_balances(store, kind, "2024-12-31", ids));
        } else {
            benchmark::DoNotOptimize(trade::count_parties(store, kind, query));
            benchmark::DoNotOptimize(trade::list_parties(store, kind, query));
        }
    }
}
void CustomersFirstPage(benchmark::State& state) { CustomersPage(state, "", false); }
void CustomersOwed(benchmark::State& state) { CustomersPage(state, "", true); }
void CustomerSearch(benchmark::State& state) { CustomersPage(state, "Customer 4242", false); }

void AgedDebtors(benchmark::State& state) {
    auto& store = document_books(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tamsadle::reports::aged_balances(store, tamsadle::database::PartyKind::customer, "2024-12-31"));
    }
}

// Every figure of the dashboard, as the window shows it on the books' last day.
void Dashboard(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tamsadle::reports::dashboard(store, "2024-12-31"));
}

// The banking page's first page of the euro account's lines (newest first,
// with their count and running balances), and the journals page's first
// page of ten years with their count, as they are read when a page opens.
void BankLinesFirstPage(benchmark::State& state) {
    auto& store = books(state.range(0));
    for (auto _ : state) {
        const tamsadle::listing::BankLineIndex lines(store, 2);
        benchmark::DoNotOptimize(lines.page(store, 0, 200, true));
    }
}

// A reconciliation of the euro account as its window opens (the lines no
// finished statement holds, and where it stands), and a line ticked and
// unticked with the difference worked out again after each.
void ReconcileOpen(benchmark::State& state) {
    auto& store = books(state.range(0));
    if (!tamsadle::bank::reconciliation_status(store, 2)) tamsadle::bank::start_reconciliation(store, 2, "2024-12-31", 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tamsadle::bank::reconciling_lines(store, 2));
        benchmark::DoNotOptimize(tamsadle::bank::reconciliation_status(store, 2));
    }
    state.counters["lines"] = static_cast<double>(tamsadle::bank::reconciling_lines(store, 2).size());
}

void ReconcileTick(benchmark::State& state) {
    auto& store = books(state.range(0));
    if (!tamsadle::bank::reconciliation_status(store, 2)) tamsadle::bank::start_reconciliation(store, 2, "2024-12-31", 0.0);
    const auto line = tamsadle::bank::reconciling_lines(store, 2).front().id;
    for (auto _ : state) {
        for (const bool cleared : {true, false}) {
            tamsadle::bank::clear_lines(store, 2, {line}, cleared);
            benchmark::DoNotOptimize(tamsadle::bank::reconciliation_status(store, 2));
        }
    }
}

void JournalsFirstPage(benchmark::State& state) {
    auto& store = books(state.range(0));
    tamsadle::listing::JournalQuery query{"2015-01-01", "2024-12-31"};
    query.limit = 200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tamsadle::listing::count_journals(store, query));
        benchmark::DoNotOptimize(tamsadle::listing::list_journals(store, query));
    }
}

void DocumentBooksTrialBalance(benchmark::State& state) {
    auto& store = document_books(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.get_trial_balance("2015-01-01", "2024-12-31", false));
}

}  // namespace

#define DOCUMENT_SIZES ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(InvoiceList) DOCUMENT_SIZES;
BENCHMARK(InvoicePage) DOCUMENT_SIZES;
BENCHMARK(InvoiceSearch) DOCUMENT_SIZES;
BENCHMARK(AgedDebtors) DOCUMENT_SIZES;
BENCHMARK(CustomersFirstPage)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CustomersOwed)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CustomerSearch)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentBooksTrialBalance) DOCUMENT_SIZES;

#define SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(TrialBalance) SIZES;
BENCHMARK(GeneralLedger) SIZES;
BENCHMARK(ForeignBankBalance) SIZES;
BENCHMARK(NetIncome) SIZES;
BENCHMARK(RetainedEarnings) SIZES;
BENCHMARK(Dashboard) SIZES;
BENCHMARK(BankLinesFirstPage) SIZES;
BENCHMARK(JournalsFirstPage) SIZES;
BENCHMARK(ReconcileOpen) SIZES;
BENCHMARK(ReconcileTick) SIZES;
BENCHMARK_MAIN();
