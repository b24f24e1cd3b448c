#include "src/windows/dialogs/books_dialog.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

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
