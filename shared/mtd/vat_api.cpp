#include "shared/mtd/vat_api.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::mtd {

using namespace tamsadle::database;
using Json = nlohmann::json;

namespace {

// HMRC's names of the nine boxes, in order.
constexpr const char* BOX_NAMES[9] = {"vatDueSales",          "vatDueAcquisitions",          "totalVatDue",
                                      "vatReclaimedCurrPeriod", "netVatDue",                 "totalValueSalesExVAT",
                                      "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT", "totalAcquisitionsExVAT"};

// The registration number as HMRC's paths take it: nine digits.
std::optional<std::string> vrn(DatabaseService& store, std::string& problem) {
    std::string digits;
    for (char c : vat::vat_settings(store).registration_number) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    if (digits.size() != 9) {
        problem = "Give the books' VAT registration number (VAT Settings) before calling HMRC.";
        return std::nullopt;
    }
    return digits;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& fields) { return "?" + net::form_encode(fields); }

// Why a call came back without what was asked: no answer, or HMRC's words.
std::string problem_of(const ApiAnswer& a) { return a.problem ? *a.problem : hmrc_error(a.response); }

std::string text_of(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::optional<std::array<double, 9>> boxes_of(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    std::array<double, 9> b{};
    for (std::size_t i = 0; i < 9; ++i) {
        if (!body.contains(BOX_NAMES[i]) || !body[BOX_NAMES[i]].is_number()) return std::nullopt;
        b[i] = body[BOX_NAMES[i]].get<double>();
    }
    return b;
}

// HMRC's code and words of an error: those of the first of its errors where
// it wraps them (a request refused for its fields, or a business rule).
struct Fault {
    std::string code, words;
};
Fault fault_of(const Json& body) {
    if (!body.is_object()) return {};
    Fault f{text_of(body, "code"), text_of(body, "message")};
    if ((f.code == "INVALID_REQUEST" || f.code == "BUSINESS_ERROR") && body.contains("errors") &&
        body["errors"].is_array() && !body["errors"].empty() && body["errors"][0].is_object()) {
        const Json& first = body["errors"][0];
        f.code = text_of(first, "code");
        f.words = text_of(first, "message") + (text_of(first, "path").empty() ? "" : " (" + text_of(first, "path") + ")");
    }
    return f;
}

// A list HMRC keeps for the registration from `from` to `to` (obligations,
// liabilities, payments): its items, none when HMRC holds none; or why not.
std::optional<std::string> read_list(DatabaseService& store, const std::string& resource, const char* key,
                                     const std::string& from, const std::string& to,
                                     const std::optional<Display>& display, Json& items) {
    items = Json::array();
    std::string problem;
    const auto number = vrn(store, problem);
    if (!number) return problem;
    const ApiAnswer a = call_api(store, "GET", "/organisations/vat/" + *number + "/" + resource +
                                                   query({{"from", from}, {"to", to}}), {}, display);
    if (a.response.status == 404 && !a.problem) return std::nullopt;
    if (!a.ok()) return problem_of(a);
    const Json body = Json::parse(a.response.body, nullptr, false);
    if (!body.is_object() || !body.contains(key) || !body[key].is_array()) return "HMRC's answer could not be read.";
    items = body[key];
    return std::nullopt;
}

Receipt receipt_row(const Row& r) {
    Receipt x;
    x.period = {r.text("period_start").value_or(""), r.text("period_end").value_or("")};
    x.period_key = r.text("period_key").value_or("");
    x.status = r.text("status").value_or("");
    x.processing_date = r.text("processing_date").value_or("");
    x.form_bundle_number = r.text("form_bundle_number").value_or("");
    x.payment_indicator = r.text("payment_indicator").value_or("");
    x.charge_ref_number = r.text("charge_ref_number").value_or("");
    x.receipt_id = r.text("receipt_id").value_or("");
    x.receipt_timestamp = r.text("receipt_timestamp").value_or("");
    x.correlation_id = r.text("correlation_id").value_or("");
    if (const auto held = r.text("hmrc_boxes")) x.hmrc_boxes = boxes_of(Json::parse(*held, nullptr, false));
    x.submitted_by = r.text("submitted_by").value_or("");
    x.submitted_at = r.text("submitted_at").value_or("");
    return x;
}

std::string boxes_json(const std::array<double, 9>& b) {
    Json out = Json::object();
    for (std::size_t i = 0; i < 9; ++i) out[BOX_NAMES[i]] = b[i];
    return out.dump();
}

// Writes the receipt of a period (replacing an earlier attempt's).
void write_receipt(SQLite::Database& db, const Receipt& r, const Value& by) {
    sql::run(db, "DELETE FROM vat_submissions WHERE period_start = ? AND period_end = ?", {r.period.start, r.period.end});
    sql::run(db,
             "INSERT INTO vat_submissions (period_start, period_end, period_key, status, processing_date, "
             "form_bundle_number, payment_indicator, charge_ref_number, receipt_id, receipt_timestamp, correlation_id, "
             "hmrc_boxes, submitted_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {r.period.start, r.period.end, r.period_key, r.status, r.processing_date, r.form_bundle_number,
              r.payment_indicator, r.charge_ref_number, r.receipt_id, r.receipt_timestamp, r.correlation_id,
              r.hmrc_boxes ? Value(boxes_json(*r.hmrc_boxes)) : Value(nullptr), by});
}

// Files the period (unless it is filed already) and keeps the receipt, in
// one transaction.
// The boxes filed are those HMRC holds: the ones sent, or read back.
Submitted settle(DatabaseService& store, const vat::VatPeriod& period, const std::string& today, Receipt receipt,
                 bool filed_before, const std::optional<std::array<double, 9>>& boxes) {
    Submitted out;
    const Value by = ServiceAccess::acting_user_value(store);
    if (filed_before) {
        SQLite::Database& db = ServiceAccess::connection(store);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        write_receipt(db, receipt, by);
        tx.commit();
    } else {
        const auto filed = vat::file_return(
            store, period, today, [&](SQLite::Database& db, std::int64_t) { write_receipt(db, receipt, by); }, boxes);
        if (!filed.success) {
            out.error = "HMRC holds the return, but the books could not mark it filed: " + filed.error.value_or("");
            return out;
        }
    }
    out.success = true;
    out.receipt = receipt_for(store, period);
    return out;
}

}  // namespace

