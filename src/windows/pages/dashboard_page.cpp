/*
 * Works out the state of the business as of today and shows it as one rich-text label with three
 * charts below. load computes the figures and the chart data in one long run, builds the HTML from
 * the first and has showCharts draw the second. Figures are links of the form report:N, which come
 * back through linkActivated and leave the page as reportAsked. charts_ is kept between loads so
 * that a chart can be drawn again for saving.
 */
#include "src/windows/pages/dashboard_page.hpp"

#include <memory>

#include <QAction>
#include <QDate>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include "shared/books/error.hpp"
#include "shared/database/document_rules.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/widgets/charts.hpp"

using namespace tamsadle;

DashboardPage::DashboardPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::everything, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    text_ = new QLabel(scroll);
    text_->setObjectName(QStringLiteral("dashboard"));
    text_->setTextFormat(Qt::RichText);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(text_, &QLabel::linkActivated, this, [this](const QString& link) {
        // report:N, N the report's kind.
        bool ok = false;
        // For report:3, section 1 is "3", which becomes the kind with that value. A link whose
        // second part is not a number is ignored. The number itself is not checked against the
        // known kinds, so links in the label must be written from a ReportKind, as load does.
        const int kind = link.section(QLatin1Char(':'), 1).toInt(&ok);
        if (ok) emit reportAsked(static_cast<reports::ReportKind>(kind));
    });
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->addWidget(text_);
    auto* charts = new QHBoxLayout;
    // The position in this array is also the index into views_ and is cast to Chart, so the names
    // must stay in the order of that enum, and a further chart needs the loops, the array and
    // make_chart changed together.
    const char* const names[] = {"incomeChart", "cashChart", "debtorsChart"};
    for (int i = 0; i < 3; ++i) {
        auto* view = new QtCharts::QChartView(content);
        view->setObjectName(QString::fromLatin1(names[i]));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(280);
        // With this policy Qt builds the context menu from the widget's own actions, so adding the
        // action to the view is enough to offer it on a right click.
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* save = new QAction(tr("Save Chart as PNG..."), view);
        // i is captured by value, as the loop is long over when the action is chosen. An empty
        // result means saved or cancelled, and neither is reported.
        connect(save, &QAction::triggered, this, [this, i] {
            if (const QString problem = saveChart(static_cast<Chart>(i)); !problem.isEmpty()) emit session_.problem(problem);
        });
        view->addAction(save);
        views_[i] = view;
        charts->addWidget(view, 1);
    }
    column->addLayout(charts);
    column->addStretch(1);
    // Set only after the layout of content is complete, since a scroll area expects the layout to
    // be in place when it is given the widget.
    scroll->setWidget(content);
    layout->addWidget(scroll);
}

QtCharts::QChartView* DashboardPage::chartView(Chart which) const { return views_[static_cast<int>(which)]; }

namespace {
// Makes a new chart on each call, which the caller has to own: showCharts passes it to a view,
// saveChart holds it in a unique_ptr. A value that matches no case gives a null pointer.
QtCharts::QChart* make_chart(DashboardPage::Chart which, const reports::DashboardCharts& figures) {
    switch (which) {
        case DashboardPage::Chart::income_and_expenses: return incomeAndExpensesChart(figures);
        case DashboardPage::Chart::cash: return cashChart(figures);
        case DashboardPage::Chart::debtors: return debtorsChart(figures);
    }
    return nullptr;
}
}  // namespace

void DashboardPage::showCharts() {
    for (int i = 0; i < 3; ++i) {
        // setChart takes over the new chart but hands the previous one back to the caller, so the
        // old one is fetched first and deleted after the swap. Without the delete, every refresh
        // would leak three charts; deleting before the swap would leave the view with a dead chart
        // for a moment.
        QtCharts::QChart* old = views_[i]->chart();
        views_[i]->setChart(make_chart(static_cast<Chart>(i), charts_));
        delete old;
    }
}

// Returns the problem as text, or an empty string. When a file is given no dialog appears;
// otherwise the user is asked, and cancelling returns empty just as success does. It draws from
// charts_, the figures of the last load that worked them out.
QString DashboardPage::saveChart(Chart which, const QString& file) {
    QString path = file;
    if (path.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = QFileDialog::getSaveFileName(this, tr("Save Chart"), folder + QStringLiteral("/chart.png"),
                                            tr("PNG images (*.png)"));
        if (path.isEmpty()) return {};
    }
    // A chart of its own, drawn at the size of a page's width.
    std::unique_ptr<QtCharts::QChart> chart(make_chart(which, charts_));
    return saveChartPng(chart.get(), path);
}

namespace {

// A free function has no tr of its own, so it borrows the page's, which files the text under the
// page's translation context.
QString first_steps() {
    return DashboardPage::tr(
        "<h3>Where to begin</h3><ol>"
        "<li><b>Company details</b>: File &gt; Company Settings: the business name, the financial year end and the "
        "currency the books are kept in.</li>"
        "<li><b>Bank accounts</b>: Banking &gt; New Bank Account, one for each account and card, in its currency.</li>"
        "<li><b>Opening balances</b>: File &gt; Opening Balances: the day the books start, each bank account's "
        "balance, what customers and suppliers owed then, invoice by invoice, and every other balance.</li>"
        "<li><b>First entries</b>: bank lines on the Banking tab, journals on the Journals tab; the Reports tab shows "
        "where they went.</li></ol>"
        "<p>File &gt; Open Demo Books shows a sample company's books to look around in.</p>");
}

}  // namespace

