// The four receive scans over the simulator: simulated FTDI devices for "USB" and "USB485", a
// real pseudo-terminal for "RS232" and "RS485". What is shown, stored and logged into datacol.
#include "links/command_frames.h"
#include "links/reply_parser.h"
#include "platform/db/adodb.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "platform/spreadsheet/spreadsheet_recorder.h"
#include "tests/support/screen_links.h"
#include "tests/support/test_main.h"

#include <QtTest>

using testsupport::addr_byte;

// Qt Test class whose private slots are run one by one by the test main. Each test starts the
// shared fixture on one link type, fills the scale slots, queues bytes on the simulated device or
// serial port, and calls one receive scan once. It then checks the slot readings, the Screen and
// NetList widgets, the group field, the message boxes and the rows in datacol.
class TestReceiveScans : public QObject {
    Q_OBJECT

    testsupport::ScreenLinks fx;

    // Its length is 1 + 7 + 1 + 2 = 11 bytes, the same as rec(), so records placed behind it start
    // on 11-byte boundaries.
    QByteArray reply_11(int addr, const char* reading) {
        // address byte + 7-character reading + "D" + CR LF: exactly one record slot long.
        return addr_byte(addr) + QByteArray(reading).leftJustified(7, ' ', true) + "D\r\n";
    }
    // Each record is 1 address byte, two spaces, a reading padded or cut to 6 characters, then CR
    // LF: 11 bytes. For example, rec(131, "100.0") holds the reading "100.0 ", and that padded
    // text is what the Auto Save rows expect.
    QByteArray rec(int addr, const char* reading) {
        return addr_byte(addr) + "  " + QByteArray(reading).leftJustified(6, ' ', true) + "\r\n";
    }

private slots:
    // Runs after every test function and every data row, so each row's start() begins from a
    // stopped fixture. Per the comment in rs232_locked_datacol, stop() also restores the database
    // busy timeout.
    void cleanup() { fx.stop(); }

    // ---- USB485 ----

