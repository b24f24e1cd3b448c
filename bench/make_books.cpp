// tamsadle-bench-books FILE POSTINGS [SEED]: writes generated books.
#include <cstdlib>
#include <iostream>

#include "bench/books_generator.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tamsadle-bench-books FILE POSTINGS [SEED]\n";
        return 2;
    }
    tamsadle::bench::generate_books(argv[1], std::atoll(argv[2]), argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 42u);
    return 0;
}
