// email settings|set|test|send-document|send-statement|send-reminders:
// e-mail through the books' SMTP settings (the live books' or, with --demo,
// the demo books'), documents and statements attached as PDF. The SMTP
// password is read from standard input, never from the command line, and
// never printed. Each step of the conversation with the server has a time
// limit, a run of reminders one more on the whole; Ctrl+C lets the e-mail
// under way finish and sends no other.
#include <signal.h>

#include <atomic>
#include <memory>

#include "shared/dates.hpp"
#include "shared/documents/document_html.hpp"
#include "shared/mail/sending.hpp"
#include "shared/reports/calendar.hpp"
#include "tools/cli/pdf.hpp"
#include "tools/cli/store_access.hpp"
#include "shared/mail/mail_store.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::cli {

namespace {

// One instance is filled by the option parser and read by the callbacks of the subcommands.
// Several subcommands bind the same field (to, as_of, time_limit), which works because exactly one
// of them may be given in a run. Empty text in to, as_of or username means the option was not
// given, so the callbacks test for emptiness instead of keeping a second flag.
struct EmailOptions {
    std::string server;
    long port = 587;
    std::string username;
    bool no_tls = false;
    bool skip_ssl_verify = false;
    bool password_stdin = false;
    std::string from_email;
    std::string from_name;
    std::string to;
    std::string kind;
    std::string number;
    std::string customer;
    std::string as_of;
    bool allow_unfilled = false;
    // The help text in add_time_limit writes the default out as a number, so a change of this
    // constant has to be followed there.
    long time_limit = mail::SmtpSettings::DEFAULT_TIME_LIMIT_SECONDS;
    // 30 * 60 = 1800 seconds, the figure the help of --total-limit names. It bounds the whole run
    // of reminders, while time_limit bounds one step with the server.
    long total_limit = 30 * 60;
};

// Set by Ctrl+C while e-mail goes.
std::atomic<bool> interrupted{false};
// A signal can arrive in the middle of any operation. An atomic built on a lock could then wait
// for a lock that the interrupted code itself holds, so the build fails where the flag would need
// one.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// While it lives, Ctrl+C asks the sending to stop after the e-mail under way
// (whose own limits bound it) instead of ending the tool; a second Ctrl+C
// ends it at once, as the activity's "sending" then shows.
class StopOnInterrupt {
public:
    // The flag is cleared before the handler goes in. The other way round, a Ctrl+C arriving
    // between the two steps would be wiped out and the sending would go on.
    StopOnInterrupt() {
        interrupted = false;
        struct sigaction action {};
        // The lambda captures nothing, so it converts to the plain function pointer that sigaction
        // needs. It does no more than store into the lock-free flag, as little else is allowed
        // inside a signal handler.
        action.sa_handler = [](int) { interrupted = true; };
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND puts the default action back as soon as the first Ctrl+C is delivered,
        // which is what makes the second one end the tool. SA_RESTART lets system calls that can
        // be restarted carry on, so the first Ctrl+C does not make them fail halfway through an
        // e-mail.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, &previous_);
    }
    // Puts back the handling found at construction, also when the sending leaves by an exception.
    // The flag keeps its value, so it tells of a Ctrl+C until the next guard clears it.
    ~StopOnInterrupt() { sigaction(SIGINT, &previous_, nullptr); }
    // A copy would put the previous handling back a second time, possibly while the other guard
    // still counts on its own handler.
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
    // The limits point at the one flag of this file instead of holding a copy, so a Ctrl+C after
    // this call is still seen by the sending. The guard has to outlive the sending all the same,
    // since its handler is what sets the flag.
    mail::Limits limits(long time_limit_seconds) const {
        mail::Limits l;
        l.time_limit_seconds = time_limit_seconds;
        l.stop = &interrupted;
        return l;
    }

private:
    struct sigaction previous_ {};
};

// Binds the option to the caller's EmailOptions by reference, so that object must still exist when
// the command line is parsed. Both ends of the range are allowed: 1 and 3600 pass, while 0 is
// refused at parsing and cannot come to mean "no limit".
void add_time_limit(CLI::App* command, EmailOptions& o) {
    command->add_option("--time-limit", o.time_limit,
                        "Seconds each step with the mail server may take: connecting, each command, the answer to "
                        "the whole e-mail (default 120)")
        ->check(CLI::Range(1L, 3600L));
}

// Empty text passes, because for documents and statements it means that the customer's own address
// is used. The callbacks call this before they open the books, so a mistyped address ends the
// command early.
void check_address(const std::string& to) {
    if (!to.empty() && !mail::is_plain_address(to)) {
        throw OperationFailed("--to \"" + to + "\" is not an e-mail address (name@example.com)");
    }
}

// The same word is used to read, to save and to send with the settings. What "set" stores under
// --demo is therefore what a later --demo run asks for, apart from the live settings.
std::string mode_of(const Context& ctx) { return ctx.demo ? "demo" : "live"; }

// Refuses a draft whose template still has placeholders without a value, and names them all at
// once. With unfilled holding due and total, the loop builds "{due}" and then "{due}, {total}".
// The callbacks call it before they make the PDF, so a refusal costs no rendering.
void check_filled(const mail::Draft& draft, bool allowed) {
    if (draft.unfilled.empty() || allowed) return;
    std::string names;
    for (const auto& n : draft.unfilled) names += (names.empty() ? "{" : ", {") + n + "}";
    throw OperationFailed("the template \"" + draft.template_type + "\" leaves " + names +
                          " unfilled; change the template or give --allow-unfilled");
}

// Turns the outcome of one sending into the command's output. A failed sending is not thrown: the
// result still carries the recipients and the subject, with the error beside them, and the exit
// status becomes 1.
void answer(Context& ctx, const mail::SendResult& r, const mail::Draft& draft) {
    Json to = Json::array();
    for (const auto& a : draft.message.to) to.push_back(a);
    ctx.result = Json{{"sent", r.sent}, {"to", to}, {"subject", draft.message.subject}};
    // A warning is independent of success, so an e-mail that went out can carry one too. It goes
    // into the result and also into the notes of the table.
    if (!r.warning.empty()) {
        ctx.result->operator[]("warning") = r.warning;
        ctx.table_notes.push_back(r.warning);
    }
    if (!r.sent) {
        ctx.result->operator[]("error") = r.message;
        ctx.exit_status = 1;
        ctx.failure = r.message;
    }
}

// Sends one draft with Ctrl+C holding off until it is done.
void send_one(Context& ctx, database::DatabaseService& store, const mail::Draft& draft, long time_limit) {
    // Named, so that it lives to the end of the function. As a temporary inside the call for the
    // limits it would not show that the handler must stay in place until send_draft returns.
    const StopOnInterrupt guard;
    answer(ctx, mail::send_draft(store, mode_of(ctx), draft, nullptr, guard.limits(time_limit)), draft);
}

}  // namespace