std::string hmrc_error(const net::HttpResponse& r) {
    const auto [code, words] = fault_of(Json::parse(r.body, nullptr, false));
    const std::string theirs = words.empty() ? "" : " HMRC says: " + words;
    if (code == "VRN_INVALID" || code == "INVALID_VRN") {
        return "HMRC does not accept the VAT registration number; check it in VAT Settings." + theirs;
    }
    if (code == "PERIOD_KEY_INVALID" || code == "INVALID_PERIODKEY") {
        return "HMRC does not know the period this return is for; read the obligations again and submit the period "
               "they list." + theirs;
    }
    if (code == "NOT_FOUND") return "HMRC holds nothing for this request." + theirs;
    if (code == "DUPLICATE_SUBMISSION") return "HMRC already holds a return for this period." + theirs;
    if (code == "NOT_FINALISED") return "HMRC needs the declaration confirmed before it takes the return." + theirs;
    if (code == "TAX_PERIOD_NOT_ENDED") {
        return "The period has not ended yet: submit its return after its last day." + theirs;
    }
    if (code == "INVALID_MONETARY_AMOUNT" || code == "INVALID_NUMERIC_VALUE" || code == "VAT_TOTAL_VALUE" ||
        code == "VAT_NET_VALUE") {
        return "HMRC refused an amount of the return; nothing was filed." + theirs;
    }
    if (code == "CLIENT_OR_AGENT_NOT_AUTHORISED" || code == "UNAUTHORIZED" || code == "FORBIDDEN") {
        return "The HMRC sign-in used to connect may not act for this VAT registration: connect again as the "
               "business (or its agent)." + theirs;
    }
    if (code == "INVALID_SCOPE") {
        return "The connection does not allow this (it lacks the VAT rights): connect to HMRC again." + theirs;
    }
    if (code == "INVALID_CREDENTIALS" || code == "MISSING_CREDENTIALS") {
        return "HMRC did not accept the connection: connect to HMRC again." + theirs;
    }
    if (r.status == 429 || code == "MESSAGE_THROTTLED_OUT") {
        const auto wait = r.header("retry-after");
        return "HMRC is receiving too many requests from this program: try again " +
               (wait ? "in " + *wait + " seconds." : std::string("in a minute.")) + theirs;
    }
    if (r.status >= 500) {
        return "HMRC's service failed (HTTP " + std::to_string(r.status) + "): try again later." + theirs;
    }
    return "HMRC refused the request (HTTP " + std::to_string(r.status) + (code.empty() ? "" : ", " + code) + ")." + theirs;
}

