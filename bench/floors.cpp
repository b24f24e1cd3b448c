// The floor each operation of the tool is measured against: the same rows,
// read once with SQLite's C interface, under the same rules (receipts and
// payments carried by their journals, bank lines converted at their own
// date's rate), with none of the store around it.
//   tamsadle-bench-floor FILE trial-balance TO
//   tamsadle-bench-floor FILE gl FROM TO            (CSV lines on standard output)
//   tamsadle-bench-floor FILE net-income FROM TO
//   tamsadle-bench-floor FILE period-balance CODE FROM TO
//   tamsadle-bench-floor FILE fx-revaluation DATE
//   tamsadle-bench-floor FILE close-year DATE
//   tamsadle-bench-floor FILE import STATEMENT.qif ACCOUNT_ID CODE [dry-run]
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/bank/line_matching.hpp"
#include "shared/bank/statement_readers.hpp"
#include "shared/money.hpp"

namespace {

using tamsadle::money::round2;

// The one connection the helpers share. Import and close-year close it and open it again for
// writing, so statements must be finalized before that, or SQLite refuses to close.
sqlite3* db = nullptr;

// Gives an owned copy, as SQLite's buffer does not outlive the row; NULL reads as an empty string.
std::string text(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// Prepares a statement and binds the given values, as text, to its first parameters in order. They
// are copied, because the list may hold temporaries that die with the call. A statement that fails
// to prepare ends the program, so callers need no check of their own; the caller finalizes the
// result.
sqlite3_stmt* prepare(const char* sql, std::initializer_list<std::string> params = {}) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    int i = 1;
    for (const auto& p : params) sqlite3_bind_text(s, i++, p.c_str(), -1, SQLITE_TRANSIENT);
    return s;
}

// Filled once by load_rates and read by rate_on. It lives apart from the connection, so it stays
// usable after the file is reopened.
std::map<std::string, std::vector<std::pair<std::string, double>>> rates;

void load_rates() {
    sqlite3_stmt* s = prepare("SELECT currency_code, effective_date, rate_to_default FROM exchange_rates");
    while (sqlite3_step(s) == SQLITE_ROW) rates[text(s, 0)].emplace_back(text(s, 1), sqlite3_column_double(s, 2));
    sqlite3_finalize(s);
    // The query gives no order and rate_on needs one. Pairs sort by date and then by rate, so of
    // two rates on the same day the higher comes last and is the one found.
    for (auto& [c, list] : rates) std::sort(list.begin(), list.end());
}

// The latest rate on or before the date: the search stops at the first later one and steps back.
// Returns 0.0 when there is none, or when the currency is unknown, so callers must test for zero
// before they divide.
double rate_on(const std::string& currency, const std::string& date) {
    const auto& list = rates[currency];
    auto it = std::upper_bound(list.begin(), list.end(), date, [](const std::string& d, const auto& r) { return d < r.first; });
    return it == list.begin() ? 0.0 : (it - 1)->second;
}

// Turns one bank line into pounds, rounded to pence: 100 EUR at 0.86 gives 86.00. An amount with
// no rate keeps its figure and is just rounded.
double convert(double amount, const std::string& currency, const std::string& date) {
    if (currency != "GBP") {
        const double rate = rate_on(currency, date);
        if (rate != 0.0) amount *= rate;
    }
    return round2(amount);
}

// What a bank line needs from its account: the ledger code it posts to and the currency it is held
// in.
struct BankAccount {
    std::string coa;
    std::string currency;
};
std::unordered_map<long long, BankAccount> bank_accounts() {
    std::unordered_map<long long, BankAccount> out;
    sqlite3_stmt* s = prepare("SELECT id, coa_code, currency FROM bank_accounts");
    while (sqlite3_step(s) == SQLITE_ROW) out[sqlite3_column_int64(s, 0)] = {text(s, 1), text(s, 2)};
    sqlite3_finalize(s);
    return out;
}

// Has no table alias, so it fits queries in which a single table has a reference column. The one
// below expects bank_transactions to be called bt. LIKE ignores the case of ASCII letters.
const char* const RCP = "(reference LIKE 'RCP%' OR reference LIKE 'PAY%')";
const char* const RECEIPT = "(bt.description LIKE 'Receipt %' OR bt.description LIKE 'Payment %')";

// Receipt and payment journal dates on the bank accounts' codes, of a range.
std::set<std::pair<std::string, std::string>> rcp_dates(const std::string& from, const std::string& to) {
    // A set, since the readers ask just whether a code has such a journal on a day, however many
    // there are.
    std::set<std::pair<std::string, std::string>> out;
    const std::string sql = std::string("SELECT jel.account_code, je.entry_date FROM journal_entries je JOIN "
                                        "journal_entry_lines jel ON jel.journal_entry_id = je.id WHERE ") +
                            RCP + " AND je.entry_date BETWEEN ? AND ? AND jel.account_code IN "
                                  "(SELECT coa_code FROM bank_accounts)";
    sqlite3_stmt* s = prepare(sql.c_str(), {from, to});
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace(text(s, 0), text(s, 1));
    sqlite3_finalize(s);
    return out;
}

using Totals = std::unordered_map<std::string, std::pair<double, double>>;

// A period's totals per account: its journal lines and its bank lines, a
// short period through the date indexes, a long one by reading the tables.
Totals period_totals(const std::string& from, const std::string& to, bool by_date_index) {
    // Holds debits first and credits second for each account. Both branches below must pick the
    // same journal lines, those dated in the range and not marked as year-end; they differ in how
    // the rows are reached.
    Totals tb;
    if (by_date_index) {
        sqlite3_stmt* s = prepare("SELECT jel.account_code, jel.debit, jel.credit FROM journal_entries je JOIN "
                                  "journal_entry_lines jel ON je.id = jel.journal_entry_id WHERE je.entry_date BETWEEN ? "
                                  "AND ? AND (je.is_year_end IS NULL OR je.is_year_end = 0)",
                                  {from, to});
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto& t = tb[text(s, 0)];
            t.first += sqlite3_column_double(s, 1);
            t.second += sqlite3_column_double(s, 2);
        }
        sqlite3_finalize(s);
    } else {
        // Journal entries by id, then all lines in their order.
        std::vector<char> included(1);
        // The condition comes back as 1 or 0 per journal. A NULL year-end mark counts as an
        // ordinary journal.
        sqlite3_stmt* s = prepare("SELECT id, entry_date BETWEEN ? AND ? AND (is_year_end IS NULL OR is_year_end = 0) "
                                  "FROM journal_entries",
                                  {from, to});
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto id = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
            // New slots are zero, so ids that no journal has count as left out.
            if (id >= included.size()) included.resize(id + 1);
            included[id] = static_cast<char>(sqlite3_column_int(s, 1));
        }
        sqlite3_finalize(s);
        s = prepare("SELECT journal_entry_id, account_code, debit, credit FROM journal_entry_lines");
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (!included[static_cast<std::size_t>(sqlite3_column_int64(s, 0))]) continue;
            auto& t = tb[text(s, 1)];
            t.first += sqlite3_column_double(s, 2);
            t.second += sqlite3_column_double(s, 3);
        }
        sqlite3_finalize(s);
    }
    const auto accounts = bank_accounts();
    const auto rcp = rcp_dates(from, to);
    // NOT INDEXED makes SQLite read the table through instead of jumping between an index and its
    // rows, which pays when most rows are wanted. Lines with no nominal code are left out here.
    const std::string bank = std::string("SELECT bt.bank_account_id, bt.transaction_date, bt.amount, bt.nominal_code, ") +
                             RECEIPT + " FROM bank_transactions bt" + (by_date_index ? "" : " NOT INDEXED") +
                             " WHERE bt.transaction_date BETWEEN ? AND ? AND bt.nominal_code IS NOT NULL";
    sqlite3_stmt* s = prepare(bank.c_str(), {from, to});
    while (sqlite3_step(s) == SQLITE_ROW) {
        const BankAccount& a = accounts.at(sqlite3_column_int64(s, 0));
        const std::string date = text(s, 1);
        // Both tests are needed. The journal already carries this money, so counting the line as
        // well would double it; a line with another description on the same day still counts.
        if (sqlite3_column_int(s, 4) && rcp.count({a.coa, date})) continue;
        const double amount = convert(sqlite3_column_double(s, 2), a.currency, date);
        // Taking the second reference may grow the map, but the first stays valid, as
        // unordered_map does not move its elements.
        auto& bank_side = tb[a.coa];
        auto& nominal = tb[text(s, 3)];
        if (amount > 0) {
            bank_side.first += amount;
            nominal.second += amount;
        } else {
            // Here the amount is zero or below: -40.00 adds 40.00 to the bank's credits and 40.00
            // to the nominal code's debits. Both sides take the same rounded figure, so a line
            // leaves the totals balanced.
            bank_side.second -= amount;
            nominal.first -= amount;
        }
    }
    sqlite3_finalize(s);
    return tb;
}

