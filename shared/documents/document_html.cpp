/*
 * Writes a trade document or a statement of account as one HTML string, streamed from top to
 * bottom: letterhead, lines or report table, notes, payment details, registration. A document is
 * measured before it is written, because its page breaks and the "1 of n" in the letterhead depend
 * on an estimate of the rows that everything will take. That estimate repeats the conditions under
 * which the writing helpers print each part, so the two must change together. A statement is not
 * measured and takes its table from the reports module. The page functions at the end pair the
 * HTML with a title and the logo's bytes.
 */
#include "shared/database/document_rules.hpp"
#include "shared/documents/document_html.hpp"

#include <algorithm>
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
    // Escaping comes first; done after the loop, it would turn the inserted tags into visible
    // text.
    std::string out = e(text);
    std::string::size_type at = 0;
    while ((at = out.find('\n', at)) != std::string::npos) {
        out.replace(at, 1, "<br>");
        // Steps over the four characters of the tag just put in: in "a\nb" the break is found at 1
        // and the search goes on at 5, on the "b".
        at += 4;
    }
    return out;
}

std::string amount(double value) { return money::format_amount(value); }

// Whether the letterhead shows the company's logo: the profile holds one and
// says to.
bool shows_logo(const std::optional<database::Row>& profile) {
    // A profile with no value for the flag counts as wanting the logo; only a stored 0 turns it
    // off. The column is looked up before it is read, since a row may lack it.
    return profile && profile->integer("show_logo_in_header").value_or(1) != 0 && profile->contains("logo_data") &&
           !(*profile)["logo_data"].is_null();
}

// How the books' documents look: "classic", ruled in black and grey, or
// "modern", a coloured band above and open lines.
struct Look {
    bool modern = false;
    // Points at a string literal, which lasts as long as the program, so a Look can be copied and
    // kept freely.
    const char* style = "";
};

Look look_of(database::DatabaseService& books) {
    static const char* const CLASSIC =
        "table.lines{width:100%}table.lines th{border-bottom:1px solid #000;text-align:left;padding:3px 6px}"
        "table.lines td{padding:3px 6px}tr.total td{font-weight:bold;border-top:1px solid #000}";
    static const char* const MODERN =
        "body{color:#1d2733}h1{color:#ffffff}table.band td{color:#ffffff}.accent{color:#1f4e79}"
        "table.lines{width:100%}table.lines th{background-color:#1f4e79;color:#ffffff;text-align:left;padding:4px 6px}"
        "table.lines td{padding:4px 6px;border-bottom:1px solid #d5dde6}"
        "tr.total td{font-weight:bold;color:#1f4e79;border-bottom:2px solid #1f4e79}";
    // Only the exact word "modern" selects the coloured look; whatever else the books hold falls
    // back to the classic one.
    const bool modern = ledger::document_layout(books) == "modern";
    return Look{modern, modern ? MODERN : CLASSIC};
}

