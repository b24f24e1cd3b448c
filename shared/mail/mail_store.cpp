// The e-mail settings (one row per mode, the password sealed) and the
// templates: read for sending, changed by those with the right on e-mail.
#include "shared/mail/mail_store.hpp"
#include "shared/trade/internal.hpp"

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <utility>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/mail/address.hpp"
#include "shared/secrets.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/trade.hpp"
#include "shared/access/users.hpp"

namespace tamsadle::mail {

using namespace tamsadle::database;

// Reads the newest row of the mode and turns null columns into defaults. A mode without a row, a
// mistyped one included, gives nullopt, so the caller must allow for books where e-mail was never
// set up.
std::optional<EmailSettings> email_settings(DatabaseService& store, const std::string& mode) {
    const auto rows = store.query("SELECT * FROM email_settings WHERE mode = ? ORDER BY id DESC LIMIT 1", {mode});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    EmailSettings s;
    s.mode = mode;
    s.server = r.text("smtp_server").value_or("");
    s.port = static_cast<long>(r.integer("smtp_port").value_or(587));
    s.username = r.text("smtp_username").value_or("");
    // A null or empty stored password skips the unsealing and leaves both password fields as the
    // struct starts them.
    if (const auto stored = r.text("smtp_password"); stored && !stored->empty()) {
        auto revealed = secrets::reveal_smtp_password(*stored);
        // The unsealing's problem is handed on beside the password instead of ending the read, so
        // the other settings can still be shown.
        s.password = std::move(revealed.password);
        s.password_problem = std::move(revealed.problem);
    }
    s.use_tls = r.integer("use_tls").value_or(1) != 0;
    // The row comes from SELECT *, so the column is looked for before it is read; absent or null
    // means the certificate check is not skipped.
    s.skip_ssl_verify = r.contains("skip_ssl_verify") && r.integer("skip_ssl_verify").value_or(0) != 0;
    s.from_email = r.text("from_email").value_or("");
    s.from_name = r.text("from_name").value_or("");
    return s;
}

namespace {

// The settings that say where the password goes and how: changing one may
// send it elsewhere, or in clear.
struct Destination {
    std::string server;
    // These defaults are also what null columns read as, here and in email_settings. They must
    // stay in step, or an untouched setting would look like a change of destination.
    long port = 587;
    bool use_tls = true;
    bool skip_ssl_verify = false;
    // Compares every member, so a field added here takes part in the change test by itself. It
    // also needs its own line in changes_between, or the message would name nothing.
    bool operator==(const Destination&) const = default;
};

// What of the destination changes, in the user's words ("the server and the port").
std::string changes_between(const Destination& was, const Destination& is) {
    std::vector<std::string> names;
    if (was.server != is.server) names.push_back("the server");
    if (was.port != is.port) names.push_back("the port");
    if (was.use_tls != is.use_tls) names.push_back("TLS");
    if (was.skip_ssl_verify != is.skip_ssl_verify) names.push_back("the certificate check");
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names give "the server, the port and TLS": nothing before the first, a comma
        // before the second, " and " before the last. Two give "the server and the port".
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

// Looks at bytes as unsigned, so the bytes of an accented letter in UTF-8 (0x80 and above) are not
// taken for control characters. A tab counts as one.
bool has_line_break_or_control(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

// Checks the right and the form of each value first, then compares the destination with the stored
// row inside one transaction, and writes the settings and the password together. A refusal at any
// point leaves the stored row as it was.
EmailSettingsSaved save_email_settings(DatabaseService& store, const access::Session& by,
                                                                          const EmailSettings& s,
                                                                          const std::optional<std::string>& password) {
    EmailSettingsSaved saved;
    auto refuse = [&saved](std::string why) {
        saved.error = std::move(why);
        return saved;
    };
    if (auto why = access::refusal(by, access::Feature::email, access::Right::edit)) return refuse(*why);
    if (s.mode != "live" && s.mode != "demo") return refuse("The e-mail settings are those of \"live\" or \"demo\".");
    if (s.port <= 0 || s.port > 65535) return refuse("The port is a number from 1 to 65535.");
    const std::string server = text::trim(s.server);
    // Wants a bare host name: a URL fails on its slash, user@host on its @. Spaces around the name
    // are trimmed before the test, so only those inside it count.
    if (server.find_first_of("/@?# \r\n") != std::string::npos) {
        return refuse("The mail server is a host name such as smtp.example.com.");
    }
    const std::string from_email = text::trim(s.from_email);
    // An empty sender's address may be saved; only one that was filled in has to have the right
    // shape.
    if (!from_email.empty() && !mail::is_plain_address(from_email)) {
        return refuse("The sender's address \"" + from_email + "\" is not an e-mail address (name@example.com).");
    }
    const std::string from_name = text::trim(s.from_name);
    if (has_line_break_or_control(from_name)) {
        return refuse("The sender's name may not hold a line break or another control character.");
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    // IMMEDIATE takes the write lock before the row is read, so no other connection can change the
    // destination between the comparison and the update. Returning without a commit rolls back.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Picks the row by the same order as email_settings, so the row compared and updated is the
    // one that sending reads.
    const auto existing = sql::query(
        db, "SELECT id, smtp_server, smtp_port, use_tls, skip_ssl_verify, smtp_password FROM email_settings "
            "WHERE mode = ? ORDER BY id DESC LIMIT 1",
        {s.mode});
    // On a first save the comparison is with these defaults. Entering smtp.example.com on port 587
    // differs from the empty server, so it counts as a move and takes an administrator.
    Destination was;  // no settings yet: the defaults of a new row
    bool password_kept = false;
    if (!existing.empty()) {
        const Row& r = existing.front();
        was = {r.text("smtp_server").value_or(""), static_cast<long>(r.integer("smtp_port").value_or(587)),
               r.integer("use_tls").value_or(1) != 0, r.integer("skip_ssl_verify").value_or(0) != 0};
        // Only whether a password is stored matters here; it is not unsealed.
        password_kept = !r.text("smtp_password").value_or("").empty();
    }
    const Destination is{server, s.port, s.use_tls, s.skip_ssl_verify};
    const bool moved = !(was == is);
    // Someone with the edit right but no administrator's role can still change the user name, the
    // password and the sender, as none of these is part of the destination.
    if (moved && !by.administrator()) {
        return refuse("Only an administrator may change the mail server, its port, TLS or the certificate check (" +
                      changes_between(was, is) + " would change); " + by.username + " is signed in as " +
                      std::string(access::role_name(by.role)) + ".");
    }
    // A password kept for one server never goes to another without being typed again.
    const bool forget = moved && !password && password_kept;
    // Seven values in the column order shared by both statements below. The insert puts the mode
    // in front and the password behind, nine in all; the update adds the id, eight in all. A new
    // column must keep its place in all three.
    Params values{server, s.port, text::trim(s.username), s.use_tls, s.skip_ssl_verify, from_email, from_name};
    if (existing.empty()) {
        values.insert(values.begin(), s.mode);
        values.push_back(password ? Value(secrets::protect_smtp_password(*password)) : Value(nullptr));
        sql::run(db,
                 "INSERT INTO email_settings (mode, smtp_server, smtp_port, smtp_username, use_tls, skip_ssl_verify, "
                 "from_email, from_name, smtp_password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 values);
    } else {
        const auto id = existing.front().integer("id").value_or(0);
        Params p = values;
        p.push_back(id);
        sql::run(db,
                 "UPDATE email_settings SET smtp_server = ?, smtp_port = ?, smtp_username = ?, use_tls = ?, "
                 "skip_ssl_verify = ?, from_email = ?, from_name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 p);
        // The password is left out of the update above, so that none typed and no move leaves it
        // untouched. A typed one is sealed and replaces it; a move without one sets it to null.
        if (password || forget) {
            sql::run(db, "UPDATE email_settings SET smtp_password = ? WHERE id = ?",
                     {password ? Value(secrets::protect_smtp_password(*password)) : Value(nullptr), id});
        }
    }
    // One commit covers both updates, so a reader never finds the new server beside the password
    // kept for the old one.
    tx.commit();
    saved.success = true;
    // Set only when a password was really dropped: a move with nothing stored, or with a new
    // password typed, gives no notice.
    if (forget) {
        saved.notice = "The stored password was forgotten because " + changes_between(was, is) +
                       " changed: type the password again before sending.";
    }
    return saved;
}

std::vector<EmailTemplate> list_email_templates(DatabaseService& store) {
    std::vector<EmailTemplate> out;
    for (const Row& r : store.query("SELECT template_type, subject, body FROM email_templates ORDER BY id")) {
        out.push_back({r.text("template_type").value_or(""), r.text("subject").value_or(""), r.text("body").value_or("")});
    }
    return out;
}

std::string template_title(const std::string& type) {
    static const std::pair<const char*, const char*> TITLES[] = {
        {"customer", "Welcome to a new customer"}, {"estimate", "Estimate"},
        {"invoice", "Invoice"},                   {"credit_note", "Credit note"},
        {"statement", "Statement of account"},    {"payment_receipt", "Payment receipt"},
        {"invoice_reminder", "Reminder of an overdue invoice"}};
    // The table is searched in order and the type must match exactly, case included.
    for (const auto& [kept, title] : TITLES) {
        if (type == kept) return title;
    }
    return type;
}

std::optional<EmailTemplate> email_template(DatabaseService& store, const std::string& type) {
    const auto rows = store.query("SELECT template_type, subject, body FROM email_templates WHERE template_type = ?", {type});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    return EmailTemplate{type, r.text("subject").value_or(""), r.text("body").value_or("")};
}

// Changes a template that exists and never adds one. The subject must hold more than blanks but is
// stored as typed, not trimmed; the body may be empty.
ResultRecord save_email_template(DatabaseService& store, const access::Session& by, const EmailTemplate& t) {
    if (auto why = access::refusal(by, access::Feature::email, access::Right::edit)) return refused(*why);
    if (text::trim(t.subject).empty()) return refused("Give the template a subject.");
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const long long changed =
        sql::run(db, "UPDATE email_templates SET subject = ?, body = ?, updated_at = CURRENT_TIMESTAMP WHERE template_type = ?",
                 {t.subject, t.body, t.type});
    // SQLite counts the rows matched, even when the new text equals the old, so zero means that no
    // template has this type, not that nothing differed.
    if (changed == 0) return refused("There is no template " + t.type + ".");
    tx.commit();
    return done();
}

// Makes the kind's name fit to start a sentence: a name such as "credit-note" becomes "Credit
// note", then the number follows. The draft is tested before the void.
std::optional<std::string> email_refusal(const Document& document) {
    std::string kind(kind_info(document.kind).name);
    std::replace(kind.begin(), kind.end(), '-', ' ');
    if (!kind.empty()) kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    const std::string named = kind + " " + document.number;
    if (is_draft(document)) return named + " is a draft (status Draft): issue it before e-mailing it.";
    if (is_void(document)) return named + " is void (status Void) and is not e-mailed.";
    return std::nullopt;
}

// Comes before the e-mail goes, and record_sending after it, so each attempt leaves two rows of
// activity. A caller must not send when this refuses.
ResultRecord record_sending_started(DatabaseService& store, DocumentKind kind, std::int64_t id, const std::string& detail) {
    // Tested before the transaction, which would need to write: the user gets a reason in words,
    // not a database error.
    if (store.is_read_only()) {
        return refused("The e-mail was not sent: the books at " + store.db_path.string() +
                       " can only be read (the file or its folder cannot be written to), so its sending could not "
                       "be recorded.");
    }
    const DocumentKindInfo& k = kind_info(kind);
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The document is read again under the write lock, so one deleted or voided since the user
    // opened it is caught here, and it cannot change before the row is logged.
    const auto found = trade::read_documents(store, kind, "d.id = ?", {id}, false);
    if (found.empty()) return refused("The " + std::string(k.name) + " to e-mail is no longer in the books.");
    if (auto why = email_refusal(found.front())) return refused(*why);
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, 'sending', ?, ?)",
             {std::string(k.name), id, detail, ServiceAccess::acting_user_value(store)});
    tx.commit();
    return done();
}

// Logs the outcome without asking again whether the document may be e-mailed, since by now the
// attempt has been made. The row and the change of status are committed together.
void record_sending(DatabaseService& store, DocumentKind kind, std::int64_t id, bool sent, const std::string& detail) {
    const DocumentKindInfo& k = kind_info(kind);
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, ?, ?, ?)",
             {std::string(k.name), id, sent ? "sent" : "send failed", detail, ServiceAccess::acting_user_value(store)});
    // Only a document still at issued moves to sent. With any other status the update matches no
    // row and the status stands, while the activity is kept. The table's name is joined in because
    // SQL cannot bind one; it comes from kind_info, not from the user.
    if (sent) {
        sql::run(db,
                 "UPDATE " + std::string(k.table) + " SET status = ?, updated_at = CURRENT_TIMESTAMP "
                 "WHERE id = ? AND status = ?",
                 {status_name(DocumentStatus::sent), id, status_name(DocumentStatus::issued)});
    }
    tx.commit();
}

}  // namespace tamsadle::mail
