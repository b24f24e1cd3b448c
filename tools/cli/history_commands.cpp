// history, restore-version, verify, backup, backups, restore-backup,
// backup-settings.
#include <memory>

#include "shared/backup/backup.hpp"
#include "shared/history/history.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

// A column without a value stays in the object as null. A reader can thus tell "the column was
// empty" from "the column is not part of this entry".
Json values_json(const history::Values& values) {
    Json out = Json::object();
    for (const auto& [k, v] : values) out[k] = v ? Json(*v) : Json(nullptr);
    return out;
}

// "amount: 10.5 -> 12; description: a -> b" for a change.
std::string changes_text(const history::HistoryEntry& e) {
    std::string out;
    // Other actions have no pair of values to set against each other, so their cell in the table
    // stays empty; the JSON still carries their values.
    if (e.action != "changed") return out;
    // Goes by the columns of after, so a column found in before alone is not listed. With before
    // {amount: 10.5} and after {amount: 12, note: x} the text becomes "amount: 10.5 -> 12; note:
    // (none) -> x".
    for (const auto& [column, after] : e.after) {
        const auto before = e.before.find(column);
        // A column missing from before and one that is there without a value both read "(none)";
        // the test for the end of the map has to come first, as the iterator may not be followed
        // otherwise.
        out += (out.empty() ? "" : "; ") + column + ": " +
               (before != e.before.end() && before->second ? *before->second : "(none)") + " -> " +
               (after ? *after : "(none)");
    }
    return out;
}

// The complete form of an entry, for the JSON output. A user of null marks an entry that names no
// user, and the key "restores" is present just for entries that brought back an earlier version,
// so readers must not count on it.
Json entry_json(const history::HistoryEntry& e) {
    Json out{{"id", e.id},
             {"change", e.change_id},
             {"changed_at", e.changed_at},
             {"user", e.user ? Json(*e.user) : Json(nullptr)},
             {"program", e.program},
             {"kind", e.kind},
             {"record_id", e.record_id},
             {"record", e.label},
             {"action", e.action},
             {"before", values_json(e.before)},
             {"after", values_json(e.after)}};
    if (e.restores) out["restores"] = *e.restores;
    return out;
}

// The short form of the same entry, for the table: the values shrink to one text of changes and a
// missing user reads "owner". The version is given for the history of a single record, where it is
// the number that restore-version takes.
Json entry_row(const history::HistoryEntry& e, std::optional<int> version = std::nullopt) {
    Json row = Json::object();
    if (version) row["version"] = *version;
    row["changed_at"] = e.changed_at;
    row["user"] = e.user.value_or("owner");
    row["program"] = e.program;
    row["record"] = e.label;
    // An entry with the action "changed" that came from a restoration reads "changed (restored)".
    row["action"] = e.restores ? e.action + " (restored)" : e.action;
    row["changes"] = changes_text(e);
    return row;
}

Json backup_json(const backup::BackupInfo& b) {
    return Json{{"file", b.file.string()},
                {"books", b.books},
                {"made_at", b.made_at},
                {"reason", b.reason},
                {"size", b.size}};
}

// Shared by all the commands of this file. Most fields are optional because "not given" has a
// meaning of its own: no filter in history, the stored folder in backup, an unchanged value in
// backup-settings. The field folder serves two commands, as the place to look in for backups and
// as the new setting for backup-settings.
struct HistoryOptions {
    std::vector<std::string> record;
    std::optional<std::string> kind;
    std::optional<std::string> user;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> text;
    std::optional<std::size_t> limit;
    std::string restore_kind;
    std::string restore_key;
    int version = 0;
    std::optional<std::filesystem::path> to_folder;
    std::string archive;
    std::optional<std::filesystem::path> as;
    std::optional<std::filesystem::path> folder;
    std::optional<int> keep_last, keep_daily, keep_monthly;
    std::optional<bool> when_closing;
};

// Turns what the user typed, such as an account's code, into the id that the history works with.
// It throws when nothing is found, so callers can use the id without a test.
std::int64_t record_named(database::DatabaseService& store, const std::string& kind, const std::string& key) {
    const auto id = history::record_id_of(store, kind, key);
    if (!id) throw OperationFailed("there is no " + kind + " " + key);
    return *id;
}