void register_email_commands(CLI::App& app, Context& ctx) {
    using access::Feature;
    using access::Right;
    auto* email = app.add_subcommand("email", "Sending e-mail: the SMTP settings, documents, statements, reminders");
    // Exactly one subcommand must follow "email"; the sharing of one options object below rests on
    // this.
    email->require_subcommand(1);
    // The callbacks run after this function has returned, and the parser keeps references to the
    // fields. The callbacks that use the options therefore each hold a share of them, which keeps
    // them alive.
    auto o = std::make_shared<EmailOptions>();

    email->add_subcommand("settings", "The SMTP settings (never the password)")->callback([&ctx] {
        auto store = open_store(ctx, false, access::Feature::email);
        const auto s = mail::email_settings(*store, mode_of(ctx));
        // No settings yet is an answer and not a failure: the result is JSON null and the exit
        // status is left alone.
        if (!s) {
            ctx.result = nullptr;
            return;
        }
        // password_kept is also true when there is no password to give but a problem with it is
        // reported, so a stored password that could not be obtained does not look like a missing
        // one.
        ctx.result = Json{{"mode", s->mode},           {"server", s->server},
                          {"port", s->port},           {"username", s->username},
                          {"password_kept", s->password.has_value() || !s->password_problem.empty()},
                          {"use_tls", s->use_tls},     {"skip_ssl_verify", s->skip_ssl_verify},
                          {"from_email", s->from_email}, {"from_name", s->from_name}};
    });

    auto* set = email->add_subcommand("set", "Change the SMTP settings");
    set->add_option("--server", o->server, "Host name of the SMTP server")->required();
    set->add_option("--port", o->port, "587 (STARTTLS, the default), 465 (TLS) or 25");
    set->add_option("--username", o->username);
    set->add_flag("--password-stdin", o->password_stdin, "Read the password from standard input");
    set->add_flag("--no-tls", o->no_tls, "Send without TLS (the password then travels in clear)");
    set->add_flag("--skip-ssl-verify", o->skip_ssl_verify, "Do not verify the server's certificate (unsafe)");
    set->add_option("--from-email", o->from_email)->required();
    set->add_option("--from-name", o->from_name);
    set->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::change_email_settings);
        // Built from the options alone, without reading the stored settings first. An omitted
        // --port is handed on as 587 and an omitted --username as empty text, so a caller who
        // wants to keep such values has to give them again.
        database::EmailSettings s;
        s.mode = mode_of(ctx);
        s.server = o->server;
        s.port = o->port;
        s.username = o->username;
        s.use_tls = !o->no_tls;
        s.skip_ssl_verify = o->skip_ssl_verify;
        s.from_email = o->from_email;
        s.from_name = o->from_name;
        // Stays without a value unless --password-stdin is given, so that "no password given" can
        // be told from an empty one.
        std::optional<std::string> password;
        // Comes after the opening of the books, so a refusal there is met before anyone is asked
        // for a password.
        if (o->password_stdin) password = read_secret_line("SMTP password: ");
        const auto r = mail::save_email_settings(*store, ctx.session, s, password);
        if (!r.success) throw OperationFailed(r.error.value_or("the settings were not saved"));
        ctx.result = Json{{"success", true}};
        if (r.notice) {
            ctx.result->operator[]("notice") = *r.notice;
            ctx.table_notes.push_back(*r.notice);
        }
    });

    auto* test = email->add_subcommand("test", "Send a short test e-mail");
    test->add_option("--to", o->to, "Address to send it to")->required();
    add_time_limit(test, *o);
    test->callback([&ctx, o] {
        check_address(o->to);
        auto store = open_store(ctx, false, access::Operation::send_email);
        // Written here and not from a template, so there are no placeholders to check before
        // sending.
        mail::Draft draft;
        draft.message.to = {o->to};
        draft.message.subject = "Test e-mail from Tamsadle";
        draft.message.body = "This is a test e-mail: the e-mail settings of the books work.";
        send_one(ctx, *store, draft, o->time_limit);
    });

    auto* document = email->add_subcommand("send-document", "E-mail an invoice, estimate or credit note with its PDF");
    document->add_option("KIND", o->kind)->required()->check(CLI::IsMember({"invoice", "estimate", "credit-note"}));
    document->add_option("NUMBER", o->number)->required();
    document->add_option("--to", o->to, "Instead of the customer's address");
    document->add_flag("--allow-unfilled", o->allow_unfilled, "Send even when the template leaves placeholders unfilled");
    add_time_limit(document, *o);
    document->callback([&ctx, o] {
        check_address(o->to);
        std::optional<database::DocumentKind> kind;
        // Translates the word from the command line into the enumerated kind. The kind is
        // dereferenced below without a test, so each word the IsMember list accepts must equal the
        // kind_info name of some kind; a new word there needs its kind as well.
        for (const auto k : database::ALL_DOCUMENT_KINDS) {
            if (database::kind_info(k).name == o->kind) kind = k;
        }
        auto store = open_store(ctx, false, access::Operation::send_email);
        // The right to send e-mail does not cover the contents: the attached document belongs to
        // sales, so the right to view sales is asked for on top.
        if (auto why = access::refusal(ctx.session, Feature::sales, Right::view)) throw OperationFailed(*why);
        const auto doc = trade::find_document_by_number(*store, *kind, o->number);
        if (!doc) throw OperationFailed("there is no " + o->kind + " " + o->number);
        auto draft = mail::compose_document(*store, *kind, doc->id);
        // The draft arrives with the customer's address, if there is one. --to replaces it before
        // the test for emptiness, so a document can still be sent for a customer who has no
        // address on record.
        if (!o->to.empty()) draft.message.to = {o->to};
        if (draft.message.to.empty()) throw OperationFailed("the customer has no e-mail address; give --to");
        check_filled(draft, o->allow_unfilled);
        draft.message.attachments.push_back(
            {doc->number + ".pdf", "application/pdf", pdf_of(documents::document_page(*store, *kind, doc->id))});
        send_one(ctx, *store, draft, o->time_limit);
    });

    auto* statement = email->add_subcommand("send-statement", "E-mail a customer's statement of the year with its PDF");
    statement->add_option("CUSTOMER", o->customer, "The customer's code")->required();
    statement->add_option("--as-of", o->as_of, "The statement's last day (default: today)")->check(IsoDate);
    statement->add_option("--to", o->to, "Instead of the customer's address");
    add_time_limit(statement, *o);
    statement->callback([&ctx, o] {
        check_address(o->to);
        auto store = open_store(ctx, false, access::Operation::send_email);
        const auto party = trade::find_party_by_code(*store, database::PartyKind::customer, o->customer);
        if (!party) throw OperationFailed("there is no customer " + o->customer);
        // Worked out when the command runs and not when the option is registered. Everything below
        // uses this one value, so the text of the e-mail and the PDF agree on the last day.
        const std::string as_of = o->as_of.empty() ? dates::today_iso() : o->as_of;
        // Supplies the first day of the statement: the PDF runs from the start of the financial
        // year found for as_of up to as_of itself.
        const auto year = reports::financial_year(*store, as_of);
        auto draft = mail::compose_statement(*store, party->id, as_of);
        if (!o->to.empty()) draft.message.to = {o->to};
        if (draft.message.to.empty()) throw OperationFailed("the customer has no e-mail address; give --to");
        // This command has no --allow-unfilled, so a placeholder without a value stops it every
        // time.
        check_filled(draft, false);
        draft.message.attachments.push_back(
            {"Statement " + party->code + ".pdf", "application/pdf",
             pdf_of(documents::statement_page(*store, database::PartyKind::customer, party->code, year.first_day, as_of))});
        send_one(ctx, *store, draft, o->time_limit);
    });

    auto* reminders = email->add_subcommand("send-reminders", "One reminder to each customer with overdue invoices");
    reminders->add_option("--as-of", o->as_of, "The day invoices are overdue on")->required()->check(IsoDate);
    add_time_limit(reminders, *o);
    reminders->add_option("--total-limit", o->total_limit,
                          "Seconds the whole run may take (default 1800); the reminders not begun by then are not sent")
        ->check(CLI::Range(1L, 24L * 3600L));
    reminders->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Operation::send_email);
        const auto drafts = mail::compose_reminders(*store, o->as_of);
        // Customers without an address are set apart before sending. They are reported as rows
        // with an error ahead of the others, and the drafts kept here all have at least one
        // recipient, which the call of front() below relies on.
        std::vector<mail::Draft> sendable;
        Json out = Json::array();
        for (const auto& d : drafts) {
            if (d.message.to.empty()) {
                out.push_back(Json{{"sent", false}, {"subject", d.message.subject}, {"error", "the customer has no e-mail address"}});
            } else {
                sendable.push_back(d);
            }
        }
        // Installed after the reminders are composed, so a Ctrl+C during composing still has its
        // usual effect.
        const StopOnInterrupt guard;
        mail::Limits limits = guard.limits(o->time_limit);
        // Counted from here, so composing does not use up the limit. The steady clock is not moved
        // by a change of the system time, which could otherwise cut the run short or stretch it.
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o->total_limit);
        // The results are matched to the drafts by position: results[i] must belong to
        // sendable[i], so neither list may be reordered or filtered between this call and the
        // loop.
        const auto results = mail::send_all(*store, mode_of(ctx), sendable, nullptr, nullptr, limits);
        std::size_t sent = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            Json row{{"sent", results[i].sent}, {"to", sendable[i].message.to.front()}, {"subject", sendable[i].message.subject}};
            if (results[i].sent) ++sent;
            if (!results[i].sent) row["error"] = results[i].message;
            if (!results[i].warning.empty()) row["warning"] = results[i].warning;
            out.push_back(row);
        }
        // Measured against all the drafts, including those without an address. With 5 drafts, 1 of
        // them without an address and 3 sent, unsent is 2 and the text says "3 of 5 reminders
        // sent". With no drafts it is 0 and the run succeeds with an empty list.
        const std::size_t unsent = drafts.size() - sent;
        if (unsent > 0) {
            ctx.exit_status = 1;
            const std::string count = std::to_string(sent) + " of " + std::to_string(drafts.size()) + " reminders sent";
            // The flag is looked at just when something stayed unsent. A Ctrl+C during the last
            // e-mail of a run that went out completely is therefore not reported as a failure.
            ctx.failure = interrupted ? "stopped by Ctrl+C: " + count + "; the others were not sent"
                                      : count + "; see each one's error";
        }
        ctx.result = out;
    });
}

}  // namespace tamsadle::cli
