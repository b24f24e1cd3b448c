// Attacking the books: tamsadle-cli run as a process that may be killed or
// starved of disk, and the ledger file looked at afterwards as SQLite and a
// user would see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace tamsadle::test::attack {

// How many attacks each operation gets (6, or 3 in a sanitizer build), and
// the seed they are drawn from: a fixed default so that CI repeats the same
// attacks, TAMSADLE_ATTACK_RUNS and TAMSADLE_ATTACK_SEED to attack longer or
// differently.
int runs_per_operation();
std::uint64_t seed();
// A generator of its own for each named attack, so one attack's draws do not
// depend on how many runs another made.
std::mt19937_64 generator_for(const std::string& attack);
// How to repeat a run: the variables that chose it.
std::string reproduction(const std::string& attack, int run);

// The sample books the build writes (the demo company, 2024 closed).
fs::path sample_books();

// A command line and the environment it runs in (on top of this process's).
struct Command {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::string input;  // what it reads on standard input (nothing when empty)
    std::string shell_line() const;  // to paste into a shell
};

// tamsadle-cli on one ledger file, with its data root inside data_home.
Command tool(const fs::path& books, const fs::path& data_home, const std::vector<std::string>& args);

// How a run ended.
struct Ending {
    bool exited = false;
    int status = -1;  // when it exited
    int signal = 0;   // when a signal ended it
    std::string out;
    std::string err;
    std::chrono::microseconds took{0};
    bool killed_by(int sig) const { return !exited && signal == sig; }
    // The last line of standard output: the JSON result.
    std::string last_line() const;
    std::string describe() const;
};

// Runs a command to its end, or kills it with SIGKILL at kill_after when it
// has not ended by then (took is then when it ended, killed or not). A run
// still going after two minutes is killed and reported as hung.
Ending run(const Command& command, std::optional<std::chrono::microseconds> kill_after = std::nullopt);
// Runs a command as run() does, killing it with SIGKILL as soon as
// `kill_when` (asked every few milliseconds while it runs) says so.
Ending run_killed_when(const Command& command, const std::function<bool()>& kill_when);

// What SQLite finds wrong with a ledger file, opened as the program opens it
// (a transaction a killed writer left half-done is rolled back first):
// integrity_check's complaints and foreign_key_check's rows; empty when sound.
std::string damage(const fs::path& books);

// The rows a query returns, one line each, with the values separated by |.
std::string rows_text(const fs::path& books, const std::string& sql, const std::vector<std::string>& params = {});

// Everything in a file that an upgrade shapes: the schema and every table's
// rows (timestamps and sqlite_sequence left out, rows sorted).
std::string schema_and_contents(const fs::path& books);

// The journals, their lines and the year-end closings, row by row.
std::string ledger_rows(const fs::path& books);
// The same, told briefly for a failure message.
std::string ledger_summary(const fs::path& books);

// The figures a user reads after the change: the 2025 trial balance and the
// retained-earnings account at the end of 2025 (which a closing moves).
std::string figures(const fs::path& books, const fs::path& data_home);

// The ledger file and whatever SQLite keeps beside it (-journal, -wal, -shm).
std::vector<fs::path> files_of(const fs::path& books);
// Copies them into folder (created), to keep a file as an attack left it.
void copy_files_of(const fs::path& books, const fs::path& folder);
// How many failures the running test has recorded so far: a run whose checks
// add to them went wrong.
int failures_so_far();

// Where books a failed check was made on are kept for a closer look.
fs::path kept_folder(const std::string& attack, int run);

}  // namespace tamsadle::test::attack
