// Bank statement files read as banks write them: each format's fields, its
// dates, and files that are damaged or hostile refused with where reading
// stopped.
#include <gtest/gtest.h>

#include <string>

#include "shared/bank/statement_readers.hpp"
#include "shared/books/error.hpp"

using namespace tamsadle;
using bank::DateOrder;

namespace {

std::string refusal(const std::string& text, std::optional<DateOrder> order = std::nullopt) {
    try {
        bank::read_qif(text, order);
    } catch (const books::Error& e) {
        EXPECT_EQ(e.kind(), books::ErrorKind::refused);
        return e.what();
    }
    return "read";
}

TEST(QifFiles, BankAndCardSectionsAreRead) {
    const std::string file =
        "!Option:AutoSwitch\r\n!Account\r\nNHarbour Current\r\nTBank\r\n^\r\n!Clear:AutoSwitch\r\n"
        "!Type:Bank\r\nD12/31/2024\r\nT-1,234.56\r\nPCity Council\r\nMRates for December\r\nN1042\r\nLRates\r\n^\r\n"
        "D 1/ 2'25\r\nU250.00\r\nT250.00\r\nPAcme Ltd\r\nCX\r\n^\r\n"
        "!Type:Cat\r\nNRates\r\nE\r\n^\r\n"
        "!Type:CCard\r\nD2025-01-03\r\nT-19.99\r\nPBook shop\r\n^";
    const auto statements = bank::read_qif(file);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].account, "Harbour Current");
    ASSERT_EQ(statements[0].lines.size(), 2u);
    const auto& rates = statements[0].lines[0];
    EXPECT_EQ(rates.date, "2024-12-31");  // month first, as the 31 tells
    EXPECT_EQ(rates.amount, -1234.56);
    EXPECT_EQ(rates.description, "City Council");
    EXPECT_EQ(rates.memo, "Rates for December");
    EXPECT_EQ(rates.reference, "1042");
    EXPECT_EQ(rates.bank_id, std::nullopt);
    EXPECT_EQ(rates.source_line, 8);
    EXPECT_EQ(statements[0].lines[1].date, "2025-01-02");  // a year after an apostrophe is this century's
    EXPECT_EQ(statements[0].lines[1].amount, 250.0);
    ASSERT_EQ(statements[1].lines.size(), 1u);
    EXPECT_EQ(statements[1].lines[0].date, "2025-01-03");
    EXPECT_EQ(statements[1].lines[0].amount, -19.99);
}

TEST(QifFiles, DatesAreReadInTheOrderTheWholeFileShows) {
    const std::string day_first = "!Type:Bank\nD03/04/2025\nT1\n^\nD25/04/2025\nT2\n^\n";
    const auto read = bank::read_qif(day_first);
    EXPECT_EQ(read[0].lines[0].date, "2025-04-03");
    EXPECT_EQ(read[0].lines[1].date, "2025-04-25");
    // Every date either way: asked, then read as told.
    const std::string either = "!Type:Bank\nD03/04/25\nT1\n^\n";
    EXPECT_EQ(refusal(either), "The QIF file's dates can be read day first or month first; say which order it uses.");
    EXPECT_EQ(bank::read_qif(either, DateOrder::month_first)[0].lines[0].date, "1925-03-04");
    EXPECT_EQ(bank::read_qif(either, DateOrder::day_first)[0].lines[0].date, "1925-04-03");
    // Told month first, a day-first date is no day.
    EXPECT_EQ(refusal(day_first, DateOrder::month_first),
              "QIF file, line 5: the date 25/4/2025 is not a day when read month first");
    EXPECT_EQ(refusal("!Type:Bank\nD25/04/2025\nT1\n^\nD04/25/2025\nT2\n^\n"),
              "QIF file, line 5: the date 4/25/2025 is month first, but the one on line 2 (25/4/2025) is day first");
}

TEST(QifFiles, DamagedAndHostileFilesAreRefusedWhereReadingStopped) {
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"no header", "D1/2/2025\nT1\n^\n", "QIF file, line 1: the file does not begin with a QIF header such as !Type:Bank"},
        {"no bank section", "!Type:Cat\nNRent\n^\n",
         "QIF file, line 3: the file holds no bank, cash or credit-card section (!Type:Bank)"},
        {"amount out of range", "!Type:Bank\nD2025-01-02\nT1e400\n^\n", "QIF file, line 3: '1e400' is not an amount"},
        {"amount too large", "!Type:Bank\nD2025-01-02\nT9,999,999,999,999.00\n^\n",
         "QIF file, line 3: '9,999,999,999,999.00' is not an amount"},
        {"a day of nothing", "!Type:Bank\nD0000-00-00\nT1\n^\n", "QIF file, line 2: '0000-00-00' is not a date"},
        {"truncated", "!Type:Bank\nD2025-01-02\nT5\n^\nD2025-01-03\n",
         "QIF file, line 5: a record without an amount (T) ends on line 5"},
        {"record left open", "!Type:Bank\nT5\n!Type:Bank\n",
         "QIF file, line 2: a record is not ended (^) before the header on line 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.name;
}

TEST(QifFiles, AnOlderBanksWesternEncodingIsReadAsSuch) {
    const auto read = bank::read_qif("!Type:Bank\nD2025-01-02\nT-3.50\nPCaf\xe9 \x80 Co \xa3\n^\n");
    EXPECT_EQ(read[0].lines[0].description, "Caf\xc3\xa9 \xe2\x82\xac Co \xc2\xa3");
}

}  // namespace
