#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tamsadle::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("tamsadle-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and folders must not keep their parent alive.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

platform::Platform make_platform(const fs::path& root, const std::string& os_name, platform::RunMode mode,
                                 std::map<std::string, std::string> env) {
    platform::Platform p;
    p.run_mode = mode;
    p.os_name = os_name;
    p.home = root / "home";
    p.executable_dir = root / "app";
    if (mode == platform::RunMode::exe) {
        p.bundle_dir = root / "app" / platform::BUNDLE_DIR_NAME;
    }
    p.project_root = root / "project";
    p.environment = std::move(env);
    return p;
}

void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string pdf_text(const fs::path& pdf) {
    const std::string txt = pdf.string() + ".txt";
    const auto r = run_process("pdftotext -layout '" + pdf.string() + "' '" + txt + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(txt);
}

void make_ledger(const fs::path& path, int accounts, long long pad_to, bool with_company_settings) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE chart_of_accounts (id INTEGER PRIMARY KEY, code TEXT UNIQUE, name TEXT)");
    if (with_company_settings) {
        db.exec("CREATE TABLE company_settings (id INTEGER PRIMARY KEY, business_name TEXT)");
    }
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db, "INSERT INTO chart_of_accounts (code, name) VALUES (?, ?)");
    for (int i = 0; i < accounts; ++i) {
        insert.bind(1, std::to_string(1000 + i));
        insert.bind(2, "Account " + std::to_string(i));
        insert.exec();
        insert.reset();
    }
    if (pad_to > 0) {
        db.exec("CREATE TABLE padding (data BLOB)");
        SQLite::Statement pad(db, "INSERT INTO padding (data) VALUES (zeroblob(?))");
        pad.bind(1, static_cast<int64_t>(pad_to));
        pad.exec();
    }
    tx.commit();
}

ProcessResult run_process(const std::string& command_line, const std::map<std::string, std::string>& env) {
    TempDir tmp;
    std::string prefix;
    for (const auto& [key, value] : env) {
        prefix += key + "='" + value + "' ";
    }
    const std::string out_file = (tmp / "out").string();
    const std::string err_file = (tmp / "err").string();
    const std::string full = "env " + prefix + command_line + " >" + out_file + " 2>" + err_file;
    const int raw = std::system(full.c_str());
    ProcessResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

}  // namespace tamsadle::test
