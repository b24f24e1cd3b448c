/*
 * Runs command lines as child processes that can be killed part way, and reads ledger files
 * through SQLite to tell what state they were left in. Both ways of running go through watch,
 * which spawns the child with its output in temporary files, polls it and turns its wait status
 * into an Ending. The ledger readers turn rows into plain text, so that two states can be compared
 * as strings and shown in a failure message. No state is kept between calls: the seed and the
 * number of runs are read from the environment each time.
 */
#include "tests/robustness/attack_support.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable; spawn copies it as the base of the
// child's environment.
extern char** environ;

namespace tamsadle::test::attack {

namespace {

constexpr std::uint64_t DEFAULT_SEED = 20251231;
#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build's tool takes a quarter of a second just to start.
constexpr int DEFAULT_RUNS = 3;
#else
constexpr int DEFAULT_RUNS = 6;
#endif
// The note that ending_of adds for a hung run says two minutes in words, so the two change
// together.
constexpr auto HANG_LIMIT = std::chrono::minutes(2);

// Unset and empty both mean that no number was given. Text such as 12x or -1 throws, so a mistyped
// setting stops the test and does not quietly fall back to the default.
std::optional<long long> number_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (*end != '\0' || n < 0) throw std::invalid_argument(std::string(name) + " is not a whole number: " + text);
    return n;
}

// Words made only of harmless characters stay bare to keep the line readable. An empty argument
// becomes a pair of quotes, as it would otherwise vanish from the command line.
std::string quoted(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,") ==
                          std::string::npos) {
        return s;
    }
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string text_of(const SQLite::Column& c) {
    if (c.isNull()) return "NULL";
    if (c.isFloat()) {
        std::ostringstream s;
        // Seventeen significant digits tell any two different doubles apart, so a small change in
        // an amount shows: 0.1 is written as 0.10000000000000001.
        s.precision(17);
        s << c.getDouble();
        return s.str();
    }
    // The length is written first and also passed to the string, so zero bytes inside the blob are
    // kept.
    if (c.isBlob())
        return "blob:" + std::to_string(c.getBytes()) + ":" +
               std::string(static_cast<const char*>(c.getBlob()), c.getBytes());
    return c.getString();
}

std::vector<std::string> rows_of(SQLite::Database& db, const std::string& sql,
                                 const std::vector<std::string>& params = {}) {
    SQLite::Statement q(db, sql);
    // SQLite numbers its parameters from 1, the vector from 0.
    for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
    std::vector<std::string> rows;
    while (q.executeStep()) {
        std::string row;
        for (int i = 0; i < q.getColumnCount(); ++i) {
            if (i > 0) row += '|';
            row += text_of(q.getColumn(i));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every line, the last included, ends in a newline, and no lines give an empty string, which is
// how damage reports a sound file.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + '\n';
    return out;
}

}  // namespace

int runs_per_operation() {
    const auto n = number_from_environment("TAMSADLE_ATTACK_RUNS");
    // Zero is raised to 1, so a loop over the runs makes at least one attack.
    return n ? static_cast<int>(std::max<long long>(*n, 1)) : DEFAULT_RUNS;
}

std::uint64_t seed() {
    const auto n = number_from_environment("TAMSADLE_ATTACK_SEED");
    return n ? static_cast<std::uint64_t>(*n) : DEFAULT_SEED;
}

std::mt19937_64 generator_for(const std::string& attack) {
    const std::uint64_t s = seed();
    // seed_seq works on 32-bit values, so the seed goes in as two halves and the name as the low
    // 32 bits of its hash. The value of std::hash depends on the standard library, so draws repeat
    // only where it gives the same hash.
    std::seed_seq sequence{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32),
                           static_cast<std::uint32_t>(std::hash<std::string>{}(attack))};
    return std::mt19937_64(sequence);
}

std::string reproduction(const std::string& attack, int run) {
    // Runs are counted from 0 in code and from 1 in text; kept_folder adds 1 as well, so the
    // message and the folder name agree.
    return attack + ", run " + std::to_string(run + 1) + " (TAMSADLE_ATTACK_SEED=" + std::to_string(seed()) +
           " TAMSADLE_ATTACK_RUNS=" + std::to_string(runs_per_operation()) + ")";
}

fs::path sample_books() { return fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db"; }

std::string Command::shell_line() const {
    std::string line;
    // Assignments placed before the program's name apply to that one command when the line is
    // pasted into a shell.
    for (const auto& [key, value] : env) line += key + "=" + quoted(value) + " ";
    for (std::size_t i = 0; i < argv.size(); ++i) line += (i ? " " : "") + quoted(argv[i]);
    return line;
}

Command tool(const fs::path& books, const fs::path& data_home, const std::vector<std::string>& args) {
    Command c;
    c.argv = {TAMSADLE_CLI, "--db", books.string()};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env["XDG_DATA_HOME"] = data_home.string();
    return c;
}

std::string Ending::last_line() const {
    // Trailing newlines are passed over first. For "a\nb\n" end is 2, the newline before it is at
    // 1, and the result is "b". When no newline comes before, the line starts at 0.
    const auto end = out.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const auto start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1,
                      end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string Ending::describe() const {
    std::string s = exited ? "exited with status " + std::to_string(status)
                           : "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    // The size is compared before subtracting because an unsigned difference would wrap round for
    // short output. With 2500 characters the text starts at 500, with 2000 or fewer at 0.
    s += "\n--- standard output (its end) ---\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    s += "\n--- standard error (its end) ---\n" + err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    return s;
}

namespace {

// Starts a command with its output going to the two files.
pid_t spawn(const Command& command, const std::string& out_file, const std::string& err_file) {
    // A map, so that the command's variables replace inherited ones of the same name and no name
    // is passed twice.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Split at the first equals sign only, so a value may contain more of them.
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : command.env) env[key] = value;
    std::vector<std::string> env_entries;
    for (const auto& [key, value] : env) env_entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    // envp holds pointers into env_entries, so that vector must be complete before this loop and
    // stay unchanged until the child is started. The same holds for args and argv.
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = command.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string in_file = (fs::path(out_file).parent_path() / "in").string();
    // The temporary stream is closed at the end of this statement, so the input is fully written
    // before the child opens the file.
    std::ofstream(in_file, std::ios::binary) << command.input;
    // With no input the child reads from /dev/null and meets the end of file at once, so it cannot
    // wait on the terminal the tests run in.
    posix_spawn_file_actions_addopen(&actions, 0, command.input.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number and does not report it through errno, hence strerror
    // on its result.
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
    return pid;
}

Ending ending_of(int status, std::chrono::steady_clock::time_point start, const std::string& out_file,
                 const std::string& err_file, bool hung) {
    Ending e;
    // Measured before the output is read, so reading does not count; it can still include the last
    // pause between two looks.
    e.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    e.exited = WIFEXITED(status);
    // Just one of status and signal carries meaning: after a signal status is -1, and after a
    // normal exit signal is 0.
    e.status = e.exited ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    e.out = read_file(out_file);
    e.err = read_file(err_file);
    if (hung) e.err += "\n[still running after two minutes: killed]";
    return e;
}

}  // namespace

namespace {

// Runs a command to its end, sending SIGKILL once kill_now says so (given
// the time since the start) and at the hang limit, looking every pause.
Ending watch(const Command& command, const std::function<bool(std::chrono::steady_clock::duration)>& kill_now,
             std::chrono::microseconds pause) {
    // Must outlive the call to ending_of, which reads the output files from this folder.
    TempDir io;
    const std::string out_file = (io / "out").string();
    const std::string err_file = (io / "err").string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(command, out_file, err_file);
    int status = 0;
    bool killed = false;
    bool hung = false;
    for (;;) {
        // WNOHANG makes this return 0 while the child still runs. The child is looked at before
        // any kill, and until this call has collected it its process number cannot be given to
        // another process.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // An interrupted wait is no failure; the loop simply looks again.
        if (done < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!killed && kill_now(elapsed)) {
            // From here kill_now is not asked again. If the child ended just before the signal,
            // its own exit status is still what gets reported, so a run chosen for killing may
            // come back as exited.
            killed = true;
            ::kill(pid, SIGKILL);
            continue;
        }
        if (elapsed > HANG_LIMIT && !hung) {
            hung = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(pause);
    }
    return ending_of(status, start, out_file, err_file, hung);
}

}  // namespace

Ending run(const Command& command, std::optional<std::chrono::microseconds> kill_after) {
    // The kill comes at the first look at or after kill_after, with about 100 microseconds between
    // looks. Without a value the condition stays false and only the hang limit can end the run.
    return watch(
        command, [&](auto elapsed) { return kill_after && elapsed >= *kill_after; }, std::chrono::microseconds(100));
}

Ending run_killed_when(const Command& command, const std::function<bool()>& kill_when) {
    return watch(command, [&](auto) { return kill_when(); }, std::chrono::milliseconds(5));
}

std::string damage(const fs::path& books) {
    try {
        SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
        std::vector<std::string> problems = rows_of(db, "PRAGMA integrity_check");
        // A sound file gives exactly one row, "ok", which would otherwise be reported as a
        // problem.
        if (problems == std::vector<std::string>{"ok"}) problems.clear();
        // integrity_check does not look at foreign keys, so they are asked about separately.
        for (const auto& row : rows_of(db, "PRAGMA foreign_key_check")) problems.push_back("foreign key: " + row);
        return joined(problems);
    } catch (const SQLite::Exception& e) {
        // A file that cannot be opened or read counts as damaged, so a caller need only test for
        // an empty string.
        return std::string("cannot be read: ") + e.what() + "\n";
    }
}

std::string rows_text(const fs::path& books, const std::string& sql, const std::vector<std::string>& params) {
    SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
    return joined(rows_of(db, sql, params));
}

std::string schema_and_contents(const fs::path& books) {
    SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
    std::string out = joined(rows_of(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    for (const auto& table : rows_of(
             db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name")) {
        std::string columns;
        for (const auto& column : rows_of(db, "SELECT name FROM pragma_table_info(?)", {table})) {
            // Timestamps differ between two files made at different moments, and would make equal
            // books look different.
            if (column.ends_with("_at")) continue;
            columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
        }
        std::vector<std::string> rows = rows_of(db, "SELECT " + columns + " FROM \"" + table + "\"");
        // Without an ORDER BY SQLite promises no order, so sorting the text makes two files with
        // the same rows compare equal.
        std::sort(rows.begin(), rows.end());
        out += "== " + table + " (" + columns + ")\n" + joined(rows);
    }
    return out;
}

std::string ledger_rows(const fs::path& books) {
    SQLite::Database db(books.string(), SQLite::OPEN_READWRITE);
    return joined(rows_of(db,
                          "SELECT id, entry_date, reference, description, is_year_end FROM journal_entries "
                          "ORDER BY id")) +
           joined(rows_of(db,
                          "SELECT id, journal_entry_id, account_code, debit, credit, description "
                          "FROM journal_entry_lines ORDER BY id")) +
           joined(rows_of(db,
                          "SELECT year_end_date, journal_entry_id, net_profit_loss FROM year_end_closings "
                          "ORDER BY year_end_date"));
}

std::string ledger_summary(const fs::path& books) {
    try {
        // group_concat gives NULL when there are no rows, and joining NULL would turn the whole
        // line into NULL, so COALESCE puts 'none' in its place.
        return rows_text(books, R"(
            SELECT (SELECT COUNT(*) FROM journal_entries) || ' journals, ' ||
                   (SELECT COUNT(*) FROM journal_entry_lines) || ' lines; closings: ' ||
                   COALESCE((SELECT group_concat(year_end_date || ' (journal ' || journal_entry_id || ')', ', ')
                             FROM year_end_closings), 'none') || '; closing journals: ' ||
                   COALESCE((SELECT group_concat(id || ' of ' || entry_date || ' with ' ||
                                     (SELECT COUNT(*) FROM journal_entry_lines l WHERE l.journal_entry_id = je.id) ||
                                     ' lines', ', ')
                             FROM journal_entries je WHERE is_year_end = 1), 'none'))");
    } catch (const std::exception& e) {
        // This text goes into failure messages, so an unreadable file is described here and does
        // not throw and hide the failure being reported.
        return std::string("(cannot be read: ") + e.what() + ")";
    }
}

std::string figures(const fs::path& books, const fs::path& data_home) {
    std::string out;
    for (const auto& args :
         {std::vector<std::string>{"--format", "json", "trial-balance", "--from", "2025-01-01", "--to", "2025-12-31"},
          std::vector<std::string>{"--format", "json", "balance", "7001", "--as-of", "2025-12-31"}}) {
        const Ending e = run(tool(books, data_home, args));
        // args[2] is the subcommand, after --format and json. A failed command leaves its
        // description in the text in place of a figure.
        out += e.exited && e.status == 0 ? e.last_line() : "[" + args[2] + " failed: " + e.describe() + "]";
        out += '\n';
    }
    return out;
}

std::vector<fs::path> files_of(const fs::path& books) {
    std::vector<fs::path> out;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path p = books;
        // += appends to the name itself, giving bookkeeping.db-wal, where /= would name a file
        // inside a folder.
        p += suffix;
        if (fs::exists(p)) out.push_back(p);
    }
    return out;
}

void copy_files_of(const fs::path& books, const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& f : files_of(books)) {
        // The names are kept because SQLite finds a journal or a write-ahead log by the name of
        // its database; under other names the copy would lose an unfinished transaction.
        fs::copy_file(f, folder / f.filename(), fs::copy_options::overwrite_existing);
    }
}

// A passing EXPECT adds no part to the result, so comparing the count before and after a run shows
// whether its checks failed. Call it only while a test is running, as current_test_info() is null
// otherwise.
int failures_so_far() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

fs::path kept_folder(const std::string& attack, int run) {
    std::string name = attack + "-run" + std::to_string(run + 1);
    // The name becomes a single folder name: "kill/import" with run 0 gives kill_import-run1. The
    // cast is needed because isalnum is undefined for negative char values.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '-'; }, '_');
    // Only the path is made here; the folder appears when copy_files_of is called with it.
    return fs::temp_directory_path() / "tamsadle-attack-failures" / name;
}

}  // namespace tamsadle::test::attack
