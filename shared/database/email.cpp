// The e-mail settings (one row per mode, the password sealed) and the
// templates: read for sending, changed by those with the right on e-mail.
#include <SQLiteCpp/Transaction.h>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/secrets.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::database {

// Takes the newest row of the mode, the same row save_email_settings updates. Without a row the
// result is absent, while a row with null columns still gives settings filled with defaults.
std::optional<EmailSettings> DatabaseService::email_settings(const std::string& mode) {
    const auto rows = query("SELECT * FROM email_settings WHERE mode = ? ORDER BY id DESC LIMIT 1", {mode});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    EmailSettings s;
    s.mode = mode;
    s.server = r.text("smtp_server").value_or("");
    s.port = static_cast<long>(r.integer("smtp_port").value_or(587));
    s.username = r.text("smtp_username").value_or("");
    // A null or empty stored password is not unsealed and leaves both password fields as they were
    // initialised. Otherwise the outcome of the unsealing, including its problem, travels with the
    // settings for the caller to inspect.
    if (const auto stored = r.text("smtp_password"); stored && !stored->empty()) {
        auto revealed = secrets::reveal_smtp_password(*stored);
        s.password = std::move(revealed.password);
        s.password_problem = std::move(revealed.problem);
    }
    // A null here means TLS is on.
    s.use_tls = r.integer("use_tls").value_or(1) != 0;
    // The column is looked for before it is read, so a row without it works too. Missing or null
    // means the certificate is still verified; only a stored non-zero value turns that off.
    s.skip_ssl_verify = r.contains("skip_ssl_verify") && r.integer("skip_ssl_verify").value_or(0) != 0;
    s.from_email = r.text("from_email").value_or("");
    s.from_name = r.text("from_name").value_or("");
    return s;
}

// The refusals come before the transaction opens, so a refused save writes nothing. An absent
// password means "keep the stored one", which lets the other settings be saved without knowing it.
ResultRecord DatabaseService::save_email_settings(const access::Session& by, const EmailSettings& s,
                                                  const std::optional<std::string>& password) {
    if (auto why = access::refusal(by, access::Feature::email, access::Right::edit)) return refused(*why);
    if (s.mode != "live" && s.mode != "demo") return refused("The e-mail settings are those of \"live\" or \"demo\".");
    if (s.port <= 0 || s.port > 65535) return refused("The port is a number from 1 to 65535.");
    const std::string server = text::trim(s.server);
    // Tested after trimming, so outer spaces are forgiven but one inside is refused. A pasted URL
    // fails on its slash and "user@host" on its @. An empty server passes and is stored as such.
    if (server.find_first_of("/@?# \r\n") != std::string::npos) {
        return refused("The mail server is a host name such as smtp.example.com.");
    }
    const auto existing = query("SELECT id FROM email_settings WHERE mode = ? ORDER BY id DESC LIMIT 1", {s.mode});
    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The order matches the seven columns that both the INSERT and the UPDATE list; change all
    // three together.
    Params values{server, s.port, text::trim(s.username), s.use_tls, s.skip_ssl_verify, text::trim(s.from_email),
                  text::trim(s.from_name)};
    if (existing.empty()) {
        // The mode goes in front and the password at the end, making the nine values the INSERT
        // expects.
        values.insert(values.begin(), s.mode);
        values.push_back(password ? Value(secrets::protect_smtp_password(*password)) : Value(nullptr));
        sql::run(db,
                 "INSERT INTO email_settings (mode, smtp_server, smtp_port, smtp_username, use_tls, skip_ssl_verify, "
                 "from_email, from_name, smtp_password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 values);
    } else {
        const auto id = existing.front().integer("id").value_or(0);
        sql::run(db,
                 "UPDATE email_settings SET smtp_server = ?, smtp_port = ?, smtp_username = ?, use_tls = ?, "
                 "skip_ssl_verify = ?, from_email = ?, from_name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 [&] {
                     // Works on a copy with the id appended as the eighth value, for the WHERE
                     // clause.
                     Params p = values;
                     p.push_back(id);
                     return p;
                 }());
        // A second statement in the same transaction, so the new password and the new settings
        // take effect together or not at all.
        if (password) {
            sql::run(db, "UPDATE email_settings SET smtp_password = ? WHERE id = ?",
                     {secrets::protect_smtp_password(*password), id});
        }
    }
    tx.commit();
    return done();
}

std::vector<EmailTemplate> DatabaseService::list_email_templates() {
    std::vector<EmailTemplate> out;
    for (const Row& r : query("SELECT template_type, subject, body FROM email_templates ORDER BY id")) {
        out.push_back({r.text("template_type").value_or(""), r.text("subject").value_or(""), r.text("body").value_or("")});
    }
    return out;
}

// The returned type is the one asked for, not read back from the row; null texts become empty.
std::optional<EmailTemplate> DatabaseService::email_template(const std::string& type) {
    const auto rows = query("SELECT template_type, subject, body FROM email_templates WHERE template_type = ?", {type});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    return EmailTemplate{type, r.text("subject").value_or(""), r.text("body").value_or("")};
}

// Only changes templates that already exist; it never inserts one. The subject is trimmed for the
// emptiness test alone and is stored as given, and the body may be empty.
ResultRecord DatabaseService::save_email_template(const access::Session& by, const EmailTemplate& t) {
    if (auto why = access::refusal(by, access::Feature::email, access::Right::edit)) return refused(*why);
    if (text::trim(t.subject).empty()) return refused("Give the template a subject.");
    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const long long changed =
        sql::run(db, "UPDATE email_templates SET subject = ?, body = ?, updated_at = CURRENT_TIMESTAMP WHERE template_type = ?",
                 {t.subject, t.body, t.type});
    // Leaving before the commit lets the transaction's destructor roll back.
    if (changed == 0) return refused("There is no template " + t.type + ".");
    tx.commit();
    return done();
}

// Logs the attempt whether it succeeded or failed, and moves the status only on success, both in
// one transaction so the log and the status agree.
void DatabaseService::record_sending(DocumentKind kind, std::int64_t id, bool sent, const std::string& detail) {
    const DocumentKindInfo& k = kind_info(kind);
    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, ?, ?, ?)",
             {std::string(k.name), id, sent ? "sent" : "send failed", detail, acting_user_value()});
    if (sent) {
        // The table name is joined into the text because SQL cannot bind one; it comes from the
        // kind's own record. The status test in the WHERE clause keeps a resend from pulling a
        // document back: one that is "Paid" stays "Paid", and only "Issued" becomes "Sent".
        sql::run(db,
                 "UPDATE " + std::string(k.table) + " SET status = 'Sent', updated_at = CURRENT_TIMESTAMP "
                 "WHERE id = ? AND status = 'Issued'",
                 {id});
    }
    tx.commit();
}

}  // namespace tamsadle::database
