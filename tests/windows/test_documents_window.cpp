// The sales and purchase pages: a document entered in its dialog, issued and
// paid through a receipt or payment, seen on the trial balance, the bank,
// aged debtors and the customer's statement; refusals shown, nothing written.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <fstream>

#include "shared/reports/trading.hpp"
#include "src/windows/dialogs/document_dialog.hpp"
#include "src/windows/dialogs/item_dialog.hpp"
#include "src/windows/pages/items_page.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "src/windows/dialogs/money_dialog.hpp"
#include "src/windows/pages/documents_page.hpp"
#include "src/windows/pages/parties_page.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::PartyKind;

namespace {

// Plays the sales and purchase work of a small business through the real pages and dialogs, on
// books prepared with one customer, supplier, item and bank account. A test registers an answer
// for the next dialog, then calls the page method that opens it; the answer fills in the fields,
// accepts and checks the message. Once that method returns, the test reads the lists, the ledger
// balances and the trade records to see what was written. Data saved directly to the store needs a
// refresh before the pages show it, and actions on a document need its row selected first.
class DocumentWindows : public BooksWindows {
protected:
    void SetUp() override {
        // The base has to run first, because it makes the window whose store is filled below.
        BooksWindows::SetUp();
        auto& store = *window->store();
        ASSERT_TRUE(trade::set_books_vat_code(store, "").success);  // VAT where a line is given it
        ASSERT_TRUE(trade::save_party(store, PartyKind::customer, {"C001", "Acme Ltd", "", "", "", "", "Net 30"}, std::nullopt).success);
        ASSERT_TRUE(trade::save_party(store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).success);
        // The price of 450 and the income account 1030 are what an invoice line for SRV takes over
        // when it gives none of its own, so two of them make the 900.00 seen in several tests.
        ASSERT_TRUE(trade::save_item(store, {"SRV", "Consulting", "Service", "Consulting, per day", 450.0, "1030"}, std::nullopt).success);
        ASSERT_TRUE(ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).success);
        // The records above were saved straight to the store, so the pages are told to read the
        // books again before a test looks at them.
        window->findChild<BooksSession*>()->refreshAll();
    }
    DocumentsPage& side(const char* name) {
        auto* p = window->findChild<DocumentsPage*>(name);
        bringToFront(p);
        return *p;
    }
    static void setDate(DateField* field, const char* text) {
        // The date is typed key by key, as a user would enter it, so the field has to be emptied
        // first or the new text would join the old. The helper is static so that dialog answers
        // without a capture can call it.
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }
    // Gives debits less credits up to the end of 2025: customers' debts and money in the bank come
    // out positive, debts to suppliers negative. Postings dated later would not be counted.
    double balance(const char* code) { return window->store()->get_account_balance(code, "2025-12-31"); }
};

