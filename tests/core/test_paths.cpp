// Where the ledger files live on each system and in each run mode.
#include <gtest/gtest.h>

#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using platform::RunMode;

namespace {

struct AppDataCase {
    const char* name;
    const char* os;
    std::map<std::string, std::string> env;
    fs::path expected_relative_to_home;  // used when expected_absolute is empty; empty: home
    fs::path expected_absolute;
    friend void PrintTo(const AppDataCase& c, std::ostream* os) { *os << c.name; }
};

class AppDataDir : public ::testing::TestWithParam<AppDataCase> {};

TEST_P(AppDataDir, FollowsTheSystemRules) {
    PlatformGuard guard;
    const auto& c = GetParam();
    auto p = make_platform("/r", c.os, RunMode::development, c.env);
    platform::set_current(p);
    fs::path expected = c.expected_absolute;
    if (expected.empty()) {
        expected = c.expected_relative_to_home.empty() ? p.home : p.home / c.expected_relative_to_home;
    }
    EXPECT_EQ(database::get_app_data_dir(), expected);
    EXPECT_EQ(database::get_data_root(), expected / "Tamsadle");
    EXPECT_EQ(database::get_exe_data_root(), expected / "Tamsadle" / "EXE");
}

INSTANTIATE_TEST_SUITE_P(
    Systems, AppDataDir,
    ::testing::Values(
        AppDataCase{"LinuxUnset", "Linux", {}, ".local/share", {}},
        AppDataCase{"LinuxEmpty", "Linux", {{"XDG_DATA_HOME", ""}}, ".local/share", {}},
        AppDataCase{"LinuxXdgWinsOverAppdata", "Linux", {{"XDG_DATA_HOME", "/xdg"}, {"APPDATA", "/ad"}}, {}, "/xdg"},
        AppDataCase{"MacIgnoresBoth", "Darwin", {{"XDG_DATA_HOME", "/xdg"}, {"APPDATA", "/ad"}},
                    "Library/Application Support", {}},
        AppDataCase{"WindowsAppdata", "Windows", {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}}, {},
                    "C:\\Users\\ann\\AppData\\Roaming"},
        AppDataCase{"WindowsUnset", "Windows", {}, {}, {}},
        AppDataCase{"WindowsEmpty", "Windows_NT", {{"APPDATA", ""}}, {}, {}},
        AppDataCase{"LowerCaseLinuxIsWindows", "linux", {{"XDG_DATA_HOME", "/xdg"}}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabasePaths, DependOnRunMode) {
    PlatformGuard guard;
    auto p = make_platform("/r", "Linux", RunMode::development, {{"XDG_DATA_HOME", "/data"}});
    platform::set_current(p);
    EXPECT_EQ(database::_get_live_db_path(), fs::path("/data/Tamsadle/Live Data/bookkeeping.db"));
    EXPECT_EQ(database::_get_demo_db_path(), fs::path("/data/Tamsadle/Demo Data/bookkeeping_demo.db"));
    EXPECT_EQ(database::get_saved_default_path(), fs::path("/data/Tamsadle/bookkeeping_live_default.db"));

    p.run_mode = RunMode::exe;
    platform::set_current(p);
    EXPECT_EQ(database::_get_live_db_path(), fs::path("/data/Tamsadle/EXE/Live Data/bookkeeping.db"));
    EXPECT_EQ(database::_get_demo_db_path(), fs::path("/data/Tamsadle/EXE/Demo Data/bookkeeping_demo.db"));
    // The saved default stays in the data root in both modes.
    EXPECT_EQ(database::get_saved_default_path(), fs::path("/data/Tamsadle/bookkeeping_live_default.db"));
}

TEST(DatabasePaths, ReadTheEnvironmentAfresh) {
    PlatformGuard guard;
    platform::set_current(make_platform("/r", "Linux", RunMode::development, {{"XDG_DATA_HOME", "/one"}}));
    EXPECT_EQ(database::get_app_data_dir(), fs::path("/one"));
    platform::set_env("XDG_DATA_HOME", "/two");
    EXPECT_EQ(database::get_app_data_dir(), fs::path("/two"));
}

struct ProgramFilesCase {
    const char* name;
    const char* os;
    std::map<std::string, std::string> env;
    const char* folder;
    bool inside;
    friend void PrintTo(const ProgramFilesCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramFilesTest : public ::testing::TestWithParam<ProgramFilesCase> {};

TEST_P(ProgramFilesTest, IsACaseBlindTextPrefix) {
    PlatformGuard guard;
    const auto& c = GetParam();
    platform::set_current(make_platform("/r", c.os, RunMode::exe, c.env));
    EXPECT_EQ(database::is_inside_program_files(c.folder), c.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ProgramFilesTest,
    ::testing::Values(
        ProgramFilesCase{"DefaultFolder", "Windows", {}, "C:\\Program Files\\Tamsadle", true},
        ProgramFilesCase{"DefaultX86", "Windows", {}, "C:\\Program Files (x86)\\Tamsadle", true},
        ProgramFilesCase{"OtherDrive", "Windows", {}, "D:\\Tools", false},
        ProgramFilesCase{"PrefixNotBoundary", "Windows", {}, "C:\\Program Files Extra\\App", true},
        ProgramFilesCase{"ProgramFilesTools", "Windows", {}, "C:\\Program Files Tools", true},
        ProgramFilesCase{"IgnoresCase", "Windows", {}, "c:\\PROGRAM FILES\\App", true},
        ProgramFilesCase{"ForwardSlashes", "Windows", {}, "C:/Program Files//App/./bin/..", true},
        ProgramFilesCase{"DotDotLeaves", "Windows", {}, "C:\\Program Files\\..\\Tools", false},
        ProgramFilesCase{"VariableUsed", "Windows", {{"ProgramFiles", "E:\\Apps"}}, "E:\\apps\\x", true},
        ProgramFilesCase{"VariableReplacesDefault", "Windows", {{"ProgramFiles", "E:\\Apps"}},
                         "C:\\Program Files\\x", false},
        ProgramFilesCase{"EmptyVariableMatchesNothing", "Windows", {{"ProgramFiles", ""}}, "C:\\Program Files\\x",
                         false},
        ProgramFilesCase{"EmptyVariableX86StillDefaults", "Windows", {{"ProgramFiles", ""}},
                         "C:\\Program Files (x86)\\x", true},
        ProgramFilesCase{"LinuxFolder", "Linux", {}, "/opt/tamsadle", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizePathText, CollapsesLikeTheSystem) {
    using files::normalize_path_text;
    EXPECT_EQ(normalize_path_text("", false), ".");
    EXPECT_EQ(normalize_path_text("", true), ".");
    EXPECT_EQ(normalize_path_text("/a//b/./c/../d/", false), "/a/b/d");
    EXPECT_EQ(normalize_path_text("//a", false), "//a");
    EXPECT_EQ(normalize_path_text("///a", false), "/a");
    EXPECT_EQ(normalize_path_text("/../a", false), "/a");
    EXPECT_EQ(normalize_path_text("a/../../b", false), "../b");
    EXPECT_EQ(normalize_path_text("C:/x//y/../z", true), "C:\\x\\z");
    EXPECT_EQ(normalize_path_text("C:", true), "C:");
}

}  // namespace
