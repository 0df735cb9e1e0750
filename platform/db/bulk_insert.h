#pragma once
// Many new records for one table through one prepared INSERT inside one transaction, on a
// connection opened by this layer (so with its journal, flush and busy settings). Nothing is
// visible to others, or on disk, before commit(); a BulkInsert destroyed without commit() stores
// none of its rows.
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/db/adodb.h"
#include "platform/db/sql_error.h"

namespace adodb {

class BulkInsert {
public:
    // Starts the transaction and prepares "INSERT INTO table (fields...) VALUES (?, ...)".
    // ok() tells whether that worked.
    BulkInsert(Connection& conn, const QString& table, const QStringList& fields);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_.text; }
    // What the failure tells of the database file (sql_error.h).
    Fault fault() const { return error_.fault; }

    // Stores one row, values in the order of `fields`. A QString is stored as text (a null one
    // as the empty text). False, with error() telling why, when the row was not stored; the
    // transaction is then only good for rollback().
    bool add(const QVariantList& values);
    // Runs one more statement of the program's own inside the transaction, its values bound in
    // order; a failure is kept as add() keeps one.
    bool execute(const QString& sql, const QVariantList& values);
    // Makes every added row durable at once.
    bool commit();
    void rollback();
    int rows() const { return rows_; }

    // After commit() failed: whether the rows are in the database all the same. A log written
    // but not flushed may hold them, found again when the database is next opened: that is
    // `unknown`, as is a database that cannot be looked at.
    enum class Outcome { stored, not_stored, unknown };
    Outcome after_failed_commit();

private:
    QSqlDatabase db_;
    QSqlQuery query_;
    QString table_;
    DbError error_;
    int commit_code_ = 0; // SQLite's primary code of a failed commit
    QVariant last_id_;    // the key of the last row added
    int fields_ = 0;
    int rows_ = 0;
    int cache_size_ = 0; // the connection's page cache setting before the store
    bool open_ = false;  // inside the transaction
};

// Test seam: the next commit() fails as a failed flush of the log does, having stored its rows
// or not; `none` lets commits be.
enum class CommitFault { none, not_stored, stored };
void set_commit_fault(CommitFault fault);

} // namespace adodb
