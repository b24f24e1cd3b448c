// The changes the failure attacks make the tool attempt on the sample books,
// and the verdict after each attempt.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/robustness/attack_support.hpp"

namespace tamsadle::test::attack {

struct Change {
    const char* name;
    bool wal;  // the books in WAL mode first, as any settings change leaves them
    std::vector<std::string> args;
};
inline void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

// A closing of 2025 on the books as shipped and in WAL mode, and a settings
// change (which also turns the books to WAL) of a value long enough to span
// several pages.
const std::vector<Change>& changes();

// Writes the books a change starts from.
void prepare_books(const Change& change, const fs::path& books);
// What the change alters, read from the file: the journals and closings, or
// the setting's stored value.
std::string state_of(const Change& change, const fs::path& books);

// The books before a change (kept at `before`, for the attempts to start
// from) and what the change leaves when nothing fails, made by running the
// tool on a second copy in folder/after.
struct Reference {
    std::string before;
    std::string after;
};
Reference reference_states(const Change& change, const fs::path& before, const fs::path& folder,
                           const fs::path& data_home);

// How an attempt came out.
enum class Outcome { done, failed_absent, failed_present, wrong };

// Judges one attempt made under failing I/O, once the failure is gone: it
// ended without a signal; a failure said so on standard error (containing
// `reason` when given); the file is sound; the change is wholly there or
// wholly absent, and there when the tool reported success. What is wrong is
// reported as GoogleTest failures.
Outcome judge(const Change& change, const Ending& ending, const fs::path& books, const std::string& before,
              const std::string& after, const fs::path& data_home, const std::string& reason = "");

// One line counting the outcomes, for the test's output.
std::string tally_line(const std::string& attack, const std::vector<Outcome>& outcomes);

}  // namespace tamsadle::test::attack
