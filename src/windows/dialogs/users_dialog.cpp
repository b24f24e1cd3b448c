#include "src/windows/dialogs/users_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "shared/access/users.hpp"

using namespace tamsadle;
using access::Feature;
using access::Right;
using access::Role;

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
constexpr Role ROLES[] = {Role::administrator, Role::standard, Role::read_only};
}  // namespace

UsersDialog::UsersDialog(BooksSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setWindowTitle(tr("Users"));
    setMinimumSize(960, 560);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    users = new QTableWidget(0, 4, this);
    users->setObjectName(QStringLiteral("usersList"));
    users->setHorizontalHeaderLabels({tr("Username"), tr("Full name"), tr("Role"), tr("Active")});
    users->setSelectionBehavior(QAbstractItemView::SelectRows);
    users->setSelectionMode(QAbstractItemView::SingleSelection);
    users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    users->verticalHeader()->hide();
    users->horizontalHeader()->setSectionResizeMode(static_cast<int>(UserColumn::full_name), QHeaderView::Stretch);
    rights = new QTableWidget(0, 4, this);
    rights->setObjectName(QStringLiteral("userRights"));
    rights->setHorizontalHeaderLabels({tr("View"), tr("Add"), tr("Edit"), tr("Delete")});
    rights->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QStringList areas;
    for (const Feature f : access::ALL_FEATURES) areas << q(access::feature_title(f));
    rights->setRowCount(static_cast<int>(areas.size()));
    rights->setVerticalHeaderLabels(areas);
    top->addWidget(users, 2);
    top->addWidget(rights, 3);
    layout->addLayout(top, 1);

    auto* bar = new QHBoxLayout;
    auto* add = addButton = new QPushButton(
        access::has_users(session_.store()) ? tr("&Add User...") : tr("&Add the First Administrator..."), this);
    role = new QComboBox(this);
    for (const Role r : ROLES) role->addItem(q(access::role_name(r)), static_cast<int>(r));
    auto* apply = new QPushButton(tr("Set &Role"), this);
    auto* active = new QPushButton(tr("Acti&vate / Deactivate"), this);
    auto* reset = new QPushButton(tr("Reset &Password..."), this);
    auto* remove = new QPushButton(tr("&Delete"), this);
    bar->addWidget(add);
    bar->addWidget(role);
    for (auto* b : {apply, active, reset, remove}) bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);
    failures = new QTableWidget(0, 4, this);
    failures->setObjectName(QStringLiteral("signInFailures"));
    failures->setHorizontalHeaderLabels({tr("Name tried"), tr("Failures"), tr("Last (UTC)"), tr("Waits until (UTC)")});
    failures->setSelectionBehavior(QAbstractItemView::SelectRows);
    failures->setSelectionMode(QAbstractItemView::SingleSelection);
    failures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failures->verticalHeader()->hide();
    failures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    failures->horizontalHeader()->setStretchLastSection(true);
    failures->setMaximumHeight(130);
    auto* failures_bar = new QHBoxLayout;
    failures_bar->addWidget(new QLabel(tr("Failed sign-ins:"), this));
    failures_bar->addStretch(1);
    auto* clear = new QPushButton(tr("Let &Try Again"), this);
    clear->setToolTip(tr("Forget the failed sign-ins of the name chosen, so it may sign in at once"));
    failures_bar->addWidget(clear);
    layout->addLayout(failures_bar);
    layout->addWidget(failures);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("usersMessage"));
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(close);

    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] { addUser(); });
    connect(apply, &QPushButton::clicked, this, &UsersDialog::applyRole);
    connect(active, &QPushButton::clicked, this, &UsersDialog::toggleActive);
    connect(reset, &QPushButton::clicked, this, [this] { resetPassword(); });
    connect(remove, &QPushButton::clicked, this, &UsersDialog::deleteUser);
    connect(clear, &QPushButton::clicked, this, &UsersDialog::clearFailures);
    connect(users, &QTableWidget::currentCellChanged, this, &UsersDialog::showRights);
    connect(rights, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || chosen().isEmpty()) return;
        const Feature feature = access::ALL_FEATURES[item->row()];
        const Right right = access::ALL_RIGHTS[item->column()];
        changed(access::set_user_right(session_.store(), session_.user(), chosen().toStdString(), feature, right,
                                                item->checkState() == Qt::Checked));
    });
    load();
}

QString UsersDialog::message() const { return message_->text(); }

QString UsersDialog::chosen() const {
    const int row = users->currentRow();
    return row >= 0 && users->item(row, 0) ? users->item(row, 0)->text() : QString();
}

void UsersDialog::choose(const QString& username) {
    for (int row = 0; row < users->rowCount(); ++row) {
        if (users->item(row, 0)->text().compare(username, Qt::CaseInsensitive) == 0) users->setCurrentCell(row, 0);
    }
}

