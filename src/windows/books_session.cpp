#include "src/windows/books_session.hpp"

#include <QDialog>

#include "shared/demo_database_protection.hpp"
#include "shared/platform.hpp"
#include "src/windows/long_work.hpp"

using namespace tamsadle;

BooksSession::BooksSession(QObject* parent) : QObject(parent) {}
BooksSession::~BooksSession() = default;

bool BooksSession::open(bool demo) {
    try {
        if (demo) database::seed_development_demo_books();
        store_ = demo ? std::make_unique<database::DatabaseService>(database::DEMO_DB_NAME)
                      : std::make_unique<database::DatabaseService>();
        demo_ = demo;
    } catch (const std::exception& e) {
        emit problem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    emit opened();
    return true;
}

void BooksSession::guarded(const std::function<void()>& work) {
    const bool guard = demo_ && platform::is_exe_mode();
    if (guard) demo_database_protection::ensure_demo_writable_for_operation();
    try {
        work();
    } catch (const std::exception& e) {
        emit problem(QString::fromUtf8(e.what()));
    }
    if (guard) demo_database_protection::restore_demo_protection();
}

bool BooksSession::change(Changes what, const std::function<database::ResultRecord()>& write) {
    if (!store_) return false;
    bool made = false;
    guarded([&] {
        const auto result = write();
        made = result.success;
        if (!made) emit problem(QString::fromStdString(result.error.value_or("The change was refused.")));
    });
    if (made) emit changed(what);
    return made;
}

bool BooksSession::runDialog(QDialog& dialog, Changes what) {
    if (!store_) return false;
    bool saved = false;
    guarded([&] { saved = dialog.exec() == QDialog::Accepted; });
    if (saved) emit changed(what);
    return saved;
}

void BooksSession::runLong(QWidget* parent, const QString& label, const std::function<void()>& work) {
    database::DatabaseService& store = *store_;
    run_long_work(parent, label, work, [&store] { store.interrupt(); });
}
