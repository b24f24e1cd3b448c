// The books on a small filesystem (a tmpfs mounted for the test) filled up
// to leave little room, from none to enough: a closing or a settings change
// that runs out of space must fail with a message that says so, never by a
// signal, and leave the books sound with the change wholly there or absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tests/robustness/changes.hpp"

using namespace tamsadle::test;
using namespace tamsadle::test::attack;

namespace {

// The free space the runs leave spreads from none to this, densest at the
// low end, where a change runs out.
constexpr long long MOST_FREE_KIB = 256;

class DiskFull : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override {
        disk = tmp / "small-disk";
        fs::create_directories(disk);
        const long long size_kib = static_cast<long long>(fs::file_size(sample_books()) / 1024) + MOST_FREE_KIB + 256;
        const std::string options = "size=" + std::to_string(size_kib) + "k";
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            const int error = errno;
            GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(error) << "; "
                         << (geteuid() != 0 ? "mounting needs root" : "root here lacks CAP_SYS_ADMIN, as in a sandbox")
                         << "): the disk-full attack did not run";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted && ::umount2(disk.c_str(), 0) != 0) ::umount2(disk.c_str(), MNT_DETACH);
    }

    // Takes space until only free_kib is left on the small disk.
    void fill_leaving(long long free_kib) {
        struct statvfs s {};
        ASSERT_EQ(::statvfs(disk.c_str(), &s), 0) << std::strerror(errno);
        const long long available = static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
        const long long ballast = available - free_kib * 1024;
        ASSERT_GE(ballast, 0) << "the small disk has only " << available << " bytes free";
        if (ballast == 0) return;
        const int fd = ::open(ballast_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const int error = ::posix_fallocate(fd, 0, ballast);
        ::close(fd);
        ASSERT_EQ(error, 0) << "cannot take " << ballast << " bytes: " << std::strerror(error);
    }
    fs::path ballast_file() const { return disk / "ballast"; }
    fs::path data_home() const { return tmp / "xdg"; }

    TempDir tmp;
    fs::path disk;
    bool mounted = false;
};

TEST_P(DiskFull, FailsClearlyAndLeavesTheChangeWholeOrAbsent) {
    const Change& change = GetParam();
    const fs::path prepared = tmp / "prepared" / "books.db";
    const auto [before, after] = reference_states(change, prepared, tmp.path(), data_home());
    ASSERT_FALSE(HasFailure());

    const int runs = runs_per_operation();
    std::vector<Outcome> outcomes;
    for (int i = 0; i < runs; ++i) {
        const double share = runs == 1 ? 0.0 : static_cast<double>(i) / (runs - 1);
        const long long free_kib = static_cast<long long>(MOST_FREE_KIB * share * share) / 4 * 4;
        SCOPED_TRACE(reproduction(std::string("disk-full-") + change.name, i) + ": " + std::to_string(free_kib) +
                     " KiB left free");
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
        const fs::path books = disk / "books.db";
        fs::copy_file(prepared, books);
        fill_leaving(free_kib);
        if (HasFatalFailure()) return;

        const Ending ending = run(tool(books, data_home(), change.args));
        const fs::path as_left = tmp / "as-left";
        fs::remove_all(as_left);
        copy_files_of(books, as_left);
        fs::remove(ballast_file());  // room again, as after a user has cleared some

        const Outcome outcome = judge(change, ending, books, before, after, data_home(), "full");
        outcomes.push_back(outcome);
        if (outcome == Outcome::wrong) {
            const fs::path kept = kept_folder(std::string("disk-full-") + change.name, i);
            fs::remove_all(kept);
            copy_files_of(as_left / "books.db", kept);
            ADD_FAILURE() << "the books as the full disk left them are kept in " << kept;
        }
    }
    std::cout << tally_line(std::string("full disk, ") + change.name, outcomes) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Changes, DiskFull, ::testing::ValuesIn(changes()),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
