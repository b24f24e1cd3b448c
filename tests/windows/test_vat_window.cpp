// The VAT page: the registration set, a quarter's return shown with the
// entries behind a box, and filed.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <thread>

#include "shared/ledger/entries.hpp"
#include "shared/ledger/lock_dates.hpp"
#include "shared/mtd/vat_api.hpp"
#include "shared/vat/periods.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "src/windows/dialogs/bank_line_dialog.hpp"
#include "src/windows/dialogs/lock_dates_dialog.hpp"
#include "src/windows/dialogs/vat_settings_dialog.hpp"
#include "src/windows/pages/banking_page.hpp"
#include "src/windows/pages/vat_page.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "tests/support/hmrc_fixture.hpp"
#include "tests/windows/window_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

TEST_F(BooksWindows, AQuarterIsShownBoxByBoxAndFiled) {
    auto& store = *window->store();
    const auto bank = ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP"}, std::nullopt).record_id;
    ASSERT_TRUE(ledger::add_bank_line(store, {*bank, "2025-05-01", "Chairs", -120.0, "2000", "S"}).success);
    ASSERT_TRUE(ledger::add_bank_line(store, {*bank, "2025-05-03", "Sale", 600.0, "1000", "S"}).success);

    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<VatSettingsDialog&>(d);
        dialog.registration->setText("GB 123 4567 82");
        dialog.from_earliest->setChecked(false);
        dialog.first_period->lineEdit()->clear();
        QTest::keyClicks(dialog.first_period->lineEdit(), "2025-04-01");
        dialog.accept();
    });
    page<VatPage>().editSettings();
    page<VatPage>();
    EXPECT_TRUE(window->findChild<QLabel*>("vatSettingsSummary")->text().contains("123456782"))
        << window->findChild<QLabel*>("vatSettingsSummary")->text().toStdString();
    const int q2 = row("vatPeriodsView", "2025-04-01");
    ASSERT_GE(q2, 0);
    EXPECT_EQ(cell("vatPeriodsView", q2, 2), "Open");

    page<VatPage>().showPeriod(QStringLiteral("2025-04-01"));
    EXPECT_EQ(cell("vatBoxesView", 0, 2), "100.00");
    EXPECT_EQ(cell("vatBoxesView", 3, 2), "20.00");
    EXPECT_EQ(cell("vatBoxesView", 4, 2), "80.00");
    page<VatPage>().showBox(4);
    ASSERT_EQ(list("vatLinesView")->rowCount(), 1);
    EXPECT_EQ(cell("vatLinesView", 0, 2), "Chairs");
    // The entry behind the box opens.
    QString opened;
    answerNextDialog([&opened](QDialog& d) {
        opened = dynamic_cast<BankLineDialog&>(d).description->text();
        d.reject();
    });
    auto* lines = window->findChild<QTableView*>("vatLinesView");
    lines->setCurrentIndex(lines->model()->index(0, 0));
    page<VatPage>().openLine();
    EXPECT_EQ(opened, "Chairs");
    page<VatPage>().showBox(5);
    EXPECT_EQ(list("vatLinesView")->rowCount(), 2);

    page<VatPage>().fileReturn(false);
    EXPECT_EQ(cell("vatPeriodsView", row("vatPeriodsView", "2025-04-01"), 2), "Filed");
    page<VatPage>().showPeriod(QStringLiteral("2025-04-01"));
    EXPECT_TRUE(window->findChild<QLabel*>("vatReturnStatus")->text().startsWith("Standard (invoice basis). Filed on"))
        << window->findChild<QLabel*>("vatReturnStatus")->text().toStdString();
    EXPECT_FALSE(window->findChild<QPushButton*>("fileVatReturn")->isEnabled());
    EXPECT_FALSE(ledger::add_bank_line(store, {*bank, "2025-06-01", "Late", -5.0, "2000"}).success);
}

