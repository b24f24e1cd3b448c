// A real HTTPS server that answers as HMRC does (tests/support/hmrc_server.py)
// on a free loopback port, with a certificate of the test's own authority,
// which the program is made to trust (SSL_CERT_FILE) while it runs. The
// test steers it through its control addresses and reads back what it was
// sent. Started by the fixture and stopped when the test ends.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "shared/assets.hpp"
#include "shared/net/https.hpp"
#include "tests/support/test_certificates.hpp"
#include "tests/support/test_support.hpp"

extern char** environ;

namespace tamsadle::test {

class HmrcServer {
public:
    static constexpr const char* CLIENT_ID = "tamsadle-test-client";
    static constexpr const char* CLIENT_SECRET = "tamsadle-test-secret";

    explicit HmrcServer(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_ / "state");
        make_test_certificates(folder_);
        const std::string d = folder_.string();
        const std::string script = (assets::source_project_root() / "tests" / "support" / "hmrc_server.py").string();
        const std::string port_file = d + "/port";
        std::vector<std::string> args{"/usr/bin/python3", script, port_file, d + "/state", d + "/server.pem",
                                      d + "/server.key"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("the test HMRC server could not start");
        }
        for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(port_file);
        in >> port_;
        if (port_ <= 0) throw std::runtime_error("the test HMRC server gave no port");
        if (const char* was = std::getenv("SSL_CERT_FILE")) was_ = was;
        setenv("SSL_CERT_FILE", (folder_ / "ca.pem").c_str(), 1);
    }
    ~HmrcServer() {
        if (was_) {
            setenv("SSL_CERT_FILE", was_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    HmrcServer(const HmrcServer&) = delete;
    HmrcServer& operator=(const HmrcServer&) = delete;

    std::string base_url() const { return "https://localhost:" + std::to_string(port_); }

    // Steers the server: POST /control/NAME with a JSON body.
    void control(const std::string& name, const nlohmann::json& body) const {
        net::HttpRequest r;
        r.method = "POST";
        r.url = base_url() + "/control/" + name;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body.dump();
        const auto answer = net::perform(r);
        if (answer.status != 200) throw std::runtime_error("control " + name + ": " + answer.body + answer.failure.value_or(""));
    }

    // Every request the server was sent, in order (secrets redacted by it).
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(folder_ / "state" / "requests.jsonl");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }
    std::vector<nlohmann::json> requests_to(const std::string& method, const std::string& path_part) const {
        std::vector<nlohmann::json> out;
        for (auto& r : requests()) {
            if (r.value("method", "") == method && r.value("path", "").find(path_part) != std::string::npos) out.push_back(r);
        }
        return out;
    }
    fs::path state_folder() const { return folder_ / "state"; }

    // What the user's browser does: opens HMRC's address, which sends it on
    // to the program's loopback address with the answer.
    static void answer_in_browser(const std::string& address) {
        net::HttpRequest r;
        r.url = address;
        const auto page = net::perform(r);
        const auto location = page.header("location");
        if (!location) return;
        const std::string prefix = "http://localhost:";
        if (location->rfind(prefix, 0) != 0) return;
        const std::string rest = location->substr(prefix.size());
        const int port = std::stoi(rest.substr(0, rest.find('/')));
        const std::string target = rest.substr(rest.find('/'));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[512];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(fd);
    }

private:
    fs::path folder_;
    pid_t pid_ = 0;
    long port_ = 0;
    std::optional<std::string> was_;
};

}  // namespace tamsadle::test
