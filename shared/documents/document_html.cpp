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
#include "shared/ledger/business_details.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"
#include "shared/trade/vat_invoice.hpp"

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
                const ledger::BusinessDetails& details, const std::string& extra_style) {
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
    if (!details.vat_registration_number.empty()) {
        out << "<br>VAT registration number " << e(ledger::printed_vat_number(details.vat_registration_number));
    }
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

// Where the customer pays, under a sales document or a statement.
void payment_details(std::ostringstream& out, const ledger::BusinessDetails& d, const std::string& quote) {
    // A line each: the bank; the UK account; the international one.
    const std::vector<std::vector<std::pair<const char*, const std::string*>>> lines = {
        {{"Bank", &d.bank_name}},
        {{"Sort code", &d.bank_sort_code}, {"Account number", &d.bank_account_number}},
        {{"IBAN", &d.bank_iban}, {"BIC", &d.bank_bic}}};
    std::string shown;
    for (const auto& line : lines) {
        std::string text;
        for (const auto& [label, value] : line) {
            if (!value->empty()) text += std::string(text.empty() ? "" : "&nbsp;&nbsp; ") + label + " <b>" + e(*value) + "</b>";
        }
        if (!text.empty()) shown += (shown.empty() ? "" : "<br>") + text;
    }
    if (shown.empty()) return;
    out << "<p><b>Payment details</b><br>" << shown;
    if (!quote.empty()) out << "<br>Please quote " << e(quote) << " with your payment.";
    out << "</p>";
}

// The company's registration, at the foot of every page it sends.
void registration(std::ostringstream& out, database::DatabaseService& books, const ledger::BusinessDetails& d) {
    if (d.company_number.empty() && d.registered_office.empty()) return;
    const auto profile = books.get_company_settings();
    const std::string name = profile ? profile->text("business_name").value_or("") : std::string();
    out << "<p style=\"font-size:8pt\">" << e(name);
    if (!d.company_number.empty()) out << ". Company number " << e(d.company_number);
    if (!d.registered_office.empty()) out << ". Registered office: " << e(d.registered_office);
    out << ".</p>";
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
    // A credit or debit note names the invoice or bill it is set against.
    std::string against;
    if (doc->settles) {
        if (const auto settled = trade::find_document(books, trade::side_of(kind).document, *doc->settles)) {
            against = settled->number;
        }
    }
    const trade::VatStatement vat = trade::vat_statement(books, *doc);
    const ledger::BusinessDetails details = ledger::business_details(books);
    letterhead(out, books, std::string(k.title),
               {{"Number", doc->number}, {"Date", doc->date}, {due_label, doc->due_date}, {"Reference", doc->reference},
                {kind == database::DocumentKind::credit_note ? "Credits invoice" : "Against bill", against}},
               k.party, doc->party_name, party, details,
               "table.lines{width:100%}table.lines th{border-bottom:1px solid #000;text-align:left;padding:3px 6px}"
               "table.lines td{padding:3px 6px}td.money,th.money{text-align:right}table.lines th{white-space:nowrap}"
               "tr.total td{font-weight:bold;border-top:1px solid #000}");
    // The lines go in tables of at most LINES_PER_TABLE rows with the same
    // column widths, which read as one: a long invoice is laid out in time
    // that grows with its lines, where one table of thousands of rows takes
    // minutes.
    constexpr std::size_t LINES_PER_TABLE = 40;
    const char* const open_table = "<table class=\"lines\" width=\"100%\" cellspacing=\"0\">";
    const char* const widths[] = {"36%", "10%", "13%", "12%", "13%", "16%"};
    out << open_table << "<tr><th width=\"" << widths[0] << "\">Description</th><th class=\"money\" align=\"right\" width=\""
        << widths[1] << "\">Quantity</th><th class=\"money\" align=\"right\" width=\"" << widths[2]
        << "\">Unit price</th><th class=\"money\" align=\"right\" width=\"" << widths[3]
        << "\">VAT rate</th><th class=\"money\" align=\"right\" width=\"" << widths[4]
        << "\">VAT</th><th class=\"money\" align=\"right\" width=\"" << widths[5] << "\">Amount</th></tr>";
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
            << e(vat.line_rates[i]) << "</td><td class=\"money\"" << cell(4) << ">"
            << (l.vat_code.empty() ? std::string() : amount(l.vat)) << "</td><td class=\"money\"" << cell(5) << ">"
            << amount(l.total) << "</td></tr>";
    }
    out << "<tr class=\"total\"><td colspan=\"5\">Subtotal</td><td class=\"money\">" << amount(doc->subtotal) << "</td></tr>"
        << "<tr><td colspan=\"5\">VAT</td><td class=\"money\">" << amount(doc->vat) << "</td></tr>"
        << "<tr class=\"total\"><td colspan=\"5\">Total " << e(doc->currency) << "</td><td class=\"money\">"
        << amount(doc->total) << "</td></tr>";
    if (doc->outstanding) {
        out << "<tr class=\"total\"><td colspan=\"5\">Balance due " << e(doc->currency) << "</td><td class=\"money\">"
            << amount(*doc->outstanding) << "</td></tr>";
    }
    out << "</table>";
    // The VAT at each rate, and in the books' currency when the document is in another.
    if (!vat.by_rate.empty()) {
        out << "<table class=\"lines\" cellspacing=\"0\"><tr><th>VAT summary</th><th class=\"money\" align=\"right\">Net</th>"
               "<th class=\"money\" align=\"right\">VAT</th></tr>";
        for (const auto& at : vat.by_rate) {
            out << "<tr><td>" << e(at.label) << "</td><td class=\"money\">" << amount(at.net) << "</td><td class=\"money\">"
                << amount(at.vat) << "</td></tr>";
        }
        out << "</table>";
    }
    if (vat.vat_in_books_currency && doc->vat != 0.0) {
        std::ostringstream rate;
        rate << *vat.rate_used;
        out << "<p>VAT total in " << e(vat.books_currency) << ": <b>" << amount(*vat.vat_in_books_currency) << "</b> (at "
            << rate.str() << " " << e(vat.books_currency) << " to 1 " << e(doc->currency) << ").</p>";
    }
    if (party && !party->payment_terms.empty() && !doc->due_date.empty()) {
        out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    }
    if (kind == database::DocumentKind::invoice) payment_details(out, details, doc->number);
    if (database::is_void(*doc)) out << "<p><b>This document is void.</b></p>";
    registration(out, books, details);
    out << "</body></html>";
    return out.str();
}

std::string statement_html(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                           const std::string& from, const std::string& to) {
    const reports::ReportTable table = reports::party_statement(books, side, code, from, to);
    const auto party = trade::find_party_by_code(books, side, code);
    std::ostringstream out;
    const ledger::BusinessDetails details = ledger::business_details(books);
    letterhead(out, books, "Statement of account",
               {{"Account", code}, {"Period", from + " to " + to}, {"Currency", table.currency}}, side,
               party ? party->name : code, party, details, reports::TABLE_STYLE);
    out << reports::table_html(table);
    if (party && !party->payment_terms.empty()) out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    if (side == database::PartyKind::customer) payment_details(out, details, code);
    registration(out, books, details);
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
