// The history of the books' changes as users read it: what changed, when,
// by whom and from which program, per record and for the whole books; a
// record brought back to an earlier version (or a deletion undone) as a new
// change, through the same checks a change by hand passes; and the check
// that the sealed entries are as the program left them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/access/operations.hpp"
#include "shared/database/service.hpp"

namespace tamsadle::history {

using database::DatabaseService;

// A record's columns as the history keeps them, as text (absent: null).
using Values = std::map<std::string, std::optional<std::string>>;

struct HistoryEntry {
    std::int64_t id = 0;         // the history record
    std::int64_t change_id = 0;  // the change it was part of
    std::string changed_at;      // YYYY-MM-DD HH:MM:SS, UTC
    std::optional<std::string> user;  // absent: the owner of books without users
    std::string program;              // "window" or "tool"
    std::string kind;                 // "journal", "bank line", ...
    std::string table;
    std::int64_t record_id = 0;
    std::string action;  // "added", "changed" or "deleted"
    // The columns that changed (a change); the whole record (a deletion).
    Values before;
    Values after;
    // The history record a restore brought back, when this change was one.
    std::optional<std::int64_t> restores;
    // What the record is called ("journal 12", "account 4000 Sales").
    std::string label;
};

struct HistoryFilter {
    std::optional<std::string> kind;  // a kind ("bank line", "bank-line") or a table
    std::optional<std::int64_t> record_id;
    std::optional<std::string> user;  // "owner" for changes of books without users
    std::optional<std::string> from;  // dates, inclusive
    std::optional<std::string> to;
    std::optional<std::string> text;  // in a value before or after, or the label
    std::size_t offset = 0;
    std::optional<std::size_t> limit;
};

// Whole-books history, newest first. Throws a refusal for an unknown kind.
std::vector<HistoryEntry> entries(DatabaseService& store, const HistoryFilter& filter);

// One version of a record: the change that made it and the record as it
// stood after it (absent: deleted).
struct RecordVersion {
    int version = 0;  // 1 for the oldest change the history holds
    HistoryEntry entry;
    std::optional<Values> state;
    // A journal's or document's lines as they stood after it, in order.
    std::vector<Values> lines;
};
// A record's versions, oldest first: one indexed read.
std::vector<RecordVersion> record_versions(DatabaseService& store, const std::string& kind, std::int64_t record_id);

// The record a user names: an account by its code, a setting by its key,
// anything else by its number. Absent when there is no such record and the
// history knows none.
std::optional<std::int64_t> record_id_of(DatabaseService& store, const std::string& kind, const std::string& key);
// The table of a kind; a refusal naming the kinds for an unknown one.
std::string table_of(const std::string& kind);
// The word a kind (or table) goes by: "bank line".
std::string kind_name(const std::string& kind);

// The right restoring a record of this kind needs; absent for kinds that
// are not restored from the history (they change only through their own
// work: documents, money, closings, imports, reconciliations, VAT, users).
std::optional<access::Operation> restore_operation(const std::string& kind);
// Brings a record back to how it stood after the given version, as a new
// change recorded in the history: a journal with its lines and VAT, a bank
// line, an account, a bank account, a rate, a party, an item, a setting.
// Refused, writing nothing, where a change by hand would be (a closed year,
// a lock date, a filed VAT period, a reconciled line) and for kinds not
// restored. The result's record_id is the record restored (a journal whose
// deletion is undone comes back under a new number).
database::ResultRecord restore_version(DatabaseService& store, const std::string& kind, std::int64_t record_id,
                                       int version);

// The check of the seals: every sealed entry (journals, bank lines,
// documents) as the program last wrote it, and the chain of seals whole.
struct SealProblem {
    std::string kind;
    std::int64_t record_id = 0;
    std::string what;  // "changed", "deleted", "added", "chain broken"
};
struct VerifyResult {
    std::size_t seals = 0;    // seals checked
    std::size_t entries = 0;  // entries compared
    std::vector<SealProblem> problems;  // a broken chain first, then by kind and number; at most 100
    bool ok() const { return problems.empty(); }
    // One line: "The books are as the program left them: ..." or the first
    // record changed outside the program.
    std::string summary() const;
};
// Reads the books on a connection of its own (safe beside the program's),
// so it may run in the background.
VerifyResult verify(const std::filesystem::path& books);

}  // namespace tamsadle::history
