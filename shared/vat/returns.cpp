#include "shared/vat/returns.hpp"

#include <algorithm>
#include <cmath>

#include "shared/database.hpp"
#include "shared/money.hpp"
#include "shared/trade/report_reads.hpp"

namespace tamsadle::vat {

using namespace tamsadle::database;

std::string source_name(VatSource source) {
    switch (source) {
        case VatSource::invoice: return "Invoice";
        case VatSource::credit_note: return "Credit note";
        case VatSource::bill: return "Bill";
        case VatSource::debit_note: return "Debit note";
        case VatSource::bank_line: return "Bank line";
        case VatSource::journal: return "Journal";
        case VatSource::receipt: return "Receipt";
        case VatSource::payment: return "Payment";
        case VatSource::adjustment: return "Correction";
    }
    return "";
}

std::vector<VatLine> vat_lines(DatabaseService& store, const std::string& from, const std::string& to) {
    std::vector<VatLine> out;
    struct Kind {
        DocumentKind kind;
        VatSource source;
        VatSide side;
        double sign;
    };
    for (const Kind& k : {Kind{DocumentKind::invoice, VatSource::invoice, VatSide::sales, 1.0},
                          Kind{DocumentKind::credit_note, VatSource::credit_note, VatSide::sales, -1.0},
                          Kind{DocumentKind::bill, VatSource::bill, VatSide::purchases, 1.0},
                          Kind{DocumentKind::debit_note, VatSource::debit_note, VatSide::purchases, -1.0}}) {
        for (const trade::PostedDocument& p : trade::posted_documents(store, k.kind, from, to)) {
            out.push_back({k.source, p.id, 0, p.date, p.number, "", k.side, k.sign * p.net, k.sign * p.net_in_return,
                           k.sign * p.vat});
        }
    }
    std::vector<VatLine> postings = posting_lines(store, from, to);
    out.insert(out.end(), std::make_move_iterator(postings.begin()), std::make_move_iterator(postings.end()));
    return out;
}

std::vector<VatLine> posting_lines(DatabaseService& store, const std::string& from, const std::string& to) {
    std::vector<VatLine> out;
    // Bank lines and journal lines with a VAT code, each on its own day; its
    // net belongs on the return as its code's row in force that day says.
    for (const Row& r : store.query(
             "SELECT v.id AS posting, v.bank_transaction_id, je.id AS journal, COALESCE(bt.transaction_date, je.entry_date) AS day, "
             "COALESCE(bt.description, je.reference) AS number, v.vat_code, v.side, v.net, v.vat, "
             "IFNULL((SELECT c.in_return FROM vat_codes c WHERE c.code = v.vat_code AND c.effective_from <= "
             "COALESCE(bt.transaction_date, je.entry_date) ORDER BY c.effective_from DESC LIMIT 1), 0) AS in_return "
             "FROM vat_postings v LEFT JOIN bank_transactions bt ON bt.id = v.bank_transaction_id "
             "LEFT JOIN journal_entry_lines l ON l.id = v.journal_entry_line_id "
             "LEFT JOIN journal_entries je ON je.id = l.journal_entry_id "
             "WHERE COALESCE(bt.transaction_date, je.entry_date) BETWEEN ? AND ? ORDER BY day, v.id",
             {from, to})) {
        VatLine line;
        const bool bank = r.integer("bank_transaction_id").has_value();
        line.source = bank ? VatSource::bank_line : VatSource::journal;
        line.id = bank ? *r.integer("bank_transaction_id") : r.integer("journal").value_or(0);
        line.posting_id = r.integer("posting").value_or(0);
        line.date = r.text("day").value_or("");
        line.number = r.text("number").value_or("");
        line.code = r.text("vat_code").value_or("");
        line.side = r.text("side").value_or("") == "sales" ? VatSide::sales : VatSide::purchases;
        line.net = r.real("net").value_or(0.0);
        line.net_in_return = r.integer("in_return").value_or(0) != 0 ? line.net : 0.0;
        line.vat = r.real("vat").value_or(0.0);
        out.push_back(std::move(line));
    }
    return out;
}

std::array<double, 9> boxes_of(const std::vector<VatLine>& lines) {
    double output = 0.0, input = 0.0, sales = 0.0, purchases = 0.0;
    for (const VatLine& l : lines) {
        (l.side == VatSide::sales ? output : input) += l.vat;
        (l.side == VatSide::sales ? sales : purchases) += l.net_in_return;
    }
    std::array<double, 9> b{};
    b[0] = money::round2(output);  // VAT due on sales
    b[1] = 0.0;                    // VAT due on acquisitions from the EU
    b[2] = money::round2(b[0] + b[1]);
    b[3] = money::round2(input);  // VAT reclaimed on purchases
    b[4] = money::round2(std::abs(b[2] - b[3]));
    b[5] = std::floor(sales + money::HALF_PENNY);  // whole pounds, as the return asks
    b[6] = std::floor(purchases + money::HALF_PENNY);
    b[7] = 0.0;
    b[8] = 0.0;
    return b;
}

std::string box_description(int box) {
    static const char* const BOXES[9] = {
        "VAT due on sales and other outputs",
        "VAT due on acquisitions from EU member states",
        "Total VAT due (boxes 1 and 2)",
        "VAT reclaimed on purchases and other inputs",
        "Net VAT to pay or reclaim (difference of boxes 3 and 4)",
        "Total value of sales and other outputs, excluding VAT",
        "Total value of purchases and other inputs, excluding VAT",
        "Total value of supplies to EU member states, excluding VAT",
        "Total value of acquisitions from EU member states, excluding VAT",
    };
    return box >= 1 && box <= 9 ? BOXES[box - 1] : "";
}

std::vector<int> boxes_of_line(const VatLine& line) {
    std::vector<int> out;
    if (line.side == VatSide::sales) {
        if (line.vat != 0.0) out.push_back(1);
        if (line.net_in_return != 0.0) out.push_back(6);
    } else {
        if (line.vat != 0.0) out.push_back(4);
        if (line.net_in_return != 0.0) out.push_back(7);
    }
    return out;
}

bool makes_box(const VatLine& line, int box) {
    const auto in = boxes_of_line(line);
    const auto holds = [&](int b) { return std::find(in.begin(), in.end(), b) != in.end(); };
    return holds(box) || ((box == 3 || box == 5) && holds(1)) || (box == 5 && holds(4));
}

}  // namespace tamsadle::vat
