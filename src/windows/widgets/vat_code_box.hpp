// The choice of a VAT code, each titled with its rate ("S – Standard rate
// 20%"), with a first entry for none of its own (its text given: "No VAT",
// "The books' default").
#pragma once

#include <QComboBox>

#include "shared/database.hpp"

class VatCodeBox : public QComboBox {
    Q_OBJECT

public:
    VatCodeBox(tamsadle::database::DatabaseService& store, const QString& none, QWidget* parent = nullptr);
    // The code chosen; empty for the first entry.
    QString code() const;
    void setCode(const QString& code);
};
