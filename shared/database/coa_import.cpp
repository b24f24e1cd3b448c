// Importing the chart of accounts from the shipped CSV file.
//
// The file is read with libcsv (RFC 4180: quoted fields, doubled quotes, CR,
// LF or CR LF line ends); white space is kept in fields so that header names
// match exactly, and a byte-order mark stays part of the first header.
#include <SQLiteCpp/SQLiteCpp.h>
#include <csv.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "shared/diagnostics.hpp"
#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "shared/database/statement.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {

// Fills chart_of_accounts from a CSV file through the caller's connection. The file is located,
// checked as UTF-8 and split into records by libcsv, whose callbacks gather fields in a Collector;
// the loader then finds columns by header name and inserts one account per usable record. A type
// listed in the mapping table settles the category directly, while others are looked up by code in
// coa_categories, so that table must be filled first. Errors while reading or inserting are
// reported and end the load without reaching the caller.
struct TypeMapping {
    const char* csv_type;
    const char* category;
    const char* stored_type;
};

// The match on the first column is exact, case included. "Banking", for example, stores category
// "Bank & Cash" with type "Asset". The category names must stay the same as those in
// coa_categories, or mapped accounts would fall outside the categories the ledger knows.
const TypeMapping CSV_TYPE_MAPPING[] = {
    {"Fixed_Asset", "Fixed Assets", "Asset"},
    {"Acc_Dep(FA)", "Accumulated Depreciation(BS)", "Asset"},
    {"Banking", "Bank & Cash", "Asset"},
    {"Current_Asset", "Current Assets", "Asset"},
    {"Current_Liability", "Current Liabilities", "Liability"},
    {"Long_Term_Liability", "Long Term Liabilities", "Liability"},
    {"Equity_Reserve", "Equity and Reserves", "Equity"},
    {"Income", "Income", "Income"},
    {"COS", "Cost of Sale", "COS"},
    {"Expense", "Admin Expenses", "Expense"},
    {"Dep_Exp_P&L", "Depreciation(P&L)", "Expense"},
    {"Finance_Cost", "Finance Cost", "Expense"},
    {"Taxation(P&L)", "Taxation(P&L)", "Expense"},
};

using Record = std::vector<std::string>;

// Holds the state between libcsv callbacks: fields pile up in current until the end of a row moves
// them into records.
struct Collector {
    Record current;
    std::vector<Record> records;
};

// Parses the whole text into records; blank lines give no record.
std::vector<Record> parse_csv(const std::string& content) {
    csv_parser parser;
    if (csv_init(&parser, 0) != 0) throw std::runtime_error("cannot start the CSV reader");
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    Collector collector;
    // The callbacks capture nothing, because libcsv takes plain C function pointers; the Collector
    // reaches them through the last argument. The length is passed on because the field data need
    // not end in a zero byte.
    auto on_field = [](void* data, std::size_t len, void* out) {
        static_cast<Collector*>(out)->current.emplace_back(static_cast<const char*>(data), len);
    };
    auto on_record = [](int, void* out) {
        auto* c = static_cast<Collector*>(out);
        c->records.push_back(std::move(c->current));
        // A moved-from vector has an unspecified content, so it is cleared before the next
        // record's fields are added.
        c->current.clear();
    };
    const std::size_t parsed = csv_parse(&parser, content.data(), content.size(), on_field, on_record, &collector);
    // csv_parse stops early on an error, so a short count is the sign of failure. The message is
    // taken before the parser is freed.
    if (parsed != content.size()) {
        const std::string message = csv_strerror(csv_error(&parser));
        csv_free(&parser);
        throw std::runtime_error("CSV error: " + message);
    }
    // Delivers a last record that has no line end after it; without this call that account would
    // be lost.
    csv_fini(&parser, on_field, on_record, &collector);
    csv_free(&parser);
    return collector.records;
}

