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

// A file and what reading it answers.
struct FileCase {
    // Printed when a case fails, to tell the entries of one loop apart.
    const char* name;
    std::string text;
    // Compared with the whole answer, so the wording and the stated place are both held fixed.
    std::string message;
};

// What a reading of a file answers: its refusal, or "read".
template <typename Reading>
std::string answer_of(Reading reading) {
    try {
        reading();
    } catch (const books::Error& e) {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do. An exception of another type is not caught here and fails
        // the test.
        EXPECT_EQ(e.kind(), books::ErrorKind::refused);
        return e.what();
    }
    return "read";
}

// Left without an order, the reader has to find day first or month first from the dates in the
// text.
std::string refusal(const std::string& text, std::optional<DateOrder> order = std::nullopt) {
    return answer_of([&] { bank::read_qif(text, order); });
}

TEST(QifFiles, BankAndCardSectionsAreRead) {
    // Two sections hold money, Bank and CCard, and give the two statements below; the category
    // list between them gives none. The account's name comes from the !Account record ahead of the
    // first section. The last record ends at the ^ with no line end after it.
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
    // The blanks inside " 1/ 2'25" are padding. Alone the date could be either way round; the 31
    // in the record before makes it 2 January.
    EXPECT_EQ(statements[0].lines[1].date, "2025-01-02");  // a year after an apostrophe is this century's
    EXPECT_EQ(statements[0].lines[1].amount, 250.0);
    ASSERT_EQ(statements[1].lines.size(), 1u);
    EXPECT_EQ(statements[1].lines[0].date, "2025-01-03");
    EXPECT_EQ(statements[1].lines[0].amount, -19.99);
}

TEST(QifFiles, DatesAreReadInTheOrderTheWholeFileShows) {
    // 03/04 fits both orders, but 25/04 can only be day first, and that settles the earlier record
    // too: 3 April, not 4 March.
    const std::string day_first = "!Type:Bank\nD03/04/2025\nT1\n^\nD25/04/2025\nT2\n^\n";
    const auto read = bank::read_qif(day_first);
    EXPECT_EQ(read[0].lines[0].date, "2025-04-03");
    EXPECT_EQ(read[0].lines[1].date, "2025-04-25");
    // Every date either way: asked, then read as told.
    const std::string either = "!Type:Bank\nD03/04/25\nT1\n^\n";
    // No line number here, because the question is about the file as a whole and not one record.
    EXPECT_EQ(refusal(either), "The QIF file's dates can be read day first or month first; say which order it uses.");
    // A two-digit year after a slash is read as 19xx, so 25 gives 1925; the apostrophe form in the
    // test above gives 2025.
    EXPECT_EQ(bank::read_qif(either, DateOrder::month_first)[0].lines[0].date, "1925-03-04");
    EXPECT_EQ(bank::read_qif(either, DateOrder::day_first)[0].lines[0].date, "1925-04-03");
    // Told month first, a day-first date is no day.
    EXPECT_EQ(refusal(day_first, DateOrder::month_first),
              "QIF file, line 5: the date 25/4/2025 is not a day when read month first");
    // Two dates that each allow one order, and not the same one. The refusal stops at the second
    // and points back to the first. Days and months are printed as numbers, so 04 in the file
    // shows as 4.
    EXPECT_EQ(refusal("!Type:Bank\nD25/04/2025\nT1\n^\nD04/25/2025\nT2\n^\n"),
              "QIF file, line 5: the date 4/25/2025 is month first, but the one on line 2 (25/4/2025) is day first");
}

