#pragma once
// The record of an import of the card's "KL.Dat" that is to empty it, kept in the table sdimport
// of the database: which file was read, how many of its first bytes, and their digest. It is
// written in the same transaction as the readings, so that it is in the database exactly when they
// are. An import cut short after its commit, before the card's file was emptied, leaves the file
// beginning with those bytes: the next import stores none of their readings again and finishes
// the emptying. A database made before the table was added lacks it; the import then works
// without a record.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace adodb {

class BulkInsert;
class Connection;
struct DbError;

struct ImportRecord {
    QString file;
    qint64 bytes = 0;
    QByteArray digest; // MD5 of the first `bytes` bytes, as hexadecimal text

    // Whether the database of `conn` has the table of the record.
    static bool available(Connection& conn);
    // The record of `file`; one of no bytes when there is none. False on a database failure.
    static bool read(Connection& conn, const QString& file, ImportRecord& out, DbError* error);
    // Stores the record inside the transaction of `insert`, in place of the file's earlier one.
    bool write(BulkInsert& insert) const;
    // Removes the record of `file`: the card's file no longer begins with the bytes it names.
    static bool clear(Connection& conn, const QString& file);
    // Whether `in` begins with the bytes the record names; `in` is left at its start.
    bool begins(QIODevice& in) const;
};

} // namespace adodb
