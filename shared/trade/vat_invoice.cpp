#include "shared/trade/vat_invoice.hpp"

#include <map>
#include <sstream>

#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::trade {

std::string rate_label(const database::VatRateListing& rate) {
    if (rate.rate == 0.0) return rate.name;
    std::ostringstream out;
    out << rate.rate << "%";
    return out.str();
}

std::string vat_code_title(const database::VatRateListing& rate) {
    std::string title = rate.code + " \u2013 " + rate.name;
    if (rate.rate != 0.0) title += " " + rate_label(rate);
    return title;
}

std::vector<VatCodeChoice> vat_code_choices(database::DatabaseService& store, const std::string& date) {
    // The listing is in the order of the codes, each code's rates by date.
    std::map<std::string, database::VatRateListing> in_force;
    std::map<std::string, database::VatRateListing> earliest;
    for (const auto& r : list_vat_rates(store)) {
        if (!earliest.count(r.code)) earliest[r.code] = r;
        if (r.effective_from <= date) in_force[r.code] = r;
    }
    std::vector<VatCodeChoice> out;
    for (const auto& [code, first] : earliest) {
        const auto found = in_force.find(code);
        out.push_back({code, vat_code_title(found != in_force.end() ? found->second : first)});
    }
    return out;
}

double vat_in_books_currency(const database::Document& doc) { return money::round2(doc.vat * doc.exchange_rate); }

VatStatement vat_statement(database::DatabaseService& store, const database::Document& doc) {
    VatStatement out;
    out.books_currency = listing::default_currency(store);
    std::map<std::string, std::size_t> seen;
    // A note's rates are those of the document it is set against.
    std::string charged = doc.date;
    if (doc.settles) {
        const auto against = find_document(store, side_of(doc.kind).document, *doc.settles);
        if (against) charged = against->date;
    }
    for (const auto& line : doc.lines) {
        if (line.vat_code.empty()) {
            out.line_rates.emplace_back();
            continue;
        }
        auto found = seen.find(line.vat_code);
        if (found == seen.end()) {
            const auto rate = vat_rate_on(store, line.vat_code, charged);
            out.by_rate.push_back({line.vat_code, rate ? rate_label(*rate) : line.vat_code});
            found = seen.emplace(line.vat_code, out.by_rate.size() - 1).first;
        }
        VatAtRate& at = out.by_rate[found->second];
        at.net += line.total;
        at.vat += line.vat;
        out.line_rates.push_back(at.label);
    }
    for (auto& at : out.by_rate) {
        at.net = money::round2(at.net);
        at.vat = money::round2(at.vat);
    }
    if (!doc.currency.empty() && doc.currency != out.books_currency) {
        out.vat_in_books_currency = vat_in_books_currency(doc);
        out.rate_used = doc.exchange_rate;
    }
    return out;
}

}  // namespace tamsadle::trade
