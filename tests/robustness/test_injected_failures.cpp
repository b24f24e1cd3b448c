// The tool's writes and syncs made to fail (libfiu's POSIX preload, through
// fiu-run) while it closes a year or saves a setting. It must end with its
// message or succeed, never by a signal, and the books, opened again with
// nothing failing, must be sound with the change wholly there or absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/robustness/changes.hpp"

using namespace tamsadle::test;
using namespace tamsadle::test::attack;

namespace {

// Failure points of libfiu's POSIX preload; SQLite writes with pwrite, syncs
// with fdatasync and fsync, and shrinks files with ftruncate. Writes to
// standard output and error (write) are left alone so that messages get out.
struct Fault {
    const char* what;
    std::vector<std::string> controls;  // fiu-run -c commands
};
const std::vector<Fault> FAULTS{
    {"every sync fails", {"enable name=posix/io/sync/*"}},
    {"writes and syncs fail now and then",
     {"enable_random name=posix/io/rw/pwrite,probability=0.02", "enable_random name=posix/io/sync/*,probability=0.2"}},
    {"writes come out short now and then", {"enable_random name=posix/io/rw/pwrite/reduce,probability=0.05"}},
    {"truncating fails", {"enable name=posix/io/rw/ftruncate"}},
};

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Where the sanitizer runtime this process runs with lies (empty when none).
std::string sanitizer_runtime() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find('/');
        if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) return line.substr(at);
    }
    return "";
}

constexpr const char* FIU_LIBRARIES = "/usr/lib/fiu";

class FailingIo : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override {
        if (!on_path("fiu-run")) {
            GTEST_SKIP() << "fiu-run is not installed (Debian packages fiu-utils and libfiu0, listed in "
                            "tools/setup.sh): the injected-failure attack did not run";
        }
        if (ADDRESS_SANITIZER) {
            // fiu-run preloads libfiu ahead of everything, which AddressSanitizer
            // refuses: its runtime must come first. The tool is then started with
            // the variables fiu-run sets, behind the runtime, and libfiu's own
            // small leak of its settings is not held against the tool.
            asan_runtime = sanitizer_runtime();
            if (asan_runtime.empty() || !fs::exists(fs::path(FIU_LIBRARIES) / "fiu_posix_preload.so")) {
                GTEST_SKIP() << "this AddressSanitizer build cannot preload libfiu behind its runtime (runtime '"
                             << asan_runtime << "', libfiu in " << FIU_LIBRARIES
                             << "): the injected-failure attack did not run";
            }
            write_file(tmp / "lsan.supp", "leak:fiu_run_preload.so\n");
        }
    }
    // The tool with the fault's failure points enabled.
    Command failing(const fs::path& books, const Fault& fault, std::uint64_t fiu_seed) {
        Command c = tool(books, data_home(), GetParam().args);
        c.env["FIU_PRNG_SEED"] = std::to_string(fiu_seed);
        if (!ADDRESS_SANITIZER) {
            std::vector<std::string> prefix{"fiu-run", "-x", "-f", ""};
            for (const auto& control : fault.controls) {
                prefix.push_back("-c");
                prefix.push_back(control);
            }
            c.argv.insert(c.argv.begin(), prefix.begin(), prefix.end());
            return c;
        }
        std::string enable;
        for (const auto& control : fault.controls) enable += control + "\n";
        const std::string libraries = FIU_LIBRARIES;
        c.env["LD_PRELOAD"] =
            asan_runtime + " " + libraries + "/fiu_run_preload.so " + libraries + "/fiu_posix_preload.so";
        c.env["FIU_ENABLE"] = enable;
        c.env["FIU_CTRL_FIFO"] = "";
        const char* lsan = std::getenv("LSAN_OPTIONS");
        c.env["LSAN_OPTIONS"] = std::string(lsan ? lsan : "") + ":suppressions=" + (tmp / "lsan.supp").string();
        return c;
    }
    fs::path data_home() const { return tmp / "xdg"; }

    TempDir tmp;
    std::string asan_runtime;
};

TEST_P(FailingIo, EndsWithAMessageAndLeavesTheChangeWholeOrAbsent) {
    const Change& change = GetParam();
    const fs::path before_books = tmp / "before" / "books.db";
    const auto [before, after] = reference_states(change, before_books, tmp.path(), data_home());
    ASSERT_FALSE(HasFailure());

    auto random = generator_for(std::string("fiu-") + change.name);
    std::vector<Outcome> outcomes;
    // Each kind of fault at least once, in turn.
    const int runs = std::max(runs_per_operation(), static_cast<int>(FAULTS.size()));
    for (int i = 0; i < runs; ++i) {
        const Fault& fault = FAULTS[i % FAULTS.size()];
        const fs::path books = tmp / ("run" + std::to_string(i)) / "books.db";
        prepare_books(change, books);
        const Command attacked = failing(books, fault, random() % 1000000);
        SCOPED_TRACE(reproduction(std::string("fiu-") + change.name, i) + ", " + fault.what + ": " +
                     attacked.shell_line());
        const Ending ending = run(attacked);
        const fs::path as_left = books.parent_path() / "as-left";
        copy_files_of(books, as_left);

        const Outcome outcome = judge(change, ending, books, before, after, data_home());
        outcomes.push_back(outcome);
        if (outcome == Outcome::wrong) {
            const fs::path kept = kept_folder(std::string("fiu-") + change.name, i);
            fs::remove_all(kept);
            copy_files_of(as_left / "books.db", kept);
            ADD_FAILURE() << "the books as the failing run left them are kept in " << kept;
        }
        fs::remove_all(books.parent_path());
    }
    std::cout << tally_line(std::string("failing I/O, ") + change.name, outcomes) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Changes, FailingIo, ::testing::ValuesIn(changes()),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
