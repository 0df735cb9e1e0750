/*
 * Reads, writes, clears and checks a file's row in sdimport. read and clear run their own
 * statements on the connection. write runs inside the BulkInsert's transaction, so the row commits
 * together with the readings. begins hashes a device's first bytes and compares them with the
 * stored digest, which is Latin-1 hexadecimal text.
 */
#include "platform/db/import_record.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QSqlQuery>

#include <algorithm>

#include "platform/db/adodb.h"
#include "platform/db/bulk_insert.h"
#include "platform/db/sql_error.h"
#include "platform/log/log.h"

namespace adodb {

bool ImportRecord::available(Connection& conn) {
    return conn.database().tables().contains(QStringLiteral("sdimport"), Qt::CaseInsensitive);
}

bool ImportRecord::read(Connection& conn, const QString& file, ImportRecord& out, DbError* error) {
    // Reset first, so a missing row or a failure gives a record of 0 bytes, which begins() always
    // rejects.
    out = ImportRecord{file, 0, QByteArray()};
    QSqlQuery q(conn.database());
    if (!q.prepare(QStringLiteral("SELECT Bytes, Digest FROM sdimport WHERE File = ?"))) {
        if (error) *error = DbError(q);
        return false;
    }
    q.bindValue(0, file);
    if (!q.exec()) {
        if (error) *error = DbError(q);
        return false;
    }
    if (q.next()) {
        out.bytes = q.value(0).toLongLong();
        out.digest = q.value(1).toString().toLatin1();
    }
    return true;
}

bool ImportRecord::write(BulkInsert& insert) const {
    return insert.execute(
        QStringLiteral("INSERT OR REPLACE INTO sdimport (File, Bytes, Digest) VALUES (?, ?, ?)"),
        {file, bytes, QString::fromLatin1(digest)});
}

bool ImportRecord::clear(Connection& conn, const QString& file) {
    QSqlQuery q(conn.database());
    q.prepare(QStringLiteral("DELETE FROM sdimport WHERE File = ?"));
    q.bindValue(0, file);
    if (q.exec()) return true;
    qCWarning(lcDb).noquote() << "the record of the import of" << file << "was not removed:" << sql_error(q);
    return false;
}

bool ImportRecord::begins(QIODevice& in) const {
    // With no bytes named, or a device shorter than the record, it is refused without reading.
    if (bytes <= 0 || in.size() < bytes) return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 left = bytes;
    while (left > 0) {
        const QByteArray slice = in.read(std::min<qint64>(left, 64 * 1024));
        // A short read ends the loop with left above 0, so the result is false.
        if (slice.isEmpty()) break;
        hash.addData(slice);
        left -= slice.size();
    }
    const bool same = left == 0 && hash.result().toHex() == digest;
    // The seek runs even on a mismatch, so callers read from the start either way; a failed seek
    // also gives false.
    return in.seek(0) && same;
}

} // namespace adodb
