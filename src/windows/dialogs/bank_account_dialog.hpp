// Adding or editing a bank account: name, bank, number, currency and the
// chart account that holds it (a new one in Bank & Cash when none is chosen).
#pragma once

#include <optional>

#include "src/windows/dialogs/entry_dialog.hpp"

class QComboBox;
class QLineEdit;

class BankAccountDialog : public EntryDialog {
    Q_OBJECT

public:
    BankAccountDialog(tamsadle::database::DatabaseService& store, std::optional<std::int64_t> id,
                      QWidget* parent = nullptr);
    QLineEdit* name;
    QLineEdit* bank;
    QLineEdit* number;
    QComboBox* currency;
    QComboBox* account;
    std::optional<std::int64_t> savedId() const { return saved_; }

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    std::optional<std::int64_t> id_;
    std::optional<std::int64_t> saved_;
};