void UsersDialog::load() {
    const QString current = chosen();
    listed_ = access::list_users(session_.store());
    users->setRowCount(static_cast<int>(listed_.size()));
    for (int row = 0; row < static_cast<int>(listed_.size()); ++row) {
        const auto& u = listed_[static_cast<std::size_t>(row)];
        users->setItem(row, 0, new QTableWidgetItem(q(u.username)));
        users->setItem(row, 1, new QTableWidgetItem(q(u.full_name)));
        users->setItem(row, 2, new QTableWidgetItem(q(access::role_name(u.role))));
        users->setItem(row, 3, new QTableWidgetItem(u.active ? tr("Yes") : tr("No")));
    }
    if (!current.isEmpty()) choose(current);
    if (users->currentRow() < 0 && users->rowCount() > 0) users->setCurrentCell(0, 0);
    showRights();
    const auto failed = access::list_sign_in_failures(session_.store(), session_.user());
    failures->setRowCount(static_cast<int>(failed.size()));
    for (int row = 0; row < static_cast<int>(failed.size()); ++row) {
        const auto& f = failed[static_cast<std::size_t>(row)];
        failures->setItem(row, 0, new QTableWidgetItem(q(f.username)));
        failures->setItem(row, 1, new QTableWidgetItem(QString::number(f.failures)));
        failures->setItem(row, 2, new QTableWidgetItem(q(f.last_failed_at)));
        failures->setItem(row, 3, new QTableWidgetItem(f.locked_until.empty() ? tr("may try now") : q(f.locked_until)));
    }
}

void UsersDialog::clearFailures() {
    const int row = failures->currentRow();
    if (row < 0 || !failures->item(row, 0)) return;
    changed(access::clear_sign_in_failures(session_.store(), session_.user(), failures->item(row, 0)->text().toStdString()));
}

void UsersDialog::showRights() {
    filling_ = true;
    const QString name = chosen();
    const access::UserListing* user = nullptr;
    for (const auto& u : listed_) {
        if (q(u.username) == name) user = &u;
    }
    for (int row = 0; row < rights->rowCount(); ++row) {
        for (int column = 0; column < rights->columnCount(); ++column) {
            auto* cell = new QTableWidgetItem;
            const Feature feature = access::ALL_FEATURES[row];
            const bool has = user && user->rights.count(feature) && user->rights.at(feature).has(access::ALL_RIGHTS[column]);
            cell->setCheckState(has ? Qt::Checked : Qt::Unchecked);
            // An administrator has every right; other roles are set here.
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            if (user && user->role != Role::administrator) flags |= Qt::ItemIsUserCheckable;
            cell->setFlags(flags);
            rights->setItem(row, column, cell);
        }
    }
    if (user) role->setCurrentIndex(role->findData(static_cast<int>(user->role)));
    filling_ = false;
}

void UsersDialog::changed(const database::ResultRecord& result) {
    message_->setText(result.success ? QString() : QString::fromStdString(result.error.value_or("")));
    load();
}

QString UsersDialog::askPassword(const QString& title) {
    bool ok = false;
    const QString first = QInputDialog::getText(this, title, tr("Password (at least %1 characters):")
                                                                 .arg(access::MINIMUM_PASSWORD_LENGTH),
                                                QLineEdit::Password, {}, &ok);
    if (!ok) return {};
    const QString again = QInputDialog::getText(this, title, tr("The same password again:"), QLineEdit::Password, {}, &ok);
    if (!ok) return {};
    if (first != again) {
        message_->setText(tr("The two passwords differ; nothing was changed."));
        return {};
    }
    return first;
}

void UsersDialog::addUser(const QString& username, const QString& full_name, Role chosen_role, const QString& password) {
    QString name = username, full = full_name, secret = password;
    Role r = access::has_users(session_.store()) ? chosen_role : Role::administrator;
    if (name.isEmpty()) {
        bool ok = false;
        name = QInputDialog::getText(this, tr("Add a User"), tr("Username:"), QLineEdit::Normal, {}, &ok);
        if (!ok || name.trimmed().isEmpty()) return;
        full = QInputDialog::getText(this, tr("Add a User"), tr("Full name:"), QLineEdit::Normal, {}, &ok);
        if (!ok) return;
        if (access::has_users(session_.store())) r = static_cast<Role>(role->currentData().toInt());
    }
    if (secret.isEmpty()) {
        secret = askPassword(tr("Password of %1").arg(name));
        if (secret.isEmpty()) return;
    }
    changed(access::add_user(session_.store(), session_.user(), {name.toStdString(), full.toStdString(), r}, secret.toStdString()));
    if (access::has_users(session_.store())) addButton->setText(tr("&Add User..."));
    choose(name);
}

void UsersDialog::applyRole() {
    if (chosen().isEmpty()) return;
    changed(access::set_user_role(session_.store(), session_.user(), chosen().toStdString(),
                                           static_cast<Role>(role->currentData().toInt())));
}

void UsersDialog::toggleActive() {
    const QString name = chosen();
    for (const auto& u : listed_) {
        if (q(u.username) == name) changed(access::set_user_active(session_.store(), session_.user(), u.username, !u.active));
    }
}

void UsersDialog::resetPassword(const QString& password) {
    const QString name = chosen();
    if (name.isEmpty()) return;
    const QString secret = password.isEmpty() ? askPassword(tr("New Password of %1").arg(name)) : password;
    if (secret.isEmpty()) return;
    changed(access::reset_password(session_.store(), session_.user(), name.toStdString(), secret.toStdString()));
}

void UsersDialog::deleteUser() {
    const QString name = chosen();
    if (name.isEmpty() ||
        QMessageBox::question(this, tr("Delete"), tr("Delete the user %1 and their rights?").arg(name)) != QMessageBox::Yes) {
        return;
    }
    changed(access::delete_user(session_.store(), session_.user(), name.toStdString()));
}
