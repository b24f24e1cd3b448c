/*
 * Turns the core's figures into Qt charts and renders a chart to an image or a PNG file. The chart
 * builders convert the figures into bar sets or line series while tracking the lowest and highest
 * value, from which valueAxis() makes the scale. The bar charts share barChart(), while the cash
 * chart builds its own lines over a date axis. A chart is returned without a parent, so the caller
 * takes it over. Rendering borrows a chart and puts it back into the scene and under the parent it
 * came from.
 */
#include "src/windows/widgets/charts.hpp"

#include <QDateTime>
#include <QGraphicsScene>
#include <QPainter>
#include <QPen>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

using namespace tamsadle;
using namespace QtCharts;

namespace {

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    QFont small = chart->legend()->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    chart->legend()->setFont(small);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// Axis labels a size smaller, so that twelve months fit a third of a window.
void smallLabels(QAbstractAxis* axis) {
    QFont small = axis->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    axis->setLabelsFont(small);
}

// A value axis from zero (or below it) to the largest figure, with room.
QValueAxis* valueAxis(double lowest, double highest) {
    auto* axis = new QValueAxis;
    // Figures from -200 to 1000 ask for -220 to 1100, which applyNiceNumbers() then rounds
    // outwards. With no figure above zero the top is 1, so a chart of zeros still has a range to
    // draw.
    axis->setRange(std::min(0.0, lowest) * 1.1, std::max(highest * 1.1, 1.0));
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->applyNiceNumbers();
    return axis;
}

// Sets of bars over categories, on an axis from zero (or below it); the
// legend names the sets when there are several.
QChart* barChart(const QString& title, const QList<QBarSet*>& sets, const QStringList& categories, double lowest,
                 double highest) {
    QChart* chart = newChart(title);
    auto* series = new QBarSeries;
    series->append(sets);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    smallLabels(x);
    chart->addAxis(x, Qt::AlignBottom);
    // A series can be attached to an axis only once the chart holds them both, hence the order of
    // the add and attach calls.
    series->attachAxis(x);
    auto* y = valueAxis(lowest, highest);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // A single set needs no legend, as the chart's title already says what the bars are.
    if (sets.size() < 2) chart->legend()->hide();
    return chart;
}

qint64 msecs(const std::string& iso) {
    // Noon keeps the point well inside its day; midnight can be missing in time zones that change
    // their clocks then.
    return QDateTime(QDate::fromString(QString::fromStdString(iso), Qt::ISODate), QTime(12, 0)).toMSecsSinceEpoch();
}

}  // namespace

QChart* incomeAndExpensesChart(const reports::DashboardCharts& f) {
    // The earlier year comes first, so its bars stand to the left of this year's in each month.
    const std::pair<const std::vector<reports::MonthFigures>*, std::string> years[] = {{&f.last_year, f.last_year_title},
                                                                                      {&f.this_year, f.year_title}};
    QStringList months;
    double highest = 0.0, lowest = 0.0;
    // Each month by its short name (a category's name must be its own: "J" thrice would be one).
    for (const auto& m : f.last_year.empty() ? f.this_year : f.last_year) months << QString::fromStdString(m.month);
    QList<QBarSet*> sets;
    for (const auto& [list, title] : years) {
        auto* income = new QBarSet(QObject::tr("%1 in").arg(QString::fromStdString(title)));
        auto* expenses = new QBarSet(QObject::tr("%1 out").arg(QString::fromStdString(title)));
        for (int i = 0; i < months.size(); ++i) {
            // The years are matched by position, and a shorter list is filled up with zeros: with
            // twelve months and five figures, positions 5 to 11 get 0.0. This keeps the sets as
            // long as the list of categories.
            const bool has = i < static_cast<int>(list->size());
            const double in = has ? (*list)[static_cast<std::size_t>(i)].income : 0.0;
            const double out = has ? (*list)[static_cast<std::size_t>(i)].expenses : 0.0;
            *income << in;
            *expenses << out;
            highest = std::max({highest, in, out});
            lowest = std::min({lowest, in, out});
        }
        sets << income << expenses;
    }
    return barChart(QObject::tr("Income and expenses by month"), sets, months, lowest, highest);
}

