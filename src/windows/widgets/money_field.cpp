/*
 * A line edit that checks its text at each change and reformats it when editing ends. The text is
 * the only store of the amount, which amount() parses on demand.
 */
#include "src/windows/widgets/money_field.hpp"

#include "shared/money.hpp"

std::optional<double> amount_from_text(const QString& text) {
    if (text.trimmed().isEmpty()) return 0.0;
    return tamsadle::money::parse_amount(text.toStdString());
}

MoneyField::MoneyField(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(QStringLiteral("0.00"));
    connect(this, &QLineEdit::textChanged, this, &MoneyField::mark);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // An empty field also reads as 0, so it is tested apart and stays empty instead of turning
        // into a formatted zero. A text that is no amount is left for the user to correct.
        if (const auto value = amount(); value && !text().trimmed().isEmpty()) setAmount(*value);
    });
}

std::optional<double> MoneyField::amount() const { return amount_from_text(text()); }

void MoneyField::setAmount(double amount) {
    setText(QString::fromStdString(tamsadle::money::format_amount(amount)));
}

void MoneyField::mark() {
    const auto value = amount();
    QString style;
    if (!value) {
        style = QStringLiteral("QLineEdit { border: 1px solid #b00020; }");
        setToolTip(tr("Type an amount such as 1,000.00"));
    } else {
        // A negative amount is valid and is only coloured, while a bad text gets a border and a
        // hint.
        if (*value < 0) style = QStringLiteral("QLineEdit { color: #b00020; }");
        setToolTip(QString());
    }
    setStyleSheet(style);
}
