// E-mails made from the books: a document, a reminder of an overdue invoice,
// a statement, a welcome; each from its template filled with the document's,
// the customer's and the company's values, ready for the user to read and
// change before it goes; drafts and void documents are refused. Sending
// reads the settings of the books' mode, unseals the password for the call
// only, writes "sending" to the document's activity before the server is
// contacted (books that cannot record it send nothing), and afterwards what
// the server answered, so that a run cut short still shows what may have
// gone.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "shared/database.hpp"
#include "shared/mail/smtp.hpp"

namespace tamsadle::mail {

struct Draft {
    Message message;
    // Placeholders the books could not fill, left visible in the text.
    std::vector<std::string> unfilled;
    std::string template_type;
    // The document whose activity records the sending, when there is one.
    std::optional<std::pair<database::DocumentKind, std::int64_t>> document;
    // Whom it is to, and for a reminder what it asks for ("2 invoices",
    // "1,200.00 GBP"), as a list of e-mails to choose from shows them.
    std::string party_name;
    std::string invoices;
    std::string amount;
};

// Invoices, estimates and credit notes, each with its own template; a draft
// or a void document is refused (std::invalid_argument naming it and its
// status), as is an invoice to remind of that is one.
Draft compose_document(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id);
Draft compose_reminder(database::DatabaseService& books, std::int64_t invoice_id, const std::string& today);
Draft compose_statement(database::DatabaseService& books, std::int64_t customer_id, const std::string& as_of);
Draft compose_welcome(database::DatabaseService& books, std::int64_t customer_id);
// The confirmation of a receipt, by its number.
Draft compose_receipt(database::DatabaseService& books, const std::string& number);
// The overdue invoices on a day, one reminder per customer: the oldest
// invoice of each, the others named in the same e-mail's body.
std::vector<Draft> compose_reminders(database::DatabaseService& books, const std::string& today);

// How long sending may take, and what ends a run of e-mails early.
struct Limits {
    // Each step of the conversation with the mail server (see SmtpSettings).
    long time_limit_seconds = SmtpSettings::DEFAULT_TIME_LIMIT_SECONDS;
    // When a whole run must have ended: the e-mail under way is cut off then,
    // and no other starts.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Once set, the e-mail under way is finished and no other starts (Ctrl+C
    // in the tool); `cancel` instead cuts off the one under way too.
    const std::atomic<bool>* stop = nullptr;
};

// "live" for the live books, "demo" for the demo books. What can be told
// before the server is contacted (no settings, a password that cannot be
// opened, an address that is none, a document that may not be e-mailed,
// books that cannot record the sending) refuses the e-mail with nothing
// sent and nothing written. When it went but the books could not record
// so, the result is sent with a warning.
SendResult send_draft(database::DatabaseService& books, const std::string& mode, const Draft& draft,
                      const std::atomic<bool>* cancel = nullptr, const Limits& limits = {});

// Sends drafts one after the other, telling `progress` (drafts done so far)
// after each; once `cancel` or the limits' `stop` is set, or their deadline
// has come, the rest are not sent and their documents' activity says so.
// One result per draft, in order.
std::vector<SendResult> send_all(database::DatabaseService& books, const std::string& mode,
                                 const std::vector<Draft>& drafts, const std::atomic<bool>* cancel,
                                 const std::function<void(std::size_t)>& progress = nullptr,
                                 const Limits& limits = {});

}  // namespace tamsadle::mail
