/*
 * Gives statement lines repeatable identifiers and scores how alike a statement line and a line of
 * the books are. Both rest on the same reduced text: descriptions are lowered and their spaces
 * collapsed, then hashed into a fingerprint or split into words to compare. An identifier can
 * depend on the rest of the statement, since equal lines are numbered in their order, while a
 * score depends on just the two lines and the days allowed.
 */
#include "shared/bank/line_matching.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

namespace {

// Letters of either case alike, spaces around and between words as one.
std::string plain_text(const std::string& text) {
    std::string out;
    for (const char c : text::to_lower(text)) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::set<std::string> words_of(const std::string& text) {
    std::set<std::string> out;
    const std::string plain = plain_text(text);
    std::size_t at = 0;
    while (at < plain.size()) {
        const std::size_t end = std::min(plain.find(' ', at), plain.size());
        if (end > at) out.insert(plain.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string fingerprint(const std::string& text) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string("fp:") + hex;
}

}  // namespace

std::vector<std::string> line_identifiers(const Statement& statement) {
    std::vector<std::string> out;
    std::map<std::tuple<std::string, std::string, std::string>, int> seen;
    for (const StatementLine& line : statement.lines) {
        if (line.bank_id && !line.bank_id->empty()) {
            out.push_back("id:" + *line.bank_id);
            continue;
        }
        auto key = std::tuple(line.date, money::format_2f(line.amount), plain_text(line.description));
        const int place = seen[key]++;
        // Two identical payments hash with places 0 and 1 and so differ. The separator keeps the
        // end of one part from running into the start of the next.
        out.push_back(fingerprint(std::get<0>(key) + '\x1f' + std::get<1>(key) + '\x1f' + std::get<2>(key) + '\x1f' +
                                  std::to_string(place)));
    }
    return out;
}

int likeness(const StatementLine& line, const BooksLine& books, int days) {
    if (money::round2(line.amount) != money::round2(books.amount)) return 0;
    const auto a = dates::parse_iso(line.date), b = dates::parse_iso(books.date);
    if (!a || !b) return 0;
    const long apart = std::labs(static_cast<long>((std::chrono::sys_days(*a) - std::chrono::sys_days(*b)).count()));
    if (apart > days) return 0;
    // With 5 days allowed, the same day gives 60 + 20 = 80, and two days apart gives 20 * 4 / 6 =
    // 13, so 73. A negative `days` has already returned 0 above, so the divisor is at least 1.
    int score = 60 + static_cast<int>(20 * (days + 1 - apart) / (days + 1));
    const auto mine = words_of(line.description), theirs = words_of(books.description);
    if (!mine.empty() && !theirs.empty()) {
        std::size_t shared = 0;
        for (const auto& w : mine) shared += theirs.count(w);
        const std::size_t all = mine.size() + theirs.size() - shared;
        // Shared words over the distinct words of both: "water board" against "water board march"
        // shares 2 of 3, which adds 13.
        score += static_cast<int>(20 * shared / all);
    }
    return score;
}

}  // namespace tamsadle::bank