    void usb485_replies_data() {
        QTest::addColumn<QList<int>>("addrs");
        // Index of the selected scale. usb485_replies also uses it as poll_index, so the scan
        // waits for this slot's reply.
        QTest::addColumn<int>("cur");
        // State of Check1 ("Enabled"), which decides whether group replies are logged.
        QTest::addColumn<bool>("enabled");
        // State of chk_SaveOnPrint (Auto Save), which logs flagged replies and the record block
        // behind them.
        QTest::addColumn<bool>("autosave");
        // Bytes queued on the simulated bus before the single scan.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("slot");           // -1: dropped
        QTest::addColumn<QByteArray>("reading"); // of that slot
        QTest::addColumn<QString>("group");      // txt_groupnum afterwards
        // Expected datacol rows as "address|logged text", in insertion order.
        QTest::addColumn<QStringList>("rows");

        // The slots hold addresses 128, 129 and 130 at indices 0, 1 and 2, so "slot" and "cur" are
        // indices into this list.
        const QList<int> three{128, 129, 130};
        // With Enabled on, the group text keeps the flag and the CR. Two rows are logged: the
        // whole 7-character reading " 1234.5" and its last six characters "1234.5".
        QTest::newRow("group, blank, 1234.5, D, CR in slot 2")
            << three << 2 << true << false << addr_byte(130) + "#2 1234.5D\r" << 2 << QByteArray(" 1234.5")
            << QString(" Group 2   1234.5D\r") << QStringList{"130| 1234.5", "130|1234.5"};
        QTest::newRow("group without Enabled logs nothing")
            << three << 2 << false << false << addr_byte(130) + "#2 7.5\r" << 2 << QByteArray(" 7.5")
            << QString(" Group 2   7.5\r") << QStringList{};
        // This row, together with the next two, bounds the accepted address bytes: 127 is dropped
        // even though slot 0 holds it, while 128 and 255 are stored.
        QTest::newRow("address 127 dropped although a slot has it")
            << QList<int>{127} << 0 << true << true << addr_byte(127) + " 1.0D\r" << -1 << QByteArray()
            << QString() << QStringList{};
        QTest::newRow("address 128 accepted") << three << 0 << false << false << addr_byte(128) + " 1.0\r"
                                              << 0 << QByteArray(" 1.0") << QString() << QStringList{};
        QTest::newRow("address 255 accepted")
            << QList<int>{255} << 0 << false << false << addr_byte(255) + " 9.0\r\n"
            << 0 << QByteArray(" 9.0") << QString() << QStringList{};
        QTest::newRow("address of no slot") << three << 0 << true << true << addr_byte(140) + " 1.0\r" << -1
                                            << QByteArray() << QString() << QStringList{};
        // The reply fills slot 0, but cur is 1, so the Screen keeps "old". This checks that only
        // the selected slot's reply is shown.
        QTest::newRow("two slots with one address: the first gets it")
            << QList<int>{131, 131} << 1 << false << false << addr_byte(131) + " 3.0\r" << 0
            << QByteArray(" 3.0") << QString() << QStringList{};
        // Scale 129's reply has no CR before 130's address byte, so that unfinished part is
        // discarded and only 130's reply is stored.
        QTest::newRow("late half of another scale's reply dropped")
            << three << 2 << false << false << addr_byte(129) + " 1.0" + addr_byte(130) + " 2.0\r" << 2
            << QByteArray(" 2.0") << QString() << QStringList{};
        // Byte 150 matches no slot, so it stays inside 129's reading. The reading " 1.0" + byte +
        // " 9.0" is 9 characters, and its last six, "0" + byte + " 9.0", form the logged row.
        QTest::newRow("byte of an address in no slot inside a reply")
            << three << 1 << true << true << addr_byte(129) + " 1.0" + addr_byte(150) + " 9.0\r" << 1
            << " 1.0" + addr_byte(150) + " 9.0" << QString() << QStringList{"129|0\u0096 9.0"};
        // The reading " 12.5 \xB5g" is 9 Latin-1 bytes, and Auto Save logs its last six, "2.5 µg".
        // This shows that non-ASCII bytes below no address boundary pass through unchanged.
        QTest::newRow("micro sign inside a reply")
            << three << 2 << false << true << addr_byte(130) + " 12.5 \xB5g\r" << 2
            << QByteArray(" 12.5 \xB5g") << QString() << QStringList{"130|2.5 \u00B5g"};
        // The length 7 is given explicitly. No byte here begins a reply, so nothing is stored and
        // the wait ends in a counted time-out.
        QTest::newRow("garbage dropped") << three << 0 << true << true << QByteArray("\x01\x7fzz#D\r", 7)
                                         << -1 << QByteArray() << QString() << QStringList{};
        // The reading "+  42.00 kg" is 11 characters, so the last six logged are ".00 kg". The "+"
        // is kept in the stored reading.
        QTest::newRow("printed '+' logs the last 6 characters")
            << three << 1 << false << false << addr_byte(129) + "+  42.00 kg\r" << 1
            << QByteArray("+  42.00 kg") << QString() << QStringList{"129|.00 kg"};
        // Reply plus three records is 44 bytes. Each record is logged with its padded 6-character
        // reading, including 131 and 133, which are in no slot.
        QTest::newRow("Auto Save with a block of three records")
            << three << 2 << false << true
            << reply_11(130, " 1234.5") + rec(131, "100.0") + rec(132, "200.0") + rec(133, "300.0") << 2
            << QByteArray(" 1234.5") << QString()
            << QStringList{"130|1234.5", "131|100.0 ", "132|200.0 ", "133|300.0 "};
        // The record addressed 128 is skipped even though slot 0 holds 128. Only 131 and 133
        // follow the reply's row.
        QTest::newRow("record block skips a 128 slot")
            << three << 2 << false << true
            << reply_11(130, "  5.500") + rec(131, "1") + rec(128, "2") + rec(133, "3") << 2
            << QByteArray("  5.500") << QString() << QStringList{"130| 5.500", "131|1     ", "133|3     "};
        // Only 3 bytes follow the 11-byte reply, fewer than a record slot, so no record row is
        // logged for 131.
        QTest::newRow("Auto Save: a slot that the read does not fill is no record")
            << three << 2 << false << true << reply_11(130, " 1234.5") + addr_byte(131) + "  1" << 2
            << QByteArray(" 1234.5") << QString() << QStringList{"130|1234.5"};
        // The 7-byte tail "004 kg\r" before the reply does not shift where the records are read:
        // both records behind the reply are still logged.
        QTest::newRow("Auto Save with a block behind a tail")
            << three << 2 << false << true
            << "004 kg\r" + reply_11(130, " 1234.5") + rec(131, "100.0") + rec(132, "200.0") << 2
            << QByteArray(" 1234.5") << QString() << QStringList{"130|1234.5", "131|100.0 ", "132|200.0 "};
        // The leftover tail ends at its own CR and is skipped. The polled reply behind it is
        // stored, but nothing is logged because Auto Save is off.
        QTest::newRow("complete reply behind a tail")
            << three << 2 << false << false << "004 kg\r" + addr_byte(130) + " 5.0\r" << 2
            << QByteArray(" 5.0") << QString() << QStringList{};
        // Scale 129's group reply is not taken for the polled slot, and the group field stays
        // empty. Slot 130's plain reply has neither group nor flag, so no row is logged.
        QTest::newRow("reply of a scale not polled, then the polled one")
            << three << 2 << true << false << addr_byte(129) + "#1 1.0\r" + addr_byte(130) + " 2.0\r" << 2
            << QByteArray(" 2.0") << QString() << QStringList{};
        // Byte 129 inside 130's reply does not begin a new reply. The reading keeps it, and the
        // last six characters "001 kg" are logged.
        QTest::newRow("foreign address byte inside a reply")
            << three << 2 << true << true << addr_byte(130) + " 13" + addr_byte(129) + "0001 kg\r" << 2
            << " 13" + addr_byte(129) + "0001 kg" << QString() << QStringList{"130|001 kg"};
        // The 200 bytes between the address byte and the CR make the line too long to be taken, so
        // it is dropped and one time-out is counted.
        QTest::newRow("200-byte noise line")
            << three << 2 << true << true << addr_byte(130) + QByteArray(200, 'x') + " 5.0\r" << -1
            << QByteArray() << QString() << QStringList{};
    }
    void usb485_replies() {
        QVERIFY(fx.start("USB485"));
        QFETCH(QList<int>, addrs);
        QFETCH(int, cur);
        QFETCH(QByteArray, raw);
        QFETCH(int, slot);
        // Puts one address per slot, in list order, before anything is received.
        fx.fill(addrs);
        links.cur_scale = static_cast<int16_t>(cur);
        // Both indices are set from cur, so the scale shown and the scale waited for are the same
        // slot.
        links.poll_index = static_cast<int16_t>(cur); // single-scale operation polls the selected scale
        form1& f = fx.f();
        QFETCH(bool, enabled);
        QFETCH(bool, autosave);
        f.Check1->setChecked(enabled);
        f.chk_SaveOnPrint->setChecked(autosave);
        // Sentinel values: "old" on the Screen and "prev" in each slot show which ones the scan
        // left untouched.
        f.Screen->setText("old");
        for (int i = 0; i < addrs.size(); ++i)
            links.scale_reading[i] = "prev";

        // The bytes are queued before the scan, so the first queue query already sees them.
        fx.net->send_raw(raw);
        f.USB485_inputscan();

        // The polled scale's reply is waited for until the reply wait ends.
        QCOMPARE(links.usb485_timeouts, slot < 0 ? 1.0 : 0.0);
        // After every row, the receive buffer is emptied, whether the reply was stored or dropped.
        QVERIFY(links.rx_buf[0].isEmpty());
        for (int i = 0; i < addrs.size(); ++i) {
            if (i == slot) {
                QTEST(links.scale_reading[i], "reading");
                QCOMPARE(fx.netlist_reading(i), QString::fromLatin1(links.scale_reading[i]));
                // Column 0 of NetList holds the scale name, filled in for the slot that received.
                QCOMPARE(f.NetList->item(i, 0)->text(), links.scale_name[i]);
            } else {
                QCOMPARE(links.scale_reading[i], QByteArray("prev"));
                // Slots that got nothing keep an empty NetList reading, not the "prev" sentinel.
                QCOMPARE(fx.netlist_reading(i), QString());
            }
        }
        // The Screen follows the stored reading only when the filled slot is the selected one.
        QCOMPARE(f.Screen->text(),
                 slot == cur ? QString::fromLatin1(links.scale_reading[slot]) : QString("old"));
        QTEST(f.txt_groupnum->text(), "group");
        QTEST(fx.datacol(), "rows");
    }