TEST_F(DocumentWindows, AnInvoiceIsEnteredIssuedAndPaid) {
    auto& sales = side("salesPage");
    answerNextDialog([](QDialog& d) {
        // Casting to a reference throws when the dialog is of another class, so an unexpected
        // dialog cannot be filled in by mistake.
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        dialog.party->setCurrentIndex(0);
        setDate(dialog.date, "2025-03-10");
        // A new document starts with one empty line. Removing it makes the SRV line row 0, which
        // the quantity below is written to.
        dialog.removeLine();
        dialog.addLine("SRV");
        dialog.lines->item(0, static_cast<int>(DocumentDialog::LineColumn::quantity))->setText("2");
        EXPECT_TRUE(dialog.totals->text().contains("Total 900.00 GBP")) << dialog.totals->text().toStdString();
        dialog.issue->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        // A refused accept leaves the dialog open. Closing it here lets newDocument return, so the
        // test ends with a failed expectation and does not wait for a user.
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    sales.newDocument();
    ASSERT_EQ(list("salesDocumentsView")->rowCount(), 1);
    EXPECT_EQ(cell("salesDocumentsView", 0, 0), "INV-0001");
    // The due date follows from the customer's Net 30 terms: 30 days after 10 March is 9 April.
    EXPECT_EQ(cell("salesDocumentsView", 0, 3), "2025-04-09");
    EXPECT_EQ(cell("salesDocumentsView", 0, 6), "900.00");
    EXPECT_EQ(cell("salesDocumentsView", 0, 7), "Overdue");  // due in 2025, unpaid today
    EXPECT_EQ(balance("5500"), 900.0);
    EXPECT_EQ(reports::aged_balances(*window->store(), PartyKind::customer, "2025-12-31").total, 900.0);

    // More than is owed is refused in the dialog, and nothing is written.
    const auto invoice = trade::find_document_by_number(*window->store(), database::DocumentKind::invoice, "INV-0001")->id;
    answerNextDialog([invoice](QDialog& d) {
        auto& dialog = dynamic_cast<MoneyDialog&>(d);
        // The new invoice is the one chosen in the list, so the dialog opens with its full 900.00
        // already set against it.
        EXPECT_EQ(dialog.amount->amount(), 900.0);  // what is owed, on the invoice chosen
        EXPECT_EQ(dialog.summary(), "Set against documents: 900.00 GBP. Left on account: 0.00 GBP.");
        // Setting 1000 against the invoice raises the amount received along with it, so the two
        // agree and the refusal is about the invoice, which has just 900.00 outstanding. The
        // dialog stays open after that, and the second attempt with 900 succeeds.
        dialog.pay(invoice, 1000);
        EXPECT_EQ(dialog.amount->amount(), 1000.0);
        setDate(dialog.date, "2025-04-01");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "More than is outstanding on INV-0001 (900.00 GBP).");
        dialog.pay(invoice, 900);
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    sales.recordMoney();
    EXPECT_EQ(cell("salesDocumentsView", 0, 7), "Paid");
    // The receipt moves the 900 from the debtors' account to the bank's, so one returns to zero as
    // the other rises.
    EXPECT_EQ(balance("5500"), 0.0);
    EXPECT_EQ(balance("5001"), 900.0);
    EXPECT_EQ(reports::aged_balances(*window->store(), PartyKind::customer, "2025-12-31").total, 0.0);
    EXPECT_EQ(cell("salesActivityView", 0, 1), "paid");  // newest first

    // Without a document kind the page shows the money list, where the receipt has a number from a
    // series of its own.
    sales.showKind(std::nullopt);
    ASSERT_EQ(list("salesMoneyView")->rowCount(), 1);
    EXPECT_EQ(cell("salesMoneyView", 0, 0), "RCP-0001");

    // The invoice as the customer receives it, saved as a PDF.
    sales.showKind(database::DocumentKind::invoice);
    const auto pdf = tmp / "INV-0001.pdf";
    // The PDF is saved after the receipt, which is why it is expected to show a balance due of
    // 0.00 beside the total of 900.00.
    sales.savePdf(QString::fromStdString(pdf.string()));
    const std::string text = pdf_text(pdf);
    for (const char* expected : {"Sales invoice", "INV-0001", "Acme Ltd", "Consulting, per day", "450.00", "900.00",
                                 "Total GBP", "Balance due GBP", "0.00", "Net 30"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }

    // The customer's page shows what is owed and the statement for the year.
    auto* customers = window->findChild<PartiesPage*>("customersPage");
    bringToFront(customers);
    EXPECT_EQ(cell("customersView", 0, 1), "Acme Ltd");
    QCoreApplication::processEvents();  // what is owed follows the painted rows
    EXPECT_EQ(cell("customersView", 0, 7), "0.00");
}

TEST_F(DocumentWindows, ABillIsEnteredAndPaidAndRefusalsWriteNothing) {
    auto& purchases = side("purchasesPage");
    // An inactive item and a closed year are explained in the dialog.
    ASSERT_TRUE(trade::set_item_active(*window->store(), trade::find_item_by_code(*window->store(), "SRV")->id, false).success);
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        dialog.party->setCurrentIndex(0);
        setDate(dialog.date, "2025-05-01");
        auto* line = dialog.lines;
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::description))->setText("Paper");
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::price))->setText("120");
        // The unknown account is refused first; then the same dialog is accepted with 2000. The
        // bill still gets the number BILL-0001 and is the one row in the list, so the failed
        // attempt left nothing behind.
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::account))->setText("9999");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "Line 1: there is no account 9999 in the chart of accounts.");
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::account))->setText("2000");
        dialog.issue->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    purchases.newDocument();
    ASSERT_EQ(list("purchasesDocumentsView")->rowCount(), 1);
    EXPECT_EQ(cell("purchasesDocumentsView", 0, 0), "BILL-0001");
    // The bill is owed to the supplier, so the creditors' account goes to -120. Paying it brings
    // that back to zero and takes the same 120 out of the bank account 5001.
    EXPECT_EQ(balance("6000"), -120.0);
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<MoneyDialog&>(d);
        // No amount is entered: the dialog already proposes what is owed on the bill chosen, and
        // accepting it as it stands must settle the bill in full.
        setDate(dialog.date, "2025-05-20");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    purchases.recordMoney();
    EXPECT_EQ(cell("purchasesDocumentsView", 0, 7), "Paid");
    EXPECT_EQ(balance("6000"), 0.0);
    EXPECT_EQ(balance("5001"), -120.0);
    EXPECT_EQ(sql_rows(*window->store(), "SELECT COUNT(*) AS n FROM purchase_payments").front().integer("n"), 1);
}

