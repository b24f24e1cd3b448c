/*
 * Keeps named CSV mappings as rows of bank_csv_mappings and turns those rows back into CsvMapping
 * values. Names are trimmed and compared without regard to case, so saving, finding and deleting
 * agree on which row a name means. Writes run inside an immediate transaction that takes effect
 * only at commit, while reads go through the store's query. A column the mapping does not use is
 * NULL in the table and an empty optional in memory.
 */
#include "shared/bank/csv_mappings.hpp"

#include "shared/database/statement.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

using namespace tamsadle::database;

namespace {

Value column(const std::optional<std::size_t>& c) { return c ? Value(static_cast<std::int64_t>(*c)) : Value(nullptr); }
// A NULL or a number below 1 counts as no column, since columns are counted from 1. The check also
// keeps a negative number from turning into a huge one in the cast to std::size_t.
std::optional<std::size_t> column_of(const Row& r, const char* name) {
    const auto v = r.integer(name);
    if (!v || *v < 1) return std::nullopt;
    return static_cast<std::size_t>(*v);
}

NamedMapping mapping_of(const Row& r) {
    NamedMapping out;
    out.name = r.text("name").value_or("");
    CsvMapping& m = out.mapping;
    const std::string delimiter = r.text("delimiter").value_or(",");
    m.delimiter = delimiter.empty() ? ',' : delimiter.front();
    // A NULL becomes 1 header row and a negative count becomes 0, so the cast to an unsigned type
    // cannot wrap.
    m.header_rows = static_cast<std::size_t>(std::max<std::int64_t>(0, r.integer("header_rows").value_or(1)));
    m.date_column = column_of(r, "date_column").value_or(1);
    m.date_format = r.text("date_format").value_or("DD/MM/YYYY");
    m.amount_column = column_of(r, "amount_column");
    m.debit_column = column_of(r, "debit_column");
    m.credit_column = column_of(r, "credit_column");
    m.description_column = column_of(r, "description_column").value_or(2);
    m.reference_column = column_of(r, "reference_column");
    m.balance_column = column_of(r, "balance_column");
    m.decimal_comma = r.integer("decimal_comma").value_or(0) != 0;
    m.money_out_positive = r.integer("money_out_positive").value_or(0) != 0;
    return out;
}

}  // namespace

ResultRecord save_csv_mapping(DatabaseService& store, const NamedMapping& named) {
    const std::string name = text::trim(named.name);
    if (name.empty()) return refused("Give the mapping a name (its bank's, say).");
    if (auto problem = mapping_problem(named.mapping)) return refused(*problem);
    const CsvMapping& m = named.mapping;
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Deleting first makes the save a replacement: saving 'main' over 'Main' leaves one row, with
    // the new spelling. Both statements share the transaction, so if the insert throws, the old
    // row is kept.
    sql::run(db, "DELETE FROM bank_csv_mappings WHERE name = ? COLLATE NOCASE", {name});
    sql::run(db,
             "INSERT INTO bank_csv_mappings (name, delimiter, header_rows, date_column, date_format, amount_column, "
             "debit_column, credit_column, description_column, reference_column, balance_column, decimal_comma, "
             "money_out_positive) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {name, std::string(1, m.delimiter), static_cast<std::int64_t>(m.header_rows), column(m.date_column),
              m.date_format, column(m.amount_column), column(m.debit_column), column(m.credit_column),
              column(m.description_column), column(m.reference_column), column(m.balance_column), m.decimal_comma,
              m.money_out_positive});
    tx.commit();
    return done();
}

std::vector<NamedMapping> list_csv_mappings(DatabaseService& store) {
    std::vector<NamedMapping> out;
    for (const Row& r : store.query("SELECT * FROM bank_csv_mappings ORDER BY name COLLATE NOCASE")) {
        out.push_back(mapping_of(r));
    }
    return out;
}

std::optional<CsvMapping> find_csv_mapping(DatabaseService& store, const std::string& name) {
    const Rows rows = store.query("SELECT * FROM bank_csv_mappings WHERE name = ? COLLATE NOCASE", {text::trim(name)});
    if (rows.empty()) return std::nullopt;
    return mapping_of(rows.front()).mapping;
}

ResultRecord delete_csv_mapping(DatabaseService& store, const std::string& name) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Exactly one removed row is a success; any other count returns before the commit, and the
    // transaction's destructor rolls back.
    if (sql::run(db, "DELETE FROM bank_csv_mappings WHERE name = ? COLLATE NOCASE", {text::trim(name)}) != 1) {
        return refused("There is no CSV mapping " + name + ".");
    }
    tx.commit();
    return done();
}

}  // namespace tamsadle::bank
