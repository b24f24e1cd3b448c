// What the VAT and HMRC commands share: the period a day names, and a
// return's nine boxes as the tool prints them.
#pragma once

#include <array>
#include <string>

#include "shared/dates.hpp"
#include "shared/vat/periods.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

// The period holding the day given (its first day, or any other).
inline vat::VatPeriod period_named(database::DatabaseService& store, const std::string& day) {
    if (!dates::parse_iso(day)) throw CLI::ValidationError("PERIOD", "give a day of the period as YYYY-MM-DD");
    return vat::period_of(vat::vat_settings(store).stagger, day);
}

inline Json boxes_json(const std::array<double, 9>& boxes) {
    Json out = Json::object();
    for (std::size_t i = 0; i < boxes.size(); ++i) out["box" + std::to_string(i + 1)] = boxes[i];
    return out;
}

}  // namespace tamsadle::cli
