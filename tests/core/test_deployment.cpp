// Putting the template databases in place for the packaged program.
#include <gtest/gtest.h>

#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using platform::RunMode;

namespace {

// Each test lays out templates and existing targets, runs deploy_portable_dbs once or twice, and
// then reads the recorded status and the account counts. Templates get different counts, so the
// count in a target tells which source it came from.
class Deployment : public ::testing::Test {
protected:
    void SetUp() override {
        // The status outlives a single test because it is not held by the fixture. Without the
        // reset, a test that expects no status could see the one left by an earlier run.
        database::_reset_portable_deploy_status();
        use(RunMode::exe, "/opt");
    }
    void TearDown() override { database::_reset_portable_deploy_status(); }

    // Packaged program on Linux whose executable lies in root/app.
    void use(RunMode mode, const std::string& /*unused*/) {
        auto p = make_platform(tmp.path(), "Linux", mode, {{"XDG_DATA_HOME", (tmp / "data").string()}});
        platform::set_current(p);
    }
    // Puts the executable where the test wants it and moves the bundle folder along with it. The
    // data folder is still the one in the temporary directory, now named by APPDATA.
    void use_windows(const fs::path& exe_dir) {
        auto p = make_platform(tmp.path(), "Windows", RunMode::exe, {{"APPDATA", (tmp / "data").string()}});
        p.executable_dir = exe_dir;
        p.bundle_dir = exe_dir / "bundle";
        platform::set_current(p);
    }

    fs::path exe_root() const { return database::get_exe_data_root(); }
    fs::path live_target() const { return exe_root() / "Live Data" / "bookkeeping.db"; }
    fs::path demo_target() const { return exe_root() / "Demo Data" / "bookkeeping_demo.db"; }
    fs::path original(const char* name) const { return exe_root() / "OriginalDBs" / name; }
    fs::path app() const { return platform::current().executable_dir; }
    // Reads the optional without a check, so the current platform must have a bundle directory.
    fs::path bundle() const { return *platform::current().bundle_dir; }

    // The order is demo before live in both halves: first what was already there, then what this
    // run put in place. For example, (true, false, false, true) means a demo database was kept and
    // a live one deployed.
    static database::DeployStatus status(bool had_demo, bool had_live, bool dep_demo, bool dep_live) {
        return {had_demo, had_live, dep_demo, dep_live};
    }

    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(Deployment, DevelopmentModeDoesNothing) {
    use(RunMode::development, "");
    make_ledger(app() / "bookkeeping_live_default.db", 20);
    database::deploy_portable_dbs();
    // In development mode no status is recorded at all, which differs from a packaged run that
    // found nothing to do and records four times false.
    EXPECT_FALSE(database::get_portable_deploy_status().has_value());
    EXPECT_FALSE(fs::exists(tmp / "data"));
}

TEST_F(Deployment, FreshMachineTakesTheBundleTemplates) {
    make_ledger(bundle() / "bookkeeping_demo_default.db", 60);
    make_ledger(bundle() / "bookkeeping_live_default.db", 30);
    database::deploy_portable_dbs();

    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, true, true));
    EXPECT_EQ(database::count_accounts(demo_target()), 60);
    EXPECT_EQ(database::count_accounts(live_target()), 30);
    // Every template goes to two places: the working target, and a copy under OriginalDBs that can
    // serve a later run.
    EXPECT_EQ(database::count_accounts(original("bookkeeping_demo_default.db")), 60);
    EXPECT_EQ(database::count_accounts(original("bookkeeping_live_default.db")), 30);
    // Templates in the bundle directory stay.
    EXPECT_TRUE(fs::exists(bundle() / "bookkeeping_demo_default.db"));
    EXPECT_TRUE(fs::exists(bundle() / "bookkeeping_live_default.db"));
}

TEST_F(Deployment, PortableLayoutDeletesTemplatesBesideTheExecutable) {
    make_ledger(app() / "bookkeeping_demo_default.db", 60);
    make_ledger(app() / "bookkeeping_live_default.db", 30);
    database::deploy_portable_dbs();
    // Templates beside the executable are deployed like those in the bundle but then removed, so
    // the OriginalDBs copy is what remains of them.
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, true, true));
    EXPECT_FALSE(fs::exists(app() / "bookkeeping_demo_default.db"));
    EXPECT_FALSE(fs::exists(app() / "bookkeeping_live_default.db"));
    EXPECT_TRUE(fs::exists(original("bookkeeping_live_default.db")));

    // Next start: both count as existing, nothing deployed.
    database::deploy_portable_dbs();
    EXPECT_EQ(database::get_portable_deploy_status(), status(true, true, false, false));
}

TEST_F(Deployment, TemplatesBesideAnExecutableInProgramFilesStay) {
    const fs::path exe_dir = tmp / "Program Files" / "Tamsadle";
    use_windows(exe_dir);
    // The executable's folder lies below the one this variable names, and that is what keeps the
    // template in place. Deployment itself goes on as usual.
    platform::set_env("ProgramFiles", (tmp / "Program Files").string());
    make_ledger(exe_dir / "bookkeeping_demo_default.db", 60);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, true, false));
    EXPECT_TRUE(fs::exists(exe_dir / "bookkeeping_demo_default.db"));
}