// Receipts as the bank makes them: one transfer for two invoices with the
// rest kept on account and the bank's charge taken off, the rest set against
// a third invoice later, and a discount taken when the last is paid.
TEST_F(DocumentWindows, OneTransferPaysSeveralInvoicesAndTheRestIsAllocatedLater) {
    auto& store = *window->store();
    const auto customer = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    std::vector<std::int64_t> invoices;
    // The amounts are net and each line carries VAT code S, which adds a fifth: 100, 200 and 500
    // become invoices of 120, 240 and 600. The last argument of save_document issues them at once,
    // so they are outstanding when the receipt is entered.
    for (const auto& [net, day] : {std::pair{100.0, "2025-04-01"}, {200.0, "2025-04-02"}, {500.0, "2025-04-03"}}) {
        const auto saved = trade::save_document(store, 
            database::DocumentKind::invoice,
            {customer, day, "", "", "", std::nullopt, {{"Work", std::nullopt, 1, net, "1000", "S"}}}, std::nullopt, true);
        ASSERT_TRUE(saved.success) << saved.error.value_or("");
        invoices.push_back(*saved.record_id);
    }
    window->findChild<BooksSession*>()->refreshAll();
    auto& sales = side("salesPage");
    sales.showKind(std::nullopt);
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<MoneyDialog&>(d);
        dialog.party->setCurrentIndex(0);
        // In Qt, setting a combo box's index from code does not emit activated, which stands for a
        // choice made by the user. It is emitted by hand so that the dialog lists the customer's
        // three open invoices.
        emit dialog.party->activated(0);
        ASSERT_EQ(dialog.settles->rowCount(), 3);
        setDate(dialog.date, "2025-04-20");
        dialog.pay(invoices[0], 120);
        dialog.pay(invoices[1], 240);
        EXPECT_EQ(dialog.amount->amount(), 360.0);
        // The amounts set against invoices had brought the total to 120 + 240 = 360. Raising it to
        // 400 afterwards leaves 40 on account; another call to pay could change the amount again,
        // so the order matters.
        dialog.amount->setAmount(400);
        dialog.charge->setAmount(2.5);
        EXPECT_EQ(dialog.summary(), "Set against documents: 360.00 GBP. Left on account: 40.00 GBP.");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    sales.recordMoney();
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::invoice, invoices[0])->status, "Paid");
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::invoice, invoices[1])->status, "Paid");
    // The customer is credited with the full 400, but the bank kept 2.50 of it: 397.50 reaches
    // 5001 and the charge is booked to 3000.
    EXPECT_EQ(balance("5001"), 397.5);
    EXPECT_EQ(balance("3000"), 2.5);
    ASSERT_EQ(list("salesMoneyView")->rowCount(), 1);
    EXPECT_EQ(cell("salesMoneyView", 0, static_cast<int>(DocumentsPage::MoneyColumn::on_account)), "40.00");

    // What is on account goes to the third invoice.
    sales.moneyView()->selectFirstWhenNone();
    auto* allocate = window->findChild<QAction*>("salesAllocate");
    ASSERT_TRUE(allocate && allocate->isEnabled());
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<AllocateDialog&>(d);
        EXPECT_EQ(dialog.held->text(), "RCP-0001 has 40.00 GBP on account.");
        // The first two invoices are paid, which leaves INV-0003 as the document offered. The
        // amount proposed is the 40.00 held on the receipt and not the 600 the invoice owes.
        EXPECT_TRUE(dialog.document->currentText().startsWith("INV-0003"));
        EXPECT_EQ(dialog.amount->amount(), 40.0);
        dialog.date->setDate(QDate(2025, 4, 21));
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    allocate->trigger();
    // The third invoice came to 600 with VAT, so 40 from the receipt leaves 560, and the receipt
    // has nothing more on account.
    EXPECT_EQ(trade::outstanding(store, database::DocumentKind::invoice, invoices[2]), 560.0);
    EXPECT_EQ(trade::unallocated_money(store, database::MoneyKind::receipt, trade::list_money(store, database::MoneyKind::receipt).front().id), 0.0);

    // The last is paid less a prompt-payment discount.
    sales.showKind(database::DocumentKind::invoice);
    // Selecting the third invoice first makes the money dialog open on it, with the 560 still owed
    // as its amount.
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(invoices[2]));
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<MoneyDialog&>(d);
        EXPECT_EQ(dialog.amount->amount(), 560.0);
        setDate(dialog.date, "2025-04-25");
        // The money and the discount together clear the debt: 548 + 12 = 560. Just the 548 reaches
        // the bank, which is why the final balance of 5001 is 397.50 + 548 = 945.50.
        dialog.pay(invoices[2], 548);
        dialog.discount->setAmount(12);
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    sales.recordMoney();
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::invoice, invoices[2])->status, "Paid");
    // The discount is recorded as a credit note of 12.00. Together with the receipt it brings the
    // debtors' account to zero.
    const auto note = trade::find_document_by_number(store, database::DocumentKind::credit_note, "CN-0001");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->total, 12.0);
    EXPECT_EQ(balance("5500"), 0.0);
    EXPECT_EQ(balance("5001"), 397.5 + 548);
}