std::optional<fs::path> locate_coa_file() {
    if (auto path = assets::get_coa_csv_path()) return path;
    const fs::path fallback = platform::current().project_root.parent_path() / "Assets" / assets::COA_CSV;
    if (files::is_file(fallback)) return fallback;
    return std::nullopt;
}

}  // namespace

// A missing file is not an error: the chart is simply left as it is. The database passed in is
// written to directly, with no transaction opened here.
void DatabaseService::_load_default_chart_of_accounts_from_csv(SQLite::Database& cursor) {
    const auto csv_file = locate_coa_file();
    if (!csv_file) {
        diagnostics::say("Assets/Import_CoA_bookkeepig.csv not found. Add CoA to Assets folder for new DBs.");
        return;
    }
    try {
        std::ifstream in(*csv_file, std::ios::binary);
        if (!in) {
            throw fs::filesystem_error("cannot open the chart-of-accounts file", *csv_file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string content = buffer.str();
        if (!text::is_valid_utf8(content)) {
            throw std::runtime_error("'" + csv_file->string() + "' is not valid UTF-8 text");
        }
        const std::vector<Record> records = parse_csv(content);
        if (!records.empty()) {
            std::map<std::string, std::size_t> header;
            // Maps each header name to its column, so the columns may come in any order and extra
            // ones are ignored. If a name occurs twice, the later column wins.
            for (std::size_t i = 0; i < records[0].size(); ++i) header[records[0][i]] = i;
            const char* fields[] = {"Account Code", "Account Name", "Type"};

            SQLite::Statement insert(cursor,
                                     "INSERT INTO chart_of_accounts (code, name, type, category, is_system, "
                                     "is_active) VALUES (?, ?, ?, ?, 1, 1)");
            for (std::size_t r = 1; r < records.size(); ++r) {
                const Record& record = records[r];
                std::string values[3];
                for (int f = 0; f < 3; ++f) {
                    auto it = header.find(fields[f]);
                    if (it == header.end()) continue;  // a field the header does not name reads as empty
                    // Only the three needed fields are checked, so a record may lack trailing
                    // columns that are not used. The number in the message counts the header as
                    // record 1 and leaves out blank lines. The throw ends the whole load, but
                    // accounts inserted before it are not undone here.
                    if (it->second >= record.size()) {
                        throw std::runtime_error("record " + std::to_string(r + 1) + " ends before the field '" +
                                                 fields[f] + "'");
                    }
                    values[f] = text::trim(record[it->second]);
                }
                const std::string& code = values[0];
                const std::string& name = values[1];
                const std::string& type = values[2];
                if (code.empty() || name.empty()) continue;

                Value category = nullptr;
                Value stored_type = nullptr;
                bool mapped = false;
                for (const auto& m : CSV_TYPE_MAPPING) {
                    if (type == m.csv_type) {
                        category = m.category;
                        stored_type = m.stored_type;
                        mapped = true;
                        break;
                    }
                }
                if (!mapped) {
                    // With the default categories, code "2100" lies in 2000 to 2499 and gives
                    // "Admin Expenses"; the type then follows from that category. A code that is
                    // not a whole number or lies in no active range gives no category, and the
                    // type stays null.
                    const auto from_code = get_category_from_code(code);
                    category = from_code;
                    if (from_code && !from_code->empty()) stored_type = get_type_from_category(from_code);
                }
                try {
                    // After a skipped row, sqlite3_reset returns that row's error again; tryReset
                    // hands it back as a code where reset would throw and end the load.
                    insert.tryReset();
                    insert.clearBindings();
                    sql::bind_all(insert, {code, name, stored_type, category});
                    insert.exec();
                } catch (const SQLite::Exception& e) {
                    // A row that breaks a constraint, such as a repeated code where codes are
                    // unique, is passed over and the load goes on; any other database error ends
                    // it.
                    if (!is_constraint_violation(e)) throw;
                }
            }
        }
        diagnostics::say("Loaded default chart of accounts from ", csv_file->string());
    } catch (const std::exception& e) {
        diagnostics::say("Error loading chart of accounts from CSV: ", e.what());
    }
}

}  // namespace tamsadle::database