void register_backup_commands(CLI::App& app, Context& ctx, const std::shared_ptr<HistoryOptions>& o) {
    auto* backup = app.add_subcommand("backup", "Back up the books now (into the backups' folder, or --to DIR)");
    backup->add_option("--to", o->to_folder, "The folder to write the backup in");
    backup->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        const auto settings = backup::backup_settings(*store);
        // The path and the settings are copied out while the books are open. The store must not be
        // used once ctx.books has been reset on the next line, so anything else needed from it has
        // to be fetched above that point.
        const auto path = store->db_path;
        // Lets go of this command's own hold on the books before the copy is made from the file.
        ctx.books.reset();
        // The stored rule of how many backups to keep is handed over with either folder, so it
        // goes along with --to as well.
        const auto made = backup::make_backup(path, o->to_folder.value_or(settings.folder), "by hand", settings.keep);
        ctx.result = backup_json(made);
    });

    auto* list = app.add_subcommand("backups", "The books' backups, newest first");
    list->add_option("--folder", o->folder, "Another folder to look in");
    list->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        // The argument of value_or is worked out in any case, so the settings are read even when
        // --folder is given.
        const auto folder = o->folder.value_or(backup::backup_settings(*store).folder);
        Json rows = Json::array();
        // The file name of the books goes along with the folder, so the listing is asked for these
        // books and not for whatever else the folder holds. Just the name is passed and not the
        // full path.
        for (const auto& b : backup::list_backups(folder, store->db_path.filename().string())) rows.push_back(backup_json(b));
        ctx.result = std::move(rows);
    });

    auto* restore = app.add_subcommand("restore-backup",
                                       "Restore a backup over the books (kept aside first), or into new books with --as");
    restore->add_option("FILE", o->archive, "The backup")->required();
    restore->add_option("--as", o->as, "New books to restore into, leaving the books as they are");
    restore->callback([&ctx, o] {
        std::filesystem::path target;
        if (o->as) {
            // With --as this callback does not open the present books at all, so bringing a backup
            // back this way does not depend on them being readable.
            target = std::filesystem::absolute(*o->as);
            // Books that exist are not to be overwritten by way of --as. Replacing books is left
            // to the other branch, which asks for an administrator.
            if (std::filesystem::exists(target)) {
                throw books::Error(books::ErrorKind::refused,
                                   target.string() + " exists already; name new books, or restore over them without --as.");
            }
        } else {
            // The store returned is not needed. The books are opened to check the rights of the
            // session and to learn their path; the right to change settings alone is not enough,
            // as the next test shows.
            open_store(ctx, false, access::Operation::change_settings);
            if (!ctx.session.administrator()) {
                throw books::Error(books::ErrorKind::refused, "Only an administrator may restore the books from a backup.");
            }
            // The path is copied before the reset, since it is asked of the very object that the
            // reset destroys. The books are then closed before restore_backup works on the same
            // path.
            target = ctx.books->path();
            ctx.books.reset();
        }
        const auto restored = backup::restore_backup(o->archive, target);
        Json out{{"books", restored.books.string()}};
        // Null when no earlier books were put aside, so the key is there in both cases.
        out["kept_aside"] = restored.kept_aside ? Json(restored.kept_aside->string()) : Json(nullptr);
        ctx.result = std::move(out);
    });

    auto* settings = app.add_subcommand("backup-settings", "Where backups go and how many are kept (set with options)");
    settings->add_option("--folder", o->folder, "The backups' folder");
    settings->add_option("--keep-last", o->keep_last, "The newest backups kept");
    settings->add_option("--keep-daily", o->keep_daily, "Days of which the newest backup is kept");
    settings->add_option("--keep-monthly", o->keep_monthly, "Months of which the newest backup is kept");
    settings->add_option("--when-closing", o->when_closing, "Back up each time the books are closed in the windows");
    settings->callback([&ctx, o] {
        // Asks whether an option was given, not what it holds: --when-closing false counts as a
        // change, because the optional has a value even though that value is false.
        const bool change = o->folder || o->keep_last || o->keep_daily || o->keep_monthly || o->when_closing;
        // Looking needs the lesser right and changing the greater one, so the choice has to be
        // made before the books are opened.
        auto* store = change ? open_store(ctx, false, access::Operation::change_settings)
                             : open_store(ctx, false, access::Feature::dashboard);
        // The stored settings are the starting point and the options given are laid over them.
        // With --keep-last 5 alone, the folder, the daily and monthly numbers and when_closing are
        // saved as they were.
        auto s = backup::backup_settings(*store);
        if (change) {
            // Stored as an absolute path. A relative one would mean a different folder each time
            // the program is started from another directory.
            if (o->folder) s.folder = std::filesystem::absolute(*o->folder);
            if (o->keep_last) s.keep.last = *o->keep_last;
            if (o->keep_daily) s.keep.daily = *o->keep_daily;
            if (o->keep_monthly) s.keep.monthly = *o->keep_monthly;
            if (o->when_closing) s.when_closing = *o->when_closing;
            const auto r = backup::save_backup_settings(*store, s);
            // Leaves before the result is set, so settings that were not saved are not shown as if
            // they were in force.
            if (!r.success) return refused(ctx, r);
        }
        ctx.result = Json{{"folder", s.folder.string()},
                          {"keep_last", s.keep.last},
                          {"keep_daily", s.keep.daily},
                          {"keep_monthly", s.keep.monthly},
                          {"when_closing", s.when_closing}};
    });
}

}  // namespace

