// A date as a user types it: YYYY-MM-DD (or the locale's short format), kept
// exactly as typed, with a calendar to pick from. A text that is no date is
// marked and gives no date, instead of being turned into another one.
#pragma once

#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

class DateField : public QWidget {
    Q_OBJECT

public:
    explicit DateField(const QDate& date = {}, QWidget* parent = nullptr);
    // The date typed; invalid while the text is no date.
    QDate date() const;
    QString isoText() const { return date().toString(Qt::ISODate); }
    void setDate(const QDate& date);
    QLineEdit* lineEdit() const { return edit_; }
    void setReadOnly(bool read_only);

signals:
    // The text became a date, other than the one before.
    void dateChanged(const QDate& date);

private:
    void textEdited();
    QLineEdit* edit_;
    QToolButton* calendar_;
    QDate last_;
};
