// The import of the SD card's "KL.Dat" into datacol, and its emptying: the line layout, the
// time-zone shift, what lands in the database and what happens to the card's file.
#include <QBuffer>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>

#include "app/module_state.h"
#include "core/core_state.h"
#include "links/links_state.h"
#include "platform/db/bulk_insert.h"
#include "platform/ui/message_box.h"
#include "platform/volumes/volumes.h"
#include "setup/Setup.h"
#include "setup/sd_import.h"
#include "setup/setup_state.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_database.h"
#include "tests/support/test_main.h"

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file, so tests that
// must tell the two apart also check `QFile::exists`.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file. A failed open marks the test failed, but QVERIFY returns only from
// this helper, so the caller goes on running.
void write_file(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// An address character of 130 (0x82) as the scale writes it.
const QByteArray kAddr("\x82");

} // namespace

// Each test function drives the Setup form's import and erase clicks against a temporary database
// and a temporary directory used as the SD drive, and reads the results from the recorded message
// boxes, the `datacol` table and the bytes left in KL.Dat.
class TestSdImport : public QObject {
    Q_OBJECT

    ui::UiRecorder rec;
    // Both are created anew in `init`, so every test function starts with an empty `datacol` and
    // an empty card directory.
    std::unique_ptr<testsupport::TempDatabase> db;
    std::unique_ptr<QTemporaryDir> card;

    QString dat() const { return card->path() + "/KL.Dat"; }
    QString card_dir() const { return card->path(); }
    int rows() const { return db->scalar("SELECT count(*) FROM datacol").toInt(); }

    // The boxes are cleared after `Show`, so `rec.texts()` holds only what the clicks that follow
    // produce. `sd_drive` is set after `Show` and ends with '/', so whatever `Show` leaves there,
    // the clicks see the card's path.
    Setup& open_setup() {
        Setup& s = setup_form();
        s.Show();
        rec.boxes.clear();
        setup_state.sd_drive = card->path() + "/";
        return s;
    }

private slots:
    // Runs before every test function and every data row. It installs a fresh recorder as the UI
    // backend and a volume table holding only the root filesystem.
    void init() {
        reset_module_state();
        rec = ui::UiRecorder();
        ui::set_backend(&rec);
        volumes::set_fake_table({{"/", "root", "ext4", 0}});
        db = std::make_unique<testsupport::TempDatabase>();
        QVERIFY(db->ok());
        // `exec` gives an empty string on success, so the comparison fails with the database's
        // error text. The `ScaleCFG` row has NetID 130, the address character in `kAddr`.
        QCOMPARE(db->exec("DELETE FROM datacol; INSERT INTO ScaleCFG (sctype, NetID, Description, Active) "
                          "VALUES ('RS485', 130, 'SCALE RS485', 1)"),
                 QString());
        // Points the code under test at the temporary database.
        core.conn_str = db->conn_str;
        card = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        setup_form().Unload();
        reset_module_state();
    }

