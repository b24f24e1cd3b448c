/*
 * Shows the versions of one record in a list, with the selected one written out below it, and can
 * bring a version back. load() reads the versions and selects the newest; a move in the list calls
 * showVersion(), which fills the lower pane. restoreVersion() makes its change through the session
 * and then loads again, so the list also shows the new version. What may be restored depends on
 * the operation that the record's kind maps to: without one, or without the right to it, the
 * button stays off.
 */
#include "src/windows/dialogs/history_dialog.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QVBoxLayout>

#include "src/windows/books_session.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;
using history::RecordVersion;

QString valuesText(const history::Values& values) {
    QStringList lines;
    for (const auto& [column, value] : values) {
        lines << QStringLiteral("%1: %2").arg(QString::fromStdString(column),
                                              value ? QString::fromStdString(*value) : QObject::tr("(none)"));
    }
    return lines.join(QLatin1Char('\n'));
}

// Goes through the columns of `after` only, so a column found only in `before` is not listed. A
// missing or null value reads "(none)": a reference of "A1" that was cleared gives "reference: A1
// → (none)". Added and deleted records have only one side to show, so their values are listed
// whole.
QString changeText(const history::HistoryEntry& e) {
    if (e.action != "changed") return valuesText(e.action == "deleted" ? e.before : e.after);
    QStringList parts;
    for (const auto& [column, after] : e.after) {
        const auto before = e.before.find(column);
        parts << QStringLiteral("%1: %2 \u2192 %3")
                     .arg(QString::fromStdString(column),
                          before != e.before.end() && before->second ? QString::fromStdString(*before->second)
                                                                     : QObject::tr("(none)"),
                          after ? QString::fromStdString(*after) : QObject::tr("(none)"));
    }
    return parts.join(QStringLiteral("; "));
}

QString changedBy(const history::HistoryEntry& e) {
    return e.user ? QString::fromStdString(*e.user) : QObject::tr("Owner");
}