TEST_F(DocumentWindows, AnItemIsAddedAndDeactivated) {
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<ItemDialog&>(d);
        dialog.code->setText("MUG");
        dialog.name->setText("Stoneware mug");
        dialog.price->setAmount(8.5);
        dialog.account->setCode("1000");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "");
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
    page<ItemsPage>().newItem();
    const int mug = row("itemsView", "MUG");
    ASSERT_GE(mug, 0);
    EXPECT_EQ(cell("itemsView", mug, 4), "8.50");
    EXPECT_EQ(trade::find_item_by_code(*window->store(), "MUG")->account_code, "1000");
    auto* view = window->findChild<ListView*>("itemsView");
    // The toggle acts on the selected item, so the new one is selected by its id, wherever the
    // list has placed it.
    view->selectId(QVariant::fromValue<qlonglong>(trade::find_item_by_code(*window->store(), "MUG")->id));
    page<ItemsPage>().toggleActive();
    EXPECT_FALSE(trade::find_item_by_code(*window->store(), "MUG")->active);
    // The row is looked up again by its code, because the change of status may have moved it in
    // the list.
    EXPECT_EQ(cell("itemsView", row("itemsView", "MUG"), 6), "Inactive");
}

TEST_F(DocumentWindows, RefusalsInTheDialogExplainAndWriteNothing) {
    auto& store = *window->store();
    auto& sales = side("salesPage");
    const auto srv = trade::find_item_by_code(store, "SRV")->id;
    const auto acme = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    // Two lines of set-up matter later: this invoice is issued for 2 x 450 = 900, while the next
    // document leaves out the last argument and so stays a draft of quantity 1.
    const auto invoice = trade::save_document(store, database::DocumentKind::invoice,
                                             {acme, "2025-03-10", "", "", "", std::nullopt, {{"", srv, 2, std::nullopt, ""}}},
                                             std::nullopt, true);
    ASSERT_TRUE(invoice.success);
    const auto draft = *trade::save_document(store, database::DocumentKind::invoice,
                                            {acme, "2025-03-11", "", "", "", std::nullopt, {{"", srv, 1, std::nullopt, ""}}},
                                            std::nullopt).record_id;
    // The item is deactivated and 2024 closed after both documents are saved, so the refusals
    // below meet records that were valid when they were made.
    ASSERT_TRUE(trade::set_item_active(store, srv, false).success);
    ASSERT_TRUE(store.perform_year_end_closing("2024-12-31").success);
    auto count = [&](const char* table) { return *sql_rows(store, std::string("SELECT COUNT(*) AS n FROM ") + table).front().integer("n"); };
    // Counted after the set-up and before the first dialog, so the comparison at the end covers
    // exactly what the three refused dialogs might have written.
    const auto journals = count("journal_entries");
    const auto activity = count("document_activity_log");
    sales.refresh();

    // A draft whose item has since been deactivated keeps it, and saving says why not.
    window->findChild<ListView*>("salesDocumentsView")->selectId(QVariant::fromValue<qlonglong>(draft));
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        auto* item = static_cast<QComboBox*>(dialog.lines->cellWidget(0, static_cast<int>(DocumentDialog::LineColumn::item)));
        EXPECT_EQ(item->currentText(), "SRV  Consulting (inactive)");
        dialog.lines->item(0, static_cast<int>(DocumentDialog::LineColumn::quantity))->setText("3");
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "Line 1: the item SRV is inactive.");
        // Rejecting the dialog drops the quantity of 3 typed above. The last check of the test
        // reads the draft from the store and expects 1 still.
        dialog.done(QDialog::Rejected);
    });
    sales.openSelected();

    // A date in a closed year, issued when saved.
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        dialog.party->setCurrentIndex(0);
        setDate(dialog.date, "2024-06-01");
        auto* line = dialog.lines;
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::description))->setText("Late work");
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::price))->setText("100");
        line->item(0, static_cast<int>(DocumentDialog::LineColumn::account))->setText("1030");
        dialog.issue->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.problem(), "The date 2024-06-01 lies in a closed financial year.");
        dialog.done(QDialog::Rejected);
    });
    sales.newDocument();

    // A credit note for more than the invoice still owes.
    window->findChild<ListView*>("salesDocumentsView")->selectId(QVariant::fromValue<qlonglong>(*invoice.record_id));
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        EXPECT_EQ(dialog.reference->text(), "Credit for INV-0001");
        EXPECT_EQ(dialog.lines->rowCount(), 1);
        // The invoice's item has since been deactivated: the note goes without it.
        static_cast<QComboBox*>(dialog.lines->cellWidget(0, static_cast<int>(DocumentDialog::LineColumn::item)))
            ->setCurrentIndex(0);
        // The note takes the quantity of 2 from the invoice, so a price of 500 makes it 1000, more
        // than the 900.00 outstanding. The inactive item had to be cleared just before, or that
        // would have been the reason for the refusal.
        dialog.lines->item(0, static_cast<int>(DocumentDialog::LineColumn::price))->setText("500");
        dialog.issue->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.problem(),
                  "More than is outstanding on INV-0001 (900.00 GBP); set the note against no document to leave it "
                  "on account.");
        dialog.done(QDialog::Rejected);
    });
    sales.creditSelected();

    // The two invoices are the ones saved during set-up. The late invoice and the credit note left
    // no document, journal or activity entry.
    EXPECT_EQ(count("sales_invoices"), 2);
    EXPECT_EQ(count("sales_credit_notes"), 0);
    EXPECT_EQ(count("journal_entries"), journals);
    EXPECT_EQ(count("document_activity_log"), activity);
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::invoice, draft)->lines.front().quantity, 1.0);
}

