#include "shared/bank/statement_import.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "shared/bank/bank_rules.hpp"
#include "shared/bank/line_matching.hpp"
#include "shared/bank/reconciliation.hpp"
#include "shared/books/error.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/vat/periods.hpp"
#include "shared/vat/postings.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::bank {

using namespace tamsadle::database;

namespace {

books::Error refusal(const std::string& message) { return books::Error(books::ErrorKind::refused, message); }

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw books::Error(books::ErrorKind::input_output, "The file " + file.string() + " cannot be read.");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw books::Error(books::ErrorKind::input_output, "The file " + file.string() + " cannot be read.");
    return bytes;
}

std::string sha256_hex(const std::string& bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The format a file's name and first bytes tell.
std::optional<FileFormat> format_of(const std::filesystem::path& file, const std::string& bytes) {
    const std::string extension = text::to_lower(file.extension().string());
    if (extension == ".qif") return FileFormat::qif;
    if (extension == ".csv") return FileFormat::csv;
    if (extension == ".ofx" || extension == ".qfx") return FileFormat::ofx;
    if (extension == ".053" || extension == ".camt") return FileFormat::camt;
    const std::string start = text::to_lower(bytes.substr(0, 4096));
    if (start.find("!type:") != std::string::npos || start.find("!account") != std::string::npos) return FileFormat::qif;
    if (start.find("ofxheader") != std::string::npos || start.find("<ofx>") != std::string::npos) return FileFormat::ofx;
    if (start.find("camt.053") != std::string::npos) return FileFormat::camt;
    // Other XML is read as ISO 20022, the banks' XML statement.
    if (extension == ".xml" || start.starts_with("<?xml")) return FileFormat::camt;
    return std::nullopt;
}

// One statement of the file: a file of several statements of one account
// (days of a CAMT file, sections of a QIF file) gives their lines in order.
Statement one_statement(std::vector<Statement> statements) {
    std::set<std::string> accounts;
    for (const Statement& s : statements) {
        if (s.account && !s.account->empty()) accounts.insert(*s.account);
    }
    if (accounts.size() > 1) {
        std::string names;
        for (const std::string& a : accounts) names += (names.empty() ? "" : ", ") + a;
        throw refusal("The file holds the statements of several accounts (" + names +
                      "); import each account's statement on its own.");
    }
    Statement out;
    for (Statement& s : statements) {
        if (!out.currency) out.currency = s.currency;
        if (!out.account) out.account = s.account;
        if (!out.opening) out.opening = s.opening;
        if (s.closing) out.closing = s.closing;
        std::move(s.lines.begin(), s.lines.end(), std::back_inserter(out.lines));
    }
    return out;
}

Statement read_statement(const std::filesystem::path& file, const std::string& bytes, FileFormat format,
                         const ReadOptions& options) {
    switch (format) {
        case FileFormat::qif:
            return one_statement(read_qif(bytes, options.date_order));
        case FileFormat::csv:
            if (!options.mapping) throw refusal("A CSV file is read through the mapping of its bank: choose one.");
            return read_csv(bytes, *options.mapping);
        case FileFormat::ofx:
            return one_statement(read_ofx(file, bytes));
        case FileFormat::camt:
            return one_statement(read_camt(bytes));
    }
    throw refusal("The file " + file.filename().string() + " is not a statement the program reads.");
}

std::string shifted(const std::string& date, int days) {
    const auto day = dates::parse_iso(date);
    if (!day) return date;
    return dates::to_iso(std::chrono::year_month_day(std::chrono::sys_days(*day) + std::chrono::days(days)));
}

// "line 12 (2024-03-01, -45.00)": a line as a message names it.
std::string line_name(const PreviewLine& l, std::size_t index) {
    return "Line " + std::to_string(l.line.source_line > 0 ? static_cast<std::size_t>(l.line.source_line) : index + 1) +
           " (" + l.line.date + ", " + money::format_2f(l.line.amount) + ")";
}

}  // namespace

std::string format_name(FileFormat format) {
    switch (format) {
        case FileFormat::ofx: return "ofx";
        case FileFormat::qif: return "qif";
        case FileFormat::csv: return "csv";
        case FileFormat::camt: return "camt";
    }
    return "";
}

