// Reading what tamsadle-cli printed.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.hpp"

namespace tamsadle::test {

// The JSON result: the last line on standard output.
inline nlohmann::ordered_json json_of(const ProcessResult& r) {
    const auto end = r.out.find_last_not_of('\n');
    const auto start = end == std::string::npos ? std::string::npos : r.out.rfind('\n', end);
    return nlohmann::ordered_json::parse(r.out.substr(start == std::string::npos ? 0 : start + 1, end + 1));
}

#ifdef TAMSADLE_CLI
// New books in a temporary folder, made by the tool's own open, with the
// tool run on them as a process.
class CliBooksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run("open").status, 0); }
    fs::path books() const { return tmp / "books.db"; }
    ProcessResult run(const std::string& args) {
        return run_process(std::string(TAMSADLE_CLI) + " --db '" + books().string() + "' " + args,
                           {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
    }
    // Writes rows straight into the books.
    void write(const std::string& statements) {
        SQLite::Database db(books().string(), SQLite::OPEN_READWRITE);
        db.exec(statements);
    }
    TempDir tmp;
};
#endif

}  // namespace tamsadle::test
