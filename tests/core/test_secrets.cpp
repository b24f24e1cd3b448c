// The SMTP password at rest.
#include <gtest/gtest.h>

#include "shared/secrets.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Seals SMTP passwords and reads them back, then checks what happens when the key file or the
// stored text is damaged, lost or changed. SetUp points the platform's data directory into a
// temporary one, so the key is created there and the tests can delete or overwrite it. Sealing
// creates a missing key, while reading reports a problem beside an empty result; the tests depend
// on that order of calls.
class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_current(make_platform(tmp.path(), "Linux", platform::RunMode::development,
                                            {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    }
    TempDir tmp;
    // Declared after tmp and so destroyed before it, while the temporary directory object still
    // exists.
    PlatformGuard guard;
};

TEST_F(Secrets, SealedPasswordsComeBackAndClearTextStillReads) {
    const std::string password = "s3cret-ä-Passw0rd";
    const std::string stored = secrets::protect_smtp_password(password);
    EXPECT_TRUE(secrets::is_sealed(stored));
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_NE(secrets::protect_smtp_password(password), stored);  // a fresh nonce each time
    EXPECT_EQ(secrets::reveal_smtp_password(stored).password, password);

    // Text without the sealed prefix is returned as it stands, so a password stored in clear
    // remains usable. An empty password is stored as empty text and not sealed.
    EXPECT_EQ(secrets::reveal_smtp_password("plain-old-password").password, "plain-old-password");
    EXPECT_EQ(secrets::protect_smtp_password(""), "");
    EXPECT_EQ(secrets::reveal_smtp_password("").password, "");
}

TEST_F(Secrets, KeyFileIsPrivateAndOutsideTheLedger) {
    // The result is not needed: the call is made because the first sealing writes the key file.
    secrets::protect_smtp_password("x");
    const fs::path key = tmp / "xdg" / "Tamsadle" / "secret.key";
    EXPECT_EQ(secrets::key_file_path(), key);
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(key), 32u);
}

TEST_F(Secrets, AnUnreadablePasswordSaysWhyAndAsksForItAgain) {
    const std::string stored = secrets::protect_smtp_password("password");
    fs::remove(secrets::key_file_path());
    auto lost = secrets::reveal_smtp_password(stored);
    EXPECT_FALSE(lost.password);
    EXPECT_EQ(lost.problem, "The saved SMTP password cannot be read: its key file " +
                                secrets::key_file_path().string() + " is missing. Enter the password again.");

    secrets::protect_smtp_password("other");  // makes a new key
    // The key file exists again but is not the one that sealed this value, so the problem differs
    // from the missing file above.
    const auto other_key = secrets::reveal_smtp_password(stored);
    EXPECT_FALSE(other_key.password);
    EXPECT_NE(other_key.problem.find("sealed with another key"), std::string::npos);
    EXPECT_FALSE(secrets::reveal_smtp_password(std::string(secrets::SEALED_PREFIX) + "!!not base64!!").password);
    std::string tampered = secrets::protect_smtp_password("password");
    // The replacement differs whatever was there: an A becomes B, and any other character becomes
    // A. Altered text must give no password at all, not a wrong one.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(secrets::reveal_smtp_password(tampered).password);
}

// A crash while the key was first written could leave an empty or short
// file: sealing must still work, and the damaged file is kept, not lost.
TEST_F(Secrets, ADamagedKeyFileIsMovedAsideAndReplacedWithAWarning) {
    // A key is 32 bytes long; 0, 7 and 33 cover an empty file, a short one and one that is a byte
    // too long.
    for (const std::string& damaged : {std::string(), std::string(7, 'k'), std::string(33, 'k')}) {
        SCOPED_TRACE(damaged.size());
        const fs::path key = secrets::key_file_path();
        write_file(key, damaged);
        // Reading only reports the damage. The file is replaced by the sealing below, which also
        // prints the warning.
        EXPECT_NE(secrets::reveal_smtp_password(std::string(secrets::SEALED_PREFIX) + "AAAA").problem.find("damaged"),
                  std::string::npos);

        testing::internal::CaptureStdout();
        const std::string stored = secrets::protect_smtp_password("pw");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(secrets::reveal_smtp_password(stored).password, "pw");
        EXPECT_EQ(fs::file_size(key), 32u);
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_NE(printed.find("Warning: The key file " + key.string() + " was damaged"), std::string::npos);
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(key.parent_path())) {
            if (!entry.path().filename().string().starts_with("secret.key.damaged-")) continue;
            ++aside;
            EXPECT_EQ(read_file(entry.path()), damaged);
            fs::remove(entry.path());
        }
        EXPECT_EQ(aside, 1);
        // Only the key itself stays: no temporary file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1);
        // Leaves the directory empty, so the counts in the next round start from nothing.
        fs::remove(key);
    }
}

}  // namespace
