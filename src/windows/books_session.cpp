#include "src/windows/books_session.hpp"

#include <QDialog>

#include "shared/books/opening.hpp"
#include "shared/books/recent.hpp"
#include "shared/dates.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/platform.hpp"
#include "shared/recurring/recurring.hpp"
#include "src/windows/dialogs/books_dialog.hpp"
#include "src/windows/long_work.hpp"

using namespace tamsadle;

BooksSession::BooksSession(QObject* parent) : QObject(parent) {}
BooksSession::~BooksSession() {
    try {
        if (books_) books_->back_up_on_closing();
    } catch (...) {
        // Going away: nowhere to say it.
    }
}

void BooksSession::release() {
    if (!books_) return;
    std::optional<std::string> why;
    try {
        why = books_->back_up_on_closing();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (why) emit problem(tr("The books were not backed up as they closed: %1").arg(QString::fromStdString(*why)));
    books_.reset();
}

bool BooksSession::open(bool demo) {
    std::unique_ptr<books::Books> chosen;
    try {
        if (demo) database::seed_development_demo_books();
        chosen = std::make_unique<books::Books>(books::open_default_books(demo));
    } catch (const std::exception& e) {
        emit problem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    return take(std::move(chosen), demo, std::nullopt);
}

bool BooksSession::openFile(const std::filesystem::path& file, bool create) {
    std::unique_ptr<books::Books> chosen;
    try {
        chosen = std::make_unique<books::Books>(books::open_ledger_file(file, create));
    } catch (const std::exception& e) {
        emit problem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    if (!take(std::move(chosen), false, file)) return false;
    books::remember_books(file);
    return true;
}

bool BooksSession::take(std::unique_ptr<books::Books> chosen, bool demo, std::optional<std::filesystem::path> file) {
    try {
        // Books with users show nothing until someone signs in.
        if (!chosen->signed_in() && !(sign_in_ && sign_in_(*chosen))) return false;
    } catch (const std::exception& e) {
        emit problem(tr("The books could not be opened: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    release();
    books_ = std::move(chosen);
    demo_ = demo;
    file_ = std::move(file);
    dueMade_ = 0;
    makeDueEntries();
    emit opened();
    return true;
}

int BooksSession::makeDueEntries() {
    if (!books_) return 0;
    int made = 0;
    // Books that can only be read make nothing; nor does a user without the right.
    if (books_->ledger().is_read_only()) return 0;
    guarded([&] {
        const auto result = recurring::run_recurring(books_->ledger(), dates::today_iso(), [this](recurring::EntryKind kind) {
            const auto need = recurring::need_of(kind);
            return books_->allowed(need.operation, need.side);
        });
        made = static_cast<int>(result.made.size());
        if (!result.problems.empty()) {
            QStringList lines;
            for (const auto& p : result.problems) lines << QString::fromStdString(p);
            emit problem(tr("Some repeating entries could not be made; they will be tried again next time:\n%1")
                             .arg(lines.join(QLatin1Char('\n'))));
        }
    });
    dueMade_ += made;
    if (made > 0) emit changed(Change::everything);
    return made;
}

bool BooksSession::switchUser() {
    if (!books_) return false;
    if (!books_->has_users()) return false;
    if (!(sign_in_ && sign_in_(*books_)) || !books_->signed_in()) {
        close();
        return false;
    }
    emit opened();
    return true;
}

void BooksSession::close() {
    release();
    file_.reset();
    emit closed();
}

const access::Session& BooksSession::user() const {
    static const access::Session owner = access::Session::owner();
    return books_ ? books_->user() : owner;
}

QString BooksSession::whyNot(Need need) const {
    if (!books_) return tr("No books are open.");
    const auto why = books_->why_not(need.operation, need.side);
    return why ? QString::fromStdString(*why) : QString();
}

QString BooksSession::whyNotView(access::Feature feature) const {
    if (!books_) return tr("No books are open.");
    const auto why = books_->why_not_view(feature);
    return why ? QString::fromStdString(*why) : QString();
}

void BooksSession::guarded(const std::function<void()>& work) {
    const bool guard = demo_ && platform::is_exe_mode();
    if (guard) demo_database_protection::ensure_demo_writable_for_operation();
    try {
        work();
    } catch (const books::Error& e) {
        emit problem(QString::fromUtf8(e.what()));
    } catch (...) {
        emit problem(QString::fromUtf8(books::error_of(std::current_exception(), books_->path()).what()));
    }
    if (guard) demo_database_protection::restore_demo_protection();
}

bool BooksSession::change(Need need, Changes what, const std::function<database::ResultRecord()>& write) {
    if (!books_) return false;
    bool made = false;
    guarded([&] {
        const auto result = books_->run(need.operation, need.side, write);
        made = result.success;
        if (!made) emit problem(QString::fromStdString(result.error.value_or("The change was refused.")));
    });
    if (made) emit changed(what);
    return made;
}

bool BooksSession::runDialog(QDialog& dialog, Need need, Changes what) {
    if (!books_) return false;
    auto* changing = dynamic_cast<BooksDialog*>(&dialog);
    if (!may(need)) {
        // A record the user may see but not change opens read-only.
        const auto needed = access::need(need.operation, need.side);
        if (changing && changing->showsRecord() && needed && mayView(needed->feature)) {
            changing->showReadOnly(whyNot(need));
            dialog.exec();
        } else {
            emit problem(whyNot(need));
        }
        return false;
    }
    if (changing) {
        changing->setDoor([this, need](const std::function<QString()>& save) {
            QString problem;
            try {
                books_->run(need.operation, need.side, [&] {
                    problem = save();
                    database::ResultRecord saved;
                    saved.success = problem.isEmpty();
                    return saved;
                });
            } catch (const books::Error& e) {
                problem = QString::fromUtf8(e.what());
            }
            return problem;
        });
    }
    bool saved = false;
    guarded([&] { saved = dialog.exec() == QDialog::Accepted; });
    if (saved) emit changed(what);
    return saved;
}

void BooksSession::runLong(QWidget* parent, const QString& label, const std::function<void()>& work) {
    books::Books& books = *books_;
    try {
        run_long_work(parent, label, work, [&books] { books.interrupt(); });
    } catch (...) {
        throw books::error_of(std::current_exception(), books.path());
    }
}
