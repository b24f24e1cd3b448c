#include "shared/mail/sending.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "shared/dates.hpp"
#include "shared/mail/templates.hpp"
#include "shared/money.hpp"
#include "shared/reports/trading.hpp"
#include "shared/listing/listings.hpp"
#include "shared/mail/mail_store.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::mail {

namespace {

using Values = std::map<std::string, std::string>;
using database::DocumentKind;

std::string money_in(double amount, const std::string& currency) { return money::format_amount(amount) + " " + currency; }

Values company_values(database::DatabaseService& books) {
    Values v;
    const auto profile = books.get_company_settings();
    if (profile) {
        if (const auto name = profile->text("business_name"); name && !name->empty()) v["company_name"] = *name;
        if (const auto email = profile->text("company_email"); email && !email->empty()) v["company_email"] = *email;
    }
    return v;
}

Draft from_template(database::DatabaseService& books, const std::string& type, Values values,
                    const std::optional<database::PartyListing>& party) {
    for (auto& [key, value] : company_values(books)) values.emplace(key, value);
    if (party) {
        values.emplace("customer_name", party->contact_name.empty() ? party->name : party->contact_name);
        values.emplace("customer_code", party->code);
    }
    Draft d;
    d.template_type = type;
    const auto t = mail::email_template(books, type);
    const Filled subject = fill(t ? t->subject : std::string(), values);
    const Filled body = fill(t ? t->body : std::string(), values);
    d.message.subject = subject.text;
    d.message.body = body.text;
    d.unfilled = subject.unfilled;
    for (const auto& name : body.unfilled) {
        if (std::find(d.unfilled.begin(), d.unfilled.end(), name) == d.unfilled.end()) d.unfilled.push_back(name);
    }
    if (party && !party->email.empty()) d.message.to.push_back(party->email);
    return d;
}

int days_after(const std::string& from, const std::string& to) {
    const auto a = dates::parse_iso(from), b = dates::parse_iso(to);
    if (!a || !b) return 0;
    return static_cast<int>((std::chrono::sys_days(*b) - std::chrono::sys_days(*a)).count());
}

std::string addresses(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list) out += (out.empty() ? "" : ", ") + a;
    return out;
}

// Refuses a document that may not be e-mailed, before anything is made of it.
void check_may_be_emailed(const database::Document& doc) {
    if (auto why = mail::email_refusal(doc)) throw std::invalid_argument(*why);
}

// Writes to the activity of the draft's document what became of its e-mail
// (`detail`); when the books cannot take it, says so in the result instead.
void record(database::DatabaseService& books, const Draft& draft, SendResult& result, const std::string& detail) {
    if (!draft.document) return;
    try {
        mail::record_sending(books, draft.document->first, draft.document->second, result.sent, detail);
    } catch (const std::exception& e) {
        const std::string why = std::string("the books could not record it (") + e.what() + ")";
        if (result.sent) {
            result.warning = "The e-mail was sent, but " + why +
                             ": the document's activity still says it was being sent. Do not send it again.";
        } else {
            result.message += " And " + why + ".";
        }
    }
}

}  // namespace

Draft compose_document(database::DatabaseService& books, DocumentKind kind, std::int64_t id) {
    const auto doc = trade::find_document(books, kind, id);
    if (!doc) throw std::invalid_argument("there is no such document");
    check_may_be_emailed(*doc);
    const auto& k = database::kind_info(kind);
    std::string type = kind == DocumentKind::invoice ? "invoice"
                       : kind == DocumentKind::estimate ? "estimate"
                       : kind == DocumentKind::credit_note ? "credit_note"
                                                           : std::string(k.name);
    // invoice_number, invoice_date; estimate_number, ...; credit_note_number, ...
    const std::string prefix = type == "credit_note" || type == "invoice" || type == "estimate" ? type : "document";
    Values v{{prefix + "_number", doc->number},
             {prefix + "_date", doc->date},
             {"total_amount", money_in(doc->total, doc->currency)}};
    if (!doc->due_date.empty()) v["due_date"] = doc->due_date;
    if (doc->outstanding) v["outstanding_amount"] = money_in(*doc->outstanding, doc->currency);
    Draft d = from_template(books, type, v, trade::find_party(books, k.party, doc->party_id));
    d.document = {{kind, id}};
    return d;
}

Draft compose_reminder(database::DatabaseService& books, std::int64_t invoice_id, const std::string& today) {
    const auto doc = trade::find_document(books, DocumentKind::invoice, invoice_id);
    if (!doc) throw std::invalid_argument("there is no such invoice");
    check_may_be_emailed(*doc);
    Values v{{"invoice_number", doc->number},
             {"invoice_date", doc->date},
             {"due_date", doc->due_date},
             {"total_amount", money_in(doc->total, doc->currency)},
             {"outstanding_amount", money_in(doc->outstanding.value_or(0.0), doc->currency)},
             {"days_overdue", std::to_string(std::max(0, days_after(doc->due_date, today)))}};
    Draft d = from_template(books, "invoice_reminder", v, trade::find_party(books, database::PartyKind::customer, doc->party_id));
    d.document = {{DocumentKind::invoice, invoice_id}};
    return d;
}

Draft compose_statement(database::DatabaseService& books, std::int64_t customer_id, const std::string& as_of) {
    const auto party = trade::find_party(books, database::PartyKind::customer, customer_id);
    if (!party) throw std::invalid_argument("there is no such customer");
    double owed = 0.0;
    for (const auto& a : reports::aged_balances(books, database::PartyKind::customer, as_of).parties) {
        if (a.id == customer_id) owed = a.total;
    }
    return from_template(books, "statement",
                         {{"statement_date", as_of}, {"outstanding_balance", money_in(owed, listing::default_currency(books))}},
                         party);
}