std::string return_body(const std::string& period_key, const std::array<double, 9>& b) {
    Json out = Json::object();
    out["periodKey"] = period_key;
    for (std::size_t i = 0; i < 5; ++i) out[BOX_NAMES[i]] = money::round2(i == 4 ? std::abs(b[i]) : b[i]);
    for (std::size_t i = 5; i < 9; ++i) out[BOX_NAMES[i]] = static_cast<long long>(std::llround(b[i]));
    out["finalised"] = true;
    return out.dump();
}

Obligations obligations(DatabaseService& store, const std::string& from, const std::string& to,
                        const std::optional<Display>& display) {
    Obligations out;
    Json items;
    if ((out.problem = read_list(store, "obligations", "obligations", from, to, display, items))) return out;
    for (const Json& o : items) {
        Obligation x;
        x.start = text_of(o, "start");
        x.end = text_of(o, "end");
        x.due = text_of(o, "due");
        x.fulfilled = text_of(o, "status") == "F";
        x.period_key = text_of(o, "periodKey");
        if (!text_of(o, "received").empty()) x.received = text_of(o, "received");
        out.obligations.push_back(std::move(x));
    }
    return out;
}

PeriodObligation obligation_for(DatabaseService& store, const vat::VatPeriod& period,
                                const std::optional<Display>& display) {
    PeriodObligation out;
    const Obligations listed = obligations(store, period.start, period.end, display);
    if (listed.problem) {
        out.problem = "HMRC's obligations could not be read: " + *listed.problem;
        return out;
    }
    for (const Obligation& o : listed.obligations) {
        if (o.start == period.start && o.end == period.end) out.obligation = o;
    }
    if (!out.obligation) {
        out.problem = "HMRC expects no return for " + period.start + " to " + period.end +
                      ": check the books' VAT periods against HMRC's obligations.";
    }
    return out;
}

std::optional<Receipt> receipt_for(DatabaseService& store, const vat::VatPeriod& period) {
    const Rows r = store.query("SELECT * FROM vat_submissions WHERE period_start = ? AND period_end = ?",
                               {period.start, period.end});
    if (r.empty()) return std::nullopt;
    return receipt_row(r.front());
}

HmrcReturn hmrc_return(DatabaseService& store, const std::string& period_key, const std::optional<Display>& display) {
    HmrcReturn out;
    std::string problem;
    const auto number = vrn(store, problem);
    if (!number) {
        out.problem = problem;
        return out;
    }
    const ApiAnswer a = call_api(store, "GET", "/organisations/vat/" + *number + "/returns/" + net::percent_encode(period_key),
                                 {}, display);
    if (a.response.status == 404 && !a.problem) return out;
    if (!a.ok()) {
        out.problem = problem_of(a);
        return out;
    }
    out.boxes = boxes_of(Json::parse(a.response.body, nullptr, false));
    if (!out.boxes) out.problem = "HMRC's answer could not be read.";
    return out;
}

