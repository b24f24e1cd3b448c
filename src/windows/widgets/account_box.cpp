/*
 * An editable combo box that carries each account's code as item data behind its visible label.
 * Refilling reads code() before the list is cleared and hands the result to setCode() afterwards,
 * so a code missing from the new list survives as typed text.
 */
#include "src/windows/widgets/account_box.hpp"

#include <QCompleter>
#include <QLineEdit>

AccountBox::AccountBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Long account names do not widen the window.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    lineEdit()->setPlaceholderText(tr("Code or name"));
    completer()->setCompletionMode(QCompleter::PopupCompletion);
    completer()->setFilterMode(Qt::MatchContains);
    completer()->setCaseSensitivity(Qt::CaseInsensitive);
}

QString AccountBox::label(const tamsadle::database::AccountListing& account) {
    return QStringLiteral("%1  %2").arg(QString::fromStdString(account.code), QString::fromStdString(account.name));
}

void AccountBox::setAccounts(const std::vector<tamsadle::database::AccountListing>& accounts, bool active_only) {
    const QString chosen = code();
    clear();
    for (const auto& account : accounts) {
        if (active_only && !account.active) continue;
        addItem(label(account), QString::fromStdString(account.code));
    }
    setCode(chosen);
}

QString AccountBox::code() const {
    const QString text = currentText().trimmed();
    if (text.isEmpty()) return {};
    // A text equal to a whole label gives that entry's code. Otherwise the first word counts if it
    // is a listed code or a number: "5001 abc" gives "5001", while an unlisted word such as
    // "sales" gives an empty code.
    const int exact = findText(text);
    if (exact >= 0) return itemData(exact).toString();
    // A code typed alone, known or not (the books then say it is unknown).
    const QString first = text.section(QLatin1Char(' '), 0, 0);
    bool number = false;
    first.toLongLong(&number);
    return findData(first) >= 0 || number ? first : QString();
}

void AccountBox::setCode(const QString& code) {
    const int index = findData(code);
    setCurrentIndex(index);
    // This must follow setCurrentIndex(), which empties the edit text when the index is -1.
    if (index < 0) setEditText(code);
}
