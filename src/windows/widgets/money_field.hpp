// An amount of money as a user types it: right-aligned, "1,000.00" accepted,
// shown with thousands separators once typed; a text that is no amount is
// marked.
#pragma once

#include <QLineEdit>
#include <optional>

class MoneyField : public QLineEdit {
    Q_OBJECT

public:
    explicit MoneyField(QWidget* parent = nullptr);
    // The amount typed; 0 for an empty field, absent for a text that is no amount.
    std::optional<double> amount() const;
    void setAmount(double amount);

private:
    void mark();
};

// An amount typed into any text: 0 when empty, absent when no amount.
std::optional<double> amount_from_text(const QString& text);