std::optional<FileFormat> format_named(const std::string& name) {
    for (const auto f : {FileFormat::ofx, FileFormat::qif, FileFormat::csv, FileFormat::camt}) {
        if (text::to_lower(name) == format_name(f)) return f;
    }
    return std::nullopt;
}

std::string decision_name(Decision decision) {
    switch (decision) {
        case Decision::add: return "new";
        case Decision::already: return "already in the books";
        case Decision::same: return "likely in the books";
        case Decision::leave: return "left out";
        case Decision::pay: return "pays documents";
    }
    return "";
}

Preview preview_import(DatabaseService& store, std::int64_t bank_account_id, const std::filesystem::path& file,
                       const ReadOptions& options, const std::optional<std::string>& otherwise_account) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const Rows account = sql::query(db, "SELECT name, currency FROM bank_accounts WHERE id = ?", {bank_account_id});
    if (account.empty()) throw refusal("Choose the bank account.");
    const std::string bytes = file_bytes(file);
    Preview out;
    out.bank_account_id = bank_account_id;
    out.file_name = file.filename().string();
    out.sha256 = sha256_hex(bytes);
    const auto format = options.format ? options.format : format_of(file, bytes);
    if (!format) {
        throw refusal("The file " + out.file_name +
                      " is not a statement the program can tell (OFX, QFX, QIF, CSV or CAMT.053); say which it is.");
    }
    out.format = *format;
    Statement statement = read_statement(file, bytes, *format, options);
    const std::string currency = account.front().text("currency").value_or("");
    if (statement.currency && text::to_upper(*statement.currency) != text::to_upper(currency)) {
        throw refusal("The statement is in " + *statement.currency + "; the account " +
                      account.front().text("name").value_or("") + " is kept in " + currency + ".");
    }
    out.closing = statement.closing;
    const std::vector<std::string> identifiers = line_identifiers(statement);

    // Lines imported before, by their identifiers (through their index).
    std::set<std::int64_t> claimed;
    {
        SQLite::Statement known(db, "SELECT bank_transaction_id FROM bank_line_identifiers WHERE bank_account_id = ? "
                                    "AND identifier = ?");
        for (std::size_t i = 0; i < statement.lines.size(); ++i) {
            PreviewLine l{std::move(statement.lines[i]), identifiers[i]};
            known.bind(1, static_cast<std::int64_t>(bank_account_id));
            known.bind(2, l.identifier);
            if (known.executeStep()) {
                l.decision = Decision::already;
                l.books_line = known.getColumn(0).getInt64();
                claimed.insert(*l.books_line);
            } else if (money::round2(l.line.amount) == 0.0) {
                l.decision = Decision::leave;  // a line of no money posts nothing
            }
            known.reset();
            out.lines.push_back(std::move(l));
        }
    }

    // The books' lines a few days either side of the statement, in one
    // reading through the account's date index: a new line that looks like
    // one of them is offered as the same. A line with the bank's own
    // identifier is only ever the same as one without (typed by hand, or
    // read from a file that had none).
    std::string first, last;
    for (const PreviewLine& l : out.lines) {
        if (l.decision != Decision::add) continue;
        if (first.empty() || l.line.date < first) first = l.line.date;
        if (last.empty() || l.line.date > last) last = l.line.date;
    }
    if (!first.empty()) {
        struct Candidate {
            std::int64_t id;
            BooksLine line;
            bool bank_id;
        };
        std::map<long long, std::vector<Candidate>> by_pennies;
        const Rows near = sql::query(
            db,
            "SELECT t.id, t.transaction_date, t.amount, t.description, substr(i.identifier, 1, 3) = 'id:' AS bank_id "
            "FROM bank_transactions t LEFT JOIN bank_line_identifiers i ON i.bank_transaction_id = t.id "
            "WHERE t.bank_account_id = ? AND t.transaction_date BETWEEN ? AND ? ORDER BY t.transaction_date, t.id",
            {bank_account_id, shifted(first, -5), shifted(last, 5)});
        for (const Row& r : near) {
            const std::int64_t id = r.integer("id").value_or(0);
            if (claimed.count(id) != 0) continue;
            const double amount = r.real("amount").value_or(0.0);
            by_pennies[std::llround(money::round2(amount) * 100.0)].push_back(
                {id, {r.text("transaction_date").value_or(""), amount, r.text("description").value_or("")},
                 r.integer("bank_id").value_or(0) != 0});
        }
        // A receipt's or payment's line reads "Receipt RCP-0001 INV-0001";
        // the bank names the party, so the party's name is compared too.
        std::map<std::int64_t, BooksLine> named;
        auto compared = [&](const Candidate& c) -> const BooksLine& {
            const bool money_line = std::any_of(std::begin(trade::BOTH_SIDES), std::end(trade::BOTH_SIDES), [&](const auto& side) {
                return c.line.description.starts_with(std::string(side.money_word) + " ");
            });
            if (!money_line) return c.line;
            auto [at, fresh] = named.try_emplace(c.id, c.line);
            if (fresh) {
                const auto owner = ledger::bank_line_owner(store, c.id);
                if (owner && owner->money_kind) {
                    if (const auto m = trade::find_money(store, *owner->money_kind, owner->id)) {
                        at->second.description += " " + m->party_name;
                    }
                }
            }
            return at->second;
        };
        for (PreviewLine& l : out.lines) {
            if (l.decision != Decision::add) continue;
            const auto found = by_pennies.find(std::llround(money::round2(l.line.amount) * 100.0));
            if (found == by_pennies.end()) continue;
            const bool has_bank_id = l.identifier.rfind("id:", 0) == 0;
            const Candidate* best = nullptr;
            int best_likeness = 0;
            for (const Candidate& c : found->second) {
                if (claimed.count(c.id) != 0 || (has_bank_id && c.bank_id)) continue;
                const int alike = likeness(l.line, compared(c));
                if (alike > best_likeness) {
                    best = &c;
                    best_likeness = alike;
                }
            }
            if (best != nullptr && best_likeness >= SAME_LINE_LIKENESS) {
                l.decision = Decision::same;
                l.books_line = best->id;
                l.likeness = best_likeness;
                claimed.insert(best->id);
            }
        }
    }
    // New lines that pay open invoices or bills, read once for them all.
    std::optional<DocumentMatcher> matcher;
    if (options.pay_documents &&
        std::any_of(out.lines.begin(), out.lines.end(), [](const PreviewLine& l) { return l.decision == Decision::add; })) {
        matcher.emplace(store, currency);
        for (PreviewLine& l : out.lines) {
            if (l.decision != Decision::add) continue;
            l.money = matcher->match(l.line);
            if (l.money) l.decision = Decision::pay;
        }
    }
    const std::vector<BankRule> rules = list_bank_rules(store);
    for (PreviewLine& l : out.lines) {
        if (otherwise_account) l.account = text::trim(*otherwise_account);
        for (const BankRule& rule : rules) {
            if (!fits(rule, l.line)) continue;
            l.account = rule.account;
            l.rule = rule.name;
            l.vat_code = rule.vat_code;
            // The rule's party: its money, paying what owes the amount, else on account.
            if (rule.party_id && rule.party_code && matcher && l.decision == Decision::add) {
                l.money = matcher->for_party(l.line, *rule.party_id, *rule.party_code + " " + rule.party_name);
                l.decision = Decision::pay;
            }
            if (rule.description && !rule.description->empty()) l.line.description = *rule.description;
            break;
        }
    }
    return out;
}

