/*
 * Runs a batch of inserts into one table inside a single transaction. The constructor enlarges the
 * SQLite page cache, begins the transaction and prepares one parameterised INSERT. add binds and
 * runs that INSERT once per row, execute runs any other statement in the same transaction, and
 * commit ends it. The first error is kept in error_, and every later add, execute or commit then
 * returns false. A failed commit rolls back, and after_failed_commit then checks whether the last
 * row was stored anyway. The destructor rolls back whatever was not committed and restores the
 * earlier cache size.
 */
#include "platform/db/bulk_insert.h"

#include "platform/db/jet_sql.h"
#include "platform/db/sql_error.h"
#include "platform/log/log.h"

#include <QSqlError>

namespace adodb {

namespace {
// Set by set_commit_fault and cleared by the next commit that reaches its check; stored commits
// the data before that commit still reports a disk failure.
CommitFault g_commit_fault = CommitFault::none;
} // namespace

BulkInsert::BulkInsert(Connection& conn, const QString& table, const QStringList& fields)
    : db_(conn.database()), query_(db_), table_(table), fields_(int(fields.size())) {
    if (!conn.IsOpen() || !db_.isOpen()) {
        error_ = DbError(QStringLiteral("The connection is closed."));
        qCWarning(lcDb).noquote() << "bulk insert into" << table << "could not begin:" << error_.text;
        return;
    }
    QStringList names, marks;
    for (const QString& f : fields) {
        names.append(jet::quote_ident(f));
        marks.append(QStringLiteral("?"));
    }
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(jet::quote_ident(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    {
        // A bulk store fills index pages all over the file: a larger page cache keeps them in
        // memory instead of spilling and reading them back (it is given back when done).
        QSqlQuery pragma(db_);
        // When the current size cannot be read, cache_size_ stays 0 and the destructor leaves the
        // larger cache in place; a negative size is in KiB, here 16384 KiB.
        if (pragma.exec(QStringLiteral("PRAGMA cache_size")) && pragma.next())
            cache_size_ = pragma.value(0).toInt();
        pragma.exec(QStringLiteral("PRAGMA cache_size = -16384"));
    }
    if (!db_.transaction()) {
        error_ = DbError(db_.lastError());
        qCWarning(lcDb).noquote() << "bulk insert into" << table << "could not begin:" << error_.text;
        return;
    }
    // open_ is set before prepare because rollback returns at once while open_ is false; a failed
    // prepare must still end the transaction begun above.
    open_ = true;
    if (!query_.prepare(sql)) {
        error_ = DbError(query_.lastError());
        qCWarning(lcDb).noquote() << "bulk insert into" << table << "could not be prepared:" << error_.text;
        rollback();
    }
}

BulkInsert::~BulkInsert() {
    rollback();
    if (cache_size_ != 0 && db_.isOpen())
        QSqlQuery(db_).exec(QStringLiteral("PRAGMA cache_size = %1").arg(cache_size_));
}

bool BulkInsert::add(const QVariantList& values) {
    if (!open_ || !error_.isEmpty()) return false;
    if (values.size() != fields_) {
        error_ = DbError(QStringLiteral("%1 values given for %2 fields.").arg(values.size()).arg(fields_));
        return false;
    }
    for (int i = 0; i < fields_; ++i) {
        const QVariant& v = values[i];
        // A null QString is bound as an empty string, so that field gets "" and not NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            query_.bindValue(i, QStringLiteral(""));
        else
            query_.bindValue(i, v);
    }
    if (!query_.exec()) {
        error_ = DbError(query_.lastError());
        qCWarning(lcDb).noquote() << "bulk insert: row" << rows_ + 1 << "not stored:" << error_.text;
        return false;
    }
    ++rows_;
    // The rowid of the last row stored, which after_failed_commit looks up.
    last_id_ = query_.lastInsertId();
    return true;
}

bool BulkInsert::execute(const QString& sql, const QVariantList& values) {
    if (!open_ || !error_.isEmpty()) return false;
    QSqlQuery q(db_);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (ok && q.exec()) return true;
    error_ = DbError(q);
    qCWarning(lcDb).noquote() << "bulk insert: statement failed:" << error_.text;
    return false;
}

bool BulkInsert::commit() {
    if (!open_ || !error_.isEmpty()) return false;
    query_.finish();
    if (g_commit_fault != CommitFault::none) {
        if (g_commit_fault == CommitFault::stored) db_.commit();
        g_commit_fault = CommitFault::none;
        error_ = DbError(QStringLiteral("disk I/O error"), Fault::disk);
        commit_code_ = 10; // SQLITE_IOERR
        rollback();
        return false;
    }
    // COMMIT run as a statement: the driver's own commit drops SQLite's code, and with it what
    // the failure tells of the disk.
    QSqlQuery commit(db_);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        error_ = DbError(commit);
        // The low byte of an extended SQLite code is its primary code, so every I/O variant gives
        // 10.
        commit_code_ = commit.lastError().nativeErrorCode().toInt() & 0xff;
        qCWarning(lcDb).noquote() << "bulk insert: commit of" << rows_ << "rows failed:" << error_.text;
        rollback();
        return false;
    }
    open_ = false;
    return true;
}

BulkInsert::Outcome BulkInsert::after_failed_commit() {
    // With no row added, the commit had nothing to store.
    if (rows_ == 0) return Outcome::not_stored;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE rowid = ?").arg(jet::quote_ident(table_)));
    q.bindValue(0, last_id_);
    if (!q.exec() || !q.next()) return Outcome::unknown;
    // Finding the last row means the commit took effect despite reporting an error.
    if (q.value(0).toInt() > 0) return Outcome::stored;
    // A failed write or flush of the log (SQLITE_IOERR) may have left a whole commit in it.
    return commit_code_ == 10 ? Outcome::unknown : Outcome::not_stored;
}

void set_commit_fault(CommitFault fault) {
    g_commit_fault = fault;
}

void BulkInsert::rollback() {
    if (!open_) return;
    query_.finish();
    db_.rollback();
    open_ = false;
}

} // namespace adodb
