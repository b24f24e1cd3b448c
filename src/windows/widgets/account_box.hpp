// The choice of an account: code and name shown together, found by typing
// either.
#pragma once

#include <QComboBox>
#include <vector>

#include "shared/database.hpp"

class AccountBox : public QComboBox {
    Q_OBJECT

public:
    explicit AccountBox(QWidget* parent = nullptr);
    void setAccounts(const std::vector<tamsadle::database::AccountListing>& accounts, bool active_only = true);
    // The code chosen or typed (a typed text starting with a code counts);
    // empty when none.
    QString code() const;
    void setCode(const QString& code);

    static QString label(const tamsadle::database::AccountListing& account);
};
