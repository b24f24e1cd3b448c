// Raw SQL for the tests that set up or look at a file beneath the program's
// own operations (a column a service keeps to itself, a row damaged on
// purpose, a file as an older version left it). The tests reach past the
// services here alone.
#pragma once

#include <cstdint>
#include <string>

#include "shared/database.hpp"

inline tamsadle::database::Rows sql_rows(tamsadle::database::DatabaseService& store, const std::string& sql,
                                         const tamsadle::database::Params& params = {}) {
    return store.query(sql, params);
}

inline long long sql_run(tamsadle::database::DatabaseService& store, const std::string& sql,
                         const tamsadle::database::Params& params = {}) {
    return store.execute(sql, params);
}

// Runs one INSERT; the new row's id.
inline std::int64_t sql_insert(tamsadle::database::DatabaseService& store, const std::string& sql,
                               const tamsadle::database::Params& params = {}) {
    return store.execute_return_id(sql, params);
}
