// What the books keep for e-mail: the SMTP settings (the password sealed),
// the templates, and what happened to each document's e-mail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::mail {

using namespace tamsadle::database;

// The e-mail settings of the live books ("live") or the demo books
// ("demo"), the password unsealed for the call that sends; saving seals
// it (an absent password keeps the stored one, unless the server, the
// port, TLS or the certificate check changes: those are an
// administrator's to change, and a change forgets the stored password,
// which `notice` then says). And the templates.
struct EmailSettingsSaved : ResultRecord {
    std::optional<std::string> notice;
};

std::optional<EmailSettings> email_settings(DatabaseService& store, const std::string& mode);
EmailSettingsSaved save_email_settings(DatabaseService& store, const access::Session& by, const EmailSettings& settings,
                                       const std::optional<std::string>& password);
std::vector<EmailTemplate> list_email_templates(DatabaseService& store);
std::optional<EmailTemplate> email_template(DatabaseService& store, const std::string& type);
// A template as a user knows it: "credit_note" is "Credit note"; a type of
// the books' own shows as it is kept.
std::string template_title(const std::string& type);
ResultRecord save_email_template(DatabaseService& store, const access::Session& by, const EmailTemplate& text);
// Why a document may not be e-mailed (a draft, a void one), naming it and
// its status; absent when it may.
std::optional<std::string> email_refusal(const Document& document);
// Writes "sending" to a document's activity before its e-mail goes, so
// that a run cut short shows what may have gone; refused, with nothing
// written, when the document is gone or may not be e-mailed.
ResultRecord record_sending_started(DatabaseService& store, DocumentKind kind, std::int64_t id, const std::string& detail);
// Writes what happened to a document's e-mail to its activity, and marks
// an issued document Sent once the server took it.
void record_sending(DatabaseService& store, DocumentKind kind, std::int64_t id, bool sent, const std::string& detail);

}  // namespace tamsadle::mail