ResultRecord import_statement(DatabaseService& store, const Preview& preview) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (sql::query(db, "SELECT 1 FROM bank_accounts WHERE id = ?", {preview.bank_account_id}).empty()) {
        return refused("Choose the bank account.");
    }
    // Every line to add checked before anything is written.
    std::map<std::string, bool> accounts;  // code: active
    // A statement's lines share a few dates: each date is checked once.
    std::map<std::string, std::optional<std::string>> date_problems;
    for (std::size_t i = 0; i < preview.lines.size(); ++i) {
        const PreviewLine& l = preview.lines[i];
        if (l.decision == Decision::pay && (!l.money || l.money->party_id == 0)) {
            return refused(line_name(l, i) + " names no customer or supplier: post it to an account.");
        }
        if (l.decision != Decision::add) continue;
        auto checked = date_problems.find(l.line.date);
        if (checked == date_problems.end()) {
            checked = date_problems.emplace(l.line.date, listing::date_problem(store, l.line.date)).first;
        }
        if (checked->second) return refused(line_name(l, i) + ": " + *checked->second);
        if (!std::isfinite(l.line.amount) || money::round2(l.line.amount) == 0.0 || !money::is_amount(l.line.amount)) {
            return refused(line_name(l, i) + ": the amount must be money in or out below " +
                           money::format_amount(money::AMOUNT_LIMIT) + ".");
        }
        if (l.account.empty()) {
            return refused(line_name(l, i) + " has no account: choose the account it posts to.");
        }
        auto found = accounts.find(l.account);
        if (found == accounts.end()) {
            const Rows a = sql::query(db, "SELECT is_active FROM chart_of_accounts WHERE code = ?", {l.account});
            found = accounts.emplace(l.account, !a.empty() && a.front().integer("is_active").value_or(0) == 1).first;
        }
        if (!found->second) return refused(line_name(l, i) + ": there is no active account " + l.account + ".");
        if (l.vat_code) {
            const auto split = vat::split_amount(store, *l.vat_code, l.line.date, l.line.amount, true, std::nullopt);
            if (const auto* problem = std::get_if<std::string>(&split)) {
                return refused(line_name(l, i) + ": VAT: " + *problem);
            }
        }
    }
    const Value closing_date = preview.closing ? Value(preview.closing->date) : Value(nullptr);
    const Value closing_amount = preview.closing ? Value(preview.closing->amount) : Value(nullptr);
    sql::run(db,
             "INSERT INTO bank_imports (bank_account_id, file_name, format, sha256, imported_by, statement_date, "
             "closing_balance) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {preview.bank_account_id, preview.file_name, format_name(preview.format), preview.sha256,
              ServiceAccess::acting_user(store),
              closing_date, closing_amount});
    const std::int64_t import_id = db.getLastInsertRowid();
    int added = 0, already = 0, same = 0, left_out = 0;
    SQLite::Statement known(db, "SELECT 1 FROM bank_line_identifiers WHERE bank_account_id = ? AND identifier = ?");
    SQLite::Statement line(db, "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, "
                               "balance, nominal_code) VALUES (?, ?, ?, ?, ?, ?)");
    SQLite::Statement identifier(db, "INSERT INTO bank_line_identifiers (bank_transaction_id, bank_account_id, "
                                     "identifier, import_id, money_kind, money_id) VALUES (?, ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < preview.lines.size(); ++i) {
        const PreviewLine& l = preview.lines[i];
        if (l.decision == Decision::already) ++already;
        if (l.decision == Decision::same) ++same;
        if (l.decision == Decision::leave) ++left_out;
        if (l.decision != Decision::add && l.decision != Decision::pay) continue;
        // Imported meanwhile (another import, or the same line twice in the preview).
        sql::bind_all(known, {preview.bank_account_id, l.identifier});
        const bool there = known.executeStep();
        known.reset();
        if (there) {
            ++already;
            continue;
        }
        std::string description = l.line.description;
        if (!l.line.memo.empty() && l.line.memo != description) {
            description += description.empty() ? l.line.memo : " - " + l.line.memo;
        }
        std::int64_t written = 0;
        Value money_kind(nullptr), money_id(nullptr);
        if (l.decision == Decision::pay) {
            // Through the receipt or payment itself, which writes the bank line.
            MoneyDraft draft;
            draft.party_id = l.money->party_id;
            draft.bank_account_id = preview.bank_account_id;
            draft.date = l.line.date;
            draft.amount = std::fabs(l.line.amount);
            draft.method = "Bank transfer";
            draft.reference = l.line.reference.empty() ? description : l.line.reference;
            for (const DocumentPart& p : l.money->parts) draft.allocations.push_back({p.document_id, p.amount});
            const ResultRecord paid = trade::record_money_within(store, l.money->kind, draft, &written);
            if (!paid.success) return refused(line_name(l, i) + ": " + paid.error.value_or(""));
            money_kind = l.money->kind == MoneyKind::receipt ? "receipt" : "payment";
            money_id = paid.record_id.value_or(0);
        } else {
            sql::bind_all(line, {preview.bank_account_id, l.line.date, description, l.line.amount,
                                 l.line.balance ? Value(*l.line.balance) : Value(nullptr), l.account});
            line.exec();
            line.reset();
            written = db.getLastInsertRowid();
            // The rule's VAT code, split off the line as when it is typed.
            if (l.vat_code) vat::write_bank_line_vat(store, db, written, l.vat_code);
        }
        sql::bind_all(identifier, {written, preview.bank_account_id, l.identifier, import_id, money_kind, money_id});
        identifier.exec();
        identifier.reset();
        ++added;
    }
    sql::run(db,
             "UPDATE bank_imports SET lines_added = ?, lines_already = ?, lines_same = ?, lines_left_out = ? WHERE id = ?",
             {added, already, same, left_out, import_id});
    tx.commit();
    ResultRecord r = done();
    r.record_id = import_id;
    return r;
}

