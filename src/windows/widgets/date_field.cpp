/*
 * Combines a line edit with a calendar popup, where the text itself is the only store of the date.
 * date() parses the text anew at each call, and a picked date is written back as text through
 * setDate(). Typing and picking thus both pass through textEdited(), which marks a bad text and
 * announces a new date.
 */
#include "src/windows/widgets/date_field.hpp"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {
QDate parse(const QString& text) {
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t, Qt::ISODate);
    // Only a text of exactly ten characters is taken as ISO; other lengths are left to the
    // locale's short format.
    if (date.isValid() && t.size() == 10) return date;
    date = QLocale().toDate(t, QLocale::ShortFormat);
    return date.isValid() ? date : QDate();
}
}  // namespace

DateField::DateField(const QDate& date, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    edit_->setMaxLength(10);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 16);
    calendar_ = new QToolButton(this);
    calendar_->setText(QStringLiteral("\u25BE"));
    calendar_->setToolTip(tr("Pick the date from a calendar"));
    calendar_->setPopupMode(QToolButton::InstantPopup);
    // Tab goes from the date to the next field; the calendar is a click away.
    calendar_->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(calendar_);
    auto* picker = new QCalendarWidget(menu);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(picker);
    menu->addAction(action);
    calendar_->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, picker, [this, picker] {
        if (this->date().isValid()) picker->setSelectedDate(this->date());
    });
    connect(picker, &QCalendarWidget::clicked, this, [this, menu](const QDate& picked) {
        menu->close();
        setDate(picked);
    });
    layout->addWidget(edit_, 1);
    layout->addWidget(calendar_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &DateField::textEdited);
    // Set after textChanged is connected, so that last_ already holds the starting date when the
    // user begins to type.
    setDate(date);
}

QDate DateField::date() const { return parse(edit_->text()); }

// An invalid date empties the field.
void DateField::setDate(const QDate& date) { edit_->setText(date.isValid() ? date.toString(Qt::ISODate) : QString()); }

void DateField::setReadOnly(bool read_only) {
    edit_->setReadOnly(read_only);
    calendar_->setEnabled(!read_only);
}

void DateField::textEdited() {
    const QDate now = date();
    // An empty field is not an error, whereas a half-typed "2025-0" is marked until it is
    // complete.
    const bool bad = !now.isValid() && !edit_->text().trimmed().isEmpty();
    edit_->setStyleSheet(bad ? QStringLiteral("QLineEdit { border: 1px solid #b00020; }") : QString());
    edit_->setToolTip(bad ? tr("Write the date as YYYY-MM-DD, for example 2025-06-30.")
                          : QLocale().toString(now, QLocale::LongFormat));
    // last_ keeps the last valid date while the text is empty or bad, so clearing 2025-06-30 and
    // typing it again emits nothing. Clearing the field emits nothing either; an owner that must
    // know of it has to read date().
    if (now.isValid() && now != last_) {
        last_ = now;
        emit dateChanged(now);
    }
}
