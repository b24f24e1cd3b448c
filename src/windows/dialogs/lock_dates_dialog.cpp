#include "src/windows/dialogs/lock_dates_dialog.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>

#include "shared/ledger/lock_dates.hpp"
#include "src/windows/widgets/date_field.hpp"

using namespace tamsadle;

namespace {

QDate date_of(const std::optional<std::string>& d, const QDate& otherwise) {
    return d ? QDate::fromString(QString::fromStdString(*d), Qt::ISODate) : otherwise;
}

}  // namespace

LockDatesDialog::LockDatesDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Lock Dates"), parent), store_(store) {
    const auto now = ledger::lock_dates(store);
    const QDate last_year_end(QDate::currentDate().year() - 1, 12, 31);
    locked = new QCheckBox(tr("Nothing on or before this date changes, but by an administrator"), this);
    locked->setObjectName(QStringLiteral("locked"));
    locked->setChecked(now.lock_date.has_value());
    lock_date = new DateField(date_of(now.lock_date, last_year_end), this);
    lock_date->setObjectName(QStringLiteral("lockDate"));
    hard_locked = new QCheckBox(tr("Nothing on or before this date changes at all"), this);
    hard_locked->setObjectName(QStringLiteral("hardLocked"));
    hard_locked->setChecked(now.hard_lock_date.has_value());
    hard_lock_date = new DateField(date_of(now.hard_lock_date, last_year_end), this);
    hard_lock_date->setObjectName(QStringLiteral("hardLockDate"));
    const auto follow = [this] {
        lock_date->setEnabled(locked->isChecked());
        hard_lock_date->setEnabled(hard_locked->isChecked());
    };
    connect(locked, &QCheckBox::toggled, this, follow);
    connect(hard_locked, &QCheckBox::toggled, this, follow);
    follow();
    QString moves;
    int shown = 0;
    for (const auto& c : ledger::lock_date_changes(store)) {
        if (++shown > 5) break;
        moves += tr("%1: %2 moved the %3 from %4 to %5\n")
                     .arg(QString::fromStdString(c.changed_at),
                          c.changed_by.empty() ? tr("the owner") : QString::fromStdString(c.changed_by),
                          c.kind == "hard" ? tr("hard lock date") : tr("lock date"),
                          c.from ? QString::fromStdString(*c.from) : tr("none"),
                          c.to ? QString::fromStdString(*c.to) : tr("none"));
    }
    changes = new QLabel(moves.isEmpty() ? tr("Not moved yet.") : moves.trimmed(), this);
    changes->setObjectName(QStringLiteral("lockDateChanges"));
    changes->setWordWrap(true);
    form_->addRow(tr("&Lock date"), locked);
    form_->addRow(QString(), lock_date);
    form_->addRow(tr("&Hard lock date"), hard_locked);
    form_->addRow(QString(), hard_lock_date);
    form_->addRow(tr("Moves"), changes);
    watchFields();
}

QString LockDatesDialog::save() {
    ledger::LockDates wanted;
    if (locked->isChecked()) {
        if (!lock_date->date().isValid()) return tr("Write the lock date as YYYY-MM-DD.");
        wanted.lock_date = lock_date->isoText().toStdString();
    }
    if (hard_locked->isChecked()) {
        if (!hard_lock_date->date().isValid()) return tr("Write the hard lock date as YYYY-MM-DD.");
        wanted.hard_lock_date = hard_lock_date->isoText().toStdString();
    }
    return error_of(ledger::set_lock_dates(store_, wanted));
}