// The foreign balance and booked value of each foreign bank account at a
// date, as tight as it can be written: each foreign code's journal lines
// once through the account index (their total, the receipt and payment
// dates, the journals entered by hand), then the bank lines once.
std::map<std::string, double> revaluation(const std::string& date) {
    const auto accounts = bank_accounts();
    // Two running sums per code: the money in the account's own currency, and the pounds the books
    // already show for it. The result compares the first, at the closing rate, with the second.
    std::map<std::string, double> foreign, booked;
    struct Hand {
        std::string currency, date;
        // Debit less credit, in pounds as the journal holds it.
        double amount;
    };
    std::map<std::string, std::vector<Hand>> hand;                 // by code
    std::set<std::pair<std::string, std::string>> rcp, transfers;  // (code, date)
    sqlite3_stmt* s = prepare("SELECT je.entry_date, IFNULL(je.is_year_end, 0), IFNULL(je.reference, '') LIKE 'RCP%' OR "
                              "IFNULL(je.reference, '') LIKE 'PAY%', jel.debit - jel.credit FROM journal_entry_lines jel "
                              "JOIN journal_entries je ON je.id = jel.journal_entry_id WHERE jel.account_code = ? "
                              "AND je.entry_date <= ?");
    for (const auto& [id, a] : accounts) {
        if (a.currency == "GBP") continue;
        // The statement is prepared once and run per account, and SQLite accepts new bindings only
        // after a reset. The bound strings are not copied; they belong to the account map and the
        // parameter, which outlast the loop.
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, a.coa.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, date.c_str(), -1, SQLITE_STATIC);
        double total = 0.0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const double v = sqlite3_column_double(s, 3);
            // Whatever its kind, the line counts towards the booked value. Beyond that, a receipt
            // or payment leaves its date, a year-end line leaves nothing, and the rest are kept as
            // journals entered by hand.
            total += v;
            if (sqlite3_column_int(s, 2)) {
                rcp.emplace(a.coa, text(s, 0));
            } else if (!sqlite3_column_int(s, 1)) {
                hand[a.coa].push_back({a.currency, text(s, 0), v});
            }
        }
        booked[a.coa] = total;
    }
    sqlite3_finalize(s);
    const std::string bank = std::string("SELECT bt.bank_account_id, bt.transaction_date, bt.amount, bt.nominal_code, ") +
                             RECEIPT + " FROM bank_transactions bt NOT INDEXED WHERE bt.transaction_date <= ?";
    s = prepare(bank.c_str(), {date});
    while (sqlite3_step(s) == SQLITE_ROW) {
        const BankAccount& a = accounts.at(sqlite3_column_int64(s, 0));
        if (a.currency == "GBP") continue;
        const auto* day = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (sqlite3_column_type(s, 3) == SQLITE_NULL) {
            transfers.emplace(a.coa, day);
            continue;
        }
        const double amount = sqlite3_column_double(s, 2);
        // Added before the test below, because a receipt changes the foreign balance even when its
        // value in pounds is already booked by its journal.
        foreign[a.coa] += amount;
        // Lines against 5001 add nothing to the booked value, and neither do receipts and payments
        // whose journal is in the total already. This relies on the journals having been read
        // first.
        if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "5001") != 0 &&
            !(sqlite3_column_int(s, 4) && rcp.count({a.coa, day}))) {
            booked[a.coa] += convert(amount, a.currency, day);
        }
    }
    sqlite3_finalize(s);
    // Journals entered by hand on a foreign code are money of the account
    // too, unless a transfer of that day carries them.
    for (const auto& [code, journals] : hand) {
        for (const Hand& j : journals) {
            if (transfers.count({code, j.date})) continue;
            // The journal is in pounds, so its day's rate turns it back: 86.00 at 0.86 is 100.00
            // of the foreign currency. Without a rate the figure is taken as it stands.
            const double rate = rate_on(j.currency, j.date);
            foreign[code] += rate != 0.0 ? round2(j.amount / rate) : j.amount;
        }
    }
    std::map<std::string, double> out;
    for (const auto& [code, f] : foreign) {
        // The search finds an account, since the codes in this map were taken from the accounts
        // themselves.
        const auto account = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.second.coa == code; });
        // Value at the closing rate less booked value. For 1000.00 EUR booked at 860.00 and a
        // closing rate of 0.85, that is 850.00 - 860.00 = -10.00, a loss.
        out[code] = round2(f * rate_on(account->second.currency, date) - round2(booked[code]));
    }
    return out;
}