// The flat rate scheme chosen from the open quarter, shown on the page, and
// a correction entered in that quarter (one above the threshold refused in
// the dialog, which stays open).
TEST_F(BooksWindows, ASchemeAndACorrectionFromTheVatPage) {
    auto& store = *window->store();
    vat::VatSettings settings;
    settings.first_period_start = "2025-04-01";
    ASSERT_TRUE(vat::save_vat_settings(store, settings).success);
    const auto bank = ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP"}, std::nullopt).record_id;
    ASSERT_TRUE(ledger::add_bank_line(store, {*bank, "2025-05-03", "Sale", 1200.0, "1000", "S"}).success);
    page<VatPage>().showPeriod(QStringLiteral("2025-04-01"));

    answerNextDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<VatSchemeDialog&>(d);
        EXPECT_EQ(dialog.from->isoText(), "2025-04-01");
        EXPECT_FALSE(dialog.flat_rate->isEnabled());
        dialog.scheme->setCurrentIndex(dialog.scheme->findData("flat-rate"));
        EXPECT_TRUE(dialog.flat_rate->isEnabled());
        dialog.flat_rate->setValue(12.5);
        dialog.accept();
    });
    page<VatPage>().editScheme();
    page<VatPage>().showPeriod(QStringLiteral("2025-04-01"));
    EXPECT_TRUE(window->findChild<QLabel*>("vatReturnStatus")->text().startsWith(
        "Flat rate 12.5% (limited-cost business: 16.5%). Open"))
        << window->findChild<QLabel*>("vatReturnStatus")->text().toStdString();
    EXPECT_EQ(cell("vatBoxesView", 0, 2), "198.00");
    EXPECT_EQ(cell("vatBoxesView", 5, 2), "1,200.00");

    QString refused;
    answerNextDialog([&refused](QDialog& d) {
        auto& dialog = dynamic_cast<VatCorrectionDialog&>(d);
        dialog.date->setDate(QDate(2025, 5, 10));
        dialog.vat->setText("10,001.00");
        dialog.reason->setText("Too large");
        dialog.accept();
        refused = dialog.problem();
        dialog.vat->setText("2.00");
        dialog.net->setText("10.00");
        dialog.reason->setText("Sale left out of Q1");
        dialog.accept();
    });
    page<VatPage>().addCorrection();
    EXPECT_TRUE(refused.contains("VAT652")) << refused.toStdString();
    page<VatPage>().showPeriod(QStringLiteral("2025-04-01"));
    EXPECT_EQ(cell("vatBoxesView", 0, 2), "200.00");
    page<VatPage>().showBox(1);
    ASSERT_EQ(list("vatLinesView")->rowCount(), 2);
    EXPECT_EQ(cell("vatLinesView", 1, 1), "Correction");
    EXPECT_EQ(cell("vatLinesView", 1, 2), "Sale left out of Q1");
}

// A new bank line refused for its date lying in a filed period is offered
// as a late item: declined, nothing is written; accepted, it is saved and
// counted in the next return, marked late.
TEST_F(BooksWindows, ALineRefusedInAFiledPeriodIsOfferedAsALateItem) {
    auto& store = *window->store();
    vat::VatSettings settings;
    settings.first_period_start = "2025-04-01";
    ASSERT_TRUE(vat::save_vat_settings(store, settings).success);
    ASSERT_TRUE(ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP"}, std::nullopt).success);
    ASSERT_TRUE(vat::file_return(store, {"2025-04-01", "2025-06-30"}, "2025-07-02").success);
    page<BankingPage>();

    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        answerNextDialog([&asked, answer](QDialog& d) {
            auto& dialog = dynamic_cast<BankLineDialog&>(d);
            dialog.date->setDate(QDate(2025, 6, 1));
            dialog.description->setText("Chairs");
            QTest::keyClicks(dialog.money_out, "120.00");
            dialog.nominal->setCode("2000");
            dialog.vat_code->setCode("S");
            answerNextDialog([&asked, answer](QDialog& box) {
                auto& message = dynamic_cast<QMessageBox&>(box);
                asked = message.text();
                message.button(answer)->click();
            });
            dialog.accept();
            if (dialog.isVisible()) dialog.QDialog::reject();
        });
        page<BankingPage>().newBankLine();
        EXPECT_TRUE(asked.contains("Enter it as a late item instead?")) << asked.toStdString();
        EXPECT_EQ(list("bankLinesView")->rowCount(), answer == QMessageBox::Yes ? 1 : 0);
    }
    const auto next = vat::prepare_return(store, {"2025-07-01", "2025-09-30"});
    ASSERT_EQ(next.lines.size(), 1u);
    EXPECT_TRUE(next.lines[0].late);
    EXPECT_EQ(next.boxes[3], 20.0);
}

