// What each category of the chart of accounts is: its type, the part of the
// accounts it belongs to and the side its balance normally stands on. The
// engine, the reports and the windows read categories through this table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsadle::database {

enum class AccountSection { income, cost_of_sales, expenses, taxation, assets, liabilities, equity };

// Where an account's movement stands in the statement of cash flows: in
// the profit, the cash itself, or an activity (depreciation is added back
// among the operating ones).
enum class CashActivity { profit, cash, operating, depreciation, investing, financing };

struct AccountClass {
    std::string_view category;
    std::string_view type;  // as chart_of_accounts.type keeps it
    AccountSection section;
    int normal_sign;  // +1: a debit balance is normal; -1: a credit balance
    CashActivity cash_activity;
    constexpr bool profit_and_loss() const {
        return section == AccountSection::income || section == AccountSection::cost_of_sales ||
               section == AccountSection::expenses || section == AccountSection::taxation;
    }
};

// The thirteen default categories, in the order of the chart.
inline constexpr AccountClass ACCOUNT_CLASSES[] = {
    {"Income", "Revenue", AccountSection::income, -1, CashActivity::profit},
    {"Cost of Sale", "Expense", AccountSection::cost_of_sales, +1, CashActivity::profit},
    {"Admin Expenses", "Expense", AccountSection::expenses, +1, CashActivity::profit},
    {"Depreciation(P&L)", "Expense", AccountSection::expenses, +1, CashActivity::profit},
    {"Finance Cost", "Expense", AccountSection::expenses, +1, CashActivity::profit},
    {"Taxation(P&L)", "Expense", AccountSection::taxation, +1, CashActivity::profit},
    {"Fixed Assets", "Asset", AccountSection::assets, +1, CashActivity::investing},
    {"Accumulated Depreciation(BS)", "Asset", AccountSection::assets, +1, CashActivity::depreciation},
    {"Bank & Cash", "Asset", AccountSection::assets, +1, CashActivity::cash},
    {"Current Assets", "Asset", AccountSection::assets, +1, CashActivity::operating},
    {"Current Liabilities", "Liability", AccountSection::liabilities, -1, CashActivity::operating},
    {"Long Term Liabilities", "Liability", AccountSection::liabilities, -1, CashActivity::financing},
    {"Equity and Reserves", "Equity", AccountSection::equity, -1, CashActivity::financing},
};

// The class of a category, compared as exact text; null for any other.
constexpr const AccountClass* account_class(std::string_view category) {
    for (const auto& c : ACCOUNT_CLASSES) {
        if (c.category == category) return &c;
    }
    return nullptr;
}

// The category charts written before the thirteen categories gave their
// expenses. Its accounts stand in the profit and loss: the year end closes
// them and the reports' retained earnings count them.
inline constexpr std::string_view OLDER_EXPENSES_CATEGORY = "Expenses";

// Whether the accounts of a category stand in the profit and loss (and so
// are closed to retained earnings at each year end).
constexpr bool in_profit_and_loss(std::string_view category) {
    if (category == OLDER_EXPENSES_CATEGORY) return true;
    const AccountClass* c = account_class(category);
    return c != nullptr && c->profit_and_loss();
}

// The categories whose class satisfies a condition, in the chart's order.
template <class Condition>
std::vector<std::string> categories_where(Condition condition) {
    std::vector<std::string> out;
    for (const auto& c : ACCOUNT_CLASSES) {
        if (condition(c)) out.emplace_back(c.category);
    }
    return out;
}

}  // namespace tamsadle::database
