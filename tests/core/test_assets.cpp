// Finding the published files of the Assets folder.
#include <gtest/gtest.h>

#include "shared/assets.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using platform::RunMode;

namespace {

// Runs the asset finders against a throw-away folder tree and checks which file, if any, each
// lookup picks. SetUp makes a Linux development platform rooted in that tree current, and the
// finders take no folder argument, so the current platform is the state that the tests and the
// lookups share. A test adds files, asks, then often adds more and asks again, which works because
// the answers follow what is on disk at the time of the call. The last test leaves the fixture
// aside and looks at the real source tree.
class Assets : public ::testing::Test {
protected:
    void SetUp() override { platform::set_current(make_platform(tmp.path(), "Linux", RunMode::development)); }
    fs::path dir() const { return tmp / "project" / "Assets"; }
    // The name may carry a subfolder, as in "DB/bookkeeping.db", and adding a name again replaces
    // its content. One byte is enough wherever a finder goes by the name alone.
    void add(const std::string& name, const std::string& content = "x") { write_file(dir() / name, content); }

    // Members are destroyed in reverse order, so guard goes before the folder that the current
    // platform points into.
    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(Assets, DevelopmentFolderIsInTheProjectRootEvenWhenMissing) {
    EXPECT_EQ(assets::get_assets_dir(), dir());
    EXPECT_FALSE(assets::get_coa_csv_path());
    EXPECT_FALSE(assets::get_software_logo_path());
    EXPECT_FALSE(assets::get_developer_logo_path());
    EXPECT_FALSE(assets::get_company_logo_path());
    EXPECT_FALSE(assets::get_app_icon_path());
    EXPECT_FALSE(assets::get_software_name());
    EXPECT_FALSE(assets::get_developer_name());
    EXPECT_FALSE(assets::get_assets_db_dir());
    EXPECT_FALSE(assets::get_demo_db_from_assets());
    EXPECT_FALSE(assets::get_live_db_from_assets());
}

TEST_F(Assets, ExeModePrefersTheFolderBesideTheExecutable) {
    // Replaces the platform from SetUp, because the folders beside the executable count in exe
    // mode.
    platform::set_current(make_platform(tmp.path(), "Windows", RunMode::exe));
    const fs::path beside = tmp / "app" / "Assets";
    const fs::path bundled = tmp / "app" / "bundle" / "Assets";
    // The bundled folder is made first, to show that it serves alone; the one beside the
    // executable then wins while both exist. With both removed, the answer falls back to the
    // project folder.
    fs::create_directories(bundled);
    EXPECT_EQ(assets::get_assets_dir(), bundled);
    fs::create_directories(beside);
    EXPECT_EQ(assets::get_assets_dir(), beside);
    fs::remove_all(beside);
    fs::remove_all(bundled);
    EXPECT_EQ(assets::get_assets_dir(), tmp / "project" / "Assets");
}

TEST_F(Assets, ResolveAssetKeepsOnlyTheFileName) {
    add("developer_logo.png");
    // Backslashes and slashes both separate, and what follows the last one is looked up directly
    // in Assets, so the folders named before it have no effect.
    EXPECT_EQ(assets::resolve_asset("Assets\\developer_logo.png"), dir() / "developer_logo.png");
    EXPECT_EQ(assets::resolve_asset("ASSETS///developer_logo.png"), dir() / "developer_logo.png");
    EXPECT_EQ(assets::resolve_asset("  some/where/else/developer_logo.png \t"), dir() / "developer_logo.png");
    EXPECT_FALSE(assets::resolve_asset("   "));
    EXPECT_FALSE(assets::resolve_asset(""));
    EXPECT_FALSE(assets::resolve_asset(std::nullopt));
    // Nothing follows the last separator, so there is no file name to look up.
    EXPECT_FALSE(assets::resolve_asset("assets/"));
    EXPECT_FALSE(assets::resolve_asset("missing.png"));
    // Existing is not enough: a folder with a fitting name is refused.
    fs::create_directories(dir() / "folder.png");
    EXPECT_FALSE(assets::resolve_asset("folder.png"));
}

TEST_F(Assets, FindersTakeTheirNamesInOrder) {
    add("software_icon.png");
    add("Software_Icon.png");
    add("logo.png");
    add("live_logo.png");
    add("demo_logo.png");
    add("app_icon.ico");
    add("Import_CoA_bookkeepig.csv");
    // With only second-choice names present, software_icon.png comes before logo.png, and
    // demo_logo.png before live_logo.png although it was added later.
    EXPECT_EQ(assets::get_software_logo_path(), dir() / "software_icon.png");
    EXPECT_EQ(assets::get_developer_logo_path(), dir() / "logo.png");
    EXPECT_EQ(assets::get_company_logo_path(), dir() / "demo_logo.png");
    EXPECT_EQ(assets::get_app_icon_path(), dir() / "app_icon.ico");
    EXPECT_EQ(assets::get_coa_csv_path(), dir() / "Import_CoA_bookkeepig.csv");
    // The first-choice names now win while all the earlier files are still there.
    add("software_logo.png");
    add("developer_logo.jpg");
    add("company_logo.png");
    EXPECT_EQ(assets::get_software_logo_path(), dir() / "software_logo.png");
    EXPECT_EQ(assets::get_developer_logo_path(), dir() / "developer_logo.jpg");
    EXPECT_EQ(assets::get_company_logo_path(), dir() / "company_logo.png");
}

TEST_F(Assets, ListingRules) {
    add("developer_icon.png");
    // A name containing "developer" is left to the developer logo and is not offered for the
    // software.
    EXPECT_FALSE(assets::get_software_logo_path());
    EXPECT_EQ(assets::get_developer_logo_path(), dir() / "developer_icon.png");

    add("brand_icon.jpg");
    EXPECT_EQ(assets::get_software_logo_path(), dir() / "brand_icon.jpg");
}

TEST_F(Assets, ListingRulesIgnoreCaseButNotJpeg) {
    add("BRAND_LOGO.JPEG");
    add("Team_Developer.JPEG");
    EXPECT_FALSE(assets::get_software_logo_path());
    EXPECT_FALSE(assets::get_developer_logo_path());
    add("LOGO.PNG");
    EXPECT_EQ(assets::get_software_logo_path(), dir() / "LOGO.PNG");
    fs::create_directories(dir() / "Developer.png");  // a folder never qualifies
    // LOGO.PNG does not stand in for the developer logo either, where the file system tells case
    // apart: only the exact name logo.png serves both.
    EXPECT_FALSE(assets::get_developer_logo_path());
}

TEST_F(Assets, OnlyLogoPngIsBothLogos) {
    add("logo.png");
    EXPECT_EQ(assets::get_developer_logo_path(), dir() / "logo.png");
    EXPECT_EQ(assets::get_software_logo_path(), dir() / "logo.png");
}

TEST_F(Assets, NameFilesGiveTheirTrimmedFirstLine) {
    add("software_name.txt", "  Tamsadle  \r\nsecond line\n");
    add("developer_name.txt", "\nQuorvel\n");
    EXPECT_EQ(assets::get_software_name(), "Tamsadle");
    EXPECT_EQ(assets::get_developer_name(), "");  // blank first line: empty, not none
    // A lone carriage return ends the line too, so "Ltd" is cut off.
    add("developer_name.txt", "Quorvel\rLtd");
    EXPECT_EQ(assets::get_developer_name(), "Quorvel");
    add("software_name.txt", "\xEF\xBB\xBFTamsadle");
    EXPECT_EQ(assets::get_software_name(), "\xEF\xBB\xBFTamsadle");  // the byte-order mark stays
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it. The result is none, not
    // the readable part.
    add("software_name.txt", "Bad \xC3\x28 bytes");
    EXPECT_FALSE(assets::get_software_name());
}

TEST_F(Assets, DatabasesOfTheDbFolder) {
    add("DB/bookkeeping_demo.db");
    add("DB/bookkeeping.db");
    ASSERT_EQ(assets::get_assets_db_dir(), dir() / "DB");
    EXPECT_EQ(assets::get_demo_db_from_assets(), dir() / "DB" / "bookkeeping_demo.db");
    EXPECT_EQ(assets::get_live_db_from_assets(), dir() / "DB" / "bookkeeping.db");
    // The names ending in _default win over the plain ones, which stay in the folder.
    add("DB/bookkeeping_demo_default.db");
    add("DB/bookkeeping_live_default.db");
    EXPECT_EQ(assets::get_demo_db_from_assets(), dir() / "DB" / "bookkeeping_demo_default.db");
    EXPECT_EQ(assets::get_live_db_from_assets(), dir() / "DB" / "bookkeeping_live_default.db");
}

TEST(ShippedAssets, ArePresentInTheSourceTree) {
    // Without the fixture, the guard has to be made here, before the current platform is changed.
    PlatformGuard guard;
    auto p = platform::detect(RunMode::development);
    platform::set_current(p);
    EXPECT_EQ(assets::get_software_name(), "Tamsadle");
    EXPECT_EQ(assets::get_developer_name(), "Quorvel");
    for (auto path : {assets::get_software_logo_path(), assets::get_developer_logo_path(),
                      assets::get_company_logo_path(), assets::get_app_icon_path(), assets::get_coa_csv_path()}) {
        // Stops the test before an empty path is dereferenced below, both here and after the loop.
        ASSERT_TRUE(path.has_value());
        EXPECT_GT(fs::file_size(*path), 100u) << *path;
    }
    EXPECT_EQ(assets::get_software_logo_path()->filename(), "software_logo.png");
    EXPECT_TRUE(fs::exists(assets::get_assets_dir() / "software_icon.png"));
}

}  // namespace