std::vector<ImportRecord> list_imports(DatabaseService& store) {
    std::vector<ImportRecord> out;
    for (const Row& r : store.query(
             "SELECT i.*, a.name AS account_name, (SELECT COUNT(*) FROM bank_line_identifiers l WHERE l.import_id = "
             "i.id) AS lines_now FROM bank_imports i LEFT JOIN bank_accounts a ON a.id = i.bank_account_id "
             "ORDER BY i.id DESC")) {
        ImportRecord i;
        i.id = r.integer("id").value_or(0);
        i.bank_account_id = r.integer("bank_account_id").value_or(0);
        i.bank_account = r.text("account_name").value_or("");
        i.file_name = r.text("file_name").value_or("");
        i.format = r.text("format").value_or("");
        i.sha256 = r.text("sha256").value_or("");
        i.imported_by = r.text("imported_by").value_or("");
        i.imported_at = r.text("imported_at").value_or("");
        i.added = static_cast<int>(r.integer("lines_added").value_or(0));
        i.already = static_cast<int>(r.integer("lines_already").value_or(0));
        i.same = static_cast<int>(r.integer("lines_same").value_or(0));
        i.left_out = static_cast<int>(r.integer("lines_left_out").value_or(0));
        i.statement_date = r.text("statement_date");
        i.closing_balance = r.real("closing_balance");
        i.lines_now = static_cast<int>(r.integer("lines_now").value_or(0));
        out.push_back(std::move(i));
    }
    return out;
}

