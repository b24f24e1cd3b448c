// The year end: close a year after a preview of what the closing posts,
// reverse the latest closing, and the closings made so far.
#pragma once

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class ListView;

class YearEndPage : public Page {
    Q_OBJECT

public:
    YearEndPage(BooksSession& session, QWidget* parent = nullptr);
    void setYearEnd(const QDate& date);

public slots:
    // With confirm, the user sees the preview and says yes first.
    void closeYear(bool confirm = true);
    void reverseLatestClosing(bool confirm = true);

protected:
    void load() override;

private:
    DateField* date_;
    RecordModel<tamsadle::database::ClosingListing>* closings_;
    ListView* view_;
};