void register_history_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<HistoryOptions>();
    auto* history = app.add_subcommand("history", "Every change to the books, newest first");
    // Takes exactly two values after --record, so a list that is not empty has both record[0] and
    // record[1].
    history->add_option("--record", o->record, "One record's versions: KIND ID (an account by its code)")->expected(2);
    history->add_option("--kind", o->kind, "Changes of one kind of record (journal, bank-line, account...)");
    history->add_option("--user", o->user, "Changes by one user (owner: books without users)");
    history->add_option("--from", o->from, "From this day")->check(IsoDate);
    history->add_option("--to", o->to, "To this day")->check(IsoDate);
    history->add_option("--text", o->text, "Changes whose values hold this text");
    history->add_option("--limit", o->limit, "At most this many changes");
    history->callback([&ctx, o] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        Json rows = Json::array();
        Json table = Json::array();
        // Two separate ways to ask. With --record all versions of one record are listed, and the
        // filters, --limit among them, are not read; without it the filters apply to the whole
        // history. Both fill rows for JSON and table for display in step, one of each per entry.
        if (!o->record.empty()) {
            const std::string kind = o->record[0];
            history::table_of(kind);
            for (const auto& v : history::record_versions(*store, kind, record_named(*store, kind, o->record[1]))) {
                Json row = entry_json(v.entry);
                row["version"] = v.version;
                // Beyond the change itself, the JSON gives the whole record as it stood at this
                // version, or null where the version has no state.
                row["state"] = v.state ? values_json(*v.state) : Json(nullptr);
                // The key is left out for versions without lines, so readers have to allow for its
                // absence.
                if (!v.lines.empty()) {
                    Json lines = Json::array();
                    for (const auto& line : v.lines) lines.push_back(values_json(line));
                    row["lines"] = std::move(lines);
                }
                rows.push_back(std::move(row));
                table.push_back(entry_row(v.entry, v.version));
            }
        } else {
            // Options that were not given stay without a value in the filter, which sets no
            // condition for them here; no default limit is put in either.
            history::HistoryFilter filter;
            filter.kind = o->kind;
            filter.user = o->user;
            filter.from = o->from;
            filter.to = o->to;
            filter.text = o->text;
            filter.limit = o->limit;
            for (const auto& e : history::entries(*store, filter)) {
                rows.push_back(entry_json(e));
                table.push_back(entry_row(e));
            }
        }
        ctx.result = std::move(rows);
        ctx.table = std::move(table);
    });

    auto* restore = app.add_subcommand("restore-version", "Bring a record back to a version of its history");
    restore->add_option("KIND", o->restore_kind, "journal, bank-line, account, customer...")->required();
    restore->add_option("ID", o->restore_key, "The record (an account by its code, a setting by its key)")->required();
    restore->add_option("VERSION", o->version, "The version, as history --record lists them")->required();
    restore->callback([&ctx, o] {
        history::table_of(o->restore_kind);
        // The right needed depends on the kind of record, so it is looked up before the books are
        // opened. A kind without an operation of its own is opened under the right to the
        // dashboard.
        const auto operation = history::restore_operation(o->restore_kind);
        auto* store = operation ? open_store(ctx, false, *operation) : open_store(ctx, false, access::Feature::dashboard);
        const std::int64_t id = record_named(*store, o->restore_kind, o->restore_key);
        const auto r = history::restore_version(*store, o->restore_kind, id, o->version);
        if (!r.success) return refused(ctx, r);
        // The id reported back is preferred. Where none comes back, the id looked up above stands
        // in, so record_id is a number either way.
        ctx.result = Json{{"success", true}, {"record_id", r.record_id ? Json(*r.record_id) : Json(id)}};
    });

    auto* verify = app.add_subcommand("verify", "Check that the journals, bank lines and documents are as the program left them");
    verify->callback([&ctx] {
        auto* store = open_store(ctx, false, access::Feature::dashboard);
        // Copied before the books are closed, because the check works on the file by its path and
        // not through the open store.
        const auto path = store->db_path;
        ctx.books.reset();
        const auto result = history::verify(path);
        Json problems = Json::array();
        for (const auto& p : result.problems) {
            problems.push_back(Json{{"kind", p.kind}, {"record_id", p.record_id}, {"what", p.what}});
        }
        // The full result is given whether or not problems were found, so a script can read each
        // problem even when the command fails.
        ctx.result = Json{{"ok", result.ok()},
                          {"summary", result.summary()},
                          {"seals", result.seals},
                          {"entries", result.entries},
                          {"problems", problems}};
        // Problems found are not an exception: the check itself has run to its end. The exit
        // status of 1 lets a script notice them without reading the output.
        if (!result.ok()) {
            ctx.exit_status = 1;
            ctx.failure = result.summary();
        }
    });

    // The same options object goes along, and the callbacks registered there take their own shares
    // of it.
    register_backup_commands(app, ctx, o);
}

}  // namespace tamsadle::cli
