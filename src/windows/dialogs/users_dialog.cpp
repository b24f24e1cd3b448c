#include "src/windows/dialogs/users_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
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
    setMinimumSize(1120, 700);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;

    auto* list_side = new QVBoxLayout;
    users = new QTableWidget(0, 4, this);
    users->setObjectName(QStringLiteral("usersList"));
    users->setHorizontalHeaderLabels({tr("Username"), tr("Full name"), tr("Role"), tr("Active")});
    users->setSelectionBehavior(QAbstractItemView::SelectRows);
    users->setSelectionMode(QAbstractItemView::SingleSelection);
    users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    users->verticalHeader()->hide();
    users->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    users->horizontalHeader()->setSectionResizeMode(static_cast<int>(UserColumn::full_name), QHeaderView::Stretch);
    list_side->addWidget(users, 1);
    auto* add = new QPushButton(tr("&New User"), this);
    auto* remove = new QPushButton(tr("&Delete User..."), this);
    auto* list_buttons = new QHBoxLayout;
    list_buttons->addWidget(add);
    list_buttons->addWidget(remove);
    list_buttons->addStretch(1);
    list_side->addLayout(list_buttons);
    failures = new QTableWidget(0, 4, this);
    failures->setObjectName(QStringLiteral("signInFailures"));
    failures->setHorizontalHeaderLabels({tr("Name tried"), tr("Failures"), tr("Last (UTC)"), tr("Waits until")});
    failures->setSelectionBehavior(QAbstractItemView::SelectRows);
    failures->setSelectionMode(QAbstractItemView::SingleSelection);
    failures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failures->verticalHeader()->hide();
    failures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    failures->horizontalHeader()->setStretchLastSection(true);
    failures->setMaximumHeight(150);
    auto* failures_bar = new QHBoxLayout;
    failures_bar->addWidget(new QLabel(tr("Failed sign-ins:"), this));
    failures_bar->addStretch(1);
    auto* clear = new QPushButton(tr("Let &Try Again"), this);
    clear->setToolTip(tr("Forget the failed sign-ins of the name chosen, so it may sign in at once"));
    failures_bar->addWidget(clear);
    list_side->addLayout(failures_bar);
    list_side->addWidget(failures);
    top->addLayout(list_side, 3);

    form_ = new QGroupBox(this);
    auto* form_side = new QVBoxLayout(form_);
    auto* fields = new QFormLayout;
    username = new QLineEdit(this);
    username->setObjectName(QStringLiteral("username"));
    full_name = new QLineEdit(this);
    role = new QComboBox(this);
    for (const Role r : ROLES) role->addItem(q(access::role_name(r)), static_cast<int>(r));
    active = new QCheckBox(tr("A&ctive: may sign in"), this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    password_again = new QLineEdit(this);
    password_again->setEchoMode(QLineEdit::Password);
    auto* role_row = new QHBoxLayout;
    role_row->addWidget(role);
    role_row->addWidget(active);
    role_row->addStretch(1);
    auto* password_row = new QHBoxLayout;
    password_row->addWidget(password, 1);
    password_row->addWidget(new QLabel(tr("Again"), this));
    password_row->addWidget(password_again, 1);
    fields->addRow(tr("&Username"), username);
    fields->addRow(tr("&Full name"), full_name);
    auto* role_label = new QLabel(tr("&Role"), this);
    role_label->setBuddy(role);
    auto* password_label = new QLabel(tr("&Password"), this);
    password_label->setBuddy(password);
    fields->addRow(role_label, role_row);
    fields->addRow(password_label, password_row);
    form_side->addLayout(fields);

    rights = new QTableWidget(0, 5, this);
    rights->setObjectName(QStringLiteral("userRights"));
    rights->setHorizontalHeaderLabels({tr("Area"), tr("View"), tr("Add"), tr("Edit"), tr("Delete")});
    rights->verticalHeader()->hide();
    rights->setSelectionMode(QAbstractItemView::NoSelection);
    rights->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rights->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 5; ++column) {
        rights->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        rights->setColumnWidth(column, 72);
    }
    rights->setRowCount(static_cast<int>(std::size(access::ALL_FEATURES)));
    rights->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    form_side->addWidget(rights, 1);
    auto* form_buttons = new QHBoxLayout;
    form_buttons->addStretch(1);
    saveButton = new QPushButton(tr("&Save User"), this);
    form_buttons->addWidget(saveButton);
    form_side->addLayout(form_buttons);
    top->addWidget(form_, 5);
    layout->addLayout(top, 1);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("usersMessage"));
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(close);

    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &UsersDialog::newUser);
    connect(remove, &QPushButton::clicked, this, &UsersDialog::deleteUser);
    connect(saveButton, &QPushButton::clicked, this, &UsersDialog::saveUser);
    connect(clear, &QPushButton::clicked, this, &UsersDialog::clearFailures);
    connect(users, &QTableWidget::currentCellChanged, this, [this] {
        if (!filling_ && users->currentRow() >= 0) {
            new_user_ = false;
            showUser();
        }
    });
    // A new role shows the role's rights, which the grid may then change.
    connect(role, qOverload<int>(&QComboBox::activated), this,
            [this] { showRights({}, static_cast<Role>(role->currentData().toInt())); });
    load();
    if (!access::has_users(session_.store())) newUser();
}

QString UsersDialog::message() const { return message_->text(); }

QString UsersDialog::chosen() const {
    const int row = users->currentRow();
    return !new_user_ && row >= 0 && users->item(row, 0) ? users->item(row, 0)->text() : QString();
}

