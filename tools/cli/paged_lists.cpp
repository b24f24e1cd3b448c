/*
 * Gives list commands their paging options and writes the chosen rows to standard output as they
 * are read. The parser fills the Page when the command line is read, and the command's callback
 * then passes it to stream_list. That reads up to 1000 rows at a time and hands each to a
 * RowStream, made when the first row shows the columns. An empty list is left in ctx.result
 * instead.
 */
#include "tools/cli/paged_lists.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

#include "shared/database.hpp"

namespace tamsadle::cli {

std::shared_ptr<Page> page_options(CLI::App* list) {
    // The options write into this Page while parsing, so the callback must keep the pointer to it.
    auto page = std::make_shared<Page>();
    list->add_option("--offset", page->offset, "Leave out that many first");
    auto* limit = list->add_option("--limit", page->limit, "At most that many");
    list->add_flag("--all", page->all, "Every one from the offset on (the default)")->excludes(limit);
    return page;
}

void stream_list(Context& ctx, database::DatabaseService& store, const Page& page,
                 const std::function<std::vector<Json>(std::size_t offset, std::size_t limit)>& read) {
    // Held to the end of the function, so that a change made between two pages cannot shift rows
    // past the offset.
    const database::ReadSnapshot snapshot(store);
    constexpr std::size_t PAGE = 1000;
    std::optional<RowStream> rows;
    std::vector<std::string> columns;
    std::size_t offset = page.offset;
    std::size_t left = page.limit.value_or(std::numeric_limits<std::size_t>::max());
    while (left > 0) {
        const std::size_t limit = std::min(left, PAGE);
        const std::vector<Json> found = read(offset, limit);
        for (const Json& row : found) {
            if (!rows) {
                for (const auto& [key, value] : row.items()) columns.push_back(key);
                rows.emplace(std::cout, ctx.format, columns);
            }
            std::vector<std::string> cells;
            if (ctx.format != Format::json) {
                for (const auto& column : columns) cells.push_back(row.contains(column) ? cell_text(row[column], ctx.format) : "");
            }
            rows->row(ctx.format == Format::json ? dump_json(row) : std::string(), cells);
        }
        // A short page is the last one. A limit of 2500 reads 1000, 1000 and 500; 2000 rows
        // without a limit take a third, empty read to find the end.
        if (found.size() < limit) break;
        left -= found.size();
        offset += found.size();
    }
    if (rows) {
        rows->finish({});
    } else {
        ctx.result = Json::array();
    }
}

}  // namespace tamsadle::cli