TEST(QifFiles, DamagedAndHostileFilesAreRefusedWhereReadingStopped) {
    // The line named depends on the fault. A bad date or amount gives its own line; a missing
    // section or a cut-off record shows at the end of the file; a record left open gives the line
    // it began on and names the header that interrupted it. 1e400 is beyond what a double can
    // hold.
    const FileCase cases[] = {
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
    // A lone \xe9 before a blank is not valid UTF-8, so the bytes are taken as Windows-1252, where
    // \x80 is the euro sign. The description comes out as UTF-8, each of the three signs now two
    // or three bytes long.
    const auto read = bank::read_qif("!Type:Bank\nD2025-01-02\nT-3.50\nPCaf\xe9 \x80 Co \xa3\n^\n");
    EXPECT_EQ(read[0].lines[0].description, "Caf\xc3\xa9 \xe2\x82\xac Co \xc2\xa3");
}

std::string csv_refusal(const std::string& text, const bank::CsvMapping& mapping) {
    return answer_of([&] { bank::read_csv(text, mapping); });
}

TEST(CsvFiles, ThreeBanksLayoutsAreReadThroughTheirMappings) {
    // A signed amount with the pound sign and thousands, a balance column.
    bank::CsvMapping signed_amount;
    // Columns count from 1. The date and description columns, the DD/MM/YYYY format, the comma and
    // the single header row are left at the mapping's defaults.
    signed_amount.amount_column = 3;
    signed_amount.balance_column = 4;
    // The literals are split after \xBF and \xA3 because a hex escape takes in as many hex digits
    // as follow, and the D of Date or the 1 of 1,234.56 would become part of it. The leading three
    // bytes are a UTF-8 byte order mark, which must not upset the reading.
    const auto a = bank::read_csv("\xEF\xBB\xBF" "Date,Description,Amount,Balance\r\n"
                                  "31/12/2024,\"Rent, December\",\"-\xC2\xA3" "1,234.56\",\"8,765.44\"\r\n"
                                  "\r\n02/01/2025,Card sale,\xC2\xA3" "250.00,\"9,015.44\"\r\n",
                                  signed_amount);
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[0].date, "2024-12-31");
    EXPECT_EQ(a.lines[0].description, "Rent, December");
    EXPECT_EQ(a.lines[0].amount, -1234.56);
    EXPECT_EQ(a.lines[0].balance, 8765.44);
    EXPECT_EQ(a.lines[1].amount, 250.0);
    EXPECT_EQ(a.lines[1].source_line, 3);  // rows are counted as records: the blank one is none

    // Semicolons, a decimal comma, dotted dates, payments written positive.
    bank::CsvMapping continental;
    continental.delimiter = ';';
    // A title line and the line of column names both come before the first payment.
    continental.header_rows = 2;
    continental.date_format = "DD.MM.YYYY";
    continental.amount_column = 3;
    continental.reference_column = 4;
    continental.decimal_comma = true;
    // Turns the sign round: 1.234,56 in the file becomes -1234.56, and -10,5 becomes 10.5.
    continental.money_out_positive = true;
    const auto b = bank::read_csv("Kontoauszug;;;\nDatum;Text;Betrag;Referenz\n31.12.2024;Miete;1.234,56;R-1\n"
                                  "03.01.2025;Gutschrift;-10,5;R-2\n",
                                  continental);
    ASSERT_EQ(b.lines.size(), 2u);
    EXPECT_EQ(b.lines[0].amount, -1234.56);
    EXPECT_EQ(b.lines[0].reference, "R-1");
    EXPECT_EQ(b.lines[1].amount, 10.5);

    // Money out and in in two columns, month names, a quoted line break.
    bank::CsvMapping pair;
    // Month names are matched whatever their case: "14 feb 2025" is read as well as "3 Jan 2025".
    pair.date_format = "D MMM YYYY";
    pair.description_column = 3;
    pair.debit_column = 4;
    pair.credit_column = 5;
    const auto c = bank::read_csv("Date,Type,Description,Paid out,Paid in\n3 Jan 2025,DD,\"Water\nBoard\",42.10,\n"
                                  "14 feb 2025,CR,Refund,,(0.99)\n",
                                  pair);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].date, "2025-01-03");
    EXPECT_EQ(c.lines[0].description, "Water\nBoard");
    // The paid-out column holds a plain 42.10, and its place in the debit column makes it
    // negative. The empty credit cell beside it is no fault.
    EXPECT_EQ(c.lines[0].amount, -42.10);
    EXPECT_EQ(c.lines[1].date, "2025-02-14");
    EXPECT_EQ(c.lines[1].amount, -0.99);  // brackets are money out, wherever they stand
}