Submitted submit_return(DatabaseService& store, const vat::VatPeriod& period, bool declared, const std::string& today,
                        const std::optional<Display>& display) {
    Submitted out;
    if (!declared) {
        out.error = std::string("Confirm HMRC's declaration before the return is sent: ") + DECLARATION;
        return out;
    }
    std::string problem;
    const auto number = vrn(store, problem);
    if (!number) {
        out.error = problem;
        return out;
    }
    const auto kept = receipt_for(store, period);
    if (kept && (kept->status == "accepted" || kept->status == "duplicate")) {
        out.error = "The return for " + period.start + " to " + period.end + " was submitted to HMRC on " +
                    kept->submitted_at + (kept->form_bundle_number.empty() ? "" : " (form bundle " + kept->form_bundle_number + ")") +
                    ": it is not sent again.";
        return out;
    }
    const vat::PreparedReturn prepared = vat::prepare_return(store, period);
    const bool filed_before = prepared.filed.has_value();
    if (!filed_before) {
        if (period.end >= today) {
            out.error = "The period " + period.start + " to " + period.end + " has not ended yet.";
            return out;
        }
    }
    // The period's key, from HMRC.
    const PeriodObligation listed = obligation_for(store, period, display);
    if (listed.problem) {
        out.error = *listed.problem;
        return out;
    }
    const Obligation* due = &*listed.obligation;
    Receipt receipt;
    receipt.period = period;
    receipt.period_key = due->period_key;
    // HMRC may hold the return already: fulfilled, or sent before without an
    // answer. It is read back, never sent twice.
    if (due->fulfilled || (kept && (kept->status == "unknown" || kept->status == "sending"))) {
        const HmrcReturn held = hmrc_return(store, due->period_key, display);
        if (held.problem) {
            out.error = "HMRC may hold this return already, and it could not be read back: " + *held.problem +
                        " Nothing was sent.";
            return out;
        }
        if (held.boxes) {
            receipt.status = "duplicate";
            receipt.hmrc_boxes = held.boxes;
            receipt.processing_date = due->received.value_or("");
            Submitted s = settle(store, period, today, receipt, filed_before, held.boxes);
            s.nothing_sent = true;
            return s;
        }
    }
    // The attempt is kept before anything is sent: a run cut short leaves
    // word that HMRC may have the return.
    {
        SQLite::Database& db = ServiceAccess::connection(store);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        Receipt sending = receipt;
        sending.status = "sending";
        write_receipt(db, sending, ServiceAccess::acting_user_value(store));
        tx.commit();
    }
    const ApiAnswer a = call_api(store, "POST", "/organisations/vat/" + *number + "/returns",
                                 return_body(due->period_key, prepared.boxes), display);
    const auto mark = [&](const std::string& status) {
        SQLite::Database& db = ServiceAccess::connection(store);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (status.empty()) {
            sql::run(db, "DELETE FROM vat_submissions WHERE period_start = ? AND period_end = ?", {period.start, period.end});
        } else {
            sql::run(db, "UPDATE vat_submissions SET status = ? WHERE period_start = ? AND period_end = ?",
                     {status, period.start, period.end});
        }
        tx.commit();
    };
    if (a.problem) {
        if (a.response.request_sent) {
            mark("unknown");
            out.error = "No answer came from HMRC after the return was sent (" + *a.problem +
                        "): HMRC may have received it. The return is not marked filed; submitting it again first "
                        "reads back what HMRC holds, so it is not sent twice.";
        } else {
            mark("");
            out.error = "The return was not sent: " + *a.problem;
        }
        return out;
    }
    const Json body = Json::parse(a.response.body, nullptr, false);
    if (a.response.status == 201 || a.response.status == 200) {
        receipt.status = "accepted";
        receipt.processing_date = text_of(body, "processingDate");
        receipt.form_bundle_number = text_of(body, "formBundleNumber");
        receipt.payment_indicator = text_of(body, "paymentIndicator");
        receipt.charge_ref_number = text_of(body, "chargeRefNumber");
        receipt.receipt_id = a.response.header("receipt-id").value_or("");
        receipt.receipt_timestamp = a.response.header("receipt-timestamp").value_or("");
        receipt.correlation_id = a.response.header("x-correlationid").value_or("");
        return settle(store, period, today, receipt, filed_before, prepared.boxes);
    }
    if (fault_of(body).code == "DUPLICATE_SUBMISSION") {
        const HmrcReturn held = hmrc_return(store, due->period_key, display);
        receipt.status = "duplicate";
        receipt.hmrc_boxes = held.boxes;
        Submitted s = settle(store, period, today, receipt, filed_before, held.boxes);
        s.nothing_sent = true;
        return s;
    }
    mark("");
    out.error = hmrc_error(a.response);
    return out;
}

Liabilities liabilities(DatabaseService& store, const std::string& from, const std::string& to,
                        const std::optional<Display>& display) {
    Liabilities out;
    Json items;
    if ((out.problem = read_list(store, "liabilities", "liabilities", from, to, display, items))) return out;
    for (const Json& l : items) {
        Liability x;
        if (l.contains("taxPeriod") && l["taxPeriod"].is_object()) {
            x.from = text_of(l["taxPeriod"], "from");
            x.to = text_of(l["taxPeriod"], "to");
        }
        x.type = text_of(l, "type");
        x.due = text_of(l, "due");
        x.original = l.value("originalAmount", 0.0);
        if (l.contains("outstandingAmount") && l["outstandingAmount"].is_number()) {
            x.outstanding = l["outstandingAmount"].get<double>();
        }
        out.liabilities.push_back(std::move(x));
    }
    return out;
}

Payments payments(DatabaseService& store, const std::string& from, const std::string& to,
                  const std::optional<Display>& display) {
    Payments out;
    Json items;
    if ((out.problem = read_list(store, "payments", "payments", from, to, display, items))) return out;
    for (const Json& p : items) out.payments.push_back({p.value("amount", 0.0), text_of(p, "received")});
    return out;
}

}  // namespace tamsadle::mtd