    // A reply that comes in pieces is joined first; the "+" test looks at the joined text.
    void usb485_split_over_reads() {
        QVERIFY(fx.start("USB485"));
        // Slot 0 holds 130. The simulated scale at 130 is set to printed, so its reply carries the
        // leading "+".
        fx.fill({130});
        sim::Scale& s = fx.net->add(130);
        s.printed = true;
        s.reading = " 77.7";
        // With a split of 8 and a 0.01 s gap between pieces, the reply arrives over many queue
        // polls, all within the 0.25 s wait.
        fx.net->split = 8; // one byte a read
        fx.net->split_gap = 0.01;
        // The poll frame goes out through the driver handle, so the simulated scale answers as it
        // would to a real cycle poll.
        frames::send_ftdi(links.usb_handle,
                          frames::poll(LinkType::USB485, 130, false, frames::PollSource::cycle));
        fx.f().USB485_inputscan();
        // The stored reading is "+ 77.7", one character longer than " 77.7", so the "+" was put in
        // front of the joined text.
        QCOMPARE(links.scale_reading[0], QByteArray("+ 77.7"));
        // Logged without Auto Save or Enabled, because the reading is printed.
        QCOMPARE(fx.datacol(), QStringList{"130|+ 77.7"});
        QCOMPARE(links.usb485_timeouts, 0.0);
    }