// Debits less credits over the accounts. Complete double postings cancel out, so the printed
// figure should be zero but for floating-point residue.
double sum_of(const Totals& tb) {
    double d = 0.0;
    for (const auto& [code, t] : tb) d += t.first - t.second;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    // The file is opened read-only whatever the operation; the two that write reopen it later. The
    // argument count is tested first, so argv[1] is not read when missing.
    if (argc < 4 || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "usage: tamsadle-bench-floor FILE OPERATION ARGS...\n");
        return 2;
    }
    // Done before the operation is chosen, because convert and rate_on take their rates from the
    // shared map and do not load them.
    load_rates();
    const std::string op = argv[2];
    if (op == "import" && argc >= 6) {
        // A statement's lines read with the program's own reader and
        // identifiers, each identifier looked up through its index, the
        // account's lines of those days read once, then (unless a dry run)
        // the lines, their identifiers and the record written in one
        // synchronous transaction.
        std::FILE* f = std::fopen(argv[3], "rb");
        if (f == nullptr) return 1;
        std::string bytes;
        char buffer[65536];
        // Reads up to 64 KB at a time and stops when a read returns nothing.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
        const auto statements = tamsadle::bank::read_qif(bytes);
        // Only the first statement of the file is used. It must exist and have at least one line,
        // as its first line starts the date range below.
        const auto& lines = statements.front().lines;
        // Runs parallel to the lines: ids[i] belongs to lines[i].
        const auto ids = tamsadle::bank::line_identifiers(statements.front());
        const std::string account = argv[4], code = argv[5];
        // A further argument turns on the dry run, whatever its text.
        const bool dry = argc > 6;
        sqlite3_close(db);
        if (sqlite3_open_v2(argv[1], &db, dry ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
        if (!dry) sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Filled before the first insert, so it tells of lines that were stored earlier, not of
        // those this run adds.
        std::vector<bool> known(lines.size());
        std::string first = lines.front().date, last = first;
        sqlite3_stmt* s = prepare("SELECT 1 FROM bank_line_identifiers WHERE bank_account_id = ? AND identifier = ?");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            sqlite3_bind_text(s, 1, account.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, ids[i].c_str(), -1, SQLITE_STATIC);
            known[i] = sqlite3_step(s) == SQLITE_ROW;
            sqlite3_reset(s);
            // Widens the range to the earliest and latest line, comparing dates as text, so the
            // statement's lines may come in any order.
            first = std::min(first, lines[i].date);
            last = std::max(last, lines[i].date);
        }
        sqlite3_finalize(s);
        std::size_t near = 0;
        // The rows are stepped through and counted; their columns are not fetched.
        s = prepare("SELECT id, transaction_date, amount, description FROM bank_transactions WHERE bank_account_id = ? "
                    "AND transaction_date BETWEEN ? AND ?",
                    {account, first, last});
        while (sqlite3_step(s) == SQLITE_ROW) ++near;
        sqlite3_finalize(s);
        std::size_t added = 0;
        if (!dry) {
            s = prepare("INSERT INTO bank_imports (bank_account_id, file_name, format, sha256, imported_by) VALUES (?, "
                        "'floor', 'qif', '', '')",
                        {account});
            sqlite3_step(s);
            sqlite3_finalize(s);
            // Must be read before the first bank line goes in, as that insert replaces the last
            // row id.
            const auto import_id = sqlite3_last_insert_rowid(db);
            sqlite3_stmt* line = prepare("INSERT INTO bank_transactions (bank_account_id, transaction_date, description, "
                                         "amount, nominal_code) VALUES (?, ?, ?, ?, ?)");
            sqlite3_stmt* id = prepare("INSERT INTO bank_line_identifiers (bank_transaction_id, bank_account_id, "
                                       "identifier, import_id) VALUES (?, ?, ?, ?)");
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // A line whose identifier is already stored is passed over, so importing the same
                // statement again adds none of those lines.
                if (known[i]) continue;
                sqlite3_bind_text(line, 1, account.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(line, 2, lines[i].date.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(line, 3, lines[i].description.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_double(line, 4, lines[i].amount);
                sqlite3_bind_text(line, 5, code.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(line);
                sqlite3_reset(line);
                // The id of the bank line inserted just above, which ties the identifier to it.
                // Read after the identifier's own insert, it would name the wrong row.
                sqlite3_bind_int64(id, 1, sqlite3_last_insert_rowid(db));
                sqlite3_bind_text(id, 2, account.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(id, 3, ids[i].c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(id, 4, import_id);
                sqlite3_step(id);
                sqlite3_reset(id);
                ++added;
            }
            sqlite3_finalize(line);
            sqlite3_finalize(id);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // A dry run prints 0 added, since the count moves only with the inserts.
        std::printf("%zu lines, %zu near, %zu added\n", lines.size(), near, added);
    } else if (op == "trial-balance") {
        // Starts at the lowest date, so the balance covers the whole history up to the given day,
        // and reads the tables through.
        const Totals tb = period_totals("0001-01-01", argv[3], false);
        std::printf("%zu accounts %.2f\n", tb.size(), sum_of(tb));
    } else if (op == "net-income" && argc == 5) {
        // A bounded period, so the rows are reached by date instead of by reading the journal and
        // bank tables whole.
        const Totals tb = period_totals(argv[3], argv[4], true);
        std::printf("%zu accounts %.2f\n", tb.size(), sum_of(tb));
    } else if (op == "close-year") {
        // The year's totals and the revaluation, then the closing journal
        // written as the tool writes it: one transaction, synchronous.
        const std::string end = argv[3];
        // The period runs from 1 January of the closing date's year: 2024-12-31 gives 2024-01-01.
        const Totals tb = period_totals(std::to_string(std::stoi(end.substr(0, 4))) + "-01-01", end, true);
        // Worked out, like the totals, before the closing journal is written, so neither takes in
        // its lines.
        const auto fx = revaluation(end);
        sqlite3_close(db);
        if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
        sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = prepare("INSERT INTO journal_entries (entry_date, reference, description, is_system, is_year_end) "
                                  "VALUES (?, 'YEAR-END-CLOSING', 'Year-end closing', 1, 1)",
                                  {end});
        sqlite3_step(s);
        sqlite3_finalize(s);
        // Taken before the lines are inserted, and kept as a string because the helpers bind text.
        const std::string journal = std::to_string(sqlite3_last_insert_rowid(db));
        sqlite3_stmt* line = prepare("INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, "
                                     "description) VALUES (?, ?, ?, ?, 'Close to Income Summary')");
        // Adds one line to the closing journal. The statement is reset on entry, so it can be used
        // repeatedly without cleaning up after the last call. The code is copied because callers
        // pass short-lived strings such as "7002", while the journal id outlives the statement.
        auto write = [&](const std::string& code, double debit, double credit) {
            sqlite3_reset(line);
            sqlite3_bind_text(line, 1, journal.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(line, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(line, 3, debit);
            sqlite3_bind_double(line, 4, credit);
            sqlite3_step(line);
        };
        double profit = 0.0;
        s = prepare("SELECT code FROM chart_of_accounts WHERE is_active = 1 AND category IN ('Income', 'Cost of Sale', "
                    "'Admin Expenses', 'Depreciation(P&L)', 'Finance Cost', 'Taxation(P&L)')");
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto found = tb.find(text(s, 0));
            // Accounts without postings in the year get no closing line, and neither do those
            // whose debits and credits cancel exactly.
            if (found == tb.end()) continue;
            const double balance = found->second.first - found->second.second;
            if (balance == 0.0) continue;
            // Posts the opposite of the balance to the account and the balance itself to 7002.
            // Income with a credit balance of 500.00 has a balance of -500.00: it is debited
            // 500.00, 7002 is credited 500.00 and the profit rises by 500.00.
            write(found->first, balance < 0 ? -balance : 0.0, balance > 0 ? balance : 0.0);
            write("7002", balance > 0 ? balance : 0.0, balance < 0 ? -balance : 0.0);
            profit -= balance;
        }
        sqlite3_finalize(s);
        for (const auto& [code, adjustment] : fx) {
            // A gain debits the bank account's code and credits 2044; a loss does the reverse. An
            // adjustment of -10.00 credits the code, debits 2044 and lowers the profit by 10.00.
            write(code, adjustment > 0 ? adjustment : 0.0, adjustment < 0 ? -adjustment : 0.0);
            write("2044", adjustment < 0 ? -adjustment : 0.0, adjustment > 0 ? adjustment : 0.0);
            profit += adjustment;
        }
        // A profit is debited to 7002 and credited to 7001; a loss goes the other way, again with
        // positive figures.
        write("7002", profit > 0 ? profit : 0.0, profit < 0 ? -profit : 0.0);
        write("7001", profit < 0 ? -profit : 0.0, profit > 0 ? profit : 0.0);
        sqlite3_finalize(line);
        s = prepare("INSERT INTO year_end_closings (year_end_date, journal_entry_id, net_profit_loss) VALUES (?, ?, ?)",
                    {end, journal});
        // Bound separately because prepare binds its values as text and this one is a number.
        sqlite3_bind_double(s, 3, round2(profit));
        sqlite3_step(s);
        sqlite3_finalize(s);
        // Checked, unlike the steps before it, because nothing is kept in the file unless the
        // commit succeeds.
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
        std::printf("%zu accounts %.2f, %zu differences, net %.2f\n", tb.size(), sum_of(tb), fx.size(), round2(profit));
    } else if (op == "fx-revaluation") {
        for (const auto& [code, adjustment] : revaluation(argv[3])) std::printf("%s %.2f\n", code.c_str(), adjustment);
    } else if (op == "period-balance" && argc == 6) {
        // The code's journal lines through the account index (with the
        // receipt and payment dates among them), then its bank lines through
        // the nominal-code and bank-account indexes.
        const std::string code = argv[3], from = argv[4], to = argv[5];
        const auto accounts = bank_accounts();
        // Both sums are built in one pass over the postings up to TO, those up to FROM being
        // counted in each.
        double opening = 0.0, closing = 0.0;
        // Dates alone are enough here, since the query reads the journals of a single code.
        std::set<std::string> rcp;
        sqlite3_stmt* s = prepare("SELECT je.entry_date, jel.debit - jel.credit, IFNULL(je.reference, '') LIKE 'RCP%' OR "
                                  "IFNULL(je.reference, '') LIKE 'PAY%' FROM journal_entry_lines jel JOIN "
                                  "journal_entries je ON je.id = jel.journal_entry_id WHERE jel.account_code = ? "
                                  "AND je.entry_date <= ?",
                                  {code, to});
        while (sqlite3_step(s) == SQLITE_ROW) {
            const double v = sqlite3_column_double(s, 1);
            const auto* day = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            closing += v;
            // The FROM day itself belongs to the opening balance: with FROM 2024-01-01, a posting
            // of that day is in both figures.
            if (std::strcmp(day, from.c_str()) <= 0) opening += v;
            if (sqlite3_column_int(s, 2)) rcp.emplace(day);
        }
        sqlite3_finalize(s);
        // The first half finds lines posted against the code, the second the lines of the bank
        // accounts that have it. The last condition stops a line that fits both from coming back
        // twice, and IFNULL lets lines without a nominal code through it. The parameters are
        // numbered because both halves use them.
        const std::string bank = std::string("SELECT bt.bank_account_id, bt.transaction_date, bt.amount, bt.nominal_code, ") +
                                 RECEIPT + " FROM bank_transactions bt WHERE bt.nominal_code = ?1 AND bt.transaction_date <= ?2 "
                                           "UNION ALL SELECT bt.bank_account_id, bt.transaction_date, bt.amount, "
                                           "bt.nominal_code, " + RECEIPT + " FROM bank_transactions bt WHERE "
                                           "bt.bank_account_id IN (SELECT id FROM bank_accounts WHERE coa_code = ?1) AND "
                                           "bt.transaction_date <= ?2 AND IFNULL(bt.nominal_code, '') != ?1";
        s = prepare(bank.c_str(), {code, to});
        while (sqlite3_step(s) == SQLITE_ROW) {
            const BankAccount& a = accounts.at(sqlite3_column_int64(s, 0));
            const auto* day = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            // Needs the journals read beforehand: their dates tell which receipt and payment lines
            // are already in the sums.
            if (sqlite3_column_int(s, 4) && rcp.count(day)) continue;
            const auto* nominal = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            const bool nominal_side = nominal && code == nominal;
            // The bank account's own side leaves out transfers (no nominal code, or 5001).
            if (!nominal_side && (!nominal || std::strcmp(nominal, "5001") == 0)) continue;
            // The sign turns on the nominal side, as that posting mirrors the bank's. A charge of
            // -8.00 against 3000 lowers the bank by 8.00 and raises 3000 by 8.00.
            const double v = convert(sqlite3_column_double(s, 2), a.currency, day) * (nominal_side ? -1 : 1);
            closing += v;
            if (std::strcmp(day, from.c_str()) <= 0) opening += v;
        }
        sqlite3_finalize(s);
        // The sums are rounded once, at the end, though bank lines were already rounded one by one
        // on conversion.
        std::printf("%.2f %.2f\n", round2(opening), round2(closing));
    } else if (op == "gl" && argc == 5) {
        // Every posting of the period as a line of CSV.
        const std::string from = argv[3], to = argv[4];
        // Dates are looked up by journal id, so the lines can be read in one pass without a join.
        std::vector<std::pair<std::string, bool>> entries(1);
        sqlite3_stmt* s = prepare("SELECT id, entry_date, reference FROM journal_entries");
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto id = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
            if (id >= entries.size()) entries.resize(id + 1);
            entries[id] = {text(s, 1), true};
        }
        sqlite3_finalize(s);
        s = prepare("SELECT journal_entry_id, account_code, debit, credit, description FROM journal_entry_lines");
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto id = sqlite3_column_int64(s, 0);
            const std::string& date = entries[static_cast<std::size_t>(id)].first;
            // An id with no journal has an empty date, which sorts before FROM and drops out.
            // Year-end journals are listed too, unlike in period_totals.
            if (date < from || date > to) continue;
            std::printf("%s,journal,%lld,%s,%.2f,%.2f,%s\r\n", date.c_str(), id, sqlite3_column_text(s, 1),
                        sqlite3_column_double(s, 2), sqlite3_column_double(s, 3), sqlite3_column_text(s, 4));
        }
        sqlite3_finalize(s);
        const auto accounts = bank_accounts();
        const auto rcp = rcp_dates(from, to);
        const std::string bank = std::string("SELECT bt.id, bt.bank_account_id, bt.transaction_date, bt.amount, "
                                             "bt.nominal_code, bt.description, ") +
                                 RECEIPT + " FROM bank_transactions bt NOT INDEXED WHERE bt.transaction_date BETWEEN ? AND ?";
        s = prepare(bank.c_str(), {from, to});
        while (sqlite3_step(s) == SQLITE_ROW) {
            const BankAccount& a = accounts.at(sqlite3_column_int64(s, 1));
            const std::string day = text(s, 2);
            // The journal lines printed above already show this money, so the bank line is not
            // listed again.
            if (sqlite3_column_int(s, 6) && rcp.count({a.coa, day})) continue;
            const double v = convert(sqlite3_column_double(s, 3), a.currency, day);
            const auto id = sqlite3_column_int64(s, 0);
            const auto* description = sqlite3_column_text(s, 5);
            // A bank line gives two rows with the same id, the second with debit and credit
            // swapped. For 25.00 the account's code is debited 25.00 and the nominal code credited
            // 25.00.
            std::printf("%s,bank,%lld,%s,%.2f,%.2f,%s\r\n", day.c_str(), id, a.coa.c_str(), v > 0 ? v : 0.0,
                        v < 0 ? -v : 0.0, description);
            std::printf("%s,bank_nominal,%lld,%s,%.2f,%.2f,%s\r\n", day.c_str(), id, sqlite3_column_text(s, 4),
                        v < 0 ? -v : 0.0, v > 0 ? v : 0.0, description);
        }
        sqlite3_finalize(s);
    } else {
        // Also reached when a known operation has the wrong number of arguments, such as gl
        // without its TO date.
        std::fprintf(stderr, "unknown operation %s\n", op.c_str());
        return 2;
    }
    sqlite3_close(db);
    return 0;
}
