// The general ledger's rows, kept compact: one small record per posting with
// its texts in one buffer, and each row (an account's heading, its balance
// brought forward, its postings with their running balance, its balance
// carried forward) made when it is asked for. A ledger of a million postings
// takes tens of megabytes instead of a gigabyte of cells.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

class LedgerRows final : public RowSource {
public:
    // The rows of the period from..to.
    LedgerRows(std::string from, std::string to);

    // A journal that postings may belong to: they show its reference, and a
    // posting that carries only that reference reads as its description.
    void add_journal(std::int64_t id, std::string_view reference, std::string_view description);
    // An account shown even when it has no posting in the period.
    void add_account(std::string_view code);
    // A posting, in the order the ledger gives them; texts are copied.
    // Its entry: a journal (whose reference it shows) or a bank line.
    void add_posting(std::string_view account_code, std::string_view date, EntryRef entry,
                     std::string_view description, double debit, double credit);
    // Puts the accounts in the order of their codes and each account's
    // postings in date order (the order given within a day), and works out
    // the balances, to the penny at each step. Call once, after the adds.
    void finish(const std::function<std::string(const std::string& code)>& name_of,
                const std::function<double(const std::string& code)>& opening_balance_of);

    std::size_t size() const override { return rows_; }
    ReportRow row(std::size_t index) const override;
    std::optional<EntryRef> entry(std::size_t index) const override;

private:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct JournalTexts {
        Text reference;
        Text description;
    };
    struct Posting {
        std::uint32_t account;
        Text date;
        std::optional<Text> reference;
        Text description;
        double debit;
        double credit;
        double balance = 0.0;
        EntryRef entry;
    };
    struct Block {
        std::string code;
        std::string name;
        double opening = 0.0;
        double debit = 0.0;
        double credit = 0.0;
        double closing = 0.0;
        std::size_t first_posting = 0;
        std::size_t postings = 0;
        std::size_t first_row = 0;
    };

    Text keep(std::string_view text);
    // The block of the row, and the row's place in it.
    std::pair<const Block*, std::size_t> locate(std::size_t index) const;
    std::string_view view(Text text) const { return std::string_view(texts_).substr(text.offset, text.length); }
    std::uint32_t account_index(std::string_view code);

    std::string from_;
    std::string to_;
    std::string texts_;
    std::unordered_map<std::int64_t, JournalTexts> journals_;
    std::vector<std::string> codes_;
    std::unordered_map<std::string, std::uint32_t> code_index_;
    std::vector<Posting> postings_;
    std::vector<Block> blocks_;
    std::size_t rows_ = 0;
};

}  // namespace tamsadle::reports
