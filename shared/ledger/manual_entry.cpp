// Accounts, bank lines and exchange rates entered by hand in the windows.
#include "shared/ledger/entries.hpp"

#include <cmath>
#include <set>
#include <variant>

#include "shared/bank/reconciliation.hpp"
#include "shared/database.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/money.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/text_utils.hpp"
#include "shared/listing/listings.hpp"
#include "shared/vat/postings.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

ResultRecord check_bank_line(DatabaseService& store, const BankLineDraft& draft);


bool is_protected_account(DatabaseService& store, const std::string& code) {
    for (const char* fixed : {RETAINED_EARNINGS_CODE, INCOME_SUMMARY_CODE, EXCHANGE_DIFFERENCES_CODE, BANK_TRANSFER_CODE, STOCK_CONTROL_CODE, TRADE_DEBTORS_CODE, TRADE_CREDITORS_CODE}) {
        if (code == fixed) return true;
    }
    if (!store.query("SELECT 1 FROM bank_accounts WHERE coa_code = ?", {code}).empty()) return true;
    const Rows account = store.query("SELECT is_locked FROM chart_of_accounts WHERE code = ?", {code});
    return !account.empty() && account.front().integer("is_locked").value_or(0) == 1;
}

ResultRecord save_account(DatabaseService& store, const AccountDraft& draft, bool is_new) {
    const std::string code = text::trim(draft.code);
    const std::string name = text::trim(draft.name);
    if (name.empty()) return refused("Enter the account's name.");
    const auto number = text::parse_integer(code);
    if (!number || code.find_first_not_of("0123456789") != std::string::npos) {
        return refused("The account code must be a whole number.");
    }
    const Rows category = store.query("SELECT range_from, range_to FROM coa_categories WHERE name = ?", {draft.category});
    if (category.empty()) return refused("Choose the account's category.");
    const auto from = category.front().integer("range_from").value_or(0);
    const auto to = category.front().integer("range_to").value_or(0);
    if (*number < from || *number > to) {
        return refused("Accounts of " + draft.category + " take codes from " + std::to_string(from) + " to " +
                       std::to_string(to) + ".");
    }
    const bool exists = !store.query("SELECT 1 FROM chart_of_accounts WHERE code = ?", {code}).empty();
    if (is_new && exists) return refused("There is already an account " + code + ".");
    if (!is_new && !exists) return refused("There is no account " + code + ".");
    if (!draft.is_active && is_protected_account(store, code)) {
        return refused("The account " + code + " is one the books rely on and stays active.");
    }
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        if (is_new) {
            sql::run(db,
                     "INSERT INTO chart_of_accounts (code, name, type, category, is_active, is_customized) "
                     "VALUES (?, ?, ?, ?, ?, 1)",
                     {code, name, store.get_type_from_category(draft.category), draft.category, draft.is_active});
            // Money in the bank is kept on a bank account's lines.
            if (draft.category == BANK_AND_CASH_CATEGORY) {
                sql::run(db, "INSERT INTO bank_accounts (name, coa_code, currency) VALUES (?, ?, ?)",
                         {name, code, listing::default_currency(store)});
            }
        } else {
            sql::run(db,
                     "UPDATE chart_of_accounts SET name = ?, category = ?, type = ?, is_active = ?, is_customized = 1 "
                     "WHERE code = ?",
                     {name, draft.category, store.get_type_from_category(draft.category), draft.is_active, code});
        }
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord set_account_active(DatabaseService& store, const std::string& code, bool active) {
    const Rows account = store.query("SELECT name, category FROM chart_of_accounts WHERE code = ?", {code});
    if (account.empty()) return refused("There is no account " + code + ".");
    if (!active && is_protected_account(store, code)) {
        return refused("The account " + code + " is one the books rely on and stays active.");
    }
    store.execute("UPDATE chart_of_accounts SET is_active = ? WHERE code = ?", {active, code});
    return done();
}

ResultRecord check_bank_line(DatabaseService& store, const BankLineDraft& draft) {
    if (auto problem = listing::date_problem(store, draft.transaction_date)) return refused(*problem);
    if (!std::isfinite(draft.amount) || money::round2(draft.amount) == 0.0) return refused("Enter the money in or out.");
    if (!money::is_amount(draft.amount)) {
        return refused("The amount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    if (store.query("SELECT 1 FROM bank_accounts WHERE id = ?", {draft.bank_account_id}).empty()) {
        return refused("Choose the bank account.");
    }
    const Rows nominal = store.query("SELECT is_active FROM chart_of_accounts WHERE code = ?", {draft.nominal_code});
    if (nominal.empty() || nominal.front().integer("is_active").value_or(0) != 1) {
        return refused("Choose an active nominal account.");
    }
    if (draft.vat_code && !text::trim(*draft.vat_code).empty()) {
        const auto split = vat::split_amount(store, text::trim(*draft.vat_code), draft.transaction_date, draft.amount,
                                             true, draft.vat_amount);
        if (const auto* problem = std::get_if<std::string>(&split)) return refused("VAT: " + *problem);
        if (std::get<vat::VatSplit>(split).vat != 0.0) {
            if (auto problem = vat::vat_account_problem(store, draft.nominal_code, draft.amount > 0)) {
                return refused(*problem);
            }
        }
    }
    return done();
}

ResultRecord add_bank_line(DatabaseService& store, const BankLineDraft& draft) {
    if (auto checked = check_bank_line(store, draft); !checked.success) return checked;
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        sql::run(db,
                 "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {draft.bank_account_id, draft.transaction_date, draft.description, draft.amount, draft.nominal_code});
        ResultRecord r = done();
        r.record_id = db.getLastInsertRowid();
        vat::write_bank_line_vat(store, db, *r.record_id, draft.vat_code, draft.vat_amount);
        tx.commit();
        return r;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord replace_bank_line(DatabaseService& store, std::int64_t bank_transaction_id, const BankLineDraft& draft) {
    // What decides is read inside the write: a reconciliation finished at
    // the same moment is seen.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const Rows line = store.query("SELECT bank_account_id, transaction_date, amount, nominal_code FROM bank_transactions "
                                  "WHERE id = ?",
                                  {bank_transaction_id});
    if (line.empty()) return refused("There is no such bank line.");
    if (const auto owner = bank_line_owner(store, bank_transaction_id)) return refused(owner->refusal);
    const Row& was = line.front();
    const std::string date = was.text("transaction_date").value_or("");
    if (auto problem = listing::existing_date_problem(store, date)) return refused(*problem);
    if (auto checked = check_bank_line(store, draft); !checked.success) return checked;
    // A reconciled line keeps what the bank agreed; its description may change.
    const bool agreed = was.integer("bank_account_id") == std::optional(draft.bank_account_id) &&
                        date == draft.transaction_date &&
                        money::round2(was.real("amount").value_or(0.0)) == money::round2(draft.amount) &&
                        was.text("nominal_code").value_or("") == draft.nominal_code;
    if (!agreed) {
        if (const auto refusal = bank::reconciled_line_refusal(store, bank_transaction_id)) return refused(*refusal);
    }
    sql::run(db,
             "UPDATE bank_transactions SET bank_account_id = ?, transaction_date = ?, description = ?, amount = ?, "
             "nominal_code = ? WHERE id = ?",
             {draft.bank_account_id, draft.transaction_date, draft.description, draft.amount, draft.nominal_code,
              bank_transaction_id});
    vat::write_bank_line_vat(store, db, bank_transaction_id, draft.vat_code, draft.vat_amount);
    tx.commit();
    return done();
}

ResultRecord delete_bank_line(DatabaseService& store, std::int64_t bank_transaction_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const Rows line = store.query("SELECT transaction_date FROM bank_transactions WHERE id = ?", {bank_transaction_id});
    if (line.empty()) return refused("There is no such bank line.");
    if (const auto owner = bank_line_owner(store, bank_transaction_id)) return refused(owner->refusal);
    const std::string date = line.front().text("transaction_date").value_or("");
    if (auto problem = listing::existing_date_problem(store, date)) return refused(*problem);
    if (const auto refusal = bank::reconciled_line_refusal(store, bank_transaction_id)) return refused(*refusal);
    sql::run(db, "DELETE FROM bank_transactions WHERE id = ?", {bank_transaction_id});
    tx.commit();
    return done();
}

ResultRecord set_exchange_rate(DatabaseService& store, const std::string& currency_code, const std::string& effective_date,
                                                double rate) {
    if (!dates::parse_iso(effective_date)) {
        return refused("The date '" + effective_date + "' is not a calendar date of the form YYYY-MM-DD.");
    }
    if (!std::isfinite(rate) || rate <= 0.0 || rate >= money::RATE_LIMIT) {
        return refused("The rate must be a number above 0 and below 1,000,000.");
    }
    if (store.query("SELECT 1 FROM currencies WHERE code = ?", {currency_code}).empty()) {
        return refused("There is no currency " + currency_code + ".");
    }
    store.execute("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date, source, is_manual_override) "
            "VALUES (?, ?, ?, 'MANUAL', 1) ON CONFLICT(currency_code, effective_date) DO UPDATE SET "
            "rate_to_default = excluded.rate_to_default, source = 'MANUAL', is_manual_override = 1, "
            "updated_at = CURRENT_TIMESTAMP",
            {currency_code, rate, effective_date});
    return done();
}

ResultRecord delete_exchange_rate(DatabaseService& store, const std::string& currency_code, const std::string& effective_date) {
    if (store.execute("DELETE FROM exchange_rates WHERE currency_code = ? AND effective_date = ?",
                {currency_code, effective_date}) == 0) {
        return refused("There is no rate of " + currency_code + " from " + effective_date + ".");
    }
    return done();
}

// ---- Bank accounts ----

ResultRecord save_bank_account(DatabaseService& store, const BankAccountDraft& draft,
                                                std::optional<std::int64_t> bank_account_id) {
    const std::string name = text::trim(draft.name);
    if (name.empty()) return refused("Enter the bank account's name.");
    const std::string currency = text::trim(draft.currency);
    if (store.query("SELECT 1 FROM currencies WHERE code = ?", {currency}).empty()) {
        return refused("Choose the bank account's currency.");
    }
    std::optional<std::string> code;
    if (draft.coa_code && !text::trim(*draft.coa_code).empty()) code = text::trim(*draft.coa_code);
    const Rows existing = bank_account_id
                              ? store.query("SELECT coa_code, currency FROM bank_accounts WHERE id = ?", {*bank_account_id})
                              : Rows{};
    if (bank_account_id && existing.empty()) return refused("There is no such bank account.");
    if (bank_account_id) {
        const bool has_lines =
            !store.query("SELECT 1 FROM bank_transactions WHERE bank_account_id = ? LIMIT 1", {*bank_account_id}).empty();
        if (has_lines && existing.front().text("currency").value_or("") != currency) {
            return refused("The bank account has lines in " + existing.front().text("currency").value_or("") +
                           "; its currency cannot change.");
        }
        if (has_lines && existing.front().text("coa_code") != code) {
            return refused("The bank account has lines; its chart account cannot change.");
        }
    }
    if (code) {
        const auto account = listing::find_account(store, *code);
        if (!account) return refused("There is no account " + *code + " in the chart of accounts.");
        if (account->category != BANK_AND_CASH_CATEGORY) {
            return refused("The account " + *code + " is not in " + BANK_AND_CASH_CATEGORY + ".");
        }
        const Rows taken = store.query("SELECT name FROM bank_accounts WHERE coa_code = ? AND id IS NOT ?",
                                 {*code, bank_account_id ? Value(*bank_account_id) : Value(nullptr)});
        if (!taken.empty()) {
            return refused("The account " + *code + " already belongs to the bank account " +
                           taken.front().text("name").value_or("") + ".");
        }
    }
    try {
        SQLite::Database& db = ServiceAccess::connection(store);
        database::WriteTransaction tx(db);
        if (!code) {
            // The first free code of Bank & Cash.
            const Rows range = store.query("SELECT range_from, range_to FROM coa_categories WHERE name = ?",
                                     {std::string(BANK_AND_CASH_CATEGORY)});
            if (range.empty()) return refused("The chart of accounts has no category Bank & Cash.");
            const auto from = range.front().integer("range_from").value_or(0);
            const auto to = range.front().integer("range_to").value_or(0);
            // The codes in use, read once, then the first gap.
            std::set<long long> taken;
            for (const auto& row : store.query("SELECT code FROM chart_of_accounts")) {
                if (const auto n = text::parse_integer(row.text("code").value_or(""))) taken.insert(*n);
            }
            for (auto candidate = from; candidate <= to && !code; ++candidate) {
                if (!taken.count(candidate)) code = std::to_string(candidate);
            }
            if (!code) return refused("Bank & Cash has no free account code left; choose an account.");
            sql::run(db,
                     "INSERT INTO chart_of_accounts (code, name, type, category, is_active, is_customized) "
                     "VALUES (?, ?, ?, ?, 1, 1)",
                     {*code, name, store.get_type_from_category(std::string(BANK_AND_CASH_CATEGORY)),
                      std::string(BANK_AND_CASH_CATEGORY)});
        }
        std::int64_t id = 0;
        if (bank_account_id) {
            sql::run(db,
                     "UPDATE bank_accounts SET name = ?, bank_name = ?, account_number = ?, currency = ?, coa_code = ?, "
                     "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                     {name, text::trim(draft.bank_name), text::trim(draft.account_number), currency, *code,
                      *bank_account_id});
            id = *bank_account_id;
        } else {
            sql::run(db,
                     "INSERT INTO bank_accounts (name, bank_name, account_number, currency, coa_code) "
                     "VALUES (?, ?, ?, ?, ?)",
                     {name, text::trim(draft.bank_name), text::trim(draft.account_number), currency, *code});
            id = db.getLastInsertRowid();
        }
        tx.commit();
        ResultRecord result = done();
        result.record_id = id;
        return result;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

ResultRecord delete_bank_account(DatabaseService& store, std::int64_t bank_account_id) {
    const Rows account = store.query("SELECT name FROM bank_accounts WHERE id = ?", {bank_account_id});
    if (account.empty()) return refused("There is no such bank account.");
    const Rows lines = store.query("SELECT COUNT(*) AS n FROM bank_transactions WHERE bank_account_id = ?", {bank_account_id});
    const auto count = lines.front().integer("n").value_or(0);
    if (count > 0) {
        return refused("The bank account " + account.front().text("name").value_or("") + " has " +
                       std::to_string(count) + (count == 1 ? " line" : " lines") + " and stays in the books.");
    }
    store.execute("DELETE FROM bank_accounts WHERE id = ?", {bank_account_id});
    return done();
}

}  // namespace tamsadle::ledger
