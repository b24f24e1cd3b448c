#include "src/windows/dialogs/backup_settings_dialog.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "shared/backup/backup.hpp"

using namespace tamsadle;

BackupSettingsDialog::BackupSettingsDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Backup Settings"), parent), store_(store) {
    const auto now = backup::backup_settings(store);
    folder = new QLineEdit(QString::fromStdString(now.folder.string()), this);
    folder->setObjectName(QStringLiteral("backupFolder"));
    auto* browse = new QPushButton(tr("&Browse..."), this);
    auto* row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(browse);
    const auto count = [this](int value, const QString& name, const QString& suffix) {
        auto* box = new QSpinBox(this);
        box->setObjectName(name);
        box->setRange(0, 1000);
        box->setValue(value);
        box->setSuffix(suffix);
        return box;
    };
    last = count(now.keep.last, QStringLiteral("keepLast"), tr(" backups"));
    daily = count(now.keep.daily, QStringLiteral("keepDaily"), tr(" days"));
    monthly = count(now.keep.monthly, QStringLiteral("keepMonthly"), tr(" months"));
    when_closing = new QCheckBox(tr("Back up the books each time they are closed"), this);
    when_closing->setObjectName(QStringLiteral("backupWhenClosing"));
    when_closing->setChecked(now.when_closing);
    form_->addRow(tr("&Folder"), row);
    form_->addRow(tr("Keep the &newest"), last);
    form_->addRow(tr("and one a &day for"), daily);
    form_->addRow(tr("and one a &month for"), monthly);
    form_->addRow(QString(), when_closing);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, tr("Backups' Folder"), folder->text());
        if (!chosen.isEmpty()) folder->setText(chosen);
    });
    watchFields();
}

QString BackupSettingsDialog::save() {
    backup::BackupSettings s;
    s.folder = folder->text().trimmed().toStdString();
    s.keep = {last->value(), daily->value(), monthly->value()};
    s.when_closing = when_closing->isChecked();
    return error_of(backup::save_backup_settings(store_, s));
}