ResultRecord undo_import(DatabaseService& store, std::int64_t import_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (sql::query(db, "SELECT 1 FROM bank_imports WHERE id = ?", {import_id}).empty()) {
        return refused("There is no import " + std::to_string(import_id) + ".");
    }
    const Rows dates = sql::query(db,
                                  "SELECT DISTINCT t.transaction_date AS day FROM bank_line_identifiers i JOIN "
                                  "bank_transactions t ON t.id = i.bank_transaction_id WHERE i.import_id = ? ORDER BY 1",
                                  {import_id});
    for (const Row& d : dates) {
        const std::string day = d.text("day").value_or("");
        if (store.is_period_locked(day)) {
            return refused("The import cannot be undone: its line of " + day + " lies in a closed financial year.");
        }
        if (const auto filed = vat::filed_period_problem(store, day)) {
            return refused("The import cannot be undone. " + *filed);
        }
    }
    // Its lines, newest first, with the receipt or payment that wrote each.
    const Rows added = sql::query(db,
                                  "SELECT bank_transaction_id, money_kind, money_id FROM bank_line_identifiers WHERE "
                                  "import_id = ? ORDER BY bank_transaction_id DESC",
                                  {import_id});
    std::vector<std::int64_t> lines;
    for (const Row& l : added) lines.push_back(l.integer("bank_transaction_id").value_or(0));
    if (const auto refusal = reconciled_lines_refusal(store, lines)) {
        return refused("The import cannot be undone: " + *refusal);
    }
    // The receipts and payments it recorded, as deleting each by hand would
    // remove it (its journal, its bank line, what it settled).
    for (const Row& m : added) {
        const auto money = m.integer("money_id");
        if (!money) continue;
        const MoneyKind kind = m.text("money_kind") == std::optional<std::string>("payment") ? MoneyKind::payment
                                                                                            : MoneyKind::receipt;
        const ResultRecord removed = trade::delete_money_within(store, kind, *money);
        if (!removed.success) return refused("The import cannot be undone: " + removed.error.value_or(""));
    }
    sql::run(db,
             "DELETE FROM bank_transactions WHERE id IN (SELECT bank_transaction_id FROM bank_line_identifiers WHERE "
             "import_id = ?)",
             {import_id});
    sql::run(db, "DELETE FROM bank_line_identifiers WHERE import_id = ?", {import_id});
    sql::run(db, "DELETE FROM bank_imports WHERE id = ?", {import_id});
    tx.commit();
    return done();
}

}  // namespace tamsadle::bank
