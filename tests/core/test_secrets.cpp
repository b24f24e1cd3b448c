// The SMTP password at rest.
#include <gtest/gtest.h>

#include "shared/secrets.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_current(make_platform(tmp.path(), "Linux", platform::RunMode::development,
                                            {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    }
    TempDir tmp;
    PlatformGuard guard;
};

TEST_F(Secrets, SealedPasswordsComeBackAndClearTextStillReads) {
    const std::string password = "s3cret-ä-Passw0rd";
    const std::string stored = secrets::protect_smtp_password(password);
    EXPECT_TRUE(secrets::is_sealed(stored));
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_NE(secrets::protect_smtp_password(password), stored);  // a fresh nonce each time
    EXPECT_EQ(secrets::reveal_smtp_password(stored), password);

    EXPECT_EQ(secrets::reveal_smtp_password("plain-old-password"), "plain-old-password");
    EXPECT_EQ(secrets::protect_smtp_password(""), "");
    EXPECT_EQ(secrets::reveal_smtp_password(""), "");
}

TEST_F(Secrets, KeyFileIsPrivateAndOutsideTheLedger) {
    secrets::protect_smtp_password("x");
    const fs::path key = tmp / "xdg" / "Tamsadle" / "secret.key";
    EXPECT_EQ(secrets::key_file_path(), key);
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(key), 32u);
}

TEST_F(Secrets, AnotherKeyOrADamagedValueOpensNothing) {
    const std::string stored = secrets::protect_smtp_password("password");
    fs::remove(secrets::key_file_path());
    EXPECT_FALSE(secrets::reveal_smtp_password(stored));
    secrets::protect_smtp_password("other");  // makes a new key
    EXPECT_FALSE(secrets::reveal_smtp_password(stored));
    EXPECT_FALSE(secrets::reveal_smtp_password(std::string(secrets::SEALED_PREFIX) + "!!not base64!!"));
    std::string tampered = secrets::protect_smtp_password("password");
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(secrets::reveal_smtp_password(tampered));
}

}  // namespace
