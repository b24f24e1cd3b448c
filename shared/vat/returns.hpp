// What a VAT return is made of: every entry of a period that carries VAT or
// belongs on the return (issued documents, bank lines and journal lines with
// a VAT code), each as the return counts it, and the nine boxes they make.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/database/service.hpp"
#include "shared/vat/postings.hpp"

namespace tamsadle::vat {

// Receipts and payments are entries of the cash accounting scheme; an
// adjustment corrects an error found after its return was filed.
enum class VatSource { invoice, credit_note, bill, debit_note, bank_line, journal, receipt, payment, adjustment };

// The words a source is shown with: "Invoice", "Bank line", ...
std::string source_name(VatSource source);

// One entry as the return counts it, in the books' currency: net and VAT
// with the sign they have on the return (a credit note or a refund lowers
// its boxes). A document is one entry (its VAT is worked out as one amount);
// net_in_return is the part of its net whose VAT code belongs on the return.
struct VatLine {
    VatSource source = VatSource::invoice;
    std::int64_t id = 0;  // the document's, bank line's, journal's, receipt's, payment's or adjustment's
    // A bank line's or journal line's VAT row (a journal may hold several);
    // the part of a receipt or payment set against the document.
    std::int64_t posting_id = 0;
    std::string date;
    std::string number;  // the document's number, the bank line's description, the journal's reference
    std::string code;    // a bank line's or journal line's VAT code
    VatSide side = VatSide::sales;
    double net = 0.0;
    double net_in_return = 0.0;
    double vat = 0.0;
};

// The period's entries: invoices, credit notes, bills, debit notes (each in
// the order of their ids), then bank lines and journal lines with VAT.
std::vector<VatLine> vat_lines(DatabaseService& store, const std::string& from, const std::string& to);
// The bank lines and journal lines of those alone.
std::vector<VatLine> posting_lines(DatabaseService& store, const std::string& from, const std::string& to);

// Boxes 1 to 9 of the entries: VAT to the penny, boxes 6 to 9 in whole pounds.
std::array<double, 9> boxes_of(const std::vector<VatLine>& lines);

// What box n (1 to 9) of the return holds, in HMRC's words.
std::string box_description(int box);

// The boxes a line counts in (1-based), for the detail of a box.
std::vector<int> boxes_of_line(const VatLine& line);
// Whether a line is among those making a box, boxes 3 and 5 being made of
// boxes 1 and 4.
bool makes_box(const VatLine& line, int box);

}  // namespace tamsadle::vat
