// Choosing the databases the packaging step ships.
#include <gtest/gtest.h>

#include "shared/database.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// The fixture sets XDG_DATA_HOME inside a fresh temporary directory, so the user's data root and
// the project root are two separate trees that start out empty. A test fills them step by step and
// asks after each step which file wins.
class BuildSelection : public ::testing::Test {
protected:
    void SetUp() override {
        // Packaged or not, the choice is made in development-mode terms.
        platform::set_current(make_platform(tmp.path(), "Linux", platform::RunMode::exe,
                                            {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    }
    fs::path data_root() const { return tmp / "xdg" / "Tamsadle"; }
    fs::path project() const { return tmp / "project"; }
    // Files made of the letter 'd' are not databases, yet the tests below expect them to be
    // chosen, so the choice rests on place and size and not on content.
    static void sized(const fs::path& path, std::size_t size) { write_file(path, std::string(size, 'd')); }
    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(BuildSelection, LiveComesFromTheUserBeforeTheProject) {
    const fs::path user_live = data_root() / "Live Data" / "bookkeeping.db";
    const fs::path saved = data_root() / "bookkeeping_live_default.db";
    const fs::path published = project() / "publication" / "bookkeeping_live_default.db";
    const fs::path assets_default = project() / "Assets" / "DB" / "bookkeeping_live_default.db";
    const fs::path assets_live = project() / "Assets" / "DB" / "bookkeeping.db";

    EXPECT_FALSE(database::get_live_db_for_build(project()));
    // Exactly 400000 bytes is enough under the default minimum, while the 399999 bytes further
    // down are not. From here on, files are added from the lowest rank to the highest, so a new
    // file of sufficient size has to displace the previous answer.
    sized(assets_live, 400000);
    EXPECT_EQ(database::get_live_db_for_build(project()), assets_live);
    EXPECT_FALSE(database::get_live_db_for_build());  // without a project root
    sized(assets_default, 399999);  // one byte short: passed over
    EXPECT_EQ(database::get_live_db_for_build(project()), assets_live);
    // A minimum of 0 admits the 399999-byte file, which then outranks the larger bookkeeping.db
    // beside it: rank decides, not size.
    EXPECT_EQ(database::get_live_db_for_build(project(), 0), assets_default);
    sized(published, 500000);
    EXPECT_EQ(database::get_live_db_for_build(project()), published);
    sized(saved, 400000);
    EXPECT_EQ(database::get_live_db_for_build(project()), saved);
    EXPECT_EQ(database::get_live_db_for_build(), saved);
    // Ten bytes in the highest-ranked place lose to the saved default until the minimum is lowered
    // to 0.
    sized(user_live, 10);
    EXPECT_EQ(database::get_live_db_for_build(project()), saved);
    EXPECT_EQ(database::get_live_db_for_build(project(), 0), user_live);
}

TEST_F(BuildSelection, DemoComesFromTheProjectBeforeTheUser) {
    const fs::path user_saved = data_root() / "bookkeeping_demo_default.db";
    const fs::path user_demo_data = data_root() / "Demo Data" / "bookkeeping_demo_default.db";
    const fs::path assets_demo = project() / "Assets" / "DB" / "bookkeeping_demo.db";
    const fs::path assets_default = project() / "Assets" / "DB" / "bookkeeping_demo_default.db";
    const fs::path published = project() / "publication" / "bookkeeping_demo_default.db";

    EXPECT_FALSE(database::get_demo_db_for_build(project()));
    // One byte suffices, because the demo choice has no size floor like the 400000 bytes of the
    // live one.
    sized(user_saved, 1);
    EXPECT_EQ(database::get_demo_db_for_build(project()), user_saved);
    sized(user_demo_data, 1);
    EXPECT_EQ(database::get_demo_db_for_build(project()), user_demo_data);
    sized(assets_demo, 1);
    EXPECT_EQ(database::get_demo_db_for_build(project()), assets_demo);
    // Without a project root the demo file under Assets is out of reach, so the answer falls back
    // to the user's Demo Data folder.
    EXPECT_EQ(database::get_demo_db_for_build(), user_demo_data);
    sized(assets_default, 1);
    EXPECT_EQ(database::get_demo_db_for_build(project()), assets_default);
    sized(published, 0);  // an empty file is still chosen
    EXPECT_EQ(database::get_demo_db_for_build(project()), published);
}

}  // namespace
