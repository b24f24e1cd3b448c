// VAT: the registration and its periods, each period's return with the
// entries behind each box, and filing it (its figures kept, its period
// closed to changes).
#pragma once

#include <functional>
#include <map>

#include "shared/database/document_records.hpp"
#include "shared/mtd/vat_api.hpp"
#include "shared/vat/periods.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;
class QLabel;
class QPushButton;

class VatPage : public Page {
    Q_OBJECT

public:
    VatPage(BooksSession& session, QWidget* parent = nullptr);

    // One box of the return shown: its number, what it holds and the amount.
    struct Box {
        int number = 0;
        std::string description;
        double amount = 0.0;
    };

public slots:
    void editSettings();
    // The scheme from the chosen period on.
    void editScheme();
    // A correction in the open return of its day.
    void addCorrection();
    // Files the chosen period's return; with confirm, after the user has seen
    // its boxes and said yes.
    void fileReturn(bool confirm = true);
    void showPeriod(const QVariant& start);
    void showBox(const QVariant& number);
    // Opens the chosen entry behind a box: its journal or bank line here,
    // its document, receipt or payment where it was made.
    void openLine();
    // HMRC: connecting (the browser sent to HMRC's sign-in, the answer
    // awaited) or disconnecting, the obligations shown beside the periods,
    // and the chosen period's return submitted after the declaration.
    void connectHmrc();
    void showObligations();
    void submitToHmrc(bool confirm = true);
    // The chosen period's return as HMRC holds it, beside the books'
    // figures, with HMRC's liabilities and payments for it.
    void showHmrcReturn();

public:
    // Opens an address in the user's browser (the system's, unless a test
    // answers for it).
    std::function<void(const QString&)> openBrowser;

signals:
    void ownerAsked(const tamsadle::database::SystemOwner& owner);

protected:
    void load() override;

private:
    QLabel* settings_;
    QLabel* status_;
    QPushButton* file_;
    QPushButton* scheme_;
    QPushButton* connect_;
    QPushButton* submit_;
    QLabel* hmrc_;
    std::map<std::string, tamsadle::mtd::Obligation> obligations_;
    RecordModel<tamsadle::vat::PeriodStatus>* periods_;
    ListView* periodsView_;
    RecordModel<Box>* boxes_;
    ListView* boxesView_;
    RecordModel<tamsadle::vat::PreparedLine>* lines_;
    ListView* linesView_;
    std::optional<tamsadle::vat::PreparedReturn> shown_;
    // The screens and window, as HMRC's headers tell them.
    tamsadle::mtd::Display display() const;
    void showHmrcState();
};