TEST_F(DocumentWindows, LongListsAreReadAPageAtATime) {
    auto& store = *window->store();
    const auto acme = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    // Has to exceed the list's page of 200 rows, so that a second read is needed for the other 60.
    constexpr int MADE = 260;
    for (int i = 1; i <= MADE; ++i) {
        // Each invoice has its own number in the subject and as its price, so totals run from 1 to
        // 260 and a sort or a search has one right answer.
        ASSERT_TRUE(trade::save_document(store, database::DocumentKind::invoice,
                                        {acme, "2025-01-01", "", "Job " + std::to_string(i), "", std::nullopt,
                                         {{"Work", std::nullopt, 1, double(i), "1030"}}},
                                        std::nullopt)
                        .success);
    }
    auto& sales = side("salesPage");
    sales.refresh();
    auto* view = window->findChild<ListView*>("salesDocumentsView");
    // listed counts every document that matches the filter, while the model's row count covers the
    // rows read so far.
    EXPECT_EQ(sales.listed(), std::size_t(MADE));
    EXPECT_EQ(view->model()->rowCount(), 200);  // the first page only
    view->model()->fetchMore({});
    EXPECT_EQ(view->model()->rowCount(), MADE);
    EXPECT_FALSE(view->model()->canFetchMore({}));

    // A click on a heading sorts all of them, not the rows read so far.
    view->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentsPage::Column::total), Qt::AscendingOrder);
    EXPECT_EQ(cell("salesDocumentsView", 0, 5), "1.00");
    // The largest total, 260.00, comes first although just the first page is read again. Sorting
    // also returns the list to 200 rows, so the rows fetched before are dropped and further ones
    // must be fetched anew.
    view->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentsPage::Column::total), Qt::DescendingOrder);
    EXPECT_EQ(cell("salesDocumentsView", 0, 5), "260.00");
    EXPECT_EQ(view->model()->rowCount(), 200);

    // Typing filters in the books after a pause, among every document.
    QTest::keyClicks(sales.searchBox(), "job 25");
    // The filter runs some time after the last key, so the count is polled until it becomes 11 or
    // the wait times out.
    QTRY_COMPARE(sales.listed(), std::size_t(11));  // Job 25 and Job 250 to 259
    EXPECT_EQ(view->model()->rowCount(), 11);
    sales.searchBox()->clear();
    // Both ends of the date range are included: every invoice is dated 1 January 2025, and a range
    // of that single day finds all 260. Called from code, the filter takes effect without the
    // pause that typing has.
    sales.filterBy("Draft", acme, QDate(2025, 1, 1), QDate(2025, 1, 1));
    EXPECT_EQ(sales.listed(), std::size_t(MADE));
    // The documents are all drafts, and a draft does not count as overdue however old its date is.
    sales.filterBy("Overdue", std::nullopt, {}, {});
    EXPECT_EQ(sales.listed(), 0u);
}

