// One write of the books: a transaction that takes the write lock at once
// (BEGIN IMMEDIATE), so that what it reads to decide on stays as read.
// Inside a write already open on the connection it is a part of that
// write (a savepoint): undone alone when it fails, kept only when the
// whole write commits. Work that makes several entries as one (the
// repeating entries) runs each entry's own operation inside its write.
#pragma once

#include <SQLiteCpp/Database.h>

namespace tamsadle::database {

class WriteTransaction {
public:
    explicit WriteTransaction(SQLite::Database& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    SQLite::Database& db_;
    bool nested_ = false;
    bool done_ = false;
};

}  // namespace tamsadle::database