    // Each row gives one KL.Dat line, the zone name handed to `KlDatParser`, and the fields
    // expected. From the rows: the first character is the scale address by its code ('A' is 65,
    // `kAddr` is 130), and leading blanks before it are dropped. After "!" come tag words, and the
    // second one ("T22" in "!T1 T22") becomes the tag. The group follows "#", the reading runs up
    // to "%", the date up to "@", and the rest is the time.
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        const QString a = QString::fromLatin1(kAddr);
        QTest::newRow("full layout") << a + "!T1 T22#3  12.50 kg%01/02/24@14:05:09"
                                     << "" << 130 << "T22"
                                     << "3"
                                     << "  12.50 kg"
                                     << "01/02/24"
                                     << "14:05:09";
        QTest::newRow("leading blanks") << "   " + a + "#1 5.0kg%01/02/24@08:00"
                                        << "" << 130 << ""
                                        << "1"
                                        << " 5.0kg"
                                        << "01/02/24"
                                        << "08:00";
        QTest::newRow("no tag, no group") << "A 1234.5 lb%3/4/2024@9:30"
                                          << "" << 65 << ""
                                          << ""
                                          << " 1234.5 lb"
                                          << "3/4/2024"
                                          << "9:30";
        // Pacific moves the time back 3 hours, Mountain 2, Central 1, and Eastern (the "other
        // zone" row) not at all. The hour loses a leading zero: 08:05 becomes "5:05".
        QTest::newRow("pacific 14") << "A 12.5 kg%01/02/24@14:05"
                                    << "Pacific Standard Time" << 65 << ""
                                    << ""
                                    << " 12.5 kg"
                                    << "01/02/24"
                                    << "11:05";
        QTest::newRow("pacific 08") << "A 12.5 kg%01/02/24@08:05"
                                    << "Pacific Standard Time" << 65 << ""
                                    << ""
                                    << " 12.5 kg"
                                    << "01/02/24"
                                    << "5:05";
        // An hour before the shift wraps into the day before.
        QTest::newRow("pacific 01 wraps") << "A 12.5 kg%01/02/24@01:05"
                                          << "Pacific Standard Time" << 65 << ""
                                          << ""
                                          << " 12.5 kg"
                                          << "01/01/24"
                                          << "22:05";
        // 00:05 − 3 h = 21:05 the day before, so 01/02/24 becomes 01/01/24 in the same
        // two-digit-year layout.
        QTest::newRow("pacific 00 wraps") << "A 12.5 kg%01/02/24@00:05"
                                          << "Pacific Standard Time" << 65 << ""
                                          << ""
                                          << " 12.5 kg"
                                          << "01/01/24"
                                          << "21:05";
        // The day before 1-1-2024 is 12-31-2023, and the date keeps its "-" separators and
        // four-digit year.
        QTest::newRow("central 00 new year") << "A 12.5 kg%1-1-2024@00:05"
                                             << "Central Standard Time" << 65 << ""
                                             << ""
                                             << " 12.5 kg"
                                             << "12-31-2023"
                                             << "23:05";
        // 2024 is a leap year, so the day before 03/01/24 is 02/29/24.
        QTest::newRow("mountain 01 leap day") << "A 12.5 kg%03/01/24@01:05"
                                              << "Mountain Standard Time" << 65 << ""
                                              << ""
                                              << " 12.5 kg"
                                              << "02/29/24"
                                              << "23:05";
        // A date that cannot be read is kept as it is, while the time is still moved back.
        QTest::newRow("pacific 00 unreadable date") << "A 12.5 kg%day two@00:05"
                                                    << "Pacific Standard Time" << 65 << ""
                                                    << ""
                                                    << " 12.5 kg"
                                                    << "day two"
                                                    << "21:05";
        QTest::newRow("mountain") << "A 12.5 kg%01/02/24@14:05"
                                  << "Mountain Standard Time" << 65 << ""
                                  << ""
                                  << " 12.5 kg"
                                  << "01/02/24"
                                  << "12:05";
        QTest::newRow("central") << "A 12.5 kg%01/02/24@14:05"
                                 << "Central Standard Time" << 65 << ""
                                 << ""
                                 << " 12.5 kg"
                                 << "01/02/24"
                                 << "13:05";
        QTest::newRow("other zone") << "A 12.5 kg%01/02/24@08:05"
                                    << "Eastern Standard Time" << 65 << ""
                                    << ""
                                    << " 12.5 kg"
                                    << "01/02/24"
                                    << "08:05";
        // A "!" that comes after the group, inside the reading, does not start a tag.
        QTest::newRow("bang in reading is no tag") << "A#1 12!5%01/02/24@08:05"
                                                   << "" << 65 << ""
                                                   << "1"
                                                   << " 12!5"
                                                   << "01/02/24"
                                                   << "08:05";
    }
    // `rx_buf[0]` is filled beforehand to check that a taken line clears it.
    void lines() {
        QFETCH(QString, line);
        QFETCH(QString, zone);
        KlDatParser p(zone);
        KlDatRecord r;
        links.rx_buf[0] = "left over";
        QCOMPARE(p.parse(line, r), KlDatParser::Taken);
        QVERIFY(links.rx_buf[0].isEmpty());
        QTEST(r.ScaleID, "scale");
        QTEST(r.TagID, "tag");
        QTEST(r.Group, "group");
        QTEST(r.Reading, "reading");
        QTEST(r.Date, "date");
        QTEST(r.Time, "time");
    }

    // From the cases below: lines of 15 and 70 characters are skipped, and so is a line of blanks
    // only. A 16-character line is taken, so the accepted length is 16 to 69, the same range the
    // import's message names.
    void line_lengths_and_carry_over() {
        KlDatParser p("");
        KlDatRecord r;
        QCOMPARE(p.parse(QString(15, 'A'), r), KlDatParser::Skipped);
        QCOMPARE(p.parse(QString(70, 'A'), r), KlDatParser::Skipped);
        QCOMPARE(p.parse(QString(20, ' '), r), KlDatParser::Skipped);
        // 16 characters are taken; without "%" the first line has no reading yet.
        QCOMPARE(p.parse("A#1 5.0kg 1/2@3:", r), KlDatParser::Taken);
        QCOMPARE(r.Reading, QString());
        QCOMPARE(p.parse("B#2 7.5kg%01/02/24@10:00", r), KlDatParser::Taken);
        // A line without "%", "@" and ":" keeps the reading, date and time of the line before.
        QCOMPARE(p.parse("C#3 no separators here", r), KlDatParser::Taken);
        QCOMPARE(r.Group, QString("3"));
        QCOMPARE(r.Reading, QString(" 7.5kg"));
        QCOMPARE(r.Date, QString("01/02/24"));
        QCOMPARE(r.Time, QString("10:00"));
        // A "!" followed by only one word, or by blanks before "#", is malformed rather than
        // skipped.
        QCOMPARE(p.parse("A!T1 5.0kg%01/02/24@10:00", r), KlDatParser::Malformed);
        QCOMPARE(p.parse("A!   #1 5.0kg%01/02/24@10:00", r), KlDatParser::Malformed);
    }

    // Of the three lines, the middle one has only 5 blanks and is skipped as too short, so 2 rows
    // are stored.
    void import_stores_readings_and_empties_the_file() {
        Setup& s = open_setup();
        write_file(dat(), kAddr + "!T1 T22#3  12.50 kg%01/02/24@14:05:09\r\n"
                                  "     \r\n"
                                  "A#1 99.0 kg%02/02/24@09:10\r\n");
        s.Read_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Finished reading Data and Erased KL.Dat file"});
        QCOMPARE(rows(), 2);
        // The `||` concatenation checks six columns of the first row in one comparison, including
        // the two leading blanks of the reading.
        QCOMPARE(
            db->scalar("SELECT ScaleID || '|' || \"Group\" || '|' || Reading || '|' || \"Time\" || '|' || "
                       "\"Date\" || '|' || TagID FROM datacol ORDER BY ID LIMIT 1")
                .toString(),
            QString("130|3|  12.50 kg|14:05:09|01/02/24|T22"));
        // Erasing leaves one blank and CRLF rather than zero bytes. That 1-character line is too
        // short, so the second import stores nothing.
        QCOMPARE(read_all(dat()), QByteArray(" \r\n"));

        // The erased file imports nothing.
        rec.boxes.clear();
        s.Read_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Finished reading Data and Erased KL.Dat file"});
        QCOMPARE(rows(), 2);
    }

    // Every line end ends a line; a line that is not stored stays on the card, alone, and a
    // second import neither stores it nor anything else twice.
    void line_ends_and_lines_left_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArray>("left");
        const QByteArray a = "A#1 99.0 kg%02/02/24@09:10", b = "B#2 12.5 kg%02/02/24@09:11";
        // 4 + 70 + 15 = 89 characters, over the 69 limit, so this line is kept and not stored.
        const QByteArray long_line = "C#3 " + QByteArray(70, '7') + "%02/02/24@09:12";
        const QStringList erased{"Finished reading Data and Erased KL.Dat file"};
        QTest::newRow("CR alone") << a + "\r" + b + "\r" + a + "\r" << 3 << erased << QByteArray(" \r\n");
        // A last line without a line end is still read and stored.
        QTest::newRow("LF alone, no end on the last") << a + "\n" + b << 2 << erased << QByteArray(" \r\n");
        QTest::newRow("mixed") << a + "\r\n" + b + "\r" + a + "\n  \r\n"
                               << 3 << erased << QByteArray(" \r\n");
        const auto left_lines = [](int stored, int left) {
            return QStringList{
                QString("Finished reading Data\rReadings stored: %1\rLines left in KL.Dat file, "
                        "not readings of 16 to 69 characters: %2")
                    .arg(stored)
                    .arg(left)};
        };
        QTest::newRow("one over-long line") << a + "\r\n" + long_line + "\r\n" + b + "\r\n"
                                            << 2 << left_lines(2, 1) << long_line + "\r\n";
        // Lines kept keep their own line ends; a line longer than what is read at once is kept whole.
        const QByteArray huge(200000, 'x');
        // The two huge lines are 200000 bytes each, longer than one read. The kept text keeps the
        // "\n" after `long_line` and the lone "\r" between the huge lines, and the last line stays
        // without an end.
        QTest::newRow("kept lines byte for byte")
            << a + "\n" + long_line + "\n" + b + "\r\n" + huge + "\r" + huge << 2 << left_lines(2, 3)
            << long_line + "\n" + huge + "\r" + huge;
        // A file in UTF-16 holds no reading's text: nothing is stored and the card keeps it as it was.
        const QString text = QString::fromLatin1(a + "\r\n" + b + "\r\n");
        // A UTF-16LE byte order mark followed by two bytes per character. The expected card
        // content is the same bytes, unchanged.
        const QByteArray utf16 =
            QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QTest::newRow("UTF-16") << utf16 << 0 << left_lines(0, 5) << utf16;
    }
    // Each row is imported twice. The second import must leave both the row count and the card
    // bytes as the first left them.
    void line_ends_and_lines_left() {
        QFETCH(QByteArray, data);
        QFETCH(int, stored);
        QFETCH(QByteArray, left);
        Setup& s = open_setup();
        write_file(dat(), data);
        s.Read_Dat_File_Click();
        QTEST(rec.texts(), "texts");
        QCOMPARE(rows(), stored);
        QCOMPARE(read_all(dat()), left);
        rec.boxes.clear();
        s.Read_Dat_File_Click();
        QCOMPARE(rows(), stored);
        QCOMPARE(read_all(dat()), left);
    }

    // With erase-after-read cleared, the message drops "and Erased KL.Dat file" and the card keeps
    // every byte, including the line already stored.
    void import_without_erase_keeps_the_file() {
        Setup& s = open_setup();
        s.chk_erase_after_read->setChecked(false);
        const QByteArray data = "A#1 99.0 kg%02/02/24@09:10\r\n";
        write_file(dat(), data);
        s.Read_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Finished reading Data"});
        QCOMPARE(rows(), 1);
        QCOMPARE(read_all(dat()), data);
    }

    // A malformed line stops the import before anything is stored, and the card keeps its file.
    void malformed_line_stores_nothing() {
        Setup& s = open_setup();
        const QByteArray data = "A#1 99.0 kg%02/02/24@09:10\r\n"
                                "B!T1 T2 12.0 kg%02/02/24@09:11\r\n";
        write_file(dat(), data);
        s.Read_Dat_File_Click();
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(rec.boxes[0].text.startsWith("Error Reading File!\rLine 2:"));
        QCOMPARE(rows(), 0);
        QCOMPARE(read_all(dat()), data);
    }

    // The three rows are a missing KL.Dat, a connection string that does not open a database, and
    // a data disk held full by `FullDisk`.
    void failures_leave_the_card_alone_data() {
        QTest::addColumn<bool>("file_missing");
        QTest::addColumn<bool>("database_missing");
        QTest::addColumn<bool>("disk_full");
        QTest::newRow("no file") << true << false << false;
        QTest::newRow("no database") << false << true << false;
        QTest::newRow("full data disk") << false << false << true;
    }
    void failures_leave_the_card_alone() {
        QFETCH(bool, file_missing);
        QFETCH(bool, database_missing);
        QFETCH(bool, disk_full);
        Setup& s = open_setup();
        const QByteArray data = "A#1 99.0 kg%02/02/24@09:10\r\n";
        if (!file_missing) write_file(dat(), data);
        if (database_missing)
            core.conn_str = "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + card->path() + "\\x.mdb";
        std::optional<testsupport::FullDisk> disk;
        // The test is skipped when the full disk cannot be set up here, and `why()` gives the
        // reason.
        if (disk_full && !disk.emplace(*db).ok()) QSKIP(disk->why());
        s.Read_Dat_File_Click();
        if (disk_full)
            QVERIFY2(rec.boxes.size() == 1 && rec.boxes[0].text.startsWith("Error Reading File!\r") &&
                         rec.boxes[0].text.contains(
                             "is full. The database is not damaged: free space on that disk"),
                     qPrintable(rec.texts().join('|')));
        else
            QCOMPARE(rec.texts(), QStringList{"Error Reading File!"});
        // The disk is released before `rows()` runs its query.
        disk.reset();
        QCOMPARE(rows(), 0);
        // The card file exists exactly when it was written, and it keeps its original bytes.
        QCOMPARE(QFile::exists(dat()), !file_missing);
        if (!file_missing) QCOMPARE(read_all(dat()), data);
    }

    // A commit told as failed by a failed flush of the log is looked into: rows that are in the
    // database are told as stored and the card is emptied; else the card is left whole, and the
    // next import stores every reading once, whichever way the flush went.
    void failed_commit_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("rows in the database all the same") << true;
        QTest::newRow("rows not in the database now") << false;
    }
    void failed_commit() {
        QFETCH(bool, stored);
        Setup& s = open_setup();
        const QByteArray data = "A#1 99.0 kg%02/02/24@09:10\r\nB#2 12.5 kg%02/02/24@09:11\r\n";
        write_file(dat(), data);
        // Makes the import's commit be reported as failed, with the rows either present afterwards
        // or not.
        adodb::set_commit_fault(stored ? adodb::CommitFault::stored : adodb::CommitFault::not_stored);
        s.Read_Dat_File_Click();
        QCOMPARE(rec.boxes.size(), 1);
        if (stored) {
            QCOMPARE(rec.texts(), QStringList{"Finished reading Data and Erased KL.Dat file"});
        } else {
            QVERIFY2(
                rec.boxes[0].text.startsWith("Error Reading File!\rdisk I/O error\rThe disk that holds "),
                qPrintable(rec.boxes[0].text));
            QVERIFY2(rec.boxes[0].text.endsWith("KL.Dat is left as it was: importing it again stores none of "
                                                "them twice."),
                     qPrintable(rec.boxes[0].text));
            QCOMPARE(read_all(dat()), data);
            // The rows found in the database once it is opened again.
            QCOMPARE(db->exec("INSERT INTO datacol (Reading) VALUES (' 99.0 kg'), (' 12.5 kg');"
                              "INSERT INTO sdimport VALUES ('" +
                              dat() + "', " + QString::number(data.size()) + ", '" +
                              QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + "')"),
                     QString());
            rec.boxes.clear();
            s.Read_Dat_File_Click();
            QCOMPARE(rec.texts(),
                     QStringList{"Finished reading Data\rReadings stored: 0\rKL.Dat file emptied of the "
                                 "lines read\rReadings stored by an earlier import cut short, not "
                                 "stored again: 2"});
        }
        // Both branches end with exactly two rows and an emptied card, so no reading is stored
        // twice.
        QCOMPARE(rows(), 2);
        QCOMPARE(read_all(dat()), QByteArray(" \r\n"));
    }

    void no_sd_drive() {
        Setup& s = open_setup();
        setup_state.sd_drive.clear();
        // With no drive chosen, a relative "KL.Dat" would land in the current directory. The check
        // before and after the clicks shows that neither click creates it.
        const QString stray = QDir::current().filePath("KL.Dat");
        QVERIFY(!QFile::exists(stray));
        s.Read_Dat_File_Click();
        QVERIFY(rec.boxes.isEmpty());
        // Erasing without a card writes no file anywhere and says so.
        s.Erase_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Error Erase File !\rNo SD drive is chosen."});
        QVERIFY(!QFile::exists(stray));
    }

    // Only a regular file is read or erased: a FIFO is not waited on, a link is not followed (to
    // a device read without end, or to a file elsewhere that is not the card's), and neither is
    // written to.
    void card_file_not_regular_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        const QString link = "KL.Dat is a symbolic link, not the card's own file.";
        QTest::newRow("FIFO") << "fifo"
                              << "KL.Dat is not a regular file.";
        QTest::newRow("link to /dev/zero") << "zero" << link;
        QTest::newRow("link to a text file") << "text" << link;
    }
    // Each row puts something other than a regular file under the KL.Dat name. Import and erase
    // must both refuse, and with the same reason text.
    void card_file_not_regular() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        Setup& s = open_setup();
        const QString elsewhere = card->path() + "/elsewhere.txt";
        const QByteArray text = "A#1 99.0 kg%02/02/24@09:10\r\n";
        if (kind == "fifo") {
            // A FIFO with no writer would block a plain open for reading, so it must not be waited
            // on.
            QCOMPARE(::mkfifo(QFile::encodeName(dat()).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", dat()));
        } else {
            write_file(elsewhere, text);
            QVERIFY(QFile::link(elsewhere, dat()));
        }
        s.Read_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Error Reading File!\r" + why});
        QCOMPARE(rows(), 0);
        rec.boxes.clear();
        s.chk_erase_after_read->setChecked(false);
        s.Erase_Dat_File_Click();
        QCOMPARE(rec.texts(), QStringList{"Error Erase File !\r" + why});
        // The link's target must not be emptied by the erase.
        if (kind == "text") QCOMPARE(read_all(elsewhere), text);
    }

    // The lines left are written over the file that was read, and only while its name still
    // leads to it: a card taken out, or a file put in its place, is not written to. What the
    // scale appended after the import read the file is kept after the lines left.
    void rewrites_only_the_file_read_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("name leads nowhere") << "moved";
        QTest::newRow("another file under the name") << "replaced";
        QTest::newRow("file grew after it was read") << "grown";
        QTest::newRow("file shrank after it was read") << "shrank";
    }
    // `CardFile` is opened and read before the change, so `rewrite(rest, n, &why)` is asked to
    // replace the first n bytes of a file that may no longer be under its name or as long as it
    // was.
    void rewrites_only_the_file_read() {
        QFETCH(QString, change);
        const QByteArray data = "A#1 99.0 kg%02/02/24@09:10\r\n";
        const QByteArray appended = "B#2 12.5 kg%02/02/24@09:11\r\nC#3 1";
        write_file(dat(), data);
        CardFile file(dat());
        QFile in;
        QVERIFY(file.open(in, nullptr));
        QCOMPARE(in.readAll(), data);
        QBuffer rest;
        rest.setData("left\r\n");
        QVERIFY(rest.open(QIODevice::ReadOnly));
        QString why;
        if (change == "grown") {
            // Each change of the mouse pointer to anything other than the hourglass overwrites the
            // card with the data read plus two more appended lines, the last one unfinished. The
            // card must end as the erased line followed by exactly those appended bytes.
            rec.on_pointer = [this, grown = data + appended](int p) {
                if (p != ui::vbHourglass) write_file(dat(), grown);
            };
            open_setup().Read_Dat_File_Click();
            QCOMPARE(read_all(dat()), " \r\n" + appended);
            return;
        }
        // The file is now 7 bytes, shorter than the 28 read, so `rewrite` refuses and the file is
        // left untouched.
        if (change == "shrank") {
            write_file(dat(), "B#2 1\r\n");
            QVERIFY(!file.rewrite(rest, data.size(), &why));
            QCOMPARE(read_all(dat()), QByteArray("B#2 1\r\n"));
            return;
        }
        const QString moved = card->path() + "/moved.Dat";
        QVERIFY(QFile::rename(dat(), moved));
        if (change == "replaced") write_file(dat(), "other");
        // In the moved and replaced rows the name no longer leads to the file read. That file
        // stays at its new name, untouched, and any new file keeps "other".
        QVERIFY(!file.rewrite(rest, data.size(), &why));
        QVERIFY(why.contains("no longer the file that was read"));
        QCOMPARE(read_all(moved), data);
        QCOMPARE(QFile::exists(dat()), change == "replaced");
        if (change == "replaced") QCOMPARE(read_all(dat()), QByteArray("other"));
        // Under its own name the file read is rewritten in place.
        QVERIFY(QFile::remove(dat()) || change != "replaced");
        QVERIFY(QFile::rename(moved, dat()));
        // `rest` is rewound, since the refused rewrites may already have read it.
        QVERIFY(rest.seek(0));
        // All 28 bytes that were read are replaced by "left\r\n", and nothing follows them.
        QVERIFY(file.rewrite(rest, data.size(), &why));
        QCOMPARE(read_all(dat()), QByteArray("left\r\n"));
    }

    // The card after a stop at every change made to it (a program killed there, a card pulled
    // out), with another program appending a line before each change: every line on the card is
    // whole, every reading is stored once (by the next import at the latest), every line that is
    // no reading stays on the card, and no appended line is there twice.
    void stop_at_every_change_data() {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<QByteArray>("kept");
        QByteArray every_tenth, long_lines;
        QStringList readings;
        for (int i = 1; i <= 40; ++i) {
            const QByteArray n = QByteArray::number(i).rightJustified(3, '0');
            if (i % 10 == 0) {
                long_lines += "L" + QByteArray(70, 'x') + n + "\r\n";
            } else {
                every_tenth += "A#1 " + n + ".0 kg%02/02/24@09:10\r\n";
                readings << QString::fromLatin1(" " + n + ".0 kg");
            }
        }
        QTest::newRow("every tenth line too long")
            << false << every_tenth + long_lines << readings << long_lines;
        const QByteArray one = "A#1 7.5 kg%02/02/24@09:10\r\n";
        QTest::newRow("one reading, then lines too long")
            << false << one + long_lines + long_lines << QStringList{" 7.5 kg"} << long_lines + long_lines;
        // For erase, a stopped run may leave the data whole. Otherwise the card must hold only the
        // erased line.
        QTest::newRow("erase") << true << every_tenth << QStringList() << QByteArray(" \r\n");
    }
    void stop_at_every_change() {
        QFETCH(bool, erase);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, readings);
        QFETCH(QByteArray, kept);
        Setup& s = open_setup();
        bool stopped = true, more = true;
        // Each step is passed twice: stopping there with lines appended before the first steps,
        // and running through with one more line appended right before it.
        for (int pass = 0; more; ++pass) {
            // For passes 0, 1, 2, 3…, stop is 0, 0, 1, 1… and through alternates false, true. The
            // loop ends after a stopping pass whose stop number lies beyond every step, because
            // `stopped` then stays false.
            const int stop = pass / 2;
            const bool through = pass % 2 == 1;
            QCOMPARE(db->exec("DELETE FROM datacol; DELETE FROM sdimport"), QString());
            write_file(dat(), data);
            QList<QByteArray> appended;
            stopped = false;
            // The hook is called with each step number, and returning false stops the operation
            // there. A stopping pass appends a 72-plus-character Z line before each step up to 5
            // and stops at `stop`. A through pass appends only at step 0 and at step `stop`. A Z
            // line is too long to be a reading, so it must stay on the card.
            card_io::set_step_hook([&](int step) {
                stopped = stopped || (!through && step >= stop);
                if (stopped || erase || (through ? step != stop && step != 0 : step > 5)) return !stopped;
                appended << "Z" + QByteArray(70, 'z') + QByteArray::number(step) + "\r\n";
                QFile f(dat());
                return f.open(QIODevice::Append) && f.write(appended.last()) > 0;
            });
            erase ? s.Erase_Dat_File_Click() : s.Read_Dat_File_Click();
            const QByteArray card_now = read_all(dat());
            card_io::set_step_hook({});
            // A through pass always leads to another pass. A stopping pass leads to one only if
            // the stop was reached.
            more = through || stopped;
            if (erase) {
                QVERIFY2(card_now == kept || (stopped && card_now == data), card_now.constData());
                continue;
            }
            // The import that follows finishes what the stopped one left.
            s.Read_Dat_File_Click();
            QStringList stored;
            for (const QVariantList& row : db->rows("SELECT Reading FROM datacol ORDER BY ID"))
                stored << row[0].toString();
            QCOMPARE(stored, readings);
            QByteArray card = read_all(dat());
            QVERIFY2(card.startsWith(kept), card.constData());
            qsizetype found = 0;
            // Appended lines are removed one by one from just after the kept text, so they must
            // appear in the order appended and at most once each. `++found` is always true and
            // only counts them.
            for (const QByteArray& line : appended)
                if (card.indexOf(line, kept.size()) == kept.size() && ++found)
                    card.remove(kept.size(), line.size());
            // After a stop, not every appended line must be on the card, but nothing other than
            // kept text and appended lines may be.
            QVERIFY2(card.size() == kept.size() && (stopped || found == appended.size()),
                     qPrintable(QString("stop %1: %2").arg(stop).arg(card.constData())));
            // No KL.New file may remain in the card directory, whatever step the run stopped at.
            QVERIFY(!QFile::exists(card_dir() + "/KL.New"));
        }
    }

    void erase_messages_data() {
        QTest::addColumn<bool>("erase_after_read");
        QTest::addColumn<QStringList>("texts");
        // With erase-after-read set, the erase click shows no message. Both rows leave the
        // one-blank line.
        QTest::newRow("erase after read set") << true << QStringList();
        QTest::newRow("erase after read clear") << false << QStringList{"Finished Erase Data"};
    }
    void erase_messages() {
        QFETCH(bool, erase_after_read);
        Setup& s = open_setup();
        s.chk_erase_after_read->setChecked(erase_after_read);
        write_file(dat(), "A#1 99.0 kg%02/02/24@09:10\r\n");
        s.Erase_Dat_File_Click();
        QTEST(rec.texts(), "texts");
        QCOMPARE(read_all(dat()), QByteArray(" \r\n"));
    }
};

WEYVANE_TEST_MAIN(TestSdImport)
#include "test_sd_import.moc"
