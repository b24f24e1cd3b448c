// The QIF reader: records of the bank, cash and credit-card sections, their
// dates read in the order the whole file shows.
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "shared/bank/statement_readers.hpp"
#include "shared/bank/text_encoding.hpp"
#include "shared/books/error.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

namespace {

[[noreturn]] void refuse(int line, const std::string& what) {
    throw books::Error(books::ErrorKind::refused, "QIF file, line " + std::to_string(line) + ": " + what);
}

// A date as a QIF file writes it: two numbers and the year, separated by
// slashes, dots or dashes ("1/5/2024", "01.05.24"), a year after an
// apostrophe being in this century ("1/ 5'24"); or YYYY-MM-DD.
struct WrittenDate {
    // When iso is set the three numbers stay 0 and mean nothing, so iso is to be looked at first.
    int first = 0;
    int second = 0;
    int year = 0;
    std::optional<std::string> iso;  // already YYYY-MM-DD
};

// Splits a date without deciding which number is the day. Spaces go first, so "1/ 5'24" is read as
// "1/5'24": parts 1, 5 and 24 with an apostrophe before the year, giving 2024. Day and month are
// not checked for range here; date_in_order does that once the order is known.
std::optional<WrittenDate> written_date(std::string_view text) {
    std::string plain;
    for (const char c : text) {
        if (c != ' ') plain += c;
    }
    if (const auto iso = dates::parse_iso(plain)) return WrittenDate{0, 0, 0, dates::to_iso(*iso)};
    int parts[3] = {0, 0, 0};
    std::size_t digits[3] = {0, 0, 0};
    char before_year = 0;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t start = at;
        while (at < plain.size() && plain[at] >= '0' && plain[at] <= '9') ++at;
        digits[i] = at - start;
        // At most four digits a part also keeps the number within an int, so the result of
        // from_chars needs no check.
        if (digits[i] == 0 || digits[i] > 4) return std::nullopt;
        std::from_chars(plain.data() + start, plain.data() + at, parts[i]);
        if (i < 2) {
            if (at >= plain.size() || (plain[at] != '/' && plain[at] != '.' && plain[at] != '-' && plain[at] != '\'')) {
                return std::nullopt;
            }
            if (i == 1) before_year = plain[at];
            ++at;
        }
    }
    if (at != plain.size() || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4)) return std::nullopt;
    int year = parts[2];
    // 24 after an apostrophe gives 2024; 98 after a slash, dot or dash gives 1998.
    if (digits[2] == 2) year += before_year == '\'' ? 2000 : 1900;
    return WrittenDate{parts[0], parts[1], year, std::nullopt};
}

// 1/5/2024 gives 2024-05-01 day first and 2024-01-05 month first. Nothing comes back for a day the
// calendar lacks, such as 30/2 read day first, or for a year outside 1900 to 2200.
std::optional<std::string> date_in_order(const WrittenDate& d, DateOrder order) {
    if (d.iso) return d.iso;
    const int day = order == DateOrder::day_first ? d.first : d.second;
    const int month = order == DateOrder::day_first ? d.second : d.first;
    const std::chrono::year_month_day ymd{std::chrono::year{d.year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok() || d.year < 1900 || d.year > 2200) return std::nullopt;
    return dates::to_iso(ymd);
}

struct Record {
    int line = 0;  // where it starts; 0 while no record is open
    std::optional<std::pair<int, WrittenDate>> date;  // with its line
    std::optional<double> amount;
    std::string payee, memo, number;
};

enum class Section { none, account, statement, other };

}  // namespace

