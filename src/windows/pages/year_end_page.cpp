#include "src/windows/pages/year_end_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;
using Closing = database::ClosingListing;

YearEndPage::YearEndPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::closings, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    date_ = new DateField(QDate(QDate::currentDate().year() - 1, 12, 31), this);
    date_->setObjectName(QStringLiteral("yearEndDate"));
    auto* close = new QPushButton(tr("&Close Year..."), this);
    auto* reverse = new QPushButton(tr("Re&verse Latest Closing..."), this);
    requireRight(close, access::Operation::close_year);
    requireRight(reverse, access::Operation::reverse_closing);
    bar->addWidget(new QLabel(tr("Year-end date"), this));
    bar->addWidget(date_);
    bar->addWidget(close);
    bar->addWidget(reverse);
    bar->addStretch(1);
    layout->addLayout(bar);
    auto* help = new QLabel(tr("Closing a year moves its profit or loss, and the exchange differences of the foreign "
                               "bank accounts at its end, to Retained Earnings, and locks its dates. The latest "
                               "closing can be reversed."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    closings_ = new RecordModel<Closing>(
        {{tr("Year end"), CellKind::text, [](const Closing& c) { return QString::fromStdString(c.year_end_date); }},
         {tr("Closing journal"), CellKind::text,
          [](const Closing& c) {
              return c.journal_entry_id ? QVariant::fromValue<qlonglong>(*c.journal_entry_id) : QVariant();
          }},
         {tr("Net profit or loss"), CellKind::money, [](const Closing& c) { return c.net_profit_loss; }},
         {tr("Closed at"), CellKind::text, [](const Closing& c) { return QString::fromStdString(c.created_at); }}},
        [](const Closing& c) { return QString::fromStdString(c.year_end_date); }, this);
    view_ = new ListView(closings_, this);
    view_->setObjectName(QStringLiteral("closingsView"));
    view_->sortByColumn(0, Qt::DescendingOrder);
    layout->addWidget(view_, 1);
    connect(close, &QPushButton::clicked, this, [this] { closeYear(true); });
    connect(reverse, &QPushButton::clicked, this, [this] { reverseLatestClosing(true); });
}

void YearEndPage::setYearEnd(const QDate& date) { date_->setDate(date); }

void YearEndPage::load() {
    if (session_.isOpen()) closings_->setRecords(listing::list_closings(session_.store()));
}

void YearEndPage::closeYear(bool confirm) {
    if (!session_.isOpen()) return;
    const std::string date = date_->isoText().toStdString();
    if (confirm) {
        // What the closing will post: the year's profit and loss, and the
        // exchange differences posted at the year end; the two reach
        // Retained Earnings together.
        const auto figures = session_.store().preview_year_end_closing(date);
        if (!figures) {
            emit session_.problem(tr("Write the year-end date as YYYY-MM-DD."));
            return;
        }
        const auto amount = [](double x) { return QString::fromStdString(money::format_amount(x)); };
        QString text = tr("Close the year from %1 to %2?\n\n"
                          "Profit and loss for the year: %3\n"
                          "Exchange differences posted at the year end: %4\n"
                          "Net %5 to Retained Earnings: %6\n")
                           .arg(QString::fromStdString(figures->first_day), QString::fromStdString(date),
                                amount(figures->profit_and_loss), amount(figures->exchange_difference),
                                figures->net_profit < 0 ? tr("loss") : tr("profit"), amount(figures->net_profit));
        text += tr("\nDates up to %1 will be locked.").arg(QString::fromStdString(date));
        if (QMessageBox::question(this, tr("Close Year"), text) != QMessageBox::Yes) return;
    }
    session_.change(access::Operation::close_year, BooksSession::Change::everything,
                    [&] { return session_.store().perform_year_end_closing(date); });
}

void YearEndPage::reverseLatestClosing(bool confirm) {
    if (!session_.isOpen()) return;
    const auto closings = listing::list_closings(session_.store());
    if (closings.empty()) {
        emit session_.problem(tr("No year has been closed."));
        return;
    }
    const Closing& latest = closings.front();
    if (confirm) {
        const QString text = tr("Reverse the closing of the year ending %1?\n\nThis removes closing journal %2 with all "
                                "its lines and the closing record; the year opens again.")
                                 .arg(QString::fromStdString(latest.year_end_date))
                                 .arg(latest.journal_entry_id.value_or(0));
        if (QMessageBox::question(this, tr("Reverse Closing"), text) != QMessageBox::Yes) return;
    }
    session_.change(access::Operation::reverse_closing, BooksSession::Change::everything,
                    [&] { return session_.store().reverse_year_end_closing(latest.year_end_date); });
}
