// Lists of any length: where a list starts and how many it shows
// (--offset, --limit, --all), read a page at a time and written as they come.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

struct Page {
    std::size_t offset = 0;
    std::optional<std::size_t> limit;
    bool all = false;  // --all: every one, said outright (what no limit means)
};

// Adds --offset, --limit and --all to a list command.
std::shared_ptr<Page> page_options(CLI::App* list);

// A list read a page at a time from the books at one moment and written as
// it comes, in constant memory. `read` gives the rows from an offset, at
// most a limit of them, each with the same fields.
void stream_list(Context& ctx, database::DatabaseService& store, const Page& page,
                 const std::function<std::vector<Json>(std::size_t offset, std::size_t limit)>& read);

}  // namespace tamsadle::cli
