// A development-mode platform in a temporary folder, with the shipped chart
// of accounts in its Assets folder, for tests that open stores.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/raw_sql.hpp"

namespace tamsadle::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { use(platform::RunMode::development); }
    void use(platform::RunMode mode) {
        platform::set_current(
            make_platform(tmp.path(), "Linux", mode, {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
        const fs::path csv = tmp / "project" / "Assets" / assets::COA_CSV;
        if (!fs::exists(csv)) {
            fs::create_directories(csv.parent_path());
            fs::copy_file(assets::source_project_root() / "Assets" / assets::COA_CSV, csv);
        }
    }
    fs::path folder() const { return tmp / "books"; }
    fs::path file(const std::string& name = "bookkeeping.db") const { return folder() / name; }
    // Opens a store quietly (its start-up lines are not the test's concern).
    std::unique_ptr<database::DatabaseService> open(const std::string& name = "bookkeeping.db") {
        testing::internal::CaptureStdout();
        auto store = std::make_unique<database::DatabaseService>(name, folder());
        testing::internal::GetCapturedStdout();
        return store;
    }
    // Opens a store and returns what it printed.
    std::string open_printing(const std::string& name = "bookkeeping.db") {
        testing::internal::CaptureStdout();
        database::DatabaseService store(name, folder());
        return testing::internal::GetCapturedStdout();
    }
    // The changes that follow are made by a signed-in user of that role.
    static void act_as(database::DatabaseService& s, access::Role role, const std::string& name) {
        access::Session session;
        session.user_id = 7;
        session.username = name;
        session.role = role;
        s.set_acting_user(session);
    }
    static long long count(database::DatabaseService& s, const std::string& from_where) {
        return *sql_rows(s, "SELECT COUNT(*) AS n FROM " + from_where).front().integer("n");
    }

    TempDir tmp;
    PlatformGuard guard;
};

}  // namespace tamsadle::test