TEST_F(Deployment, SmallLiveTargetIsReplacedAndLargeOneKept) {
    // Five accounts are too few for a live database to count as existing, so it is reported as
    // absent and replaced. The demo target with ten accounts is kept, although its template has
    // seventy.
    make_ledger(live_target(), 5);
    make_ledger(demo_target(), 10);
    make_ledger(bundle() / "bookkeeping_live_default.db", 40);
    make_ledger(bundle() / "bookkeeping_demo_default.db", 70);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::get_portable_deploy_status(), status(true, false, false, true));
    EXPECT_EQ(database::count_accounts(live_target()), 40);
    EXPECT_EQ(database::count_accounts(demo_target()), 10);
}

TEST_F(Deployment, TargetThatIsNotADatabaseIsReplacedAndKeptAside) {
    // An unreadable target is treated as not existing, which lets the template take its place, but
    // its bytes are moved aside and not discarded.
    write_file(live_target(), std::string(5000, 'x'));
    make_ledger(bundle() / "bookkeeping_live_default.db", 40);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, false, true));
    EXPECT_EQ(database::count_accounts(live_target()), 40);
    // What the unreadable file held is still on disk beside it.
    int aside = 0;
    // The end of the new name is not fixed, so the folder is searched by prefix. Exactly one such
    // file with the old content must be there.
    for (const auto& entry : fs::directory_iterator(live_target().parent_path())) {
        if (entry.path().filename().string().starts_with("bookkeeping.db.unreadable-")) {
            ++aside;
            EXPECT_EQ(read_file(entry.path()), std::string(5000, 'x'));
        }
    }
    EXPECT_EQ(aside, 1);
}

TEST_F(Deployment, ReinstallCopyServesWhenTheTargetWasDeleted) {
    // Neither the bundle nor the executable's folder holds a template, so the copy kept by an
    // earlier run is the only source left.
    make_ledger(original("bookkeeping_demo_default.db"), 55);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, true, false));
    EXPECT_EQ(database::count_accounts(demo_target()), 55);
}

TEST_F(Deployment, SmallLiveTemplateIsEnlargedFromTheDevelopmentDatabase) {
    make_ledger(bundle() / "bookkeeping_live_default.db", 12);
    // This is the database of the development data root, a different place from the packaged
    // program's live target.
    const fs::path dev_live = database::get_data_root() / "Live Data" / "bookkeeping.db";
    make_ledger(dev_live, 25, 400000);
    // Stops the test if the padding did not produce the size it relies on, since the later counts
    // would then say nothing about this source.
    ASSERT_GE(fs::file_size(dev_live), 400000u);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::count_accounts(live_target()), 25);
    // The larger database replaces the template's content in the kept copy as well, so a later
    // redeployment would also start from 25 accounts and not from 12.
    EXPECT_EQ(database::count_accounts(original("bookkeeping_live_default.db")), 25);
}

TEST_F(Deployment, SmallLiveTemplateIsEnlargedFromTheSavedDefault) {
    make_ledger(bundle() / "bookkeeping_live_default.db", 12);
    // With no development database present, the saved default is the next source for enlarging the
    // small template.
    make_ledger(database::get_saved_default_path(), 33, 400000);
    database::deploy_portable_dbs();
    EXPECT_EQ(database::count_accounts(live_target()), 33);
}

TEST_F(Deployment, NoSourcePrintsNothing) {
    testing::internal::CaptureStdout();
    database::deploy_portable_dbs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The run is recorded even though it deployed nothing, and the folder for the kept copies is
    // created all the same.
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, false, false));
    EXPECT_TRUE(fs::is_directory(exe_root() / "OriginalDBs"));
}

TEST_F(Deployment, FailedCopyPrintsTheErrorAndGoesOn) {
    make_ledger(bundle() / "bookkeeping_demo_default.db", 60);
    make_ledger(bundle() / "bookkeeping_live_default.db", 30);
    // A folder where the demo target should be: the copy fails.
    fs::create_directories(demo_target() / "blocker");
    testing::internal::CaptureStdout();
    database::deploy_portable_dbs();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("ERROR: Could not deploy bookkeeping_demo_default.db: ")) << out;
    // The failure concerns the demo database alone: it is reported as not deployed, and the live
    // one is still put in place.
    EXPECT_EQ(database::get_portable_deploy_status(), status(false, false, false, true));
}

TEST_F(Deployment, CopiesKeepModificationTimeAndPermissions) {
    const fs::path source = bundle() / "bookkeeping_demo_default.db";
    make_ledger(source, 60);
    // The mode 0440 has no write bit, so a copy that got ordinary default permissions would be
    // noticed.
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(72);
    // Set after the ledger is written, because writing would renew the time. Three days back, it
    // cannot be confused with the moment of copying.
    fs::last_write_time(source, when);
    database::deploy_portable_dbs();
    EXPECT_EQ(fs::last_write_time(demo_target()), when);
    EXPECT_EQ(fs::status(demo_target()).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(Deployment, UncreatableFolderFailsTheRun) {
    // With a file in place of the data folder, no target folder can be created. Unlike a single
    // failed copy, this ends the run with an exception, and no status is recorded.
    write_file(tmp / "data", "a file where the data folder should be");
    EXPECT_THROW(database::deploy_portable_dbs(), fs::filesystem_error);
    EXPECT_FALSE(database::get_portable_deploy_status().has_value());
}

}  // namespace
