// A real SMTP server for a test: Debian's aiosmtpd on a free loopback port,
// with STARTTLS on a certificate made for the test by its own certificate
// authority, and AUTH for one user; what it accepts is read back from its
// outbox. Or one that takes each whole message and then never answers.
// Started by the fixture and stopped when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "shared/assets.hpp"
#include "tests/support/test_certificates.hpp"
#include "tests/support/test_support.hpp"

extern char** environ;

namespace tamsadle::test {

class SmtpServer {
public:
    static constexpr const char* USER = "mailer";
    static constexpr const char* PASSWORD = "smtp-s3cret-word";

    enum class Answer { at_once, never_after_data };

    explicit SmtpServer(const fs::path& folder, Answer answer = Answer::at_once) : folder_(folder) {
        fs::create_directories(folder_ / "outbox");
        const std::string d = folder_.string();
        make_test_certificates(folder_);
        const std::string script = (assets::source_project_root() / "tests" / "support" / "smtp_server.py").string();
        const std::string port_file = d + "/port", outbox = d + "/outbox", cert = d + "/server.pem",
                          key = d + "/server.key";
        std::vector<std::string> args{"/usr/bin/python3", script, port_file, outbox, cert, key, USER, PASSWORD};
        if (answer == Answer::never_after_data) args.push_back("silent-after-data");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("the test SMTP server could not start");
        }
        for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(port_file);
        in >> port_;
        if (port_ <= 0) throw std::runtime_error("the test SMTP server gave no port");
    }
    ~SmtpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    long port() const { return port_; }
    fs::path ca_file() const { return folder_ / "ca.pem"; }
    // The messages received, as the server wrote them, in order.
    std::vector<std::string> received() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder_ / "outbox")) {
            if (e.path().extension() == ".eml") files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(read_file(f));
        return out;
    }

    // The messages a silent server has taken whole and holds unanswered.
    int held() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder_ / "outbox")) n += e.path().filename().string().starts_with("held-");
        return n;
    }
    // When the first of them was taken.
    std::optional<fs::file_time_type> first_held_at() const {
        const fs::path marker = folder_ / "outbox" / "held-1";
        if (!fs::exists(marker)) return std::nullopt;
        return fs::last_write_time(marker);
    }
    // Waits, at most `bound`, until the server holds `count` messages.
    bool wait_until_held(int count, std::chrono::milliseconds bound) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (held() < count) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    fs::path folder_;
    pid_t pid_ = 0;
    long port_ = 0;
};

}  // namespace tamsadle::test
