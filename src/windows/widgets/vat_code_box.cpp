/*
 * Fills the list once, at construction, with the caller's text for no code and then the choices
 * for today's date. The code travels as item data, empty for the first entry.
 */
#include "src/windows/widgets/vat_code_box.hpp"

#include <QAbstractItemView>
#include <QDate>

#include "shared/trade/vat_invoice.hpp"

VatCodeBox::VatCodeBox(tamsadle::database::DatabaseService& store, const QString& none, QWidget* parent)
    : QComboBox(parent) {
    addItem(none, QString());
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    for (const auto& choice : tamsadle::trade::vat_code_choices(store, today)) {
        addItem(QString::fromStdString(choice.title), QString::fromStdString(choice.code));
    }
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

QString VatCodeBox::code() const { return currentData().toString(); }

// findData() gives -1 for a code that is not listed, which becomes index 0, the first entry.
void VatCodeBox::setCode(const QString& code) { setCurrentIndex(std::max(0, findData(code))); }
