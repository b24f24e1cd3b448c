// E-mails made from the books: a document, a reminder of an overdue invoice,
// a statement, a welcome; each from its template filled with the document's,
// the customer's and the company's values, ready for the user to read and
// change before it goes. Sending reads the settings of the books' mode,
// unseals the password for the call only, and records in the document's
// activity what the server answered.
#pragma once

#include <atomic>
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
};

// Invoices, estimates and credit notes, each with its own template.
Draft compose_document(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id);
Draft compose_reminder(database::DatabaseService& books, std::int64_t invoice_id, const std::string& today);
Draft compose_statement(database::DatabaseService& books, std::int64_t customer_id, const std::string& as_of);
Draft compose_welcome(database::DatabaseService& books, std::int64_t customer_id);
// The confirmation of a receipt, by its number.
Draft compose_receipt(database::DatabaseService& books, const std::string& number);
// The overdue invoices on a day, one reminder per customer: the oldest
// invoice of each, the others named in the same e-mail's body.
std::vector<Draft> compose_reminders(database::DatabaseService& books, const std::string& today);

// "live" for the live books, "demo" for the demo books.
SendResult send_draft(database::DatabaseService& books, const std::string& mode, const Draft& draft,
                      const std::atomic<bool>* cancel = nullptr);

// Sends drafts one after the other, telling `progress` (drafts done so far)
// after each; once `cancel` is set the rest are not sent and their documents'
// activity says so. One result per draft, in order.
std::vector<SendResult> send_all(database::DatabaseService& books, const std::string& mode,
                                 const std::vector<Draft>& drafts, const std::atomic<bool>* cancel,
                                 const std::function<void(std::size_t)>& progress = nullptr);

}  // namespace tamsadle::mail
