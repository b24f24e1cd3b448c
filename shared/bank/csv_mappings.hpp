// The CSV mappings the books keep, one per bank layout, each under a name
// the user gives it and chooses when importing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/bank/statement_readers.hpp"
#include "shared/database.hpp"
#include "shared/database/results.hpp"

namespace tamsadle::bank {

struct NamedMapping {
    std::string name;
    CsvMapping mapping;
};

// Keeps a mapping under its name (a new one, or the named one changed);
// refused, writing nothing, without a name or when it cannot read a file.
database::ResultRecord save_csv_mapping(database::DatabaseService& store, const NamedMapping& mapping);
// In the order of their names.
std::vector<NamedMapping> list_csv_mappings(database::DatabaseService& store);
// The mapping of that name, its case aside.
std::optional<CsvMapping> find_csv_mapping(database::DatabaseService& store, const std::string& name);
database::ResultRecord delete_csv_mapping(database::DatabaseService& store, const std::string& name);

}  // namespace tamsadle::bank