// Connecting to HMRC from the VAT page, its obligations beside the periods,
// and a quarter submitted with the receipt shown.
TEST_F(BooksWindows, AQuarterIsSubmittedToHmrcFromTheVatPage) {
    HmrcServer hmrc(tmp / "hmrc");
    hmrc.control("today", {{"today", "2025-04-15"}});
    auto& store = *window->store();
    vat::VatSettings settings;
    settings.registration_number = "GB123456782";
    settings.first_period_start = "2025-01-01";
    ASSERT_TRUE(vat::save_vat_settings(store, settings).success);
    auto s = mtd::mtd_settings(store);
    s.base_url = hmrc.base_url();
    s.client_id = HmrcServer::CLIENT_ID;
    s.redirect_ports = {50993, 50994};
    ASSERT_TRUE(mtd::save_mtd_settings(store, s, std::string(HmrcServer::CLIENT_SECRET)).success);
    const auto bank = ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP"}, std::nullopt).record_id;
    ASSERT_TRUE(ledger::add_bank_line(store, {*bank, "2025-02-01", "Sale", 1200.0, "1000", "S"}).success);

    auto& vat = page<VatPage>();
    std::thread browser;
    vat.openBrowser = [&browser](const QString& address) {
        browser = std::thread([a = address.toStdString()] { HmrcServer::answer_in_browser(a); });
    };
    QString problem;
    QObject::connect(&window->session(), &BooksSession::problem, [&problem](const QString& p) { problem = p; });
    vat.connectHmrc();
    if (browser.joinable()) browser.join();
    EXPECT_EQ(problem.toStdString(), "");
    page<VatPage>();
    EXPECT_EQ(window->findChild<QLabel*>("hmrcState")->text(), "HMRC (production): connected.");
    EXPECT_EQ(window->findChild<QPushButton*>("connectHmrc")->text(), "Disconnect from &HMRC");

    vat.showObligations();
    const int q1 = row("vatPeriodsView", "2025-01-01");
    ASSERT_GE(q1, 0);
    EXPECT_EQ(cell("vatPeriodsView", q1, 5), "25A1 open, due 2025-05-07");
    vat.showPeriod(QStringLiteral("2025-01-01"));
    EXPECT_TRUE(window->findChild<QPushButton*>("submitToHmrc")->isEnabled());
    vat.submitToHmrc(false);
    vat.showPeriod(QStringLiteral("2025-01-01"));
    const QString status = window->findChild<QLabel*>("vatReturnStatus")->text();
    EXPECT_TRUE(status.contains("Submitted to HMRC on")) << status.toStdString();
    EXPECT_FALSE(window->findChild<QPushButton*>("submitToHmrc")->isEnabled());
    EXPECT_EQ(cell("vatPeriodsView", row("vatPeriodsView", "2025-01-01"), 2), "Filed");
    QString figures;
    answerNextDialog([&figures](QDialog& d) {
        figures = dynamic_cast<QMessageBox&>(d).text();
        d.accept();
    });
    vat.showHmrcReturn();
    EXPECT_TRUE(figures.contains("1\t200.00\t200.00\n")) << figures.toStdString();
    EXPECT_FALSE(figures.contains("differs"));
    EXPECT_TRUE(figures.contains("Owed: 200.00")) << figures.toStdString();
    // The windows' calls carried every header, the screens and window too.
    for (const auto& r : hmrc.requests_to("POST", "/returns")) EXPECT_EQ(r["header_problems"], nlohmann::json::array());
}

// The lock dates moved from File > Lock Dates, both in one change; a hard
// lock date after the lock date is refused in the dialog.
TEST_F(BooksWindows, LockDatesAreMovedTogether) {
    auto& store = *window->store();
    QString refused;
    answerNextDialog([&refused](QDialog& d) {
        auto& dialog = dynamic_cast<LockDatesDialog&>(d);
        dialog.locked->setChecked(true);
        dialog.lock_date->setDate(QDate(2025, 3, 31));
        dialog.hard_locked->setChecked(true);
        dialog.hard_lock_date->setDate(QDate(2025, 6, 30));
        dialog.accept();
        refused = dialog.problem();
        dialog.hard_lock_date->setDate(QDate(2024, 12, 31));
        dialog.accept();
    });
    window->editLockDates();
    EXPECT_EQ(refused, "The hard lock date (2025-06-30) lies on or before the lock date (2025-03-31).");
    const auto now = ledger::lock_dates(store);
    EXPECT_EQ(now.lock_date, "2025-03-31");
    EXPECT_EQ(now.hard_lock_date, "2024-12-31");
    QString moves;
    answerNextDialog([&moves](QDialog& d) {
        moves = dynamic_cast<LockDatesDialog&>(d).changes->text();
        d.reject();
    });
    window->editLockDates();
    EXPECT_TRUE(moves.contains("moved the hard lock date from none to 2024-12-31")) << moves.toStdString();
}

}  // namespace
