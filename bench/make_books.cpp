// tamsadle-bench-books FILE POSTINGS [SEED]: writes generated books;
// tamsadle-bench-books --documents FILE INVOICES: books of that many
// invoices (and their receipts).
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/books_generator.hpp"

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--documents") {
        tamsadle::bench::generate_document_books(argv[2], std::atoll(argv[3]));
        return 0;
    }
    if (argc < 3) {
        std::cerr << "usage: tamsadle-bench-books FILE POSTINGS [SEED]\n";
        return 2;
    }
    tamsadle::bench::generate_books(argv[1], std::atoll(argv[2]), argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 42u);
    return 0;
}
