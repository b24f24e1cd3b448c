// The open books: the store, which books they are (live or demo), and the one
// way the windows change them. A change runs with the packaged demo books made
// writable around it, says what it changed through changed(), and a refusal
// or failure through problem(); the pages refresh themselves from changed().
#pragma once

#include <QFlags>
#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>

#include "shared/books/books.hpp"
#include "shared/database.hpp"

class QDialog;
class QWidget;

class BooksSession : public QObject {
    Q_OBJECT

public:
    enum class Change {
        accounts = 1,
        journals = 2,
        banking = 4,
        rates = 8,
        company = 16,
        closings = 32,
        documents = 64,  // sales and purchase documents, receipts and payments
        parties = 128,   // customers, suppliers and items
        everything = 255,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    explicit BooksSession(QObject* parent = nullptr);
    ~BooksSession() override;

    // Opens the live or the demo books; false (and problem()) when they
    // cannot be opened, the books open before staying open.
    bool open(bool demo);
    // Opens the books of a file the user chose (with create, new books with
    // the default chart where there is no file); the books open before stay
    // open when it cannot be done. The file then leads the recent books.
    bool openFile(const std::filesystem::path& file, bool create);
    // The file of books opened by their file; absent for the live or demo books.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    bool isOpen() const { return books_ != nullptr; }
    bool demo() const { return demo_; }
    tamsadle::books::Books& books() { return *books_; }
    tamsadle::database::DatabaseService& store() { return books_->ledger(); }

    // A change the user may make: the operation, and for a sales or purchase
    // document's, its side. The core's table says which right it needs.
    struct Need {
        Need(tamsadle::access::Operation op,
             tamsadle::database::PartyKind side = tamsadle::database::PartyKind::customer)
            : operation(op), side(side) {}
        tamsadle::access::Operation operation;
        tamsadle::database::PartyKind side;
    };
    // Who is working on the books: signed in when the books have users, else
    // their owner.
    const tamsadle::access::Session& user() const;
    // Whether the signed-in user may make the change on these books: never
    // on books that can only be read.
    bool may(Need need) const { return whyNot(need).isEmpty(); }
    // Why the user may not, when they may not.
    QString whyNot(Need need) const;
    // The same for reading an area.
    bool mayView(tamsadle::access::Feature feature) const { return whyNotView(feature).isEmpty(); }
    QString whyNotView(tamsadle::access::Feature feature) const;
    // Asked, when books with users are opened, to sign someone in to them
    // (Books::sign_in); false when nobody did.
    using SignIn = std::function<bool(tamsadle::books::Books&)>;
    void setSignIn(SignIn sign_in) { sign_in_ = std::move(sign_in); }
    // Signs in again to the open books (Switch User); false when nobody did,
    // and then the books are closed.
    bool switchUser();
    // Closes the books (Sign Out).
    void close();

    // Runs a change through the books' one door (Books::run), which checks
    // the right; true when it was made.
    bool change(Need need, Changes what, const std::function<tamsadle::database::ResultRecord()>& write);
    // Runs a dialog that changes the books itself, when the user has the
    // right; a BooksDialog's save then goes through Books::run with the
    // same need. True when it saved.
    bool runDialog(QDialog& dialog, Need need, Changes what);
    // Work on the books that may take a while: a progress window with Cancel
    // appears when it does, and Cancel interrupts the store. Rethrows what
    // the work throws (SQLITE_INTERRUPT after Cancel).
    void runLong(QWidget* parent, const QString& label, const std::function<void()>& work);
    // Makes the repeating entries due up to today that the user may make
    // (done as books are opened); what one cannot be made for comes as problem().
    // The entries made by the latest opening.
    int makeDueEntries();
    int dueEntriesMade() const { return dueMade_; }
    // Tells the pages that something changed behind their back (File > Refresh).
    void refreshAll() { emit changed(Change::everything); }

signals:
    void opened();
    // The books were closed, or signed out of.
    void closed();
    void changed(BooksSession::Changes what);
    void problem(const QString& what);

private:
    // Closes the open books, backing them up first where their settings ask.
    void release();
    // The packaged program's demo books are read-only between changes.
    void guarded(const std::function<void()>& work);
    std::unique_ptr<tamsadle::books::Books> books_;
    bool demo_ = false;
    int dueMade_ = 0;
    std::optional<std::filesystem::path> file_;
    // Signs in where the books have users, then makes them the open books.
    bool take(std::unique_ptr<tamsadle::books::Books> chosen, bool demo, std::optional<std::filesystem::path> file);
    SignIn sign_in_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BooksSession::Changes)
