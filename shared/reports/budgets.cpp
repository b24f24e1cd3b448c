// Budgets (budgets.hpp): their tables, the ways they are filled, and the
// reading of a budget file.
#include "shared/reports/budgets.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include "shared/books/error.hpp"
#include "shared/csv_rows.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/reports.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::reports {

using database::DatabaseService;
using database::ResultRecord;
using database::ServiceAccess;
using database::done;
using database::done_with;
using database::refused;

namespace {

// Position gives the month number: month_of takes the index plus one, so "mar" at index 2 becomes
// 03. The entries are lower case and three letters long because month_of compares them with the
// lowered first three letters of what was written.
constexpr std::array<const char*, 12> MONTH_NAMES = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// The query must select id, name, first_day and last_day under these names. A column that is null
// gives 0 or an empty text instead of an error.
Budget budget_of(const database::Row& row) {
    return {row.integer("id").value_or(0), row.text("name").value_or(""), row.text("first_day").value_or(""),
            row.text("last_day").value_or("")};
}

// The profit-and-loss accounts of the chart, by code, with the side their
// figure is read from: income and exchange differences credit less debit.
struct BudgetAccount {
    // True reads the figure as credit less debit: credits of 900 and debits of 100 give 800. False
    // reads debit less credit, so an expense is positive when it is spent.
    bool credit_side = false;
};
// An account left out of this map cannot be budgeted: account_problem refuses it, and add_budget
// passes over its actual figures.
std::map<std::string, BudgetAccount> budget_accounts(SQLite::Database& db) {
    std::map<std::string, BudgetAccount> out;
    for (const auto& row : database::sql::query(db, "SELECT code, category FROM chart_of_accounts")) {
        const std::string code = row.text("code").value_or("");
        const std::string category = row.text("category").value_or("");
        const database::AccountClass* c = database::account_class(category);
        // Tested before the category, so the exchange differences account is in the map on the
        // credit side whatever category its row carries.
        if (code == database::EXCHANGE_DIFFERENCES_CODE) {
            out[code] = {true};
        } else if (database::in_profit_and_loss(category)) {
            // The null test is needed because account_class answers with a pointer; without a
            // class the account is read from the debit side.
            out[code] = {c != nullptr && c->section == database::AccountSection::income};
        }
    }
    return out;
}

// Answers with a reason to refuse, or nothing when the account can be budgeted. The map is passed
// in so that a caller checking many accounts reads the chart once.
std::optional<std::string> account_problem(const std::map<std::string, BudgetAccount>& accounts,
                                           const std::string& code) {
    if (accounts.count(code)) return std::nullopt;
    return "Account " + code + " is not an income or expense account of the chart; a budget is of the profit and loss.";
}

// Inside the caller's write: the budget named, or why there is none.
std::optional<Budget> budget_in(SQLite::Database& db, const std::string& name) {
    // NOCASE makes "Plan" and "plan" the same budget, for finding one and for refusing a second of
    // the same name in add_budget. SQLite folds only the letters A to Z this way, so accented
    // capitals still differ.
    const auto rows = database::sql::query(
        db, "SELECT id, name, first_day, last_day FROM budgets WHERE name = ? COLLATE NOCASE", {name});
    if (rows.empty()) return std::nullopt;
    return budget_of(rows.front());
}

// Keeps the rule that a zero is never stored: a month without a row is a month budgeted at
// nothing. Callers round to cents first, so an amount of 0.004 arrives here as 0 and removes the
// row.
void write_amount(SQLite::Database& db, std::int64_t budget, const std::string& code, const std::string& month,
                  double amount) {
    if (amount == 0.0) {
        database::sql::run(db, "DELETE FROM budget_amounts WHERE budget_id = ? AND account_code = ? AND month = ?",
                           {budget, code, month});
    } else {
        // The upsert needs a unique key over budget, account and month; with it, writing the same
        // month again replaces the amount and does not add a second row.
        database::sql::run(db,
                           "INSERT INTO budget_amounts(budget_id, account_code, month, amount) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT(budget_id, account_code, month) DO UPDATE SET amount = excluded.amount",
                           {budget, code, month, amount});
    }
}

// A change of a budget in one write: the budget is read inside it.
template <typename Change>
ResultRecord change_budget(DatabaseService& books, const std::string& name, Change&& change) {
    // The change is called with the connection and the budget found, and answers with a reason to
    // refuse or with nothing. A reason returns before the commit, and the transaction's destructor
    // then rolls back whatever the change had already written.
    try {
        SQLite::Database& db = ServiceAccess::connection(books);
        // IMMEDIATE takes SQLite's write lock at the start, so no other program can change or
        // delete the budget between reading it and the commit.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        const auto budget = budget_in(db, name);
        if (!budget) return refused("There is no budget \"" + name + "\".");
        if (auto problem = change(db, *budget)) return refused(*problem);
        tx.commit();
        return done_with(budget->id);
    } catch (const books::Error&) {
        // The books' own errors go on to the caller as they are; any other exception, such as one
        // from SQLite, becomes a refusal with its text.
        throw;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

// "2025-01", "Jan 2025" or "January 2025" as the month it names.
std::optional<std::string> month_of(const std::string& written) {
    const std::string text = text::trim(written);
    // The day is added only so that the date parser can judge the month: "2025-13" fails here,
    // finds no space below and ends as no month.
    if (text.size() == 7 && text[4] == '-' && dates::parse_iso(text + "-01")) return text;
    const auto space = text.find(' ');
    if (space == std::string::npos || space < 3) return std::nullopt;
    // Only the first three letters count, so "Jan 2025" and "January 2025" both give "jan", and
    // 2025-01.
    const std::string name = text::to_lower(text.substr(0, 3));
    const std::string year = text.substr(space + 1);
    for (std::size_t m = 0; m < MONTH_NAMES.size(); ++m) {
        if (name != MONTH_NAMES[m]) continue;
        char out[16];
        // snprintf cuts a long year to the buffer, so it cannot overflow; the length test on the
        // next line then turns such a year away.
        std::snprintf(out, sizeof out, "%s-%02zu", year.c_str(), m + 1);
        if (year.size() == 4 && dates::parse_iso(std::string(out) + "-01")) return std::string(out);
    }
    return std::nullopt;
}

// The size is asked for before anything is read, so a file over the limit is refused without being
// loaded into memory.
std::string file_bytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw books::Error(books::ErrorKind::input_output, "The file " + file.string() + " cannot be read.");
    if (size > MAX_BUDGET_FILE_BYTES) {
        throw books::Error(books::ErrorKind::refused, "The file " + file.string() + " is larger than a budget file can be (" +
                                                          std::to_string(MAX_BUDGET_FILE_BYTES / (1024 * 1024)) + " MB).");
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end of file, and is told
    // apart here from one that is merely empty.
    if (!in && !in.eof()) throw books::Error(books::ErrorKind::input_output, "The file " + file.string() + " cannot be read.");
    return bytes;
}

}  // namespace

std::vector<Budget> list_budgets(DatabaseService& books) {
    std::vector<Budget> out;
    for (const auto& row : books.query("SELECT id, name, first_day, last_day FROM budgets ORDER BY first_day, name")) {
        out.push_back(budget_of(row));
    }
    return out;
}

std::optional<Budget> find_budget(DatabaseService& books, const std::string& name) {
    // Uses the same lookup as the writes, so the name is matched without regard to case here too,
    // but no transaction is opened for it.
    return budget_in(ServiceAccess::connection(books), name);
}

// Gives account, then month, then amount. Months budgeted at zero have no row and so are absent
// from the result; a reader must take a missing month as 0.
BudgetAmounts budget_amounts(DatabaseService& books, std::int64_t budget_id) {
    BudgetAmounts out;
    for (const auto& row : books.query("SELECT account_code, month, amount FROM budget_amounts WHERE budget_id = ? "
                                       "ORDER BY account_code, month",
                                       {budget_id})) {
        out[row.text("account_code").value_or("")][row.text("month").value_or("")] = row.real("amount").value_or(0.0);
    }
    return out;
}

// Each calendar month the budget touches, as YYYY-MM and in order, with part months at either end
// counted whole: 2025-04-06 to 2026-04-05 gives thirteen, from 2025-04 to 2026-04. Empty when
// either day cannot be parsed.
std::vector<std::string> budget_months(const Budget& budget) {
    std::vector<std::string> out;
    const auto first = dates::parse_iso(budget.first_day), last = dates::parse_iso(budget.last_day);
    if (!first || !last) return out;
    for (auto m = std::chrono::year_month(first->year(), first->month());
         m <= std::chrono::year_month(last->year(), last->month()); m += std::chrono::months{1}) {
        out.push_back(dates::to_iso(m.year() / m.month() / std::chrono::day{1}).substr(0, 7));
    }
    return out;
}

ResultRecord add_budget(DatabaseService& books, const NewBudget& budget) {
    const std::string name = text::trim(budget.name);
    if (name.empty()) return refused("Give the budget a name.");
    if (!dates::parse_iso(budget.year_day)) return refused("\"" + budget.year_day + "\" is not a date; write it YYYY-MM-DD.");
    if (budget.from_actuals_percent && !std::isfinite(*budget.from_actuals_percent)) {
        return refused("The percentage change is not a number.");
    }
    const FinancialYear year = financial_year(books, budget.year_day);
    // Last year's actual figures, month by month, when it is filled from them.
    std::vector<std::tuple<std::string, std::string, double>> amounts;
    if (budget.from_actuals_percent) {
        // Never saved: it exists only to have budget_months list the months of the year, hence the
        // id of 0.
        const Budget shape{0, name, year.first_day, year.last_day};
        std::vector<DatabaseService::DateRange> ranges;
        std::vector<std::string> months = budget_months(shape);
        for (const auto& month : months) {
            // ISO dates sort as text in date order, so max and min on the strings clip the month
            // to the financial year. A year starting on 2025-04-06 has its first range start on
            // the 6th, not the 1st.
            const auto first = *dates::parse_iso(std::max(month + "-01", year.first_day));
            const auto month_last = dates::to_iso(std::chrono::year_month_day(
                std::chrono::year_month_day_last(first.year() / first.month() / std::chrono::last)));
            const auto last = *dates::parse_iso(std::min(month_last, year.last_day));
            ranges.push_back({dates::to_iso(dates::a_year_before(first)), dates::to_iso(dates::a_year_before(last))});
        }
        // The closing entries are left out because they bring income and expense accounts back to
        // zero, which would cancel the figures of the closing month. The loop below pairs tbs[i]
        // with months[i], so the ranges must stay in the order of the months.
        const auto tbs = books.get_trial_balances(ranges, {.exclude_year_end_closing = true});
        const auto accounts = budget_accounts(ServiceAccess::connection(books));
        // A percentage of 10 gives 1.10, so an actual 1,200.00 becomes 1,320.00; -5 gives 0.95,
        // and 0 copies last year unchanged.
        const double factor = 1.0 + *budget.from_actuals_percent / 100.0;
        for (std::size_t i = 0; i < months.size(); ++i) {
            for (const auto& [code, totals] : tbs[i].entries()) {
                const auto account = accounts.find(code);
                if (account == accounts.end()) continue;
                // In the profit and loss's signs.
                const double actual = account->second.credit_side ? totals.credit - totals.debit
                                                                  : totals.debit - totals.credit;
                const double amount = money::round2(actual * factor);
                if (amount != 0.0) amounts.emplace_back(code, months[i], amount);
            }
        }
    }
    try {
        SQLite::Database& db = ServiceAccess::connection(books);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Checked under the write lock, so two programs adding the same name at once cannot both
        // find it free.
        if (budget_in(db, name)) return refused("There is already a budget \"" + name + "\".");
        database::sql::run(db, "INSERT INTO budgets(name, first_day, last_day, created_by) VALUES (?, ?, ?, ?)",
                           {name, year.first_day, year.last_day, ServiceAccess::acting_user_value(books)});
        // Must be read before the amounts are written, since their inserts change the connection's
        // last row id.
        const std::int64_t id = db.getLastInsertRowid();
        for (const auto& [code, month, amount] : amounts) write_amount(db, id, code, month, amount);
        tx.commit();
        return done_with(id);
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord delete_budget(DatabaseService& books, const std::string& name) {
    return change_budget(books, name, [&](SQLite::Database& db, const Budget& budget) -> std::optional<std::string> {
        // The amounts go first, so that none is ever left without its budget; both deletions are
        // kept or undone together.
        database::sql::run(db, "DELETE FROM budget_amounts WHERE budget_id = ?", {budget.id});
        database::sql::run(db, "DELETE FROM budgets WHERE id = ?", {budget.id});
        return std::nullopt;
    });
}

ResultRecord set_budget_amount(DatabaseService& books, const std::string& name, const std::string& account,
                               const std::string& month, double amount) {
    if (!std::isfinite(amount)) return refused("The amount is not a number.");
    return change_budget(books, name, [&](SQLite::Database& db, const Budget& budget) -> std::optional<std::string> {
        if (auto problem = account_problem(budget_accounts(db), account)) return problem;
        const auto months = budget_months(budget);
        if (std::find(months.begin(), months.end(), month) == months.end()) {
            return "The month " + month + " is not in the budget's year " + budget.first_day + " to " + budget.last_day +
                   ".";
        }
        // Rounded before it is written, so an amount that rounds to 0.00 clears the month.
        write_amount(db, budget.id, account, month, money::round2(amount));
        return std::nullopt;
    });
}

ResultRecord spread_budget(DatabaseService& books, const std::string& name, const std::string& account, double yearly) {
    if (!std::isfinite(yearly)) return refused("The amount is not a number.");
    return change_budget(books, name, [&](SQLite::Database& db, const Budget& budget) -> std::optional<std::string> {
        if (auto problem = account_problem(budget_accounts(db), account)) return problem;
        const auto months = budget_months(budget);
        // 1,000.00 over twelve months gives 83.33 each, which makes 999.96 in all; the last month
        // has to take the difference.
        const double each = money::round2(yearly / static_cast<double>(months.size()));
        double given = 0.0;
        for (std::size_t i = 0; i < months.size(); ++i) {
            // The last month gets what is left of the yearly amount: after eleven times 83.33, or
            // 916.63, it is 83.37. The months therefore add up to the amount asked for.
            const double amount = i + 1 < months.size() ? each : money::round2(yearly - given);
            given += amount;
            write_amount(db, budget.id, account, months[i], amount);
        }
        return std::nullopt;
    });
}

ResultRecord replace_budget_amounts(DatabaseService& books, const std::string& name, const BudgetAmounts& amounts) {
    for (const auto& [code, months] : amounts) {
        for (const auto& [month, amount] : months) {
            if (!std::isfinite(amount)) return refused("The amount of " + code + " for " + month + " is not a number.");
        }
    }
    return change_budget(books, name, [&](SQLite::Database& db, const Budget& budget) -> std::optional<std::string> {
        const auto accounts = budget_accounts(db);
        const auto months = budget_months(budget);
        // Every account and month is checked before the old amounts are deleted, including an
        // account that comes with no months.
        for (const auto& [code, by_month] : amounts) {
            if (auto problem = account_problem(accounts, code)) return problem;
            for (const auto& [month, amount] : by_month) {
                if (std::find(months.begin(), months.end(), month) == months.end()) {
                    return "The month " + month + " is not in the budget's year.";
                }
            }
        }
        // Clearing first makes this a full replacement: an account or month not given ends with no
        // amount, and an empty set of amounts empties the budget.
        database::sql::run(db, "DELETE FROM budget_amounts WHERE budget_id = ?", {budget.id});
        for (const auto& [code, by_month] : amounts) {
            for (const auto& [month, amount] : by_month) write_amount(db, budget.id, code, month, money::round2(amount));
        }
        return std::nullopt;
    });
}

ResultRecord import_budget(DatabaseService& books, const std::string& name, const std::filesystem::path& file) {
    const std::string label = file.filename().string();
    std::vector<CsvRow> rows;
    try {
        // The file is read and split before change_budget starts, so the write lock is not held
        // while the disk is read.
        rows = csv_rows(file_bytes(file), ',', label);
    } catch (const books::Error& e) {
        return refused(e.what());
    }
    // Places are counted from 1 for the user, while the loops count from 0; hence the r + 1 and c
    // + 1 passed in.
    auto at = [&](std::size_t line, std::size_t column, const std::string& what) {
        return label + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    };
    return change_budget(books, name, [&](SQLite::Database& db, const Budget& budget) -> std::optional<std::string> {
        if (rows.empty()) return label + " is empty: it needs a header of Account and the months.";
        const CsvRow& header = rows.front();
        if (header.empty() || text::to_lower(text::trim(header[0])) != "account") {
            return at(1, 1, "the first column must be headed Account");
        }
        const auto months = budget_months(budget);
        // The month of each header cell after the first, in file order: cell c of a row belongs to
        // columns[c - 1]. The months may come in any order and need not cover the year.
        std::vector<std::string> columns;
        for (std::size_t c = 1; c < header.size(); ++c) {
            const auto month = month_of(header[c]);
            if (!month) return at(1, c + 1, "\"" + header[c] + "\" is not a month (write 2025-01 or Jan 2025)");
            if (std::find(months.begin(), months.end(), *month) == months.end()) {
                return at(1, c + 1, *month + " is not in the budget's year " + budget.first_day + " to " + budget.last_day);
            }
            if (std::find(columns.begin(), columns.end(), *month) != columns.end()) {
                return at(1, c + 1, *month + " is given twice");
            }
            columns.push_back(*month);
        }
        if (columns.empty()) return at(1, 2, "no month is given");
        const auto accounts = budget_accounts(db);
        BudgetAmounts read;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const CsvRow& row = rows[r];
            if (row.size() == 1 && text::trim(row[0]).empty()) continue;  // a blank line
            if (row.size() != header.size()) {
                // Points to the first column missing or in excess: with 13 in the header, a line
                // of 11 is reported at column 12 and a line of 14 at column 14.
                return at(r + 1, std::min(row.size(), header.size()) + 1,
                          "the line has " + std::to_string(row.size()) + (row.size() == 1 ? " column" : " columns") +
                              " where the header has " +
                              std::to_string(header.size()));
            }
            const std::string code = text::trim(row[0]);
            if (auto problem = account_problem(accounts, code)) return at(r + 1, 1, *problem);
            if (read.count(code)) return at(r + 1, 1, "account " + code + " is given twice");
            auto& by_month = read[code];
            for (std::size_t c = 1; c < row.size(); ++c) {
                const std::string cell = text::trim(row[c]);
                // A blank cell is left out of by_month here, and the writing loop below turns it
                // into a 0.
                if (cell.empty()) continue;
                const auto amount = money::parse_amount(cell);
                if (!amount) return at(r + 1, c + 1, "\"" + cell + "\" is not an amount");
                by_month[columns[c - 1]] = money::round2(*amount);
            }
        }
        // Runs only once the whole file has been read without a problem. Each month in the header
        // is written for each account in the file, a blank cell as 0, which clears it. Accounts
        // and months the file does not name keep their amounts: a file with only Jan and Feb
        // leaves March as it was.
        for (const auto& [code, by_month] : read) {
            for (const auto& month : columns) {
                const auto found = by_month.find(month);
                write_amount(db, budget.id, code, month, found == by_month.end() ? 0.0 : found->second);
            }
        }
        return std::nullopt;
    });
}

}  // namespace tamsadle::reports