void UsersDialog::choose(const QString& name) {
    for (int row = 0; row < users->rowCount(); ++row) {
        if (users->item(row, 0)->text().compare(name, Qt::CaseInsensitive) == 0) {
            new_user_ = false;
            users->setCurrentCell(row, 0);
            showUser();
        }
    }
}

void UsersDialog::load() {
    const QString current = chosen();
    filling_ = true;
    listed_ = access::list_users(session_.store());
    users->setRowCount(static_cast<int>(listed_.size()));
    for (int row = 0; row < static_cast<int>(listed_.size()); ++row) {
        const auto& u = listed_[static_cast<std::size_t>(row)];
        users->setItem(row, 0, new QTableWidgetItem(q(u.username)));
        users->setItem(row, 1, new QTableWidgetItem(q(u.full_name)));
        users->setItem(row, 2, new QTableWidgetItem(q(access::role_name(u.role))));
        users->setItem(row, 3, new QTableWidgetItem(u.active ? tr("Yes") : tr("No")));
    }
    filling_ = false;
    if (!current.isEmpty()) choose(current);
    if (!new_user_ && chosen().isEmpty() && users->rowCount() > 0) choose(users->item(0, 0)->text());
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

void UsersDialog::newUser() {
    new_user_ = true;
    filling_ = true;
    users->clearSelection();
    users->setCurrentCell(-1, -1);
    filling_ = false;
    const bool first = !access::has_users(session_.store());
    form_->setTitle(first ? tr("The first administrator of the books") : tr("New user"));
    username->setReadOnly(false);
    username->clear();
    full_name->clear();
    password->clear();
    password_again->clear();
    password->setPlaceholderText(tr("At least %1 characters").arg(access::MINIMUM_PASSWORD_LENGTH));
    const Role r = first ? Role::administrator : Role::standard;
    role->setCurrentIndex(role->findData(static_cast<int>(r)));
    role->setEnabled(!first);
    active->setChecked(true);
    active->setEnabled(!first);
    showRights({}, r);
    username->setFocus();
}

void UsersDialog::showUser() {
    const QString name = chosen();
    for (const auto& u : listed_) {
        if (q(u.username) != name) continue;
        form_->setTitle(tr("User %1").arg(name));
        username->setText(name);
        username->setReadOnly(true);
        full_name->setText(q(u.full_name));
        role->setCurrentIndex(role->findData(static_cast<int>(u.role)));
        role->setEnabled(true);
        active->setChecked(u.active);
        active->setEnabled(true);
        password->clear();
        password_again->clear();
        password->setPlaceholderText(tr("Kept when left empty"));
        showRights(u.rights, u.role);
    }
}

void UsersDialog::showRights(const std::map<Feature, access::Rights>& given, Role shown_role) {
    // An administrator has every right; other roles are set here.
    const bool fixed = shown_role == Role::administrator;
    int row = 0;
    for (const Feature feature : access::ALL_FEATURES) {
        auto* area = new QTableWidgetItem(q(access::feature_title(feature)));
        area->setFlags(Qt::ItemIsEnabled);
        rights->setItem(row, 0, area);
        const auto found = given.find(feature);
        const access::Rights has = found != given.end() ? found->second : access::default_rights(shown_role, feature);
        int column = 1;
        for (const Right right : access::ALL_RIGHTS) {
            auto* cell = new QTableWidgetItem;
            cell->setCheckState(has.has(right) ? Qt::Checked : Qt::Unchecked);
            cell->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            rights->setItem(row, column++, cell);
        }
        ++row;
    }
}

void UsersDialog::saveUser() {
    if (password->text() != password_again->text()) {
        message_->setText(tr("The two passwords differ; nothing was changed."));
        return;
    }
    access::UserForm form;
    form.username = username->text().trimmed().toStdString();
    form.full_name = full_name->text().trimmed().toStdString();
    form.role = static_cast<Role>(role->currentData().toInt());
    form.active = active->isChecked();
    form.password = password->text().toStdString();
    int row = 0;
    for (const Feature feature : access::ALL_FEATURES) {
        access::Rights r;
        int column = 1;
        for (const Right right : access::ALL_RIGHTS) r.set(right, rights->item(row, column++)->checkState() == Qt::Checked);
        form.rights[feature] = r;
        ++row;
    }
    const bool first = !access::has_users(session_.store());
    const QString name = username->text().trimmed();
    const auto result = access::save_user(session_.store(), session_.user(), form,
                                          new_user_ ? std::nullopt : std::optional<std::string>(chosen().toStdString()));
    if (result.success) new_user_ = false;
    changed(result, new_user_ || !result.success ? QString() : tr("%1 saved.").arg(name));
    if (result.success) {
        choose(name);
        // The first administrator made: the books now ask who is working.
        if (first) accept();
    }
}

void UsersDialog::deleteUser() {
    const QString name = chosen();
    if (name.isEmpty() ||
        QMessageBox::question(this, tr("Delete User"), tr("Delete the user %1 and their rights?").arg(name)) !=
            QMessageBox::Yes) {
        return;
    }
    changed(access::delete_user(session_.store(), session_.user(), name.toStdString()), tr("%1 deleted.").arg(name));
}

void UsersDialog::clearFailures() {
    const int row = failures->currentRow();
    if (row < 0 || !failures->item(row, 0)) return;
    changed(access::clear_sign_in_failures(session_.store(), session_.user(), failures->item(row, 0)->text().toStdString()),
            {});
}

void UsersDialog::changed(const database::ResultRecord& result, const QString& done) {
    // A refusal keeps the form as typed, to be put right.
    message_->setText(result.success ? done : QString::fromStdString(result.error.value_or("")));
    message_->setStyleSheet(result.success ? QString() : QStringLiteral("color: #b00020"));
    if (result.success) load();
}
