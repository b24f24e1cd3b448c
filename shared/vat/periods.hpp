// The books' VAT registration: the registration number, the stagger (the
// months the return periods end in) and the first period the books account
// for; the periods that follow from them; and the returns filed for them.
// A filed return keeps its nine boxes and the lines behind each as they were
// when it was filed, and nothing dated in its period can be entered, changed
// or deleted afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"
#include "shared/vat/returns.hpp"
#include "shared/vat/schemes.hpp"

namespace tamsadle::vat {

// Quarters ending in March, June, September and December (and the two other
// staggers of quarters), or months.
enum class Stagger { mar_jun_sep_dec, jan_apr_jul_oct, feb_may_aug_nov, monthly };
std::string stagger_name(Stagger stagger);  // "mar-jun-sep-dec", ..., "monthly"
std::optional<Stagger> stagger_named(const std::string& name);

struct VatSettings {
    // As the business's documents print it (GB and nine digits); empty until registered.
    std::string registration_number;
    Stagger stagger = Stagger::mar_jun_sep_dec;
    // The first day of the first period the books keep returns for; absent:
    // the period of the books' earliest entry with VAT.
    std::optional<std::string> first_period_start;
    // The day the registration took effect: the flat rate scheme's
    // percentage is one point less for the year from it.
    std::optional<std::string> registered_on;
};
VatSettings vat_settings(DatabaseService& store);
// Checks and keeps the settings: the registration number as Company
// Settings checks it (HMRC's check digits), a first period starting on the
// first day of one of the stagger's periods. Refused where a filed return's
// period would no longer be one of the periods.
database::ResultRecord save_vat_settings(DatabaseService& store, const VatSettings& settings);

struct VatPeriod {
    std::string start, end;  // inclusive
};
// The period of the stagger that holds a day.
VatPeriod period_of(Stagger stagger, const std::string& date);

// A return filed for a period: its boxes, who filed it and when, and the
// lines behind it as they were when filed.
struct FiledReturn {
    std::int64_t id = 0;
    VatPeriod period;
    std::array<double, 9> boxes{};
    std::string filed_by;
    std::string filed_at;
    std::string scheme;
};

// A period with its return: filed, or open (its figures then as they stand).
struct PeriodStatus {
    VatPeriod period;
    std::optional<FiledReturn> filed;
};
// The periods from the first one to the one holding `until`, oldest first.
std::vector<PeriodStatus> vat_periods(DatabaseService& store, const std::string& until);

// A return as prepared for a period: its entries (and those dated before it,
// from the first period on, that no filed return holds: late items, marked)
// and the boxes they make. A filed period's return is the one filed.
struct PreparedLine {
    VatLine line;
    bool late = false;
};
struct PreparedReturn {
    VatPeriod period;
    std::vector<PreparedLine> lines;
    std::array<double, 9> boxes{};
    std::optional<FiledReturn> filed;
    std::string scheme;  // as the return names it: "Cash accounting", ...
    std::optional<FlatRateFigures> flat_rate;
};
PreparedReturn prepare_return(DatabaseService& store, const VatPeriod& period);

// Files the period's return as prepared now, in one transaction: its boxes
// and lines are kept and its period closed to changes. Refused for a period
// that is not one of the stagger's, one already filed, or one not yet ended
// on `today`. The result's record_id is the filed return's.
// `also` writes more in the filing's transaction (the receipt of HMRC's
// answer), given the filed return's id; `boxes` are those HMRC holds, where
// they are the ones filed.
using AlsoWrite = std::function<void(SQLite::Database& db, std::int64_t return_id)>;
database::ResultRecord file_return(DatabaseService& store, const VatPeriod& period, const std::string& today,
                                   const AlsoWrite& also = {}, const std::optional<std::array<double, 9>>& boxes = std::nullopt);

// The filed return whose period holds a day: the words every changing
// operation refuses a change dated then with.
std::optional<std::string> filed_period_problem(DatabaseService& store, const std::string& date);

// While one lives, a new entry dated in a filed period is taken: it is not
// on the filed return (which stays as filed) but on the next one prepared,
// as a late item. What is already dated in a filed period still cannot be
// changed or deleted.
class LateEntries {
public:
    explicit LateEntries(DatabaseService& store);
    ~LateEntries();
    LateEntries(const LateEntries&) = delete;
    LateEntries& operator=(const LateEntries&) = delete;

private:
    DatabaseService& store_;
    bool was_;
};

}  // namespace tamsadle::vat
