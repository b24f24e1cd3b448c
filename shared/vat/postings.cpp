#include "shared/vat/postings.hpp"

#include <cmath>

#include "shared/database.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/statement.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::vat {

using namespace tamsadle::database;

namespace {

const char* side_text(VatSide side) { return side == VatSide::sales ? "sales" : "purchases"; }

// The amount as the return counts it: a sale is counted on a credit, a
// purchase on a debit; the other way round lowers the box.
double as_returned(VatSide side, bool credit, double magnitude) {
    const bool counts = side == VatSide::sales ? credit : !credit;
    return counts ? magnitude : -magnitude;
}

std::string category_of(DatabaseService& store, const std::string& code) {
    const auto account = listing::find_account(store, code);
    return account ? account->category : std::string();
}

}  // namespace

VatSide side_of(const std::string& category, bool credit) {
    if (category == OLDER_EXPENSES_CATEGORY) return VatSide::purchases;
    if (const AccountClass* c = account_class(category)) {
        if (c->section == AccountSection::income) return VatSide::sales;
        if (c->profit_and_loss()) return VatSide::purchases;
    }
    return credit ? VatSide::sales : VatSide::purchases;
}

const char* vat_account(VatSide side) { return side == VatSide::sales ? VAT_OUTPUT_CODE : VAT_INPUT_CODE; }

std::optional<std::string> vat_account_problem(DatabaseService& store, const std::string& account_code, bool credit) {
    const char* account = vat_account(side_of(category_of(store, account_code), credit));
    const auto posted = listing::find_account(store, account);
    if (posted && posted->active) return std::nullopt;
    return std::string("The VAT account ") + account + " is not an active account of the chart.";
}

std::variant<VatSplit, std::string> split_amount(DatabaseService& store, const std::string& code, const std::string& date,
                                                 double amount, bool gross, std::optional<double> given_vat) {
    const auto rate = trade::vat_rate_on(store, code, date);
    if (!rate) return "there is no VAT code " + code + " in force on " + date + ".";
    VatSplit out;
    out.code = rate->code;
    out.rate = rate->rate;
    out.in_return = rate->in_return;
    const double magnitude = std::abs(amount), sign = amount < 0 ? -1.0 : 1.0;
    double vat = 0.0;
    if (given_vat) {
        if (!std::isfinite(*given_vat)) return std::string("the VAT must be a number.");
        vat = money::round2(std::abs(*given_vat));
        if (*given_vat != 0.0 && (*given_vat < 0) != (amount < 0)) {
            return std::string("the VAT goes the same way as the amount.");
        }
        if (gross && vat > money::round2(magnitude)) {
            return "the VAT (" + money::format_amount(vat) + ") is more than the amount (" +
                   money::format_amount(magnitude) + ").";
        }
    } else {
        vat = money::round2(gross ? magnitude * out.rate / (100.0 + out.rate) : magnitude * out.rate / 100.0);
    }
    out.vat = sign * vat;
    out.net = sign * (gross ? money::round2(money::round2(magnitude) - vat) : money::round2(magnitude));
    return out;
}

std::optional<double> own_vat(DatabaseService& store, const std::string& code, const std::string& date, double amount,
                              bool gross, double vat) {
    const auto at_rate = split_amount(store, code, date, amount, gross, std::nullopt);
    const auto* split = std::get_if<VatSplit>(&at_rate);
    if (split && split->vat == vat) return std::nullopt;
    return vat;
}

namespace {

void clear_bank_line_vat(SQLite::Database& db, std::int64_t bank_transaction_id) {
    const auto journal = sql::query(db, "SELECT journal_entry_id FROM vat_postings WHERE bank_transaction_id = ?",
                                    {bank_transaction_id});
    if (journal.empty()) return;
    const Value id = journal.front()["journal_entry_id"];
    sql::run(db, "DELETE FROM vat_postings WHERE bank_transaction_id = ?", {bank_transaction_id});
    sql::run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id = ?", {id});
    sql::run(db, "DELETE FROM journal_entries WHERE id = ?", {id});
}

}  // namespace