Draft compose_welcome(database::DatabaseService& books, std::int64_t customer_id) {
    const auto party = trade::find_party(books, database::PartyKind::customer, customer_id);
    if (!party) throw std::invalid_argument("there is no such customer");
    return from_template(books, "customer", {}, party);
}

Draft compose_receipt(database::DatabaseService& books, const std::string& number) {
    database::ListQuery by_number;
    by_number.search = number;
    for (const auto& m : trade::list_money(books, database::MoneyKind::receipt, by_number)) {
        if (m.number != number) continue;
        return from_template(books, "payment_receipt",
                             {{"receipt_number", m.number},
                              {"payment_amount", money_in(m.amount, m.currency)},
                              {"payment_date", m.date},
                              {"invoice_number", m.document_number}},
                             trade::find_party(books, database::PartyKind::customer, m.party_id));
    }
    throw std::invalid_argument("there is no receipt " + number);
}

std::vector<Draft> compose_reminders(database::DatabaseService& books, const std::string& today) {
    database::ListQuery overdue;
    overdue.state = database::ListQuery::State::overdue;
    overdue.today = today;
    overdue.order = database::ListQuery::Order::due;
    overdue.descending = false;
    std::vector<Draft> out;
    std::map<std::int64_t, std::size_t> of_party;
    std::vector<std::map<std::string, double>> owed;  // per draft, by currency
    std::vector<int> counted;
    for (const auto& doc : trade::list_documents(books, DocumentKind::invoice, overdue)) {
        if (const auto found = of_party.find(doc.party_id); found != of_party.end()) {
            // Another overdue invoice of the same customer, in the same e-mail.
            out[found->second].message.body += "\n" + doc.number + " of " + doc.date + ", due " + doc.due_date + ": " +
                                               money_in(doc.outstanding.value_or(0.0), doc.currency) + " outstanding.";
            owed[found->second][doc.currency] += doc.outstanding.value_or(0.0);
            ++counted[found->second];
            continue;
        }
        of_party[doc.party_id] = out.size();
        out.push_back(compose_reminder(books, doc.id, today));
        out.back().party_name = doc.party_name;
        owed.push_back({{doc.currency, doc.outstanding.value_or(0.0)}});
        counted.push_back(1);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].invoices = std::to_string(counted[i]) + (counted[i] == 1 ? " invoice" : " invoices");
        for (const auto& [currency, amount] : owed[i]) {
            out[i].amount += (out[i].amount.empty() ? "" : " + ") + money_in(money::round2(amount), currency);
        }
    }
    return out;
}

SendResult send_draft(database::DatabaseService& books, const std::string& mode, const Draft& draft,
                      const std::atomic<bool>* cancel, const Limits& limits) {
    const auto settings = mail::email_settings(books, mode);
    if (!settings || settings->server.empty()) {
        return {false, "Set up e-mail first: File > E-mail Settings (the mail server, the sender, the account).", {}};
    }
    if (!settings->password_problem.empty()) return {false, settings->password_problem, {}};
    SmtpSettings smtp;
    smtp.server = settings->server;
    smtp.port = settings->port;
    smtp.username = settings->username;
    smtp.password = settings->password.value_or("");
    smtp.use_tls = settings->use_tls;
    smtp.skip_ssl_verify = settings->skip_ssl_verify;
    smtp.time_limit_seconds = limits.time_limit_seconds;
    if (limits.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*limits.deadline -
                                                                                std::chrono::steady_clock::now());
        smtp.whole_limit = std::max(left, std::chrono::milliseconds(1));
    }
    Message message = draft.message;
    message.from_email = settings->from_email;
    message.from_name = settings->from_name;
    if (auto problem = settings_problem(smtp, message)) return {false, *problem, {}};

    const std::string to = addresses(message.to);
    if (draft.document) {
        // Evidence first: a run cut short from here on shows what may have gone.
        database::ResultRecord started;
        try {
            started = mail::record_sending_started(books, draft.document->first, draft.document->second, "E-mailing to " + to);
        } catch (const std::exception& e) {
            return {false, std::string("The e-mail was not sent: the books could not record its sending (") + e.what() +
                               ").", {}};
        }
        if (!started.success) return {false, started.error.value_or("The e-mail was not sent."), {}};
    }
    SendResult result = send(smtp, message, cancel);
    record(books, draft, result, result.sent ? "E-mailed to " + to : "E-mail to " + to + " failed: " + result.message);
    return result;
}

std::vector<SendResult> send_all(database::DatabaseService& books, const std::string& mode,
                                 const std::vector<Draft>& drafts, const std::atomic<bool>* cancel,
                                 const std::function<void(std::size_t)>& progress, const Limits& limits) {
    std::vector<SendResult> results;
    for (const Draft& draft : drafts) {
        std::optional<std::string> not_started;
        if (cancel && cancel->load()) {
            not_started = "Sending was cancelled before this e-mail.";
        } else if (limits.stop && limits.stop->load()) {
            not_started = "Sending was stopped before this e-mail.";
        } else if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline) {
            not_started = "The time allowed for sending ran out before this e-mail.";
        }
        if (not_started) {
            SendResult stopped{false, *not_started, {}};
            record(books, draft, stopped, "Not e-mailed to " + addresses(draft.message.to) + ": " + *not_started);
            results.push_back(std::move(stopped));
        } else {
            results.push_back(send_draft(books, mode, draft, cancel, limits));
        }
        if (progress) progress(results.size());
    }
    return results;
}

}  // namespace tamsadle::mail