HistoryDialog::HistoryDialog(BooksSession& session, std::string kind, std::int64_t record_id, QWidget* parent)
    : QDialog(parent), session_(session), kind_(std::move(kind)), record_id_(record_id) {
    setObjectName(QStringLiteral("historyDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("historyHeading"));
    layout->addWidget(heading);
    // The last function gives each row its version number as id, which is what load() selects by.
    versions_ = new RecordModel<RecordVersion>(
        {{tr("Version"), CellKind::text, [](const RecordVersion& v) { return v.version; }},
         {tr("When (UTC)"), CellKind::text,
          [](const RecordVersion& v) { return QString::fromStdString(v.entry.changed_at); }},
         {tr("By"), CellKind::text, [](const RecordVersion& v) { return changedBy(v.entry); }},
         {tr("From"), CellKind::text, [](const RecordVersion& v) { return QString::fromStdString(v.entry.program); }},
         {tr("What"), CellKind::text,
          [](const RecordVersion& v) {
              const QString action = QString::fromStdString(v.entry.action);
              return v.entry.restores ? tr("%1 (restored)").arg(action) : action;
          }},
         {tr("Changes"), CellKind::text,
          [](const RecordVersion& v) { return v.entry.action == "changed" ? changeText(v.entry) : QString(); }}},
        [](const RecordVersion& v) { return v.version; }, this);
    auto* split = new QSplitter(Qt::Vertical, this);
    view_ = new ListView(versions_, split);
    view_->setObjectName(QStringLiteral("versionsView"));
    view_->keepModelOrder();
    view_->setStretchColumn(5);
    detail_ = new QPlainTextEdit(split);
    detail_->setObjectName(QStringLiteral("versionDetail"));
    detail_->setReadOnly(true);
    layout->addWidget(split, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    restore_ = buttons->addButton(tr("&Restore This Version..."), QDialogButtonBox::ActionRole);
    restore_->setObjectName(QStringLiteral("restoreVersion"));
    // A kind without a restore operation turns the button off for everyone; otherwise the session
    // decides whether this user may, and gives the reason for the tooltip.
    const auto operation = history::restore_operation(kind_);
    if (!operation) {
        restore_->setEnabled(false);
        restore_->setToolTip(tr("A %1 changes only through its own work, not from its history.")
                                 .arg(QString::fromStdString(history::kind_name(kind_))));
    } else if (!session_.may(*operation)) {
        restore_->setEnabled(false);
        restore_->setToolTip(session_.whyNot(*operation));
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(restore_, &QPushButton::clicked, this, [this] {
        // The view's index belongs to its proxy, which may order rows differently, so it is mapped
        // back to the model first. With no current row the mapped row is -1, hence the test of the
        // result.
        if (const auto* v = versions_->record(view_->proxy()->mapToSource(view_->currentIndex()).row())) {
            restoreVersion(v->version, true);
        }
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showVersion(); });
    load();
    // Must follow load(), because the heading takes its label from the newest version. A record
    // without history, or one that could not be read, is named by its kind and id instead.
    const QString word = QString::fromStdString(history::kind_name(kind_));
    const QString label = versions().empty() ? tr("%1 %2").arg(word).arg(record_id_)
                                             : QString::fromStdString(versions().back().entry.label);
    heading->setText(tr("History of %1").arg(label));
    setWindowTitle(tr("History of %1").arg(label));
    resize(900, 520);
}

void HistoryDialog::load() {
    try {
        versions_->setRecords(session_.books().read([&] { return history::record_versions(session_.store(), kind_, record_id_); }));
    } catch (const std::exception& e) {
        // A failed read is reported in the lower pane and leaves the list as it was.
        detail_->setPlainText(QString::fromUtf8(e.what()));
        return;
    }
    // Selects the newest version by its number: with five versions, id 5. This relies on the
    // versions being numbered from 1 without gaps.
    view_->selectId(static_cast<int>(versions().size()));
    showVersion();
}

void HistoryDialog::showVersion() {
    const auto* v = versions_->record(view_->proxy()->mapToSource(view_->currentIndex()).row());
    if (!v) {
        // Tells a record without any history from a list in which no row is current.
        detail_->setPlainText(versions().empty() ? tr("The history holds no change of this record.") : QString());
        return;
    }
    // A version without a state is a deletion, so there are no values or lines to write out.
    if (!v->state) return detail_->setPlainText(tr("This change deleted the record."));
    QString text = tr("After this change:\n%1").arg(valuesText(*v->state));
    for (std::size_t i = 0; i < v->lines.size(); ++i) {
        text += QStringLiteral("\n\n") + tr("Line %1:\n%2").arg(i + 1).arg(valuesText(v->lines[i]));
    }
    detail_->setPlainText(text);
}

// True only when the change was made; false also when the kind has no restore operation or the
// user declines.
bool HistoryDialog::restoreVersion(int version, bool confirm) {
    const auto operation = history::restore_operation(kind_);
    if (!operation) return false;
    if (confirm && QMessageBox::question(this, tr("Restore"),
                                         tr("Bring this record back to version %1? The restore is a new change, kept "
                                            "in the history like any other.")
                                             .arg(version)) != QMessageBox::Yes) {
        return false;
    }
    QString problem;
    // Ends the connection when the method returns, so the handler cannot write to `problem` once
    // that is gone. It is declared after `problem` and therefore destroyed before it.
    QObject guard;
    connect(&session_, &BooksSession::problem, &guard, [&problem](const QString& what) { problem = what; });
    const bool made = session_.change(*operation, BooksSession::Change::everything, [&] {
        return history::restore_version(session_.store(), kind_, record_id_, version);
    });
    // A caller that asked for no confirmation gets no message box either, only the returned value.
    if (!made && confirm) QMessageBox::warning(this, tr("Restore"), problem);
    load();
    return made;
}
