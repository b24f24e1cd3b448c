/*
 * Carries a dialog's save through the session's door, locks a dialog for reading only, and adds a
 * History button when the dialog is first shown. A derived dialog describes itself beforehand
 * through offerLateEntries, setShowsRecord and offerHistory; these only store what throughDoor and
 * showEvent later act on. The function that opens a history is shared by all dialogs, while the
 * rest is kept per dialog.
 */
#include "src/windows/dialogs/books_dialog.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

#include "shared/vat/periods.hpp"

// May run the save twice, so it must read the form afresh and be fit to repeat after a refusal.
// The first problem is returned unchanged if no late entry applies or the user declines.
QString BooksDialog::throughDoor(const std::function<QString()>& save) {
    const auto run = [this](const std::function<QString()>& s) { return door_ ? door_(s) : s(); };
    const QString problem = run(save);
    if (problem.isEmpty() || !lateStore_ || showsRecord_) return problem;
    const std::string date = lateDate_();
    // A save can fail for other reasons, so the date is checked on its own: the offer is made only
    // when it lies in a filed period.
    if (!tamsadle::vat::filed_period_problem(*lateStore_, date)) return problem;
    const QString question =
        problem + QStringLiteral("\n\n") +
        QCoreApplication::translate("BooksDialog", "Enter it as a late item instead? It stays dated %1 and is counted "
                                                   "in the next VAT return not yet filed.")
            .arg(QString::fromStdString(date));
    if (QMessageBox::question(this, windowTitle(), question) != QMessageBox::Yes) return problem;
    // The LateEntries object lives just as long as the second save, which goes through the door
    // like the first.
    return run([&] {
        tamsadle::vat::LateEntries late(*lateStore_);
        return save();
    });
}

// Works on the child widgets that exist at the time of the call, so the fields must be built
// before it.
void BooksDialog::showReadOnly(const QString& why) {
    readOnly_ = true;
    for (auto* field : findChildren<QLineEdit*>()) field->setReadOnly(true);
    for (auto* field : findChildren<QPlainTextEdit*>()) field->setReadOnly(true);
    for (auto* field : findChildren<QTextEdit*>()) field->setReadOnly(true);
    for (auto* field : findChildren<QAbstractSpinBox*>()) field->setReadOnly(true);
    for (auto* box : findChildren<QComboBox*>()) box->setEnabled(false);
    for (auto* box : findChildren<QCheckBox*>()) box->setEnabled(false);
    for (auto* button : findChildren<QRadioButton*>()) button->setEnabled(false);
    for (auto* button : findChildren<QToolButton*>()) button->setEnabled(false);
    for (auto* view : findChildren<QAbstractItemView*>()) view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (auto* button : findChildren<QPushButton*>()) {
        auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
        // A button outside a button box, such as one that picks a file, is disabled but stays in
        // view.
        if (!box) {
            button->setEnabled(false);
            continue;
        }
        const auto role = box->buttonRole(button);
        if (role == QDialogButtonBox::RejectRole) {
            button->setText(QCoreApplication::translate("BooksDialog", "Close"));
        } else if (role != QDialogButtonBox::HelpRole) {
            button->hide();
        }
    }
    setWindowTitle(QCoreApplication::translate("BooksDialog", "%1 (read only)").arg(windowTitle()));
    setToolTip(why);
}

namespace {

BooksDialog::HistoryOpener& history_opener() {
    // Made on first use, so it is ready however early the opener is set.
    static BooksDialog::HistoryOpener opener;
    return opener;
}

}  // namespace

void BooksDialog::setHistoryOpener(HistoryOpener opener) { history_opener() = std::move(opener); }

void BooksDialog::offerHistory(const std::string& kind, std::int64_t id) {
    historyKind_ = kind;
    historyId_ = id;
}

void BooksDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and the flag keeps a second button from being added.
    if (historyOffered_ || historyKind_.empty() || !history_opener()) return;
    auto* buttons = findChild<QDialogButtonBox*>();
    if (!buttons) return;
    historyOffered_ = true;
    // Adding a button lays the box out again, showing the buttons a
    // read-only dialog hid: they are hidden again.
    QList<QAbstractButton*> hidden;
    for (auto* button : buttons->buttons()) {
        if (button->isHidden()) hidden << button;
    }
    // The help role is the one showReadOnly leaves alone, so the button stays usable if the dialog
    // is locked after being shown.
    QPushButton* history = buttons->addButton(tr("&History..."), QDialogButtonBox::HelpRole);
    for (auto* button : hidden) button->hide();
    history->setObjectName(QStringLiteral("recordHistory"));
    connect(history, &QPushButton::clicked, this,
            [this] { history_opener()(this, historyKind_, historyId_); });
}