void write_bank_line_vat(DatabaseService& store, SQLite::Database& db, std::int64_t bank_transaction_id,
                         const std::optional<std::string>& code, std::optional<double> given_vat) {
    clear_bank_line_vat(db, bank_transaction_id);
    if (!code || text::trim(*code).empty()) return;
    const auto line = sql::query(db,
                                 "SELECT bt.transaction_date, bt.description, bt.amount, bt.nominal_code, ba.currency "
                                 "FROM bank_transactions bt JOIN bank_accounts ba ON ba.id = bt.bank_account_id "
                                 "WHERE bt.id = ?",
                                 {bank_transaction_id});
    if (line.empty()) return;
    const Row& l = line.front();
    const std::string date = l.text("transaction_date").value_or("");
    const std::string nominal = l.text("nominal_code").value_or("");
    const double amount = l.real("amount").value_or(0.0);
    const auto split = split_amount(store, text::trim(*code), date, amount, true, given_vat);
    if (const auto* problem = std::get_if<std::string>(&split)) throw Refusal("VAT: " + *problem);
    const VatSplit& s = std::get<VatSplit>(split);
    // Money in is a credit to the nominal account, money out a debit.
    const bool credit = amount > 0;
    const VatSide side = side_of(category_of(store, nominal), credit);
    const std::string books_currency = listing::default_currency(store);
    const std::string currency = l.text("currency").value_or(books_currency);
    const double rate = currency == books_currency
                            ? 1.0
                            : store.get_exchange_rate_to_default(currency, date).value_or(1.0);
    const double gross_books = money::round2(std::abs(amount) * rate);
    const double vat_books = money::round2(std::abs(s.vat) * rate);
    const double net_books = money::round2(gross_books - vat_books);
    std::optional<std::int64_t> journal;
    if (vat_books != 0.0) {
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
                 {date, "VAT-BL-" + std::to_string(bank_transaction_id),
                  "[System] VAT " + s.code + " on bank line " + std::to_string(bank_transaction_id) + ": " +
                      l.text("description").value_or("")});
        journal = db.getLastInsertRowid();
        // The VAT leaves the nominal account for the VAT account, on the side
        // the line posted the nominal account.
        const char* account = vat_account(side);
        const std::string text = "VAT " + s.code + " " + money::format_amount(s.rate) + "%";
        if (credit) {
            sql::add_journal_line(db, *journal, nominal, vat_books, 0.0, text);
            sql::add_journal_line(db, *journal, account, 0.0, vat_books, text);
        } else {
            sql::add_journal_line(db, *journal, account, vat_books, 0.0, text);
            sql::add_journal_line(db, *journal, nominal, 0.0, vat_books, text);
        }
    }
    sql::run(db,
             "INSERT INTO vat_postings (bank_transaction_id, vat_code, rate, side, net, vat, own_vat, journal_entry_id) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {bank_transaction_id, s.code, s.rate, side_text(side), as_returned(side, credit, net_books),
              as_returned(side, credit, vat_books), std::abs(s.vat), journal ? Value(*journal) : Value(nullptr)});
}

std::optional<std::int64_t> bank_line_of_vat_journal(DatabaseService& store, std::int64_t journal_entry_id) {
    const Rows r = store.query("SELECT bank_transaction_id FROM vat_postings WHERE journal_entry_id = ? AND "
                               "bank_transaction_id IS NOT NULL",
                               {journal_entry_id});
    if (r.empty()) return std::nullopt;
    return r.front().integer("bank_transaction_id");
}

void write_journal_line_vat(DatabaseService& store, SQLite::Database& db, std::int64_t journal_entry_id,
                            std::int64_t line_id, const std::string& account_code, bool debit, const std::string& date,
                            double net, const EntryVat& vat) {
    const auto rate = trade::vat_rate_on(store, vat.code, date);
    if (!rate) throw Refusal("There is no VAT code " + vat.code + " in force on " + date + ".");
    const bool credit = !debit;
    const VatSide side = side_of(category_of(store, account_code), credit);
    const double amount = money::round2(std::abs(vat.vat));
    std::optional<std::int64_t> vat_line;
    if (amount != 0.0) {
        sql::add_journal_line(db, journal_entry_id, vat_account(side), debit ? amount : 0.0, debit ? 0.0 : amount,
                              "VAT " + rate->code + " " + money::format_amount(rate->rate) + "%");
        vat_line = db.getLastInsertRowid();
    }
    sql::run(db,
             "INSERT INTO vat_postings (journal_entry_line_id, vat_code, rate, side, net, vat, own_vat, journal_entry_id, "
             "vat_line_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {line_id, rate->code, rate->rate, side_text(side), as_returned(side, credit, money::round2(std::abs(net))),
              as_returned(side, credit, amount), amount, journal_entry_id,
              vat_line ? Value(*vat_line) : Value(nullptr)});
}

}  // namespace tamsadle::vat
