// HMRC's VAT (MTD) API for the books' registration: the obligations (the
// periods HMRC expects returns for, with their keys), a return submitted
// from the books with the receipt kept, and what HMRC holds read back (the
// return, liabilities, payments). HMRC's errors come back as one message
// each saying what to do.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"
#include "shared/mtd/connection.hpp"
#include "shared/vat/periods.hpp"

namespace tamsadle::mtd {

// What the user confirms before a return is sent, in HMRC's words.
inline constexpr const char* DECLARATION =
    "When you submit this VAT information you are making a legal declaration that the information is true and "
    "complete. A false declaration can result in prosecution.";

struct Obligation {
    std::string start, end, due;
    bool fulfilled = false;
    std::string period_key;
    std::optional<std::string> received;
};
struct Obligations {
    std::vector<Obligation> obligations;
    std::optional<std::string> problem;
};
// HMRC's obligations from `from` to `to` (at most a year apart).
Obligations obligations(database::DatabaseService& store, const std::string& from, const std::string& to,
                        const std::optional<Display>& display = std::nullopt);

// HMRC's obligation for a period of the books (a period key comes from
// here, never typed), or why there is none.
struct PeriodObligation {
    std::optional<Obligation> obligation;
    std::optional<std::string> problem;
};
PeriodObligation obligation_for(database::DatabaseService& store, const vat::VatPeriod& period,
                                const std::optional<Display>& display = std::nullopt);

// The answer HMRC gave to a return, kept with it.
struct Receipt {
    vat::VatPeriod period;
    std::string period_key;
    // "accepted"; "duplicate" (HMRC held a return already: what it holds is
    // kept); "sending" or "unknown" (no answer came: HMRC may have it).
    std::string status;
    std::string processing_date, form_bundle_number, payment_indicator, charge_ref_number;
    std::string receipt_id, receipt_timestamp, correlation_id;
    std::optional<std::array<double, 9>> hmrc_boxes;  // what HMRC holds, where read back
    std::string submitted_by, submitted_at;
};
std::optional<Receipt> receipt_for(database::DatabaseService& store, const vat::VatPeriod& period);

struct Submitted {
    bool success = false;
    std::optional<std::string> error;
    std::optional<Receipt> receipt;
    // Nothing was sent: HMRC already held the return (read back and kept).
    bool nothing_sent = false;
};
// Sends the period's return (as filed, or as prepared now), its key taken
// from HMRC's obligations, after the user confirmed the declaration. On
// HMRC's acceptance the return is filed with the receipt in one
// transaction; a return HMRC already holds is never sent again (it is
// read back and filed with what HMRC holds). Without an answer the return
// stays unfiled, and the message says whether HMRC may have received it.
Submitted submit_return(database::DatabaseService& store, const vat::VatPeriod& period, bool declared,
                        const std::string& today, const std::optional<Display>& display = std::nullopt);

// A return as HMRC holds it.
struct HmrcReturn {
    std::optional<std::array<double, 9>> boxes;  // absent: HMRC holds none
    std::optional<std::string> problem;
};
HmrcReturn hmrc_return(database::DatabaseService& store, const std::string& period_key,
                       const std::optional<Display>& display = std::nullopt);

// Liabilities and payments HMRC holds from `from` to `to`.
struct Liability {
    std::string from, to, type, due;
    double original = 0.0;
    std::optional<double> outstanding;
};
struct Payment {
    double amount = 0.0;
    std::string received;
};
struct Liabilities {
    std::vector<Liability> liabilities;
    std::optional<std::string> problem;
};
struct Payments {
    std::vector<Payment> payments;
    std::optional<std::string> problem;
};
Liabilities liabilities(database::DatabaseService& store, const std::string& from, const std::string& to,
                        const std::optional<Display>& display = std::nullopt);
Payments payments(database::DatabaseService& store, const std::string& from, const std::string& to,
                  const std::optional<Display>& display = std::nullopt);

// HMRC's refusal in words for the user, with what to do.
std::string hmrc_error(const net::HttpResponse& response);

// The body a return is sent as: the nine boxes under HMRC's names (box 5
// without its sign, boxes 6 to 9 in whole pounds).
std::string return_body(const std::string& period_key, const std::array<double, 9>& boxes);

}  // namespace tamsadle::mtd
