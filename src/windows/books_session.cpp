#include "src/windows/books_session.hpp"

#include <QDialog>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "shared/database/row.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/platform.hpp"
#include "src/windows/long_work.hpp"

using namespace tamsadle;

BooksSession::BooksSession(QObject* parent) : QObject(parent) {}
BooksSession::~BooksSession() = default;

bool BooksSession::open(bool demo) {
    std::unique_ptr<database::DatabaseService> store;
    access::Session user = access::Session::owner();
    try {
        if (demo) database::seed_development_demo_books();
        store = demo ? std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME)
                     : std::make_unique<database::DatabaseService>();
        // Books with users show nothing until someone signs in.
        if (store->has_users()) {
            auto signed_in = sign_in_ ? sign_in_(*store) : std::nullopt;
            if (!signed_in) return false;
            user = std::move(*signed_in);
        }
    } catch (const std::exception& e) {
        emit problem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    store_ = std::move(store);
    demo_ = demo;
    user_ = std::move(user);
    store_->set_acting_user(user_);
    emit opened();
    return true;
}

bool BooksSession::switchUser() {
    if (!store_) return false;
    auto signed_in = store_->has_users() && sign_in_ ? sign_in_(*store_) : std::nullopt;
    if (!signed_in) {
        if (store_->has_users()) close();
        return false;
    }
    user_ = std::move(*signed_in);
    store_->set_acting_user(user_);
    emit opened();
    return true;
}

void BooksSession::close() {
    store_.reset();
    user_ = access::Session::owner();
    emit closed();
}

QString BooksSession::whyNot(Need need) const {
    if (need.right != access::Right::view && store_ && store_->is_read_only()) {
        return QString::fromStdString(database::read_only_refusal(store_->db_path));
    }
    const auto why = access::refusal(user_, need.feature, need.right);
    return why ? QString::fromStdString(*why) : QString();
}

void BooksSession::guarded(const std::function<void()>& work) {
    const bool guard = demo_ && platform::is_exe_mode();
    if (guard) demo_database_protection::ensure_demo_writable_for_operation();
    try {
        work();
    } catch (const SQLite::Exception& e) {
        if (store_ && database::primary_result_code(e) == SQLITE_READONLY) {
            emit problem(QString::fromStdString(database::read_only_refusal(store_->db_path)));
        } else {
            emit problem(QString::fromUtf8(e.what()));
        }
    } catch (const std::exception& e) {
        emit problem(QString::fromUtf8(e.what()));
    }
    if (guard) demo_database_protection::restore_demo_protection();
}

bool BooksSession::change(Need need, Changes what, const std::function<database::ResultRecord()>& write) {
    if (!store_) return false;
    if (!may(need)) {
        emit problem(whyNot(need));
        return false;
    }
    bool made = false;
    guarded([&] {
        const auto result = write();
        made = result.success;
        if (!made) emit problem(QString::fromStdString(result.error.value_or("The change was refused.")));
    });
    if (made) emit changed(what);
    return made;
}

bool BooksSession::runDialog(QDialog& dialog, Need need, Changes what) {
    if (!store_) return false;
    if (!may(need)) {
        emit problem(whyNot(need));
        return false;
    }
    bool saved = false;
    guarded([&] { saved = dialog.exec() == QDialog::Accepted; });
    if (saved) emit changed(what);
    return saved;
}

void BooksSession::runLong(QWidget* parent, const QString& label, const std::function<void()>& work) {
    database::DatabaseService& store = *store_;
    run_long_work(parent, label, work, [&store] { store.interrupt(); });
}
