/*
 * Gives entry forms a common frame: a form layout that the derived dialog fills, one label for
 * problems and notes, and Save and Cancel. Save leads to accept(), which runs the derived save()
 * inside throughDoor() and closes the dialog only when the text that comes back is empty. Cancel
 * leads to reject(), which asks first if a watched field has changed.
 */
#include "src/windows/dialogs/entry_dialog.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

// A refusal without a text still gets one, because callers take an empty string to mean success.
QString error_of(const tamsadle::database::ResultRecord& r) {
    return r.success ? QString() : QString::fromStdString(r.error.value_or("The change was refused."));
}

EntryDialog::EntryDialog(const QString& title, QWidget* parent) : BooksDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(460);  // room for a bank line's description or a long name
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EntryDialog::reject);
    layout->addWidget(buttons);
}

QString EntryDialog::problem() const { return problem_->text(); }

void EntryDialog::showProblem(const QString& problem) {
    // Sets the colour again, since showNote() clears it on the same label.
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setText(problem);
}

void EntryDialog::showNote(const QString& note) {
    problem_->setStyleSheet(QString());
    problem_->setText(note);
}

// Connects only the fields that exist by now, so call it after they are created and filled:
// toggled and valueChanged also fire when code sets a value.
void EntryDialog::watchFields() {
    for (auto* edit : findChildren<QLineEdit*>()) connect(edit, &QLineEdit::textEdited, this, &EntryDialog::markChanged);
    for (auto* box : findChildren<QComboBox*>()) {
        connect(box, qOverload<int>(&QComboBox::activated), this, &EntryDialog::markChanged);
    }
    for (auto* box : findChildren<QCheckBox*>()) connect(box, &QCheckBox::toggled, this, &EntryDialog::markChanged);
    for (auto* box : findChildren<QSpinBox*>()) {
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &EntryDialog::markChanged);
    }
}

void EntryDialog::showReadOnly(const QString& why) {
    BooksDialog::showReadOnly(why);
    problem_->setText(why);
}

void EntryDialog::accept() {
    if (isReadOnly()) return QDialog::reject();
    const QString what = throughDoor([this] { return save(); });
    showProblem(what);
    if (what.isEmpty()) QDialog::accept();
}

void EntryDialog::reject() {
    // A hidden dialog closes without asking, so no question box waits for an answer.
    if (changed_ && isVisible() &&
        QMessageBox::question(this, windowTitle(), tr("Throw away what was entered?"),
                              QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Discard) {
        return;
    }
    QDialog::reject();
}