QChart* cashChart(const reports::DashboardCharts& f) {
    QChart* chart = newChart(QObject::tr("Bank and cash, and the forecast"));
    auto* actual = new QLineSeries;
    actual->setName(QObject::tr("At each month's end"));
    // Starting both at zero keeps the zero line within the scale even when the balances lie far
    // above it.
    double highest = 0.0, lowest = 0.0;
    for (const auto& p : f.cash) {
        actual->append(static_cast<qreal>(msecs(p.date)), p.value);
        highest = std::max(highest, p.value);
        lowest = std::min(lowest, p.value);
    }
    auto* forecast = new QLineSeries;
    forecast->setName(QObject::tr("Forecast"));
    QPen dashed(Qt::DashLine);
    dashed.setWidth(2);
    dashed.setColor(QColor(0xd0, 0x70, 0x20));
    forecast->setPen(dashed);
    // The forecast starts from the last actual point, so the dashed line joins the solid one
    // without a gap. That value is already counted in the highest and lowest.
    if (!f.cash.empty()) forecast->append(static_cast<qreal>(msecs(f.cash.back().date)), f.cash.back().value);
    for (const auto& p : f.forecast) {
        forecast->append(static_cast<qreal>(msecs(p.date)), p.value);
        highest = std::max(highest, p.value);
        lowest = std::min(lowest, p.value);
    }
    chart->addSeries(actual);
    chart->addSeries(forecast);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MMM yy"));
    // From the first month's end to the forecast's last week.
    const std::string first = !f.cash.empty() ? f.cash.front().date : (!f.forecast.empty() ? f.forecast.front().date : "");
    // When one list is empty, the other gives both ends of the axis. When both are empty, the
    // range is left unset.
    const std::string last = !f.forecast.empty() ? f.forecast.back().date : (!f.cash.empty() ? f.cash.back().date : "");
    if (!first.empty()) {
        x->setRange(QDateTime::fromMSecsSinceEpoch(msecs(first)), QDateTime::fromMSecsSinceEpoch(msecs(last)));
    }
    smallLabels(x);
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = valueAxis(lowest, highest);
    chart->addAxis(y, Qt::AlignLeft);
    for (auto* s : {actual, forecast}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    return chart;
}

QChart* debtorsChart(const reports::DashboardCharts& f) {
    auto* set = new QBarSet(QObject::tr("Owed"));
    QStringList bands;
    double highest = 0.0, lowest = 0.0;
    for (std::size_t i = 0; i < reports::AGE_BANDS; ++i) {
        *set << f.debtors[i];
        bands << QString::fromUtf8(reports::AGE_TITLES[i]);
        highest = std::max(highest, f.debtors[i]);
        lowest = std::min(lowest, f.debtors[i]);
    }
    return barChart(QObject::tr("What customers owe, by age"), {set}, bands, lowest, highest);
}

// Picks the columns to plot first, then the row, and gives up with null as soon as either is
// lacking. Nothing is allocated before those checks, so the early returns leave nothing behind.
QChart* reportChart(const reports::ReportTable& table) {
    // The columns of figures of periods or dates of their own (not a total,
    // nor a trial balance's debits beside its credits), and the last total row.
    std::vector<std::size_t> columns;
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::size_t i = 0; i < table.column_days.size() && i < table.columns.size(); ++i) {
        const auto& days = table.column_days[i];
        // A column without days has no period of its own, and the two cumulative titles would
        // dwarf the single periods beside them.
        if (!days || table.columns[i].title == "Total" || table.columns[i].title == "Year to date") continue;
        const std::pair<std::string, std::string> period{days->from, days->to};
        // Columns that share a period count once, by the first of them. A debit and a credit
        // column for the same dates therefore leave one column, too few for a chart.
        if (std::find(seen.begin(), seen.end(), period) != seen.end()) continue;
        seen.push_back(period);
        columns.push_back(i);
    }
    if (columns.size() < 2 || table.source) return nullptr;
    const reports::ReportRow* total = nullptr;
    for (const auto& row : table.rows) {
        // The loop runs on without a break, so a later total row replaces an earlier one.
        if (row.kind == reports::RowKind::total) total = &row;
    }
    if (!total) return nullptr;
    // The label is read from the second cell, so a total row needs at least two cells: at() throws
    // on a shorter one. A cell that holds no text makes the table's title name the set instead.
    const auto* label = std::get_if<std::string>(&total->cells.at(1));
    auto* set = new QBarSet(QString::fromStdString(label ? *label : table.title));
    QStringList titles;
    double highest = 0.0, lowest = 0.0;
    for (const std::size_t c : columns) {
        // A cell that is absent or holds no number is drawn as 0.0, which keeps the bars in step
        // with their titles, but has no say in the scale.
        const auto* value = c < total->cells.size() ? std::get_if<double>(&total->cells[c]) : nullptr;
        *set << (value ? *value : 0.0);
        titles << QString::fromStdString(table.columns[c].title);
        if (value) {
            highest = std::max(highest, *value);
            lowest = std::min(lowest, *value);
        }
    }
    return barChart(QString::fromStdString(table.title + ": " + (label ? *label : std::string())), {set}, titles,
                    lowest, highest);
}

QImage chartImage(QChart* chart, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // A chart drawn on its own scene, outside any window.
    QGraphicsScene scene;
    // Removing an item from its scene also parts it from its parent, so both are noted before the
    // move.
    QGraphicsItem* parent = chart->parentItem();
    QGraphicsScene* old = chart->scene();
    if (old) old->removeItem(chart);
    scene.addItem(chart);
    chart->resize(size);
    scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    {
        // The inner block ends the painter before the image is returned, since an image should not
        // be handed on while it is still being painted.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), scene.sceneRect());
    }
    // A scene deletes the items it still holds when it is destroyed, so the chart has to leave the
    // local scene before the function returns.
    scene.removeItem(chart);
    if (old) old->addItem(chart);
    if (parent) chart->setParentItem(parent);
    return image;
}

QString saveChartPng(QChart* chart, const QString& file, const QSize& size) {
    // Null is an ordinary input here, because reportChart() returns it for a report that it cannot
    // chart.
    if (!chart) return QObject::tr("There is no chart of this report.");
    const QImage image = chartImage(chart, size);
    if (!image.save(file, "PNG")) return QObject::tr("The chart could not be written to %1.").arg(file);
    return {};
}