    // No CR within 0.25 s: counted once, both buffers purged, the old reading kept, and the next
    // scan starts afresh.
    void usb485_time_out() {
        QVERIFY(fx.start("USB485"));
        fx.fill({130, 131, 132});
        links.scale_reading[0] = "prev";
        // Leftover bytes in rx_buf must not join the new reply. After the time-out they are gone
        // from the later scans.
        links.rx_buf[0] = "left over";
        // Without a CR the scan waits the full reply window, and the timing checks below bound
        // that wait to between 0.25 s and 0.3 s.
        fx.net->send_raw(addr_byte(130) + " 12.3"); // no CR
        const double t0 = wclock::Timer();
        fx.f().USB485_inputscan();
        QCOMPARE(links.usb485_timeouts, 1.0);
        // Exactly one purge call is made, with mask 3, the both-buffers purge named in the comment
        // above.
        QCOMPARE(fx.usb->device(0).purges, QList<uint32_t>{3});
        QCOMPARE(links.scale_reading[0], QByteArray("prev"));
        QVERIFY(wclock::Timer() - t0 >= 0.25);
        QVERIFY(wclock::Timer() - t0 < 0.3);

        // Its reply comes late, behind the next scale's, in front of the one after: each reply
        // goes under its own scale.
        for (int k : {1, 2}) {
            // The poll moves to slots 1 and 2 in turn, as the cycle would, while slot 0's late
            // reply " 4.0" arrives in the second read.
            links.poll_index = static_cast<int16_t>(k);
            fx.net->send_raw(k == 1 ? addr_byte(131) + " 5.0\r"
                                    : addr_byte(130) + " 4.0\r" + addr_byte(132) + " 6.0\r");
            fx.f().USB485_inputscan();
        }
        // Still one time-out: the late reply of 130 is stored under slot 0 rather than counted
        // against slot 2.
        QCOMPARE(links.usb485_timeouts, 1.0);
        QCOMPARE(links.scale_reading[0], QByteArray(" 4.0"));
        QCOMPARE(links.scale_reading[1], QByteArray(" 5.0"));
        QCOMPARE(links.scale_reading[2], QByteArray(" 6.0"));
    }

    // More than one read buffer queued: taken in reads of at most 256, the record block read
    // from the buffer as the last read left it (its bytes first, older bytes behind).
    void usb485_longer_than_the_buffer() {
        QVERIFY(fx.start("USB485"));
        fx.fill({130});
        fx.f().chk_SaveOnPrint->setChecked(true);
        // The bytes are 1 + 18 + 1 + 280 = 300. They are read as 256 and then 44, so the last read
        // rewrites only offsets 0..43.
        QByteArray raw = addr_byte(130) + QByteArray(18, '7') + '\r' + QByteArray(280, '7'); // 300 bytes
        // Offset 55 is 5 × 11, the start of the fifth 11-byte slot. The last read leaves it
        // holding the first read's byte, 200. The only row expected is the reply's own.
        raw[55] = static_cast<char>(200); // slot 5 of the first read, not of the last
        fx.net->send_raw(raw);
        fx.f().USB485_inputscan();
        // The reading is the 18 sevens before the CR. The trailing 280 sevens are not part of it.
        QCOMPARE(links.scale_reading[0], QByteArray(18, '7'));
        // The last six of the eighteen sevens.
        QCOMPARE(fx.datacol(), QStringList{"130|777777"});
    }