TEST(CsvFiles, RowsThatTheMappingCannotReadAreRefusedByRow) {
    bank::CsvMapping m;
    m.amount_column = 3;
    // Three wanted columns and 10,000 more. A very wide row is read, and the columns the mapping
    // does not name are passed over.
    std::string wide = "Date,Description,Amount\n01/02/2025,Wide,1.00";
    for (int i = 0; i < 10000; ++i) wide += ",x";
    EXPECT_EQ(bank::read_csv(wide + "\n", m).lines.at(0).amount, 1.0);
    // The header "h" is row 1, so the faulty row is row 2 in these messages. A header narrower
    // than the mapping is no fault in itself.
    const FileCase cases[] = {
        {"short row", "h\n01/02/2025,Only two\n", "CSV file, row 2: there is no column 3 (the amount): the row has 2"},
        {"amount out of range", "h\n01/02/2025,Big,1e400\n", "CSV file, row 2: '1e400' in column 3 is not an amount"},
        {"no such day", "h\n31/02/2025,Feb,1.00\n", "CSV file, row 2: '31/02/2025' is not a date written DD/MM/YYYY"},
        {"a day of nothing", "h\n00/00/0000,Zero,1.00\n", "CSV file, row 2: '00/00/0000' is not a date written DD/MM/YYYY"},
        {"empty amount", "h\n01/02/2025,Nothing,\n", "CSV file, row 2: the amount is empty"},
        {"unclosed quote", "h\n01/02/2025,\"Open,1.00\n", "read"},  // read to the end of the file, as RFC 4180 allows
    };
    for (const auto& c : cases) {
        const std::string got = csv_refusal(c.text, m);
        // The open quote takes in the comma and the amount, which leaves the row with two fields.
        // Only the row number is looked for, not the wording.
        if (std::string(c.name) == "unclosed quote") {
            EXPECT_NE(got.find("row 2"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.message) << c.name;
        }
    }
    // The mapping is at fault and not the file, so the refusal names no row; the text holds just a
    // header.
    bank::CsvMapping both = m;
    both.debit_column = 4;
    EXPECT_EQ(csv_refusal("h\n", both), "A CSV mapping names either one amount column or a pair of money out and money in.");
}

}  // namespace

#include "shared/bank/line_matching.hpp"

namespace {

TEST(StatementLines, EachKeepsAnIdentifierThatAReadingAgainGivesAgain) {
    // The same money from a QIF and a CSV file: two identical payments on one
    // day stay two; case and spaces in a description do not matter.
    const auto qif = bank::read_qif("!Type:Bank\nD2025-03-01\nT-4.50\nPCoffee  Shop\n^\nD2025-03-01\nT-4.50\nPCoffee Shop\n^\n"
                                    "D2025-03-02\nT-4.50\nPCoffee Shop\n^\n")[0];
    bank::CsvMapping m;
    m.date_format = "YYYY-MM-DD";
    m.amount_column = 3;
    const auto csv = bank::read_csv("Date,Text,Amount\n2025-03-01,coffee shop,-4.5\n2025-03-01,COFFEE SHOP,-4.50\n"
                                    "2025-03-02,Coffee Shop,-4.50\n",
                                    m);
    const auto ids = bank::line_identifiers(qif);
    ASSERT_EQ(ids.size(), 3u);
    // The two files agree although one writes -4.5 and the other -4.50, and although case and
    // spacing differ: the identifier follows the values read, not the text.
    EXPECT_EQ(ids, bank::line_identifiers(csv));
    // Equal date, amount and words still give two identifiers, so a second payment of the same
    // kind is not taken for the first.
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_EQ(ids[0].substr(0, 3), "fp:");
    // The three characters of "fp:" and 32 more.
    EXPECT_EQ(ids[0].size(), 35u);
    bank::Statement with_ids = qif;
    // An identifier from the bank takes the place of the computed one.
    with_ids.lines[0].bank_id = "20250301-0001";
    EXPECT_EQ(bank::line_identifiers(with_ids)[0], "id:20250301-0001");
}

TEST(StatementLines, LikenessWeighsAmountDateAndWords) {
    bank::StatementLine line;
    line.date = "2025-03-10";
    line.amount = -120.0;
    line.description = "DIRECT DEBIT Water Board";
    // The expected numbers add up as 80 for amount and date, plus up to 20 for words in common.
    // "Water" is one word of the line's four: 80 + 20/4 = 85. Two days apart costs 7, giving 93;
    // six days apart, or a date that cannot be read, gives 0.
    const struct {
        bank::BooksLine books;
        int likeness;
    } cases[] = {
        {{"2025-03-10", -120.0, "Direct debit water board"}, 100},  // the same
        {{"2025-03-10", -120.01, "Direct debit water board"}, 0},   // another amount
        {{"2025-03-16", -120.0, "Direct debit water board"}, 0},    // too far apart
        {{"2025-03-12", -120.0, "Direct debit water board"}, 93},   // moved by the bank
        {{"2025-03-10", -120.0, "Water"}, 85},                      // a word of four in common
        {{"2025-03-10", -120.0, ""}, 80},                           // typed without a description
        {{"not a date", -120.0, ""}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(bank::likeness(line, c.books), c.likeness) << c.books.date << " " << c.books.description;
    // A payment the bank moved by two days must still pass as the same line, so the threshold may
    // not rise above 93.
    EXPECT_GE(bank::likeness(line, cases[3].books), bank::SAME_LINE_LIKENESS);
}

}  // namespace