void DashboardPage::load() {
    if (!session_.isOpen()) return;
    reports::Dashboard board;
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    try {
        // Both readings use the same today, so the figures and the charts agree even if midnight
        // passes in between.
        session_.runLong(this, tr("Working out the dashboard..."), [&] {
            board = reports::dashboard(session_.store(), today);
            charts_ = reports::dashboard_charts(session_.store(), today);
        });
    } catch (const std::exception& e) {
        // Only the text is replaced after a failure or a stop. The return skips showCharts, so the
        // charts on screen stay as they were.
        text_->setText(books::is_interruption(e)
                           ? tr("The dashboard was stopped; choose File > Refresh (F5) to work it out again.")
                           : tr("The dashboard could not be worked out: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The label shows rich text, so names and currencies from the books are escaped; a name with &
    // or < in it would otherwise be read as markup.
    const QString currency = QString::fromStdString(board.currency).toHtmlEscaped();
    const QString to = QString::fromStdString(board.period.to);
    const auto amount = [](double x, const QString& in) {
        return QStringLiteral("%1 %2").arg(QString::fromStdString(money::format_amount(x)), in);
    };
    QString html = tr("<h2>Financial year %1 to %2</h2>")
                       .arg(QString::fromStdString(board.period.year.first_day),
                            QString::fromStdString(board.period.year.last_day));
    // The guide appears only while the books have neither entries nor bank accounts; either one is
    // enough to make it go away.
    if (!board.has_entries && board.banks.empty()) html += first_steps();
    html += board.period.behind ? tr("<p>The latest year with entries; figures to %1.</p>").arg(to)
                                : tr("<p>Figures to today, %1.</p>").arg(to);
    html += QStringLiteral("<table cellpadding='4'>");
    // Adds one line to the table. With a report kind the figure becomes a link to that report, and
    // without one it is plain text, as for the retained earnings.
    auto row = [&](const QString& label, double value, std::optional<reports::ReportKind> report = std::nullopt) {
        const QString shown = report ? QStringLiteral("<a href='report:%1'>%2</a>")
                                           .arg(static_cast<int>(*report))
                                           .arg(amount(value, currency))
                                     : amount(value, currency);
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td></tr>").arg(label, shown);
    };
    // Revenue - expenses + exchange differences - taxation = net income.
    const auto pl = reports::ReportKind::profit_and_loss;
    // Amounts taken off are negated so that the rows read as a sum: revenue 1000, expenses -700,
    // exchange 20 and taxation -60 lead to a net income of 260. The net figure is taken from the
    // board and not added up here. Exchange and taxation rows are left out at zero, which does not
    // disturb the sum.
    row(tr("Revenue"), board.income.total_revenue, pl);
    row(tr("Expenses"), -board.income.total_expenses, pl);
    if (board.income.foreign_exchange != 0.0) row(tr("Exchange differences"), board.income.foreign_exchange, pl);
    if (board.income.taxation != 0.0) row(tr("Taxation"), -board.income.taxation, pl);
    row(tr("<b>Net income</b>"), board.income.net_income, pl);
    row(tr("Retained earnings brought forward"), board.retained.brought_forward + board.retained.earlier_years_open);
    row(tr("Retained earnings, this year's profit included"), board.retained.total());
    html += QStringLiteral("</table><h3>%1</h3><table cellpadding='4'>").arg(tr("Owed today, %1").arg(QString::fromStdString(today)));
    // Each figure with the report behind it.
    auto owed = [&](const QString& label, const reports::Dashboard::Owed& o, reports::ReportKind report,
                    const QString& report_name) {
        // The first arg call fills %1 to %3 in one pass, and the next two fill %4 and %5. Whether
        // something is overdue is left to is_money_left and not to a plain comparison with zero.
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td>%3</td><td><a href='report:%4'>%5</a></td></tr>")
                    .arg(label, amount(o.total, currency),
                         database::is_money_left(o.overdue) ? tr("<font color='#b00020'>%1 overdue</font>").arg(amount(o.overdue, currency))
                                           : tr("none overdue"))
                    .arg(static_cast<int>(report))
                    .arg(report_name);
    };
    owed(tr("Customers owe the business"), board.receivable, reports::ReportKind::aged_debtors, tr("Aged debtors"));
    owed(tr("The business owes its suppliers"), board.payable, reports::ReportKind::aged_creditors, tr("Aged creditors"));
    html += QStringLiteral("</table><h3>%1</h3><table cellpadding='4'>").arg(tr("Bank accounts"));
    if (board.banks.empty()) html += QStringLiteral("<tr><td>%1</td></tr>").arg(tr("None yet."));
    for (const auto& b : board.banks) {
        const QString own_currency = QString::fromStdString(b.currency).toHtmlEscaped();
        // The three texts are put in by a single arg call, so a bank whose name contains %2 keeps
        // it instead of having the balance written into it. The account's own balance is in its
        // own currency and the booked one in the currency of the books; an account without a
        // booked value says so in words.
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td></tr>")
                    .arg(QString::fromStdString(b.name).toHtmlEscaped(), amount(b.own_balance, own_currency),
                         b.booked ? amount(*b.booked, currency) : tr("not in the ledger"));
    }
    // The heading carries the end of the period, not today; the two differ when the latest year
    // with entries lies behind.
    html += QStringLiteral("</table><h3>%1</h3>").arg(tr("Unrealised exchange differences on %1").arg(to));
    if (board.exchange.empty()) html += tr("None.");
    for (const auto& [code, r] : board.exchange) {
        html += QStringLiteral("%1 (%2): %3<br>")
                    .arg(QString::fromStdString(r.account_name).toHtmlEscaped(),
                         QString::fromStdString(r.currency).toHtmlEscaped(), amount(r.adjustment, currency));
    }
    // The label changes in one go once the whole text is ready, and the charts follow from the
    // charts_ filled in the same run.
    text_->setText(html);
    showCharts();
}
