// Deterministic books for measuring the ledger engine: ten years of a
// trading company with three bank accounts (GBP, EUR, USD), daily rates,
// journals (among them receipt and payment journals) and bank lines.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tamsadle::bench {

// Writes books of about `postings` general-ledger postings: three fifths
// journal lines, the rest bank lines (two postings each).
void generate_books(const std::filesystem::path& file, std::int64_t postings, unsigned seed = 42);

// Writes books of ten years of `invoices` sales invoices to `customers`
// customers, each with its journal, and a receipt with its journal for
// those paid before the end (all but the last weeks' invoices).
void generate_document_books(const std::filesystem::path& file, std::int64_t invoices, unsigned seed = 42,
                             std::int64_t customers = 500);

// Books of `customers` customers and 100,000 invoices to them.
void generate_party_books(const std::filesystem::path& file, std::int64_t customers, unsigned seed = 42);

}  // namespace tamsadle::bench