    // The adapter is unplugged while a scan waits: its next queue query fails, it is closed and
    // the user told once; later scans cost nothing and tell nothing.
    void usb485_unplugged_mid_scan() {
        QVERIFY(fx.start("USB485"));
        fx.fill({130});
        links.scale_reading[0] = "prev";
        fx.net->send_raw(addr_byte(130) + " 1"); // the rest never comes
        const double t0 = wclock::Timer();
        // The hook runs on each wait slice and detaches the device once 50 ms have passed, so the
        // scan is already waiting when its queue query starts to fail.
        wclock::set_slice_hook([&] {
            if (wclock::Timer() > t0 + 0.05) fx.usb->device(0).attached = false;
        });
        fx.f().USB485_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("prev"));
        // An unplug ends the wait without counting a time-out.
        QCOMPARE(links.usb485_timeouts, 0.0);
        // The handle is cleared and the device is closed, so the repeat scan below makes no driver
        // calls and raises no second box.
        QCOMPARE(links.usb_handle, 0u);
        QCOMPARE(fx.usb->device(0).open_count, 0);
        QCOMPARE(fx.rec.boxes.size(), 1);
        QVERIFY(fx.datacol().isEmpty());
        fx.f().USB485_inputscan();
        QCOMPARE(fx.rec.boxes.size(), 1);
    }

    void usb485_scan_stop() {
        QVERIFY(fx.start("USB485"));
        fx.fill({130});
        // With scan_stop set before the scan, the queued reply is neither stored nor counted as a
        // time-out.
        links.scan_stop = true;
        fx.net->send_raw(addr_byte(130) + " 1.0\r");
        fx.f().USB485_inputscan();
        QVERIFY(links.scale_reading[0].isEmpty());
        QCOMPARE(links.usb485_timeouts, 0.0);
    }

    void usb485_slave_window_and_excel() {
        QVERIFY(fx.start("USB485"));
        // The recorder replaces the spreadsheet backend for this test only. It is reset to null
        // after the scan so later tests do not write to it.
        spreadsheet::SpreadsheetRecorder sheet;
        spreadsheet::set_backend(&sheet);
        fx.fill({130, 131});
        form1& f = fx.f();
        f.Combo1->addItems({"Scale 0", "Scale 1"});
        f.Combo1->setCurrentIndex(0);
        f.chk_SaveOnPrint->setChecked(true);
        f.chk_Excel->setChecked(true);
        // Slot 1 (131) is polled and answers while Combo1 selects "Scale 0", so the logged row and
        // the sheet's name column come from different scales.
        links.poll_index = 1;
        fx.net->send_raw(addr_byte(131) + " 8.25\r");
        f.USB485_inputscan();
        spreadsheet::set_backend(nullptr);
        // One row, for the scale selected on the screen, whichever scale answered.
        const QStringList rows = fx.datacol();
        QCOMPARE(rows, QStringList{"131| 8.25"});
        // Row 1 of column 1 holds the "ScaleID" header.
        QCOMPARE(sheet.cell(1, 1).toString(), QString("ScaleID"));
        bool found = false;
        // The data row's position is not fixed, so rows 2 to 9 are searched for the combo's text.
        for (int r = 2; r < 10; ++r)
            found = found || sheet.cell(r, 1).toString() == "Scale 0";
        QVERIFY(found);
    }

    // ---- RS485 ----

    void rs485_reply() {
        QVERIFY(fx.start("RS485"));
        fx.fill({130, 131});
        links.cur_scale = 1;
        links.poll_index = 1;
        fx.f().Check1->setChecked(true);
        // The reply ends in CR LF. Neither character appears in the stored reading.
        QVERIFY(fx.deliver_serial(addr_byte(131) + "#2 55.0D\r\n"));
        fx.f().rs485_inputscan();
        // No group field and no print flag on this link.
        QCOMPARE(links.scale_reading[1], QByteArray("#2 55.0D"));
        QCOMPARE(fx.f().Screen->text(), QString("#2 55.0D"));
        QCOMPARE(fx.netlist_reading(1), QString("#2 55.0D"));
        QCOMPARE(fx.f().txt_groupnum->text(), QString());
        // Logged with Enabled on, under the answering scale's address.
        QCOMPARE(fx.datacol(), QStringList{"131|#2 55.0D"});
        // The RS485 scan also leaves rx_buf empty.
        QVERIFY(links.rx_buf[0].isEmpty());
    }

    // A reply is taken only from its own address byte to its own CR: one cut off by the time-out
    // is dropped, never joined to what comes next, and an address byte begins a new reply.
    void rs485_cut_off_data() {
        QTest::addColumn<int>("polled");
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QByteArray>("slot0");
        QTest::addColumn<QByteArray>("slot1");
        // The remainder "5\r" of 131's cut-off reply has no address byte, so it is discarded and
        // not joined to " 1.0".
        QTest::newRow("late remainder dropped") << 1 << QByteArray("5\r") << QByteArray() << QByteArray();
        QTest::newRow("line noise dropped") << 1 << QByteArray("zz 9.0\r") << QByteArray() << QByteArray();
        QTest::newRow("another scale's reply")
            << 0 << addr_byte(130) + " 2.0\r" << QByteArray(" 2.0") << QByteArray();
        QTest::newRow("the same scale's new reply")
            << 1 << addr_byte(131) + " 3.0\r" << QByteArray() << QByteArray(" 3.0");
        // 131's late half ends at 130's address byte. Only 130's reply, up to its CR, is stored,
        // and slot 1 stays empty.
        QTest::newRow("late half in front of another scale's reply")
            << 0 << addr_byte(131) + " 1.3" + addr_byte(130) + " 130.0002 kg\r" << QByteArray(" 130.0002 kg")
            << QByteArray();
        QTest::newRow("reply from an address in no slot")
            << 0 << addr_byte(150) + " 9.0\r" << QByteArray() << QByteArray();
        QTest::newRow("complete reply behind a tail")
            << 0 << "004 kg\r" + addr_byte(130) + " 2.0\r" << QByteArray(" 2.0") << QByteArray();
        // A complete late reply of the previously polled scale, with its own address byte and CR,
        // is stored under its own slot alongside the polled one.
        QTest::newRow("late reply of the scale polled before")
            << 0 << addr_byte(131) + " 1.0\r" + addr_byte(130) + " 2.0\r" << QByteArray(" 2.0")
            << QByteArray(" 1.0");
        // The same late reply behind "zz\r" noise is not stored, while 130's reply still is.
        QTest::newRow("reply of the scale polled before, behind noise")
            << 0 << "zz\r" + addr_byte(131) + " 1.0\r" + addr_byte(130) + " 2.0\r" << QByteArray(" 2.0")
            << QByteArray();
        QTest::newRow("foreign address byte inside a reply")
            << 0 << addr_byte(130) + " 13" + addr_byte(131) + "0001 kg\r"
            << " 13" + addr_byte(131) + "0001 kg" << QByteArray();
        // A repeat of the polled scale's own address byte inside the reply does not restart it.
        // The byte stays in the reading.
        QTest::newRow("own address byte inside a reply")
            << 0 << addr_byte(130) + " 12" + addr_byte(130) + ".5 kg\r"
            << " 12" + addr_byte(130) + ".5 kg" << QByteArray();
        // The 200-byte line is dropped at its CR, and the reply behind it is still taken.
        QTest::newRow("200-byte noise line before a reply")
            << 0 << QByteArray(200, 'x') + "\r" + addr_byte(130) + " 2.0\r" << QByteArray(" 2.0")
            << QByteArray();
    }
    void rs485_cut_off() {
        QVERIFY(fx.start("RS485"));
        fx.fill({130, 131});
        links.poll_index = 1;
        // This first reply has no CR, so the scan drops it when its wait ends. The checks below
        // show nothing was kept for the next scan.
        QVERIFY(fx.deliver_serial(addr_byte(131) + " 1.0"));
        fx.f().rs485_inputscan();
        QVERIFY(links.rx_buf[0].isEmpty());
        QVERIFY(links.scale_reading[1].isEmpty());
        QFETCH(QByteArray, next);
        QFETCH(int, polled);
        // Which slot the second scan polls differs per row, because the late-reply rows depend on
        // it.
        links.poll_index = static_cast<int16_t>(polled);
        QVERIFY(fx.deliver_serial(next));
        fx.f().rs485_inputscan();
        QTEST(links.scale_reading[0], "slot0");
        QTEST(links.scale_reading[1], "slot1");
        QVERIFY(links.rx_buf[0].isEmpty());
    }

    void rs485_dropped_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("address 127") << addr_byte(127) + " 1.0\r";
        QTest::newRow("garbage") << QByteArray("zz 1.0\r");
        QTest::newRow("only a CR") << QByteArray("\r");
        QTest::newRow("unknown address") << addr_byte(200) + " 1.0\r";
    }
    void rs485_dropped() {
        QVERIFY(fx.start("RS485"));
        // Slot 0 holds 127, yet the first row expects nothing stored there, so the address byte is
        // dropped before any slot is searched.
        fx.fill({127, 130});
        fx.f().Check1->setChecked(true);
        QFETCH(QByteArray, raw);
        QVERIFY(fx.deliver_serial(raw));
        fx.f().rs485_inputscan();
        QVERIFY(links.scale_reading[0].isEmpty());
        QVERIFY(links.scale_reading[1].isEmpty());
        QVERIFY(fx.datacol().isEmpty());
        // Even dropped input leaves rx_buf empty after the scan.
        QVERIFY(links.rx_buf[0].isEmpty());
    }

    // ---- RS232 ----

    void rs232_lines_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("rows");
        // On RS232 a group line is logged even with Check1 off, under the scale name "Scale 0".
        QTest::newRow("group line logged without Enabled")
            << QByteArray("#1 12.3\r") << QByteArray("#1 12.3") << QString(" Group 1   12.3\r")
            << QStringList{"Scale 0|#1 12.3"};
        // Leading spaces and the CR LF are removed. A line without a group is shown but not
        // logged.
        QTest::newRow("plain line shown, not logged")
            << QByteArray("  12.3 lb\r\n") << QByteArray("12.3 lb") << QString() << QStringList{};
        QTest::newRow("two lines in one read: the last one shown")
            << QByteArray("1.0\r2.0\r") << QByteArray("2.0") << QString() << QStringList{};
        QTest::newRow("a plain line before a group line")
            << QByteArray("xx7 kg\r#1 1.1\r") << QByteArray("#1 1.1") << QString(" Group 1   1.1\r")
            << QStringList{"Scale 0|#1 1.1"};
        // Both group lines are logged with their full text. The group field and the Screen show
        // the last one, and the plain line between them is not logged.
        QTest::newRow("group lines, each logged with its own text")
            << QByteArray("#1 1.0\r\n19.5 kg\r\n#2 20.5\r\n") << QByteArray("#2 20.5")
            << QString(" Group 2   20.5\r\n") << QStringList{"Scale 0|#1 1.0", "Scale 0|#2 20.5"};
        // A 69-character line is kept, while the 70-character one in the next row is dropped, so
        // the limit is 69 characters between line ends.
        QTest::newRow("69 characters behind a CR LF taken")
            << "1.0\r\n" + QByteArray(69, '5') + "\r\n"
            << QByteArray(69, '5') << QString() << QStringList{};
        // The 70-character line is discarded, and the earlier "1.0" stays as the reading.
        QTest::newRow("70 characters dropped")
            << "1.0\r" + QByteArray(70, '5') + "\r" << QByteArray("1.0") << QString() << QStringList{};
        QTest::newRow("200-byte noise line dropped")
            << QByteArray(200, 'x') + "\r#1 5.0\r" << QByteArray("#1 5.0") << QString(" Group 1   5.0\r")
            << QStringList{"Scale 0|#1 5.0"};
    }
    void rs232_lines() {
        QVERIFY(fx.start("RS232"));
        // RS232 has a single slot, filled with address 0.
        fx.fill({0});
        // cur_scale points at no filled slot, and the Screen still shows slot 0's line.
        links.cur_scale = 3; // shown whichever scale is selected
        QFETCH(QByteArray, raw);
        QVERIFY(fx.deliver_serial(raw));
        fx.f().rs232_inputscan();
        QTEST(links.scale_reading[0], "reading");
        QCOMPARE(fx.f().Screen->text(), QString::fromLatin1(links.scale_reading[0]));
        QTEST(fx.f().txt_groupnum->text(), "group");
        QTEST(fx.datacol(), "rows");
        QVERIFY(links.rx_buf[0].isEmpty());
    }

    // A line without its CR waits for the next call; a burst of noise without one is dropped.
    void rs232_partial_line() {
        QVERIFY(fx.start("RS232"));
        fx.fill({0});
        // The partial line is kept in rx_buf as it arrived, leading space included, until its CR
        // comes. Only then is it trimmed to "45.6".
        QVERIFY(fx.deliver_serial(" 45."));
        fx.f().rs232_inputscan();
        QCOMPARE(links.rx_buf[0], QByteArray(" 45."));
        QVERIFY(links.scale_reading[0].isEmpty());
        QVERIFY(fx.deliver_serial("6\r"));
        fx.f().rs232_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("45.6"));
        // The LF of that line's CR LF comes with the next read.
        QVERIFY(fx.deliver_serial("\n 45.7\r"));
        fx.f().rs232_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("45.7"));

        // Six reads of 1000 bytes with no CR. The check below shows the buffer is capped at 69
        // bytes instead of growing.
        for (int k = 0; k < 6; ++k) {
            QVERIFY(fx.deliver_serial(QByteArray(1000, 'x')));
            fx.f().rs232_inputscan();
        }
        QVERIFY(links.rx_buf[0].size() <= 69);
        // The line the noise ran into is dropped with it; the next line is stored clean.
        QVERIFY(fx.deliver_serial("#1 12.5\r"));
        fx.f().rs232_inputscan();
        // The first line after the noise is dropped together with the noise, so the reading is
        // still "45.7".
        QCOMPARE(links.scale_reading[0], QByteArray("45.7"));
        QVERIFY(links.rx_buf[0].isEmpty());
        QVERIFY(fx.deliver_serial("#1 12.6\r"));
        fx.f().rs232_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("#1 12.6"));
        QCOMPARE(fx.datacol(), QStringList{"Scale 0|#1 12.6"});
    }

    // datacol is locked by another program while group lines arrive: each is shown, the user
    // is told once (with the database's reason), and storing resumes when the lock goes.
    void rs232_locked_datacol() {
        QVERIFY(fx.start("RS232"));
        // A 20 ms busy wait makes each insert into the locked database fail quickly, so the three
        // scans below do not stall.
        adodb::set_busy_timeout_ms(20); // the fixture's stop() puts it back
        QVERIFY(fx.bind_datacol());
        fx.fill({0});
        {
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            other.setDatabaseName(fx.db->path());
            QVERIFY(other.open());
            QSqlQuery lock(other);
            // BEGIN EXCLUSIVE on a second connection to the same file blocks the fixture's writes
            // until the COMMIT below.
            QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
            for (const char* line : {"#1 10.0\r", "#1 11.0\r", "#1 12.0\r"}) {
                QVERIFY(fx.deliver_serial(line));
                fx.f().rs232_inputscan();
                // Each line is still shown while storing fails.
                QCOMPARE(fx.f().Screen->text(), QString(line).trimmed());
            }
            // Three failed inserts produce one box.
            QCOMPARE(fx.rec.boxes.size(), 1);
            QVERIFY(fx.rec.boxes[0].text.contains("locked"));
            // The user learns that what arrives meanwhile is lost, and that nothing is to be done.
            QVERIFY(fx.rec.boxes[0].text.contains("not stored while this lasts, nor later"));
            QVERIFY(fx.rec.boxes[0].text.contains("resumes by itself"));
            QVERIFY(lock.exec("COMMIT"));
            lock.finish();
            other.close();
        }
        // The connection is removed only after leaving the block, once the QSqlDatabase and
        // QSqlQuery objects using it are destroyed.
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        QVERIFY(fx.deliver_serial("#1 13.0\r"));
        fx.f().rs232_inputscan();
        QCOMPARE(fx.datacol(), QStringList{"Scale 0|#1 13.0"});
        // A new run of failures is told again.
        QVERIFY(fx.db->exec("DROP TABLE datacol").isEmpty());
        QVERIFY(fx.deliver_serial("#1 14.0\r"));
        fx.f().rs232_inputscan();
        QCOMPARE(fx.rec.boxes.size(), 2);
    }

    // ---- USB ----

    void usb_reads_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("reading");
        QTest::newRow("CR LF") << QByteArray("  12.5 kg\r\n") << QByteArray("12.5 kg");
        QTest::newRow("without CR") << QByteArray(" 9.9 kg") << QByteArray("9.9 kg");
        QTest::newRow("group and flag taken whole") << QByteArray("#3 1.0D\r") << QByteArray("#3 1.0D");
        // Three hundred bytes is more than any reading, so nothing is stored and no row is logged.
        QTest::newRow("longer than any reading: dropped") << QByteArray(300, '5') << QByteArray();
    }
    void usb_reads() {
        QVERIFY(fx.start("USB"));
        // One responder serves both devices, so the bytes queued on it are read through the polled
        // handle.
        auto scale = std::make_shared<sim::Responder>(sim::Responder::Link::single);
        fx.usb->add("S1", "Scale one", scale);
        fx.usb->add("S2", "Scale two", scale);
        ftdi::FT_HANDLE h1 = 0, h2 = 0;
        QCOMPARE(ftdi::FT_Open(0, &h1), ftdi::FT_OK);
        QCOMPARE(ftdi::FT_Open(1, &h2), ftdi::FT_OK);
        // Device handles double as slot addresses, so slot i is bound to the handle opened for
        // device i.
        fx.fill({static_cast<int>(h1), static_cast<int>(h2)});
        links.scale_name[1] = "USB two";
        // Slot 1 is polled, and the checks below expect slot 0 to stay empty.
        links.poll_index = 1;
        links.cur_scale = 1;
        fx.f().Check1->setChecked(true);
        QFETCH(QByteArray, raw);
        // The bytes are queued on the shared responder just before the scan.
        scale->send_raw(raw);
        fx.f().USB_inputscan();
        QTEST(links.scale_reading[1], "reading");
        QVERIFY(links.scale_reading[0].isEmpty());
        QCOMPARE(fx.f().Screen->text(), QString::fromLatin1(links.scale_reading[1]));
        QCOMPARE(fx.netlist_reading(1), QString::fromLatin1(links.scale_reading[1]));
        // With Check1 on, a stored reading is logged under the slot's name "USB two", and a
        // dropped one logs nothing.
        QCOMPARE(fx.datacol(), links.scale_reading[1].isEmpty()
                                   ? QStringList{}
                                   : QStringList{"USB two|" + QString::fromLatin1(links.scale_reading[1])});
        QVERIFY(links.rx_buf[0].isEmpty());
        ftdi::FT_Close(h1);
        ftdi::FT_Close(h2);
    }

    void usb_nothing_to_read() {
        QVERIFY(fx.start("USB"));
        auto scale = std::make_shared<sim::Responder>(sim::Responder::Link::single);
        fx.usb->add("S1", "Scale one", scale);
        ftdi::FT_HANDLE h = 0;
        QCOMPARE(ftdi::FT_Open(0, &h), ftdi::FT_OK);
        fx.fill({static_cast<int>(h)});
        links.scale_reading[0] = "prev";
        // An empty queue leaves the reading as it was.
        fx.f().USB_inputscan(); // nothing queued
        QCOMPARE(links.scale_reading[0], QByteArray("prev"));
        scale->send_raw("1.0\r");
        // Out-of-range poll indices (5 with one slot, and -1) read nothing, even though "1.0\r" is
        // queued.
        links.poll_index = 5; // no such slot
        fx.f().USB_inputscan();
        links.poll_index = -1;
        fx.f().USB_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("prev"));
        // A failing device is handled differently from an empty queue: the checks below expect it
        // closed and its slot cleared.
        fx.usb->device(0).gone = true; // fails its reads and queue queries
        links.poll_index = 0;
        fx.f().USB_inputscan();
        QCOMPARE(links.scale_reading[0], QByteArray("prev"));
        // Closed and told once, naming the scale; the slot polls nothing any more.
        QCOMPARE(fx.usb->device(0).open_count, 0);
        // A cleared address makes the slot poll nothing on later scans.
        QCOMPARE(links.scale_addr[0], 0);
        // QTRY_COMPARE waits for the box to be recorded, and the later scan shows that no second
        // box is raised.
        QTRY_COMPARE(fx.rec.boxes.size(), 1);
        QVERIFY(fx.rec.boxes[0].text.contains("Scale 0"));
        fx.f().USB_inputscan();
        QCOMPARE(fx.rec.boxes.size(), 1);
    }
};

// Expands to the test program's main function for this class. The included moc output supplies the
// Q_OBJECT code for a class defined in a .cpp file.
WEYVANE_TEST_MAIN(TestReceiveScans)
#include "test_receive_scans.moc"