// The company's letterhead beside the title and facts of the page, then
// the party's name and address. The classic look sets the title beside the
// company; the modern one in a band across the page.
void letterhead(std::ostringstream& out, database::DatabaseService& books, const Look& look, const std::string& title,
                const std::vector<std::pair<std::string, std::string>>& facts, database::PartyKind side,
                const std::string& party_name, const std::optional<database::PartyListing>& party,
                const ledger::BusinessDetails& details, const std::string& extra_style) {
    const auto profile = books.get_company_settings();
    // A missing profile, a missing value and an empty text all come out as "", so the tests below
    // need only ask whether the text is empty.
    auto setting = [&](const char* column) { return profile ? profile->text(column).value_or("") : std::string(); };
    const bool logo = shows_logo(profile);
    // Zero stands for "no size given": the attribute is then left out of the image tag, and a
    // negative size is treated the same way.
    const long long width = profile ? profile->integer("invoice_logo_width").value_or(0) : 0;
    const long long height = profile ? profile->integer("invoice_logo_height").value_or(0) : 0;
    out << "<html><head><meta charset=\"utf-8\"><style>"
           "body{font-family:sans-serif;font-size:10pt}table{border-collapse:collapse}h1{font-size:18pt;margin:0}"
           "td.money,th.money{text-align:right;white-space:nowrap}table.lines th{white-space:nowrap}"
        << look.style << extra_style << "</style></head><body>";
    // The modern title goes in this band and the classic one beside the company further down, so
    // each look prints it once. The company's name appears in the band and again above its
    // address.
    if (look.modern) {
        out << "<table class=\"band\" width=\"100%\" cellpadding=\"8\" cellspacing=\"0\"><tr><td bgcolor=\"#1f4e79\"><h1>"
            << e(title) << "</h1></td><td bgcolor=\"#1f4e79\" align=\"right\" valign=\"middle\"><b>"
            << e(setting("business_name")) << "</b></td></tr></table>";
    }
    out << "<table width=\"100%\"><tr><td valign=\"top\">";
    if (logo) {
        out << "<img src=\"" << LOGO_RESOURCE << "\"";
        if (width > 0) out << " width=\"" << width << "\"";
        if (height > 0) out << " height=\"" << height << "\"";
        out << "><br>";
    }
    out << "<b" << (look.modern ? " class=\"accent\"" : "") << ">" << e(setting("business_name")) << "</b><br>"
        << lines_of(setting("company_address"));
    if (!setting("company_email").empty()) out << "<br>" << e(setting("company_email"));
    if (!setting("company_website").empty()) out << "<br>" << e(setting("company_website"));
    if (!details.vat_registration_number.empty()) {
        out << "<br>VAT registration number " << e(ledger::printed_vat_number(details.vat_registration_number));
    }
    out << "</td><td valign=\"top\" align=\"right\">";
    if (!look.modern) out << "<h1>" << e(title) << "</h1>";
    out << "<table cellpadding=\"2\">";
    for (const auto& [label, value] : facts) {
        // A fact without a value gets no row, which lets callers pass every fact they might have,
        // such as a reference or a due date, without testing each one first.
        if (!value.empty()) out << "<tr><td>" << e(label) << "</td><td><b>" << e(value) << "</b></td></tr>";
    }
    // The heading follows the side: a customer's page is addressed "To", a supplier's is marked
    // "From". The name is passed apart from the party's record, so it still prints when that
    // record was not found, and only the contact and address drop out.
    out << "</table></td></tr></table><p><b" << (look.modern ? " class=\"accent\"" : "") << ">"
        << (side == database::PartyKind::customer ? "To" : "From") << "</b><br>" << e(party_name);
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
            // The gap goes in only once the row has some text. With both values set, the sort code
            // and the account number share a row with spaces between them; with the account number
            // alone, the row starts at its label.
            if (!value->empty()) text += std::string(text.empty() ? "" : "&nbsp;&nbsp; ") + label + " <b>" + e(*value) + "</b>";
        }
        // A row whose values are all empty adds neither text nor a line break, so no blank lines
        // appear between the others.
        if (!text.empty()) shown += (shown.empty() ? "" : "<br>") + text;
    }
    // With no bank details at all the whole paragraph is dropped, including the request to quote a
    // number, which would make no sense without an account to pay into.
    if (shown.empty()) return;
    out << "<p><b>Payment details</b><br>" << shown;
    if (!quote.empty()) out << "<br>Please quote " << e(quote) << " with your payment.";
    out << "</p>";
}

// The company's registration, at the foot of every page it sends.
void registration(std::ostringstream& out, database::DatabaseService& books, const ledger::BusinessDetails& d) {
    // Either of the two is enough to print the paragraph; the company's name alone is not, as the
    // letterhead already shows it.
    if (d.company_number.empty() && d.registered_office.empty()) return;
    const auto profile = books.get_company_settings();
    const std::string name = profile ? profile->text("business_name").value_or("") : std::string();
    out << "<p style=\"font-size:8pt\">" << e(name);
    if (!d.company_number.empty()) out << ". Company number " << e(d.company_number);
    if (!d.registered_office.empty()) out << ". Registered office: " << e(d.registered_office);
    out << ".</p>";
}

}  // namespace

