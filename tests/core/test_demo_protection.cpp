// Restoring and protecting the packaged program's demo database.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "shared/demo_database_protection.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using namespace tamsadle::demo_database_protection;
using platform::RunMode;

namespace {

constexpr long long MiB = 1048576;

// The tests build demo files in the three places a restore can draw on, namely the bundle, the
// executable's directory and the home folder, and then check what ends up at the protected path.
// The platform is simulated, so packaged mode and other systems can be tried in one process.
class DemoProtection : public ::testing::Test {
protected:
    void SetUp() override { use("Linux", RunMode::exe); }
    // Replaces the whole simulated platform, environment included. A test may call it again to
    // change system or mode, and variables set since the last call are dropped.
    void use(const std::string& os, RunMode mode) {
        platform::set_current(make_platform(tmp.path(), os, mode, {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    }
    fs::path bundle() const { return tmp / "app" / "bundle"; }
    fs::path app() const { return tmp / "app"; }
    fs::path home() const { return tmp / "home"; }
    // This path lies under home although XDG_DATA_HOME is set: the protected copy follows APPDATA
    // or the home folder, not the XDG variable.
    fs::path protected_file() const { return home() / "Tamsadle" / "EXE" / "Demo Data" / "bookkeeping_demo.db"; }
    // A demo database with data: 1 MiB or more and the given accounts.
    static void demo_with_data(const fs::path& path, int accounts = 60) { make_ledger(path, accounts, MiB); }

    // Reduces the status to its permission bits so that it can be compared with plain octal values
    // such as 0444.
    static fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(DemoProtection, DevelopmentModeProtectsNothing) {
    use("Linux", RunMode::development);
    demo_with_data(bundle() / "bookkeeping_demo_default.db");
    // Outside packaged mode the call reports success without doing anything, even though a usable
    // source lies in the bundle. The path functions give no value, and the protected location is
    // treated like an ordinary file. The last check confirms that no folder was created on the
    // way.
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "Protection only active in EXE mode"));
    EXPECT_FALSE(get_demo_db_protected_path());
    EXPECT_FALSE(get_original_demo_db_path());
    EXPECT_TRUE(ensure_demo_writable_for_operation());
    restore_demo_protection();
    EXPECT_TRUE(can_modify_demo_database(protected_file()));
    EXPECT_FALSE(is_demo_database_protected(protected_file()));
    EXPECT_FALSE(fs::exists(tmp / "home" / "Tamsadle"));
}

TEST_F(DemoProtection, ProtectedPathLiesUnderAppdataOrHomeOnEverySystem) {
    for (const char* os : {"Linux", "Darwin", "Windows"}) {
        // Starting each round from a fresh platform removes the APPDATA that the previous round
        // set; without it, the first check would find the roaming folder.
        use(os, RunMode::exe);
        EXPECT_EQ(get_demo_db_protected_path(), protected_file()) << os;
        // An empty APPDATA counts as unset and leads back to the home folder. A filled one is
        // honoured on Linux and Darwin as well as on Windows.
        platform::set_env("APPDATA", "");
        EXPECT_EQ(get_demo_db_protected_path(), protected_file()) << os;
        platform::set_env("APPDATA", (tmp / "roaming").string());
        EXPECT_EQ(get_demo_db_protected_path(),
                  tmp / "roaming" / "Tamsadle" / "EXE" / "Demo Data" / "bookkeeping_demo.db")
            << os;
    }
}

TEST_F(DemoProtection, DemoDatabaseWithDataNeedsSizeAndFiftyAccounts) {
    struct Case {
        const char* name;
        int accounts;
        long long pad;
        bool ledger_tables;
        bool expected;
    };
    // Both conditions must hold. Fifty accounts pass and forty-nine fail at the same padding,
    // while sixty accounts in a 900 KiB file fail on size.
    const Case cases[] = {
        {"fifty", 50, MiB, true, true},
        {"forty-nine", 49, MiB, true, false},
        {"small", 60, 900 * 1024, true, false},
    };
    for (const auto& c : cases) {
        const fs::path file = tmp / (std::string(c.name) + ".db");
        make_ledger(file, c.accounts, c.pad);
        EXPECT_EQ(_is_demo_db_with_data(file), c.expected) << c.name;
    }
    // Ten bytes over 1 MiB meets the size condition, so this file is rejected for not being a
    // database. Unreadable, missing, null and empty paths, and a directory, give false rather than
    // an exception.
    write_file(tmp / "junk.db", std::string(MiB + 10, 'j'));
    EXPECT_FALSE(_is_demo_db_with_data(tmp / "junk.db"));
    EXPECT_FALSE(_is_demo_db_with_data(tmp / "missing.db"));
    EXPECT_FALSE(_is_demo_db_with_data(std::nullopt));
    EXPECT_FALSE(_is_demo_db_with_data(fs::path()));
    EXPECT_FALSE(_is_demo_db_with_data(tmp.path()));
}

TEST_F(DemoProtection, RestoreSourceSearchOrder) {
    // Each step, from the last to the first; every new file must win.
    fs::create_directories(bundle());
    // The bundle folder exists but is empty. It has to exist even for finds elsewhere, as
    // NoBundleFolderEndsTheSearch shows.
    EXPECT_FALSE(get_original_demo_db_path());

    const fs::path user_default = home() / "Tamsadle" / "bookkeeping_demo_default.db";
    demo_with_data(user_default);
    EXPECT_EQ(get_original_demo_db_path(), user_default);

    const fs::path exe_default = home() / "Tamsadle" / "EXE" / "bookkeeping_demo_default.db";
    demo_with_data(exe_default);
    EXPECT_EQ(get_original_demo_db_path(), exe_default);

    const fs::path published_demo = home() / "Tamsadle" / "EXE" / "EXE published DB" / "bookkeeping_demo.db";
    demo_with_data(published_demo);
    EXPECT_EQ(get_original_demo_db_path(), published_demo);

    const fs::path published_default =
        home() / "Tamsadle" / "EXE" / "EXE published DB" / "bookkeeping_demo_default.db";
    demo_with_data(published_default);
    EXPECT_EQ(get_original_demo_db_path(), published_default);

    // Executable directory: a listed file whose name says demo; a listed .db
    // without such a word does not count.
    demo_with_data(app() / "ledger.db");
    EXPECT_EQ(get_original_demo_db_path(), published_default);
    // The word is found here with a capital D, and the file outranks the published ones. The exact
    // name bookkeeping_demo.db, added next, in turn outranks such a loose match.
    demo_with_data(app() / "My_Demo_Books.db");
    EXPECT_EQ(get_original_demo_db_path(), app() / "My_Demo_Books.db");
    demo_with_data(app() / "bookkeeping_demo.db");
    EXPECT_EQ(get_original_demo_db_path(), app() / "bookkeeping_demo.db");

    // Bundle directory: the last resort, any listed .db with data, then the two names.
    make_ledger(bundle() / "huge.db", 0, 6 * MiB, false);
    EXPECT_EQ(get_original_demo_db_path(), bundle() / "huge.db");
    // A smaller file with real demo data displaces the 6 MiB one, although its name does not say
    // demo.
    demo_with_data(bundle() / "sample.db");
    EXPECT_EQ(get_original_demo_db_path(), bundle() / "sample.db");
    demo_with_data(bundle() / "bookkeeping_demo_packaged.db");
    EXPECT_EQ(get_original_demo_db_path(), bundle() / "bookkeeping_demo_packaged.db");
    demo_with_data(bundle() / "bookkeeping_demo_default.db");
    EXPECT_EQ(get_original_demo_db_path(), bundle() / "bookkeeping_demo_default.db");
}

// Complete demo databases lie beside the executable and under home, yet neither is found. A bundle
// folder that is missing on disk and a platform that has no bundle directory at all end the search
// alike.
TEST_F(DemoProtection, NoBundleFolderEndsTheSearch) {
    demo_with_data(app() / "bookkeeping_demo.db");
    demo_with_data(home() / "Tamsadle" / "bookkeeping_demo_default.db");
    EXPECT_FALSE(get_original_demo_db_path());
    auto p = platform::current();
    p.bundle_dir.reset();
    platform::set_current(p);
    EXPECT_FALSE(get_original_demo_db_path());
}

TEST_F(DemoProtection, SmallTemplateGivesWayToTheLargestFileAboveTheFloor) {
    // Sixty accounts do not help at 900 KiB: the file fails the data test and is also far below
    // the floor for the search by size.
    make_ledger(bundle() / "bookkeeping_demo_default.db", 60, 900 * 1024);  // under 1 MiB
    const fs::path exact = bundle() / "exact.db";
    const fs::path larger = bundle() / "larger.db";
    make_ledger(exact, 0, 0, false);
    // The floor is 5 × 1048576 = 5242880 bytes and must be exceeded, so one byte more makes
    // larger.db qualify. Growing the file this way appends zero bytes and leaves the database
    // content at its start as it was.
    fs::resize_file(exact, 5242880);
    EXPECT_FALSE(get_original_demo_db_path());  // exactly the floor does not qualify
    make_ledger(larger, 0, 0, false);
    fs::resize_file(larger, 5242881);
    EXPECT_EQ(get_original_demo_db_path(), larger);
    // Size alone does not win. This file and the 7 MiB one below are bigger than larger.db but
    // cannot be read as databases, so they are passed over and the search goes on to the next
    // candidate.
    write_file(bundle() / "notadb.db", std::string(6 * MiB, 'x'));  // larger, but not a database
    EXPECT_EQ(get_original_demo_db_path(), larger);
    write_file(bundle() / "NOTES.DB", std::string(7 * MiB, 'x'));
    EXPECT_EQ(get_original_demo_db_path(), larger);
}

TEST_F(DemoProtection, MissingFileIsRestoredFromTheBundle) {
    demo_with_data(bundle() / "bookkeeping_demo_default.db", 70);
    // The printed line is how the test tells a restore from a check that found nothing to do,
    // since both return the same pair.
    testing::internal::CaptureStdout();
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "Demo database protected"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✓ Protected demo database restored from bundle\n");
    EXPECT_EQ(read_file(protected_file()), read_file(bundle() / "bookkeeping_demo_default.db"));

    // Present and sound: nothing is copied.
    testing::internal::CaptureStdout();
    // The second call returns the same result but prints nothing.
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "Demo database protected"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DemoProtection, DamagedFileIsReplacedEvenWhenReadOnly) {
    demo_with_data(bundle() / "bookkeeping_demo_default.db", 70);
    // Three accounts and no company settings table make this a readable database that still counts
    // as damaged. Being read-only must not stop the replacement.
    make_ledger(protected_file(), 3, 0, /*with_company_settings=*/false);
    make_read_only(protected_file());
    testing::internal::CaptureStdout();
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "Demo database protected"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✓ Protected demo database restored from bundle\n");
    EXPECT_EQ(read_file(protected_file()), read_file(bundle() / "bookkeeping_demo_default.db"));

    // Content that is not a database at all takes the same path as a ledger with missing tables.
    write_file(protected_file(), "not a database at all");
    testing::internal::CaptureStdout();
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "Demo database protected"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✓ Protected demo database restored from bundle\n");
}

TEST_F(DemoProtection, NoSourceLeavesTheFileAlone) {
    // Having nothing to restore from is reported as success with its own message, so callers
    // cannot conclude from the flag alone that the protected file exists.
    EXPECT_EQ(protect_demo_database(), ProtectionResult(true, "No original demo database found in bundle"));
    EXPECT_FALSE(fs::exists(protected_file()));
}

TEST_F(DemoProtection, FailureGivesTheErrorPair) {
    demo_with_data(bundle() / "bookkeeping_demo_default.db");
    // The protected path needs EXE to be a folder. A plain file of that name makes creating the
    // folders below it fail, whatever rights the test runs with.
    write_file(home() / "Tamsadle" / "EXE", "a file where a folder belongs");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The failure comes back as a pair and not as an exception. Standard output carries the same
    // reason behind a different prefix, and standard error the trace.
    const auto [ok, message] = protect_demo_database();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.starts_with("Error: ")) << message;
    // Seven is the length of "Error: ", so what remains is the bare reason.
    EXPECT_EQ(out, "Error protecting demo database: " + message.substr(7) + "\n");
    EXPECT_NE(err.find("protect_demo_database"), std::string::npos) << err;  // the stack trace
}

TEST_F(DemoProtection, PermissionSets) {
    const fs::path file = tmp / "f.db";
    write_file(file, "x");
    // Read-only means 0444, which takes the write bit from the owner too; writable means 0644.
    // Both functions answer false for a missing file instead of throwing.
    EXPECT_TRUE(make_read_only(file));
    EXPECT_EQ(mode_of(file), fs::perms(0444));
    EXPECT_TRUE(make_writable(file));
    EXPECT_EQ(mode_of(file), fs::perms(0644));
    EXPECT_FALSE(make_read_only(tmp / "missing"));
    EXPECT_FALSE(make_writable(tmp / "missing"));

    // Around an operation on the protected file.
    EXPECT_TRUE(ensure_demo_writable_for_operation());  // no file yet: nothing needed
    write_file(protected_file(), "x");
    // The two calls form a bracket around a change to the file: ensure_demo_writable_for_operation
    // lifts 0444 to 0644 beforehand, and restore_demo_protection puts 0444 back afterwards.
    restore_demo_protection();
    EXPECT_EQ(mode_of(protected_file()), fs::perms(0444));
    EXPECT_TRUE(ensure_demo_writable_for_operation());
    EXPECT_EQ(mode_of(protected_file()), fs::perms(0644));
}

TEST_F(DemoProtection, RecognisesTheProtectedPathExactly) {
    const std::string path = protected_file().string();
    // No file has been created at this point, so recognition works on the path alone.
    EXPECT_TRUE(is_demo_database_protected(protected_file()));
    // Dots, doubled slashes and a detour through the parent folder are resolved before comparing,
    // so another spelling of the same path does not escape the protection.
    EXPECT_TRUE(is_demo_database_protected(fs::path((tmp / "home" / "." / "Tamsadle").string() +
                                                    "//EXE/Demo Data/../Demo Data/bookkeeping_demo.db")));
    EXPECT_FALSE(can_modify_demo_database(protected_file()));
    std::string upper = path;
    // Nine is the length of "Demo Data". A path that differs in case alone is a different path
    // here and may be modified.
    upper.replace(upper.find("Demo Data"), 9, "DEMO DATA");
    EXPECT_FALSE(is_demo_database_protected(fs::path(upper)));
    EXPECT_TRUE(can_modify_demo_database(fs::path(upper)));
    EXPECT_FALSE(is_demo_database_protected(fs::path()));
    EXPECT_FALSE(is_demo_database_protected(std::nullopt));

    platform::set_current(make_platform(tmp.path(), "Windows", RunMode::exe,
                                        {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}}));
    // Under Windows rules, forward and backward slashes are equal. Case still counts, as the
    // lower-case drive letter and folders in the next check show.
    EXPECT_TRUE(is_demo_database_protected(
        fs::path("C:/Users/ann/AppData/Roaming/Tamsadle/EXE/Demo Data/bookkeeping_demo.db")));
    EXPECT_FALSE(is_demo_database_protected(
        fs::path("c:\\Users\\ann\\AppData\\Roaming\\Tamsadle\\EXE\\Demo Data\\bookkeeping_demo.db")));
}

TEST(FileHash, Sha256InLowerCaseHex) {
    TempDir tmp;
    write_file(tmp / "empty", "");
    write_file(tmp / "abc", "abc");
    EXPECT_EQ(calculate_file_hash(tmp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(calculate_file_hash(tmp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Several blocks and a partial last one, checked against OpenSSL.
    std::string big;
    // The 10000 bytes make 156 full blocks of 64 bytes and a rest of 16, so the hash has to carry
    // its state across blocks and pad the last one. Values run from 0 to 250, so bytes beyond the
    // ASCII range are covered.
    for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 31 % 251);
    write_file(tmp / "big", big);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(big.data()), big.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    // Each byte writes two digits and a terminator, and the next byte overwrites that terminator.
    // The last one lands in the extra element of hex.
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(calculate_file_hash(tmp / "big"), std::string(hex));

    // A missing file is an expected case and gives no value, whereas a directory is an error and
    // throws.
    EXPECT_FALSE(calculate_file_hash(tmp / "missing"));
    EXPECT_THROW(calculate_file_hash(tmp.path()), fs::filesystem_error);
}

}  // namespace
