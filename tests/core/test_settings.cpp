// Application settings, the company profile and branding images.
#include <SQLiteCpp/SQLiteCpp.h>

#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::Blob;
using database::SettingsMap;
using database::Value;

namespace {

using Settings = StoreTest;

// Saves application settings, the company profile and branding images through the store and reads
// them back, with raw SQL to look at the rows or to break the tables. Each test opens its own
// store and calls the setter before the getter. The three areas treat absent, null and empty
// values differently, and much of the checking is about those differences. Failed saves of
// settings and images are seen in a false result and a printed line, not in an exception.
TEST_F(Settings, AppSettingsReadBackAndDefaults) {
    auto store = open();
    EXPECT_TRUE(store->set_app_setting("theme", Value("dark")));
    EXPECT_EQ(store->get_app_setting("theme"), Value("dark"));
    EXPECT_TRUE(store->set_app_setting("zero", Value("0")));
    EXPECT_EQ(store->get_app_setting("zero", Value("x")), Value("0"));
    EXPECT_TRUE(store->set_app_setting("empty", Value("")));
    // A stored empty string counts as unset here and gives way to the fallback, while "0" above is
    // kept. get_all_app_settings below returns the empty string as stored.
    EXPECT_EQ(store->get_app_setting("empty", Value("fallback")), Value("fallback"));
    EXPECT_TRUE(store->set_app_setting("nothing", Value(nullptr)));
    EXPECT_TRUE(store->get_app_setting("nothing").is_null());
    EXPECT_EQ(store->get_app_setting("missing", Value(7)), Value(7));

    const auto all = store->get_all_app_settings();
    // Theme, zero, empty and nothing: asking for "missing" with a fallback did not store it.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_TRUE(all.at("nothing").is_null());
    EXPECT_EQ(all.at("empty"), Value(""));

    const auto first_id = sql_rows(*store, "SELECT id FROM app_settings WHERE setting_key = 'theme'")[0].integer("id");
    EXPECT_TRUE(store->set_app_setting("theme", Value("light")));
    const auto rows = sql_rows(*store, "SELECT id, setting_value FROM app_settings WHERE setting_key = 'theme'");
    ASSERT_EQ(rows.size(), 1u);
    // Saving again replaces the row instead of updating it: there is still one row for the key,
    // but with a higher id. Nothing should hold on to the id of a setting.
    EXPECT_GT(rows[0].integer("id"), first_id);
    EXPECT_EQ(rows[0].text("setting_value"), "light");

    // Saving a setting switches the file to write-ahead logging for good.
    store.reset();
    // The store is gone by now, so this separate connection reads the journal mode kept in the
    // file itself.
    SQLite::Database raw(file().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST_F(Settings, SaveFailureIsReported) {
    auto store = open();
    sql_run(*store, "DROP TABLE app_settings");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->set_app_setting("theme", Value("dark")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Failed to save setting theme: no such table: app_settings\n");
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());

    // A value that does not read back as written: a trigger alters it.
    sql_run(*store, "CREATE TABLE app_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, setting_key TEXT UNIQUE NOT NULL, "
                   "setting_value TEXT, created_at TEXT, updated_at TEXT)");
    // The trigger turns "dark" into "DARK" after the insert. The statement itself succeeds, so
    // only reading the value back can reveal the difference, and the result is a warning and false
    // instead of an error.
    sql_run(*store, "CREATE TRIGGER upper AFTER INSERT ON app_settings BEGIN "
                   "UPDATE app_settings SET setting_value = upper(NEW.setting_value) WHERE id = NEW.id; END");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(store->set_app_setting("theme", Value("dark")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Setting theme may not have been saved correctly\n");
}

TEST_F(Settings, UpdateFromAPartialMapClearsAndDefaults) {
    auto store = open();
    store->update_company_settings({{"business_name", "Acme"},
                                    {"year_end", "31/03/2025"},
                                    {"company_email", "office@acme.example"},
                                    {"logo_data", Blob{1, 2, 3}},
                                    {"header_logo_size", 64},
                                    {"show_logo_in_header", false}});
    auto profile = store->get_company_settings();
    EXPECT_EQ(profile->text("company_email"), "office@acme.example");
    EXPECT_EQ((*profile)["logo_data"].blob(), (Blob{1, 2, 3}));
    EXPECT_EQ(profile->integer("show_logo_in_header"), 0);

    // The map is not merged into the profile. Text fields left out become null and the display
    // settings return to 1, 32, 50 and 150, so a caller has to pass every field it wants to keep.
    // Only the logo bytes survive being left out.
    const auto result = store->update_company_settings({{"business_name", "Acme Two"}});
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.error);
    profile = store->get_company_settings();
    EXPECT_EQ(profile->text("business_name"), "Acme Two");
    for (const char* cleared : {"year_end", "default_currency", "logo_path", "company_address", "company_email",
                                "company_website"}) {
        EXPECT_TRUE((*profile)[cleared].is_null()) << cleared;
    }
    EXPECT_EQ(profile->integer("show_logo_in_header"), 1);
    EXPECT_EQ(profile->integer("header_logo_size"), 32);
    EXPECT_EQ(profile->integer("invoice_logo_height"), 50);
    EXPECT_EQ(profile->integer("invoice_logo_width"), 150);
    EXPECT_EQ((*profile)["logo_data"].blob(), (Blob{1, 2, 3}));  // kept

    // Present with null stores null, also for the display settings.
    store->update_company_settings({{"header_logo_size", nullptr}, {"logo_data", nullptr}});
    profile = store->get_company_settings();
    EXPECT_TRUE((*profile)["header_logo_size"].is_null());
    EXPECT_EQ((*profile)["logo_data"].blob(), (Blob{1, 2, 3}));

    // Empty bytes are a value.
    store->update_company_settings({{"logo_data", Blob{}}});
    // An empty blob does overwrite the logo, so this is the way to clear it, where null is not.
    EXPECT_TRUE((*store->get_company_settings())["logo_data"].blob().empty());
}

TEST_F(Settings, TheNewestProfileRowIsTheOneInUse) {
    auto store = open();
    sql_run(*store, "INSERT INTO company_settings (id, business_name) VALUES (3, 'Three')");
    EXPECT_EQ(store->get_company_settings()->integer("id"), 3);
    // The update goes to the row with the highest id, the same one the getter returns; the older
    // row keeps "My Company".
    store->update_company_settings({{"business_name", "Changed"}});
    const auto rows = sql_rows(*store, "SELECT id, business_name FROM company_settings ORDER BY id");
    EXPECT_EQ(rows[0].text("business_name"), "My Company");
    EXPECT_EQ(rows[1].text("business_name"), "Changed");

    sql_run(*store, "DELETE FROM company_settings");
    EXPECT_FALSE(store->get_company_settings());
    // Without a profile row the update has nothing to change and adds no row, yet it reports
    // success. Success therefore means that no error occurred, not that something was stored.
    EXPECT_TRUE(store->update_company_settings({{"business_name", "Nobody"}}).success);
    EXPECT_EQ(count(*store, "company_settings"), 0);
}

TEST_F(Settings, UpdateAddsMissingDisplayColumnsItself) {
    auto store = open();
    // The columns go while the books are open (on another connection).
    store->close();
    {
        // The inner block closes this second connection before the store connects again.
        SQLite::Database other(file().string(), SQLite::OPEN_READWRITE);
        other.exec("ALTER TABLE company_settings DROP COLUMN invoice_logo_width");
        other.exec("ALTER TABLE company_settings DROP COLUMN company_website");
    }
    store->connect();
    // SQLite rejects a statement that names a column the table lacks, so both values can be read
    // back only if the columns exist again by the time they are written.
    store->update_company_settings({{"company_website", "acme.example"}, {"invoice_logo_width", 200}});
    const auto profile = store->get_company_settings();
    EXPECT_EQ(profile->text("company_website"), "acme.example");
    EXPECT_EQ(profile->integer("invoice_logo_width"), 200);
}

TEST_F(Settings, BrandingBlobs) {
    auto store = open();
    EXPECT_FALSE(store->get_branding_blob("software_icon"));
    EXPECT_TRUE(store->set_branding_blob("software_icon", Blob{9, 8, 7}));
    EXPECT_EQ(store->get_branding_blob("software_icon"), (Blob{9, 8, 7}));
    // Saving an empty blob succeeds but reads back as no image, unlike the logo in the company
    // profile, where empty bytes are a value.
    EXPECT_TRUE(store->set_branding_blob("software_icon", Blob{}));
    EXPECT_FALSE(store->get_branding_blob("software_icon"));

    sql_run(*store, "DROP TABLE branding_assets");
    // Reading gives no image when the table is missing, and likewise when the store is closed
    // below. A caller cannot tell these cases from an image that was never set; only saving
    // reports the error.
    EXPECT_FALSE(store->get_branding_blob("software_icon"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(store->set_branding_blob("developer_logo", Blob{1}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "set_branding_blob error: no such table: branding_assets\n");
    store->close();
    EXPECT_FALSE(store->get_branding_blob("developer_logo"));
}

}  // namespace