namespace {

// Returns the stored bytes whether or not the profile wants the logo shown: that choice is made in
// the letterhead, which writes the image tag or leaves it out. No profile, no column or no bytes
// gives an empty string.
std::string logo_of(database::DatabaseService& books) {
    const auto profile = books.get_company_settings();
    if (!profile || !profile->contains("logo_data")) return {};
    const auto bytes = database::non_empty_bytes((*profile)["logo_data"]);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

namespace {

// How much of an A4 page a document's parts take, in rows of one line of
// text: estimates on the safe side of what Qt's renderer lays out (44 such
// rows to a page, a line's description wrapping at about 33 characters), so
// that the pages break where the document says and never on their own.
constexpr int PAGE_ROWS = 38;
// Fewer characters than the renderer fits on a row, so a description is more likely to be counted
// too tall than too short.
constexpr std::size_t DESCRIPTION_CHARS = 26;
// A later page's own: its heading, the columns' and the note at its foot.
constexpr int LATER_PAGE_ROWS = 5;

// Counts the rows of a text that wraps at chars, rounding each of its lines up: at 26 to a row, 60
// characters take (60 + 25) / 26 = 3 rows. An empty text or a blank line still takes one row,
// while a line break at the very end adds none. Lengths are in bytes, so accented letters in UTF-8
// count for more than one. chars must not be zero.
int text_rows(const std::string& text, std::size_t chars) {
    int rows = 0;
    std::size_t at = 0;
    do {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        rows += static_cast<int>(std::max<std::size_t>(1, (end - at + chars - 1) / chars));
        at = end + 1;
    } while (at < text.size());
    return rows;
}

// The description is the only cell counted as wrapping; the figures beside it are taken to fit on
// one row.
int line_rows(const database::DocumentLine& line) { return text_rows(line.description, DESCRIPTION_CHARS); }

// The lines of each page: as many as fit, the first page under the
// letterhead, the last with room left for the totals and what follows them
// (when it has none, its last line goes over to a page of its own).
std::vector<std::pair<std::size_t, std::size_t>> pages_of(const std::vector<database::DocumentLine>& lines,
                                                         int first_page_rows, int footer_rows) {
    std::vector<std::pair<std::size_t, std::size_t>> pages;  // first line, one past the last
    std::size_t first = 0;
    int used = 0;
    int room = first_page_rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int rows = line_rows(lines[i]);
        // The test on used keeps a page from being closed while it is empty. A line taller than
        // the room therefore gets placed anyway, and the first page takes at least one line even
        // when the letterhead leaves no room.
        if (used > 0 && used + rows > room) {
            pages.emplace_back(first, i);
            first = i;
            used = 0;
            // Pages after the first have no letterhead, so their room is the same for all: 38 - 5
            // = 33 rows.
            room = PAGE_ROWS - LATER_PAGE_ROWS;
        }
        used += rows;
    }
    // Closes the last page. It runs for a document without lines too, giving the single page (0,
    // 0), so the result is never empty and the totals have a page to go on.
    pages.emplace_back(first, lines.size());
    // Two rows of overrun are tolerated before a line is moved. With room for 22 rows and a footer
    // of 17, a page of 7 one-row lines stays whole (24 is not above 24), while one of 8 sends its
    // last line over with the totals. A page with a single line keeps it, since moving it would
    // leave an empty table behind.
    if (used + footer_rows > room + 2 && pages.back().second - pages.back().first > 1) {
        pages.back().second -= 1;
        pages.emplace_back(lines.size() - 1, lines.size());
    }
    return pages;
}

}  // namespace

std::string document_html(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    const auto doc = trade::find_document(books, kind, id);
    if (!doc) throw std::invalid_argument("there is no such document");
    const auto& k = database::kind_info(kind);
    // The party's record may be absent; the parts that need it, such as the address and payment
    // terms, are then skipped, and the name comes from the document itself.
    const auto party = trade::find_party(books, k.party, doc->party_id);
    std::ostringstream out;
    const std::string due_label = kind == database::DocumentKind::estimate ? "Valid until"
                                  : kind == database::DocumentKind::order  ? "Expected"
                                                                           : "Due";
    // A credit or debit note names the invoice or bill it is set against.
    std::string against;
    // The number is looked up in the document kind that belongs to this side of the trade. If
    // nothing is found, against stays empty and the letterhead leaves that fact out.
    if (doc->settles) {
        if (const auto settled = trade::find_document(books, trade::side_of(kind).document, *doc->settles)) {
            against = settled->number;
        }
    }
    const trade::VatStatement vat = trade::vat_statement(books, *doc);
    const ledger::BusinessDetails details = ledger::business_details(books);
    const Look look = look_of(books);

    // What the page holds besides the lines, in rows, for the page breaks.
    const auto profile = books.get_company_settings();
    auto setting = [&](const char* column) { return profile ? profile->text(column).value_or("") : std::string(); };
    // Follows the letterhead's own conditions: one row for the name, the wrapped address, then one
    // for each contact line that will be printed. A line added there needs a row added here, or
    // pages will overflow.
    int company_rows = 1 + text_rows(setting("company_address"), 45) + (setting("company_email").empty() ? 0 : 1) +
                       (setting("company_website").empty() ? 0 : 1) + (details.vat_registration_number.empty() ? 0 : 1);
    if (shows_logo(profile)) {
        // Every full 14 of the logo's height counts as a row, plus one for the remainder. With no
        // height stored it is taken as 50, giving 50 / 14 + 1 = 4 rows.
        company_rows += static_cast<int>(profile->integer("invoice_logo_height").value_or(50) / 14) + 1;
    }
    // The company stands beside the title and facts, so the block is as tall as the taller side,
    // not their sum; the floor of 6 covers a short company block. The modern look adds 3 rows for
    // its band.
    const int header_rows = std::max(company_rows, 6) + (look.modern ? 3 : 0) + 3 + 3 +
                            (party ? text_rows(party->address, 60) + (party->contact_name.empty() ? 0 : 1) : 0);
    // Joining the five bank fields asks in one test whether at least one is filled, which is the
    // same condition under which payment_details prints something.
    const bool pays_here = kind == database::DocumentKind::invoice &&
                           !(details.bank_name + details.bank_sort_code + details.bank_account_number + details.bank_iban +
                             details.bank_bic)
                                .empty();
    // Adds up what may follow the lines. An invoice in the books' currency with one VAT rate, bank
    // details and a registered office of one row needs 5 + 3 + 0 + 2 + 5 + 2 = 17 rows.
    const int footer_rows = 5 + (vat.by_rate.empty() ? 0 : 2 + static_cast<int>(vat.by_rate.size())) +
                            (vat.vat_in_books_currency ? 2 : 0) + 2 + (pays_here ? 5 : 0) +
                            (details.company_number.empty() && details.registered_office.empty()
                                 ? 0
                                 : 1 + text_rows(details.registered_office, 80));
    // In the classic look, a company block of up to 6 rows and a party with a contact and a
    // three-line address make a header of 6 + 3 + 3 + 4 = 16, which leaves 38 - 16 = 22 rows for
    // lines on the first page.
    const auto pages = pages_of(doc->lines, PAGE_ROWS - header_rows, footer_rows);
    const std::string page_count = std::to_string(pages.size());

    std::vector<std::pair<std::string, std::string>> facts{
        {"Number", doc->number}, {"Date", doc->date}, {due_label, doc->due_date}, {"Reference", doc->reference},
        {kind == database::DocumentKind::credit_note ? "Credits invoice" : "Against bill", against}};
    // Added only when there is a second page, so a one-page document carries no page number. This
    // is why the pages are worked out before the letterhead is written.
    if (pages.size() > 1) facts.emplace_back("Page", "1 of " + page_count);
    letterhead(out, books, look, std::string(k.title), facts, k.party, doc->party_name, party, details, {});

    // Each page's lines in a table of the same column widths, which read as
    // one; a page after the first says whose it is and which it is.
    const char* const widths[] = {"36%", "10%", "13%", "12%", "13%", "16%"};
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) {
            out << "<p style=\"page-break-before:always\"><b>" << e(std::string(k.title)) << " " << e(doc->number)
                << "</b>, continued: page " << p + 1 << " of " << page_count << "</p>";
        }
        // The column headings are written again on each page, as each page has a table of its own.
        // The widths are fixed because separate tables would otherwise size their columns by their
        // own contents.
        out << "<table class=\"lines\" width=\"100%\" cellspacing=\"0\"><tr><th width=\"" << widths[0]
            << "\">Description</th><th class=\"money\" align=\"right\" width=\"" << widths[1]
            << "\">Quantity</th><th class=\"money\" align=\"right\" width=\"" << widths[2]
            << "\">Unit price</th><th class=\"money\" align=\"right\" width=\"" << widths[3]
            << "\">VAT rate</th><th class=\"money\" align=\"right\" width=\"" << widths[4]
            << "\">VAT</th><th class=\"money\" align=\"right\" width=\"" << widths[5] << "\">Amount</th></tr>";
        // The pair is a half-open range, and i counts through the whole document, not the page. It
        // also indexes the VAT rates, so vat.line_rates must hold one entry for each line in the
        // same order.
        for (std::size_t i = pages[p].first; i < pages[p].second; ++i) {
            const auto& l = doc->lines[i];
            std::ostringstream quantity;
            quantity << l.quantity;
            out << "<tr><td>" << e(l.description) << "</td><td class=\"money\">" << quantity.str()
                << "</td><td class=\"money\">" << amount(l.unit_price) << "</td><td class=\"money\">"
                << e(vat.line_rates[i]) << "</td><td class=\"money\">"
                << (l.vat_code.empty() ? std::string() : amount(l.vat)) << "</td><td class=\"money\">" << amount(l.total)
                << "</td></tr>";
        }
        // Every page but the last closes its table here. The last one leaves it open, so that the
        // totals below become rows of the same table and line up under the Amount column.
        if (p + 1 < pages.size()) {
            out << "</table><p align=\"right\"><i>Continued on page " << p + 2 << "</i></p>";
        }
    }
    out << "<tr class=\"total\"><td colspan=\"5\">Subtotal</td><td class=\"money\">" << amount(doc->subtotal) << "</td></tr>"
        << "<tr><td colspan=\"5\">VAT</td><td class=\"money\">" << amount(doc->vat) << "</td></tr>"
        << "<tr class=\"total\"><td colspan=\"5\">Total " << e(doc->currency) << "</td><td class=\"money\">"
        << amount(doc->total) << "</td></tr>";
    // The balance is optional: a document that carries none gets no such row, while a balance of
    // zero is still printed.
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
    // A document without VAT skips this paragraph even if the converted figure is there. The rate
    // is read without a test, so it must be set whenever that figure is.
    if (vat.vat_in_books_currency && doc->vat != 0.0) {
        std::ostringstream rate;
        rate << *vat.rate_used;
        out << "<p>VAT total in " << e(vat.books_currency) << ": <b>" << amount(*vat.vat_in_books_currency) << "</b> (at "
            << rate.str() << " " << e(vat.books_currency) << " to 1 " << e(doc->currency) << ").</p>";
    }
    // Terms are printed only beside a due date, since they explain how that date came about.
    if (party && !party->payment_terms.empty() && !doc->due_date.empty()) {
        out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    }
    // The document's number is what the customer is asked to quote; kinds other than the invoice
    // ask for no payment here.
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
    // The report's stylesheet goes in after the look's own, so where two rules weigh the same the
    // report's wins. The code stands in for the name when the party's record is not found.
    letterhead(out, books, look_of(books), "Statement of account",
               {{"Account", code}, {"Period", from + " to " + to}, {"Currency", table.currency}}, side,
               party ? party->name : code, party, details, reports::TABLE_STYLE);
    out << reports::table_html(table);
    if (party && !party->payment_terms.empty()) out << "<p>Payment terms: " << e(party->payment_terms) << ".</p>";
    // Only customers are told where to pay. They quote the account code here, as a statement may
    // cover several invoices.
    if (side == database::PartyKind::customer) payment_details(out, details, code);
    registration(out, books, details);
    out << "</body></html>";
    return out.str();
}



Page document_page(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    // Built first because it throws for an unknown id, so the second lookup is needed only for the
    // title.
    std::string html = document_html(books, kind, id);
    const auto doc = trade::find_document(books, kind, id);
    return Page{std::move(html), doc ? doc->number : std::string(), logo_of(books)};
}

Page statement_page(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                    const std::string& from, const std::string& to) {
    return Page{statement_html(books, side, code, from, to), "Statement " + code, logo_of(books)};
}

}  // namespace tamsadle::documents
