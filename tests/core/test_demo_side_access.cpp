// Settings and branding kept in the demo database, reached without a store.
#include <SQLiteCpp/SQLiteCpp.h>

#include "shared/demo_database_protection.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::Blob;
using database::Value;

namespace {

// These tests call the functions that take no store and find the demo database by themselves, and
// use a store or a raw connection to prepare the file or to check the result.
class DemoSideAccess : public StoreTest {
protected:
    fs::path demo_path() const { return database::_get_demo_db_path(); }
    // Constructing a store on the demo name is what creates the file with its tables. The store is
    // closed again when the function returns, so the tests can then alter the file directly.
    // Output printed while it is created is discarded.
    void make_demo() {
        testing::internal::CaptureStdout();
        database::DatabaseService demo(database::DEMO_DB_NAME);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(DemoSideAccess, NoDemoFile) {
    // Without a file, reading gives no value or the caller's default and writing gives false. The
    // last check matters most: not even the writers may create a demo database as a side effect.
    EXPECT_FALSE(database::get_branding_from_demo_db("software_icon"));
    EXPECT_EQ(database::get_app_setting_from_demo_db("k", Value("d")), Value("d"));
    EXPECT_FALSE(database::set_app_setting_to_demo_db("k", "v"));
    EXPECT_FALSE(database::set_branding_to_demo_db("software_icon", Blob{1}));
    EXPECT_FALSE(fs::exists(demo_path()));
}

TEST_F(DemoSideAccess, SettingsAndBrandingRoundTrip) {
    make_demo();
    EXPECT_TRUE(database::set_app_setting_to_demo_db("theme", "dark"));
    EXPECT_EQ(database::get_app_setting_from_demo_db("theme"), Value("dark"));
    EXPECT_TRUE(database::set_app_setting_to_demo_db("theme", std::nullopt));  // stored as empty text
    // Empty text reads as not set, so storing null amounts to going back to the caller's default.
    EXPECT_EQ(database::get_app_setting_from_demo_db("theme", Value("default")), Value("default"));

    EXPECT_TRUE(database::set_branding_to_demo_db("developer_logo", Blob{4, 5}));
    EXPECT_EQ(database::get_branding_from_demo_db("developer_logo"), (Blob{4, 5}));
    // Writing an empty blob succeeds and works as removal: the reader then finds no branding.
    EXPECT_TRUE(database::set_branding_to_demo_db("developer_logo", Blob{}));
    EXPECT_FALSE(database::get_branding_from_demo_db("developer_logo"));

    // The same rows a store on the demo database sees.
    auto demo = std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME);
    // The store is already open when this write happens, so it has to pick up a row that came from
    // outside it.
    EXPECT_TRUE(database::set_branding_to_demo_db("software_icon", Blob{7}));
    EXPECT_EQ(demo->get_branding_blob("software_icon"), (Blob{7}));
}

TEST_F(DemoSideAccess, BrandingTableIsCreatedInAnOlderDemoDatabase) {
    make_demo();
    {
        // The inner block closes this connection before the functions under test open the same
        // file.
        SQLite::Database db(demo_path().string(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE branding_assets");
    }
    // Reading copes with the missing table but leaves it missing; the following write creates it
    // and stores the blob in one call.
    EXPECT_FALSE(database::get_branding_from_demo_db("software_icon"));
    EXPECT_TRUE(database::set_branding_to_demo_db("software_icon", Blob{1, 2}));
    EXPECT_EQ(database::get_branding_from_demo_db("software_icon"), (Blob{1, 2}));
}

TEST_F(DemoSideAccess, WritersReportFailures) {
    make_demo();
    {
        SQLite::Database db(demo_path().string(), SQLite::OPEN_READWRITE);
        // Unlike the branding table, this one is not recreated by its writer, which prints the
        // database error and returns false.
        db.exec("DROP TABLE app_settings");
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(database::set_app_setting_to_demo_db("k", "v"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "set_app_setting_to_demo_db error: no such table: app_settings\n");
    write_file(demo_path(), "not a database");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(database::set_branding_to_demo_db("k", Blob{1}));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("set_branding_to_demo_db error: "));
    // The file is still plain text here. The reader gives the default for an unreadable database,
    // as it does for a missing one.
    EXPECT_EQ(database::get_app_setting_from_demo_db("k", Value("d")), Value("d"));
}

TEST_F(DemoSideAccess, EmailSettingsOfAMode) {
    auto store = open();
    // No port is given, so the 587 expected below is a default that gets filled in. The two modes
    // share one table, and the differing servers show that the row is picked by mode.
    sql_run(*store, "INSERT INTO email_settings (mode, smtp_server) VALUES ('live', 'smtp.live'), ('demo', 'smtp.demo')");
    const auto live = database::get_email_settings_from_db_path(file(), "live");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->text("smtp_server"), "smtp.live");
    EXPECT_EQ(live->integer("smtp_port"), 587);
    EXPECT_FALSE(database::get_email_settings_from_db_path(file(), "test"));
    // A folder, a null path and an empty path give no value, just like a mode without a row.
    EXPECT_FALSE(database::get_email_settings_from_db_path(folder(), "live"));
    EXPECT_FALSE(database::get_email_settings_from_db_path(std::nullopt, "live"));
    EXPECT_FALSE(database::get_email_settings_from_db_path(fs::path(), "live"));
    make_ledger(tmp / "plain.db", 1);
    EXPECT_FALSE(database::get_email_settings_from_db_path(tmp / "plain.db", "live"));
}

}  // namespace
