#include "shared/database/document_rules.hpp"
#include "shared/documents/document_html.hpp"

#include <optional>
#include <sstream>
#include <utility>
#include <vector>
#include <stdexcept>

#include "shared/money.hpp"
#include "shared/reports/trading.hpp"
#include "shared/text_utils.hpp"
#include "shared/trade/trade.hpp"

namespace tamsadle::documents {

namespace {

std::string e(const std::string& text) { return text::html_escaped(text); }

// Line breaks of an address kept.
std::string lines_of(const std::string& text) {
    std::string out = e(text);
    std::string::size_type at = 0;
    while ((at = out.find('\n', at)) != std::string::npos) {
        out.replace(at, 1, "<br>");
        at += 4;
    }
    return out;
}

std::string amount(double value) { return money::format_amount(value); }

// The company's letterhead beside the title and facts of the page, then
// the party's name and address.
void letterhead(std::ostringstream& out, database::DatabaseService& books, const std::string& title,
                const std::vector<std::pair<std::string, std::string>>& facts, database::PartyKind side,
                const std::string& party_name, const std::optional<database::PartyListing>& party,
                const std::string& extra_style) {
    const auto profile = books.get_company_settings();
    auto setting = [&](const char* column) { return profile ? profile->text(column).value_or("") : std::string(); };
    const bool logo = profile && profile->integer("show_logo_in_header").value_or(1) != 0 &&
                      profile->contains("logo_data") && !(*profile)["logo_data"].is_null();
    const long long width = profile ? profile->integer("invoice_logo_width").value_or(0) : 0;
    const long long height = profile ? profile->integer("invoice_logo_height").value_or(0) : 0;
    out << "<html><head><meta charset=\"utf-8\"><style>"
           "body{font-family:sans-serif;font-size:10pt}table{border-collapse:collapse}h1{font-size:18pt;margin:0}"
        << extra_style << "</style></head><body>";
    out << "<table width=\"100%\"><tr><td valign=\"top\">";
    if (logo) {
        out << "<img src=\"" << LOGO_RESOURCE << "\"";
        if (width > 0) out << " width=\"" << width << "\"";
        if (height > 0) out << " height=\"" << height << "\"";
        out << "><br>";
    }
    out << "<b>" << e(setting("business_name")) << "</b><br>" << lines_of(setting("company_address"));
    if (!setting("company_email").empty()) out << "<br>" << e(setting("company_email"));
    if (!setting("company_website").empty()) out << "<br>" << e(setting("company_website"));
    out << "</td><td valign=\"top\" align=\"right\"><h1>" << e(title) << "</h1><table cellpadding=\"2\">";
    for (const auto& [label, value] : facts) {
        if (!value.empty()) out << "<tr><td>" << e(label) << "</td><td><b>" << e(value) << "</b></td></tr>";
    }
    out << "</table></td></tr></table><p><b>" << (side == database::PartyKind::customer ? "To" : "From") << "</b><br>"
        << e(party_name);
    if (party && !party->contact_name.empty()) out << "<br>" << e(party->contact_name);
    if (party && !party->address.empty()) out << "<br>" << lines_of(party->address);
    out << "</p>";
}

}  // namespace

std::string document_html(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    const auto doc = trade::find_document(books, kind, id);
    if (!doc) throw std::invalid_argument("there is no such document");
    const auto& k = database::kind_info(kind);
    const auto party = trade::find_party(books, k.party, doc->party_id);
    std::ostringstream out;
    const std::string due_label = kind == database::DocumentKind::estimate ? "Valid until"
                                  : kind == database::DocumentKind::order  ? "Expected"
                                                                           : "Due";
    letterhead(out, books, std::string(k.title),
               {{"Number", doc->number}, {"Date", doc->date}, {due_label, doc->due_date}, {"Reference", doc->reference}},
               k.party, doc->party_name, party,
               "table.lines{width:100%}table.lines th{border-bottom:1px solid #000;text-align:left;padding:3px 6px}"
               "table.lines td{padding:3px 6px}td.money,th.money{text-align:right}"
               "tr.total td{font-weight:bold;border-top:1px solid #000}");
    // The lines go in tables of at most LINES_PER_TABLE rows with the same
    // column widths, which read as one: a long invoice is laid out in time
    // that grows with its lines, where one table of thousands of rows takes
    // minutes.
    constexpr std::size_t LINES_PER_TABLE = 40;
    const char* const open_table = "<table class=\"lines\" width=\"100%\" cellspacing=\"0\">";
    const char* const widths[] = {"42%", "14%", "15%", "14%", "15%"};
    out << open_table << "<tr><th width=\"" << widths[0] << "\">Description</th><th class=\"money\" align=\"right\" width=\""
        << widths[1] << "\">Quantity</th><th class=\"money\" align=\"right\" width=\"" << widths[2]
        << "\">Unit price</th><th class=\"money\" align=\"right\" width=\"" << widths[3]
        << "\">VAT</th><th class=\"money\" align=\"right\" width=\"" << widths[4] << "\">Amount</th></tr>";
    for (std::size_t i = 0; i < doc->lines.size(); ++i) {
        const auto& l = doc->lines[i];
        const bool first_of_table = i > 0 && i % LINES_PER_TABLE == 0;
        if (first_of_table) out << "</table>" << open_table;
        auto cell = [&](int column) {
            return first_of_table ? std::string(" width=\"") + widths[column] + "\"" : std::string();
        };
        std::ostringstream quantity;
        quantity << l.quantity;
        out << "<tr><td" << cell(0) << ">" << e(l.description) << "</td><td class=\"money\"" << cell(1) << ">" << quantity.str()
            << "</td><td class=\"money\"" << cell(2) << ">" << amount(l.unit_price) << "</td><td class=\"money\"" << cell(3) << ">"
            << (l.vat_code.empty() ? std::string() : e(l.vat_code) + " " + amount(l.vat)) << "</td><td class=\"money\""
            << cell(4) << ">" << amount(l.total) << "</td></tr>";
    }
    out << "<tr class=\"total\"><td colspan=\"4\">Subtotal</td><td class=\"money\">" << amount(doc->subtotal) << "</td></tr>"
        << "<tr><td colspan=\"4\">VAT</td><td class=\"money\">" << amount(doc->vat) << "</td></tr>"
        << "<tr class=\"total\"><td colspan=\"4\">Total " << e(doc->currency) << "</td><td class=\"money\">"
        << amount(doc->total) << "</td></tr>";
    if (doc->outstanding) {
        out << "<tr class=\"total\"><td colspan=\"4\">Balance due " << e(doc->currency) << "</td><td class=\"money\">"
            << amount(*doc->outstanding) << "</td></tr>";
    }
    out << "</table>";
    if (party && !party->payment_terms.empty() && !doc->due_date.empty()) {
        out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    }
    if (database::is_void(*doc)) out << "<p><b>This document is void.</b></p>";
    out << "</body></html>";
    return out.str();
}

std::string statement_html(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                           const std::string& from, const std::string& to) {
    const reports::ReportTable table = reports::party_statement(books, side, code, from, to);
    const auto party = trade::find_party_by_code(books, side, code);
    std::ostringstream out;
    letterhead(out, books, "Statement of account",
               {{"Account", code}, {"Period", from + " to " + to}, {"Currency", table.currency}}, side,
               party ? party->name : code, party, reports::TABLE_STYLE);
    out << reports::table_html(table);
    if (party && !party->payment_terms.empty()) out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    out << "</body></html>";
    return out.str();
}

namespace {

std::string logo_of(database::DatabaseService& books) {
    const auto profile = books.get_company_settings();
    if (!profile || !profile->contains("logo_data")) return {};
    const auto bytes = database::non_empty_bytes((*profile)["logo_data"]);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

Page document_page(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    std::string html = document_html(books, kind, id);
    const auto doc = trade::find_document(books, kind, id);
    return Page{std::move(html), doc ? doc->number : std::string(), logo_of(books)};
}

Page statement_page(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                    const std::string& from, const std::string& to) {
    return Page{statement_html(books, side, code, from, to), "Statement " + code, logo_of(books)};
}

}  // namespace tamsadle::documents