// Gathers the records before a slashed date is settled, because a single date further down can
// decide the order for the whole file. An order passed in by the caller is taken as it is, and
// what the dates themselves show is then not weighed.
std::vector<Statement> read_qif(std::string_view bytes, std::optional<DateOrder> order) {
    const std::string utf8 = utf8_or_western(bytes);
    const std::string_view text = utf8;
    // First the records as written, then their dates in the file's order.
    struct Read {
        // An index and not a reference, as the vector may move its elements when another section
        // is added.
        std::size_t statement;
        Record record;
    };
    std::vector<Statement> statements;
    std::vector<Read> records;
    std::optional<std::string> account_name;
    Section section = Section::none;
    Record current;
    int number = 0;
    // Closes the open record, if there is one; a stray ^ does nothing. Records are opened in
    // statement sections alone, so there is at least one statement for the index to name.
    auto finish = [&](int line) {
        if (current.line == 0) return;
        if (!current.date) refuse(current.line, "a record without a date (D) ends on line " + std::to_string(line));
        if (!current.amount) refuse(current.line, "a record without an amount (T) ends on line " + std::to_string(line));
        records.push_back({statements.size() - 1, std::move(current)});
        current = Record{};
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);  // a byte-order mark
        const std::string line(raw);
        if (text::trim(line).empty()) continue;
        if (line.front() == '!') {
            if (current.line != 0) refuse(current.line, "a record is not ended (^) before the header on line " + std::to_string(number));
            const std::string header = text::to_lower(text::trim(line));
            if (header == "!account") {
                section = Section::account;
                // The name found in this section goes to the statement sections after it, until
                // another !Account clears it.
                account_name.reset();
            } else if (header == "!type:bank" || header == "!type:ccard" || header == "!type:cash") {
                section = Section::statement;
                Statement s;
                s.account = account_name;
                statements.push_back(std::move(s));
            } else if (header.rfind("!option", 0) == 0 || header.rfind("!clear", 0) == 0) {
                // switches of Quicken's own: nothing to read
            } else {
                section = Section::other;
            }
            continue;
        }
        const char field = line.front();
        const std::string value = text::trim(std::string_view(line).substr(1));
        if (section == Section::account) {
            if (field == 'N') account_name = value;
            continue;
        }
        // Switches leave the section as it was, so a file with nothing but !Option lines ahead of
        // its records is refused here too.
        if (section == Section::none) refuse(number, "the file does not begin with a QIF header such as !Type:Bank");
        if (section != Section::statement) continue;
        if (field == '^') {
            finish(number);
            continue;
        }
        // Any field opens a record, even one the switch below ignores, so a record of just those
        // is refused for its missing date.
        if (current.line == 0) current.line = number;
        switch (field) {
            case 'D': {
                const auto date = written_date(value);
                if (!date) refuse(number, "'" + value + "' is not a date");
                current.date = std::pair{number, *date};
                break;
            }
            case 'T':
            // T and U fill the same amount; when a record has both, the later line counts.
            case 'U': {
                const auto amount = money::parse_amount(value);
                if (!amount || !money::is_amount(*amount)) refuse(number, "'" + value + "' is not an amount");
                current.amount = *amount;
                break;
            }
            case 'P': current.payee = value; break;
            case 'M': current.memo = value; break;
            case 'N': current.number = value; break;
            default: break;  // category, cleared mark, address, splits: not the bank's line
        }
    }
    // The last record may end with the file instead of a ^.
    finish(number);
    if (statements.empty()) refuse(number, "the file holds no bank, cash or credit-card section (!Type:Bank)");

    // The order of the slashed dates: a first number above 12 is a day, a
    // second above 12 likewise.
    std::optional<std::pair<int, std::string>> day_first_sign, month_first_sign;  // a line and date that tell
    // 13/2 can be day first alone and 2/13 month first alone, while 5/4 tells nothing. The first
    // date of each kind is kept so that a refusal can name its line.
    for (const Read& r : records) {
        const auto& [line, d] = *r.record.date;
        if (d.iso) continue;
        const std::string shown = std::to_string(d.first) + "/" + std::to_string(d.second) + "/" + std::to_string(d.year);
        if (d.first > 12 && !day_first_sign) day_first_sign = std::pair{line, shown};
        if (d.second > 12 && !month_first_sign) month_first_sign = std::pair{line, shown};
    }
    if (!order) {
        if (day_first_sign && month_first_sign) {
            refuse(month_first_sign->first, "the date " + month_first_sign->second + " is month first, but the one on line " +
                                                std::to_string(day_first_sign->first) + " (" + day_first_sign->second +
                                                ") is day first");
        }
        if (day_first_sign) {
            order = DateOrder::day_first;
        } else if (month_first_sign) {
            order = DateOrder::month_first;
        } else {
            bool slashed = false;
            for (const Read& r : records) slashed = slashed || !r.record.date->second.iso;
            if (slashed) {
                throw books::Error(books::ErrorKind::refused,
                                   "The QIF file's dates can be read day first or month first; say which order it uses.");
            }
            // Here the dates are all ISO, or there are none, so the order changes nothing; it is
            // set because the loop below reads it.
            order = DateOrder::day_first;
        }
    }
    for (Read& r : records) {
        const auto& [line, d] = *r.record.date;
        // A date can still fail once the order is settled, such as 31/4 read day first, or 2/13
        // when the caller said day first.
        const auto date = date_in_order(d, *order);
        if (!date) {
            refuse(line, "the date " + std::to_string(d.first) + "/" + std::to_string(d.second) + "/" + std::to_string(d.year) +
                             " is not a day when read " + (*order == DateOrder::day_first ? "day first" : "month first"));
        }
        StatementLine l;
        l.date = *date;
        l.amount = *r.record.amount;
        l.description = std::move(r.record.payee);
        l.memo = std::move(r.record.memo);
        l.reference = std::move(r.record.number);
        // The line where the record starts, while a refused date above names the line of the date
        // itself.
        l.source_line = r.record.line;
        statements[r.statement].lines.push_back(std::move(l));
    }
    return statements;
}

}  // namespace tamsadle::bank
