#include "tools/cli/store_access.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "shared/file_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::cli {

namespace {

// Refuses a file that holds something other than a ledger.
void check_is_ledger(const fs::path& file) {
    if (!files::exists(file)) return;
    if (!files::is_file(file)) throw OperationFailed(file.string() + " is not a file");
    if (files::file_size_or_negative(file) == 0) return;  // empty: becomes a new ledger
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        const long long tables = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").getInt64();
        const long long ledger =
            db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'chart_of_accounts'")
                .getInt64();
        if (tables > 0 && ledger == 0) {
            throw OperationFailed(file.string() + " is not a Tamsadle ledger (it has no chart of accounts)");
        }
    } catch (const SQLite::Exception& e) {
        throw OperationFailed(file.string() + " is not a Tamsadle ledger (" + e.what() + ")");
    }
}

}  // namespace

std::unique_ptr<database::DatabaseService> open_store(const Context& ctx, bool allow_create) {
    if (ctx.db_file) {
        const fs::path file = fs::absolute(*ctx.db_file);
        if (!allow_create && !files::exists(file)) {
            throw OperationFailed("no ledger at " + file.string());
        }
        check_is_ledger(file);
        return std::make_unique<database::DatabaseService>(file.filename().string(), file.parent_path());
    }
    if (ctx.demo) {
        return std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME);
    }
    return std::make_unique<database::DatabaseService>();
}

Json to_json(const database::Value& value) {
    const auto& v = value.storage();
    if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
    if (std::holds_alternative<std::int64_t>(v)) return std::get<std::int64_t>(v);
    if (std::holds_alternative<double>(v)) return std::get<double>(v);
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    return Json{{"blob_bytes", std::get<database::Blob>(v).size()}};
}

Json to_json(const database::Row& row) {
    Json out = Json::object();
    for (const auto& [name, value] : row.columns()) out[name] = to_json(value);
    return out;
}

Json to_json(const database::Rows& rows) {
    Json out = Json::array();
    for (const auto& row : rows) out.push_back(to_json(row));
    return out;
}

}  // namespace tamsadle::cli