TEST_F(DocumentWindows, StatementsAndWhatIsOwedAreShown) {
    auto& store = *window->store();
    const auto acme = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    const auto paper = trade::find_party_by_code(store, PartyKind::supplier, "S001")->id;
    ASSERT_TRUE(trade::save_document(store, database::DocumentKind::invoice,
                                    {acme, "2025-03-10", "", "Order 2025/118, the survey of the north wing for phase two of its refurbishment", "",
                                     std::nullopt, {{"Survey of the site", std::nullopt, 1, 1250, "1030"}}},
                                    std::nullopt, true)
                    .success);
    // The due date far in the future keeps this bill from being overdue whenever the test is run,
    // whereas the invoice above, from March 2025 on 30-day terms, is long past due. That gives the
    // dashboard one side with an overdue amount and one without. The bill comes to 4 x 30 = 120.
    ASSERT_TRUE(trade::save_document(store, database::DocumentKind::bill,
                                    {paper, "2025-03-12", "2099-01-01", "", "", std::nullopt,
                                     {{"Paper", std::nullopt, 4, 30, "2000"}}},
                                    std::nullopt, true)
                    .success);
    window->findChild<BooksSession*>()->refreshAll();
    const QString board = dashboard();
    EXPECT_TRUE(board.contains("Customers owe the business</td><td align='right'>1,250.00 GBP")) << board.toStdString();
    EXPECT_TRUE(board.contains("1,250.00 GBP overdue")) << board.toStdString();
    EXPECT_TRUE(board.contains("The business owes its suppliers</td><td align='right'>120.00 GBP</td><td>none overdue")) << board.toStdString();

    auto* customers = window->findChild<PartiesPage*>("customersPage");
    bringToFront(customers);
    const auto pdf = tmp / "statement.pdf";
    customers->saveStatementPdf(QString::fromStdString(pdf.string()));
    const std::string text = pdf_text(pdf);
    // Every column fits the page: long texts wrap at their spaces; headings,
    // numbers, dates and amounts stay whole.
    for (const char* expected : {"Statement of account", "Acme Ltd", "C001", "brought", "INV-0001", "2025-03-10",
                                 "Invoiced", "Paid or credited", "Balance", "Net 30"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    // The amount must appear twice, once as the sum invoiced and once as the running balance. The
    // second search starts one character after the first match, so it cannot find the same text
    // again.
    const auto invoiced = text.find("1,250.00");
    ASSERT_NE(invoiced, std::string::npos) << text;
    EXPECT_NE(text.find("1,250.00", invoiced + 1), std::string::npos) << "the balance after the invoice in\n" << text;

    // The customer's documents, one click away.
    QPushButton* documents = nullptr;
    for (auto* b : customers->findChildren<QPushButton*>()) {
        // The ampersand marks the button's shortcut key and is part of its text, so it has to be
        // included in the comparison.
        if (b->text() == "&Documents") documents = b;
    }
    ASSERT_NE(documents, nullptr);
    documents->click();
    // The button leads to the sales page and sets its customer filter too, so the list there is
    // limited to this customer's documents.
    EXPECT_EQ(window->findChild<QTabWidget*>("tabs")->currentWidget()->objectName(), "salesPage");
    EXPECT_EQ(window->findChild<QComboBox*>("salesParty")->currentText(), "C001  Acme Ltd");
    EXPECT_EQ(cell("salesDocumentsView", 0, 0), "INV-0001");
}

// An estimate in full in the windows: accepted from the page, converted on
// a date the user gives, the new invoice opened for review; the estimate then
// stays as it is, read-only, and its invoice may be voided once issued.
TEST_F(DocumentWindows, AnEstimateIsAcceptedConvertedOnTheDateAskedAndKept) {
    auto& store = *window->store();
    const auto acme = trade::find_party_by_code(store, PartyKind::customer, "C001")->id;
    const auto estimate = *trade::save_document(store, database::DocumentKind::estimate,
                                               {acme, "2025-03-01", "", "", "", std::nullopt,
                                                {{"Website", std::nullopt, 1, 1000, "1030"}}},
                                               std::nullopt, true)
                               .record_id;
    auto& sales = side("salesPage");
    sales.showKind(database::DocumentKind::estimate);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(estimate));
    // Looks the action up by its text at every use, shortcut mark included. Both returns must have
    // the same type for the lambda's to be deduced, hence the cast of the null pointer.
    auto action = [&](const QString& text) {
        for (auto* a : sales.findChildren<QAction*>()) {
            if (a->text() == text) return a;
        }
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(action("Acc&ept"), nullptr);
    EXPECT_TRUE(action("Acc&ept")->isEnabled());
    action("Acc&ept")->trigger();
    EXPECT_EQ(trade::find_document(store, database::DocumentKind::estimate, estimate)->status, "Accepted");
    // The actions take their state from the estimate's status, so the page is brought up to date
    // before they are checked. An accepted estimate cannot be accepted again but can still be
    // declined.
    sales.bringUpToDate();
    EXPECT_FALSE(action("Acc&ept")->isEnabled());
    EXPECT_TRUE(action("Dec&line")->isEnabled());

    QString reviewed;
    answerNextDialog([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "convertDate");
        setDate(d.findChild<DateField*>(), "2025-03-05");
        // Converting opens two dialogs in turn, the date and then the new invoice. The answer for
        // the second is registered inside the first, before d.accept() lets the conversion go on
        // to open it.
        answerNextDialog([&](QDialog& review) {
            auto& dialog = dynamic_cast<DocumentDialog&>(review);
            reviewed = dialog.windowTitle();
            EXPECT_EQ(dialog.date->isoText(), "2025-03-05");
            // Rejecting the review does not undo the conversion: the invoice was saved before it
            // was opened, as the checks below find it with the date given.
            dialog.done(QDialog::Rejected);
        });
        d.accept();
    });
    sales.convertSelected();
    const auto converted = trade::find_document(store, database::DocumentKind::estimate, estimate);
    // The estimate keeps the id of the invoice made from it, which is how the test gets from one
    // to the other.
    ASSERT_TRUE(converted->converted);
    const auto invoice = trade::find_document(store, database::DocumentKind::invoice, *converted->converted);
    EXPECT_EQ(invoice->date, "2025-03-05");
    // Filled in by the second answer alone, so a title here proves that the invoice was really
    // opened for review.
    EXPECT_FALSE(reviewed.isEmpty());

    // The estimate is kept as it stands.
    sales.showKind(database::DocumentKind::estimate);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(estimate));
    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<DocumentDialog&>(d);
        EXPECT_TRUE(dialog.isReadOnly());
        EXPECT_EQ(dialog.problem().toStdString(), "EST-0001 is converted and stays as it is.");
        dialog.done(QDialog::Rejected);
    });
    sales.openSelected();
    // Its invoice, issued, may be voided.
    ASSERT_TRUE(trade::issue_document(store, database::DocumentKind::invoice, invoice->id).success);
    sales.showKind(database::DocumentKind::invoice);
    sales.documentsView()->selectId(QVariant::fromValue<qlonglong>(invoice->id));
    QPushButton* void_button = nullptr;
    for (auto* b : sales.findChildren<QPushButton*>()) {
        if (b->text() == "&Void") void_button = b;
    }
    ASSERT_NE(void_button, nullptr);
    // The estimate behind the invoice is locked, but that must not stop the user from voiding the
    // invoice itself.
    EXPECT_TRUE(void_button->isEnabled());
}

}  // namespace
