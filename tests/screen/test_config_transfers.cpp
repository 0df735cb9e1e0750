// The configuration transfers of the scale screen and the execute strings that chain them: the
// bytes of the writes, the reads and the restoring of the mode, the groups and ocxfer records.
#include "core/core_state.h"
#include "links/links_state.h"
#include "screen/config_transfers.h"
#include "tests/support/screen_links.h"
#include "tests/support/test_main.h"

#include <QtTest>

using testsupport::addr_byte;

namespace {

using Writes = QList<QByteArray>;

// Builds the expected adapter writes of an output configuration: letters A to G as seven frames
// each and H as three, each run followed by a lone CR write, then the closing 0x11 'S' frame. That
// gives 7 × 8 + 4 + 1 = 61 writes.
Writes oc_network_writes(int addr) {
    Writes w;
    for (char l = 'A'; l <= 'H'; ++l) {
        for (int i = 0; i < (l == 'H' ? 3 : 7); ++i)
            w << addr_byte(addr) + '\x12' + l;
        w << "\r";
    }
    return w << addr_byte(addr) + "\x11S";
}

// Builds the expected group setup writes: the fields 1, 0, I, 9 and 2 with their "000.0" values,
// then four NUL-ended frames for each of 3 to 8, and the 0x11 'S' frame. That gives 12 + 24 + 1 =
// 37 writes.
Writes group_network_writes(int addr) {
    const QByteArray a = addr_byte(addr) + '\x12', v = "000.0";
    Writes w{a + '1', v, v + '\r', a + '0', v + '\r', a + 'I', v + '\r', a + '9', v, v + '\r', a + '2', "\r"};
    for (char l = '3'; l <= '8'; ++l)
        for (int i = 0; i < 4; ++i)
            w << a + l + '\0';
    return w << addr_byte(addr) + "\x11S";
}

// Concatenates the writes into one byte stream. The serial responder records what it received as a
// single array, so on RS232 the write boundaries cannot be compared.
QByteArray joined(const Writes& w) {
    QByteArray all;
    for (const QByteArray& b : w)
        all += b;
    return all;
}

} // namespace

// Every test function shares one ScreenLinks fixture. Each data row starts it on its link with
// fx.start, and cleanup stops it, so no link or recorder state carries into the next row.
class TestConfigTransfers : public QObject {
    Q_OBJECT

    testsupport::ScreenLinks fx;

    // Returns device 0's recorded writes and clears them, so the next call sees only writes made
    // after this one.
    Writes adapter_writes() {
        Writes w = fx.usb->device(0).writes;
        fx.usb->device(0).writes.clear();
        return w;
    }
    // Slots and list entries for these addresses, the entry `selected` chosen.
    void scales(const QStringList& names, const QList<int>& addrs, int selected) {
        fx.fill(addrs);
        form1& f = fx.f();
        // Blocks Combo1's signals until the scope ends, so clearing and refilling the list fires
        // none of the form's change handlers.
        const QSignalBlocker quiet(f.Combo1);
        f.Combo1->clear();
        f.Combo1->addItems(names);
        f.Combo1->setCurrentIndex(selected);
        // A selection of -1 leaves cur_scale_addr untouched; execute_without_selection relies on
        // this. QList::value gives 0 for an index outside the list.
        if (selected >= 0) links.cur_scale_addr = addrs.value(selected);
    }
    // The condition is pasted into the SQL text as it stands. The default "1=1" counts every row
    // of groups.
    int groups(const QString& where = "1=1") {
        return fx.db->scalar("SELECT COUNT(*) FROM groups WHERE " + where).toInt();
    }

private slots:
    // Stops the fixture after every row, so a failed row leaves no open link behind.
    void cleanup() { fx.stop(); }

    // Both writes, byte for byte and write for write, with their pauses on the seconds clock.
    void writes_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("addr");
        QTest::addColumn<Writes>("expected");
        QTest::addColumn<double>("seconds");
        // The seconds column is the pause each transfer takes on the seconds clock. It is 6.0 for
        // an output configuration on either link, and differs between the two links for a group
        // setup.
        QTest::newRow("output configuration, USB485")
            << "USB485" << false << 130 << oc_network_writes(130) << 6.0;
        QTest::newRow("group setup, USB485") << "USB485" << true << 130 << group_network_writes(130) << 7.2;
        QTest::newRow("output configuration, RS232")
            << "RS232" << false << 130 << Writes{"!UA\r!UB\r!UC\r!UD\r!UE\r!UF\r!UG\r\r\r\r\r\r\r!UH\r\r\r*S"}
            << 6.0;
        QTest::newRow("group setup, RS232")
            << "RS232" << true << 130
            << Writes{QByteArray(
                   "!U1000.0000.0\r!U0000.0\r000.0\r!U9000.0000.0\r!U2\r!U3\0!U4\0!U5\0!U6\0!U7\0!U8\0*S",
                   73)}
            << 6.8;
        // An address no frame carries sends nothing at all.
        QTest::newRow("group setup, address 300") << "USB485" << true << 300 << Writes{} << 0.0;
    }
    void writes() {
        QFETCH(QString, link);
        QFETCH(bool, group);
        QFETCH(int, addr);
        QFETCH(Writes, expected);
        QFETCH(double, seconds);
        QVERIFY(fx.start(link));
        form1& f = fx.f();
        // The elapsed time must fall in [seconds, seconds + 0.05). For address 300 that means
        // under 50 ms, since nothing is sent.
        const double start = wclock::Timer();
        const int16_t status = group ? f.save_screen_to_scale(addr) : f.upload_oc(addr);
        const double took = wclock::Timer() - start;
        // Only a group setup to an address above 255 is expected to return 1; every other row
        // expects 0.
        QCOMPARE(status, int16_t(group && addr > 255 ? 1 : 0));
        QVERIFY2(took >= seconds && took < seconds + 0.05, qPrintable(QString::number(took)));
        // On USB485 the writes are compared one by one. On RS232 only the received byte stream can
        // be checked, against the joined expectation.
        if (link == "USB485") {
            QCOMPARE(adapter_writes(), expected);
            QCOMPARE(fx.rec.boxes.size(), addr > 255 ? 1 : 0);
        } else {
            QCOMPARE(fx.pty->responder().received, joined(expected));
        }
    }

    // The reads split the reply into the word list; a rejected or missing reply leaves it, and
    // every end puts the mode back.
    void reads_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<char>("letter");
        QTest::addColumn<int>("scale");   // address the simulated scale answers on
        QTest::addColumn<bool>("silent"); // the scale answers nothing
        QTest::addColumn<int>("split");
        QTest::addColumn<QStringList>("words"); // empty: the list is left as it was
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("polled");  // a scale polled just before the read (its reply on its way)
        QTest::addColumn<double>("late"); // how late every reply comes
        // The group setup's reply loses its CR; the output configuration's keeps it.
        const QStringList f{"12", "3.5", "abc"}, j{"12", "3.5", "abc\r"};
        // The polled column names a scale polled just before the read, so its reply is still in
        // flight. The late column delays every reply, here 1.3 s in the row where scale 131's
        // reply arrives first.
        QTest::newRow("a poll reply waits before the request")
            << "USB485" << 'G' << 130 << false << 1 << f << "" << 130 << 0.0;
        QTest::newRow("another scale's reply comes first")
            << "USB485" << 'G' << 130 << false << 1 << f << "" << 131 << 1.3;
        // On RS232 polled is only a flag: any nonzero value sends "*P" before the read.
        QTest::newRow("a poll reply waits, RS232")
            << "RS232" << 'J' << 130 << false << 1 << j << "" << 1 << 0.0;
        QTest::newRow("group setup") << "USB485" << 'G' << 130 << false << 1 << f << "" << 0 << 0.0;
        QTest::newRow("output configuration in pieces")
            << "USB485" << 'J' << 130 << false << 4 << j << "" << 0 << 0.0;
        QTest::newRow("address below 128")
            << "USB485" << 'G' << 5 << false << 1 << QStringList() << "" << 0 << 0.0;
        QTest::newRow("no reply") << "USB485" << 'G' << 130 << true << 1 << QStringList()
                                  << "Scale not responding." << 0 << 0.0;
        QTest::newRow("output configuration, RS232")
            << "RS232" << 'J' << 130 << false << 1 << j << "" << 0 << 0.0;
        QTest::newRow("no reply, RS232") << "RS232" << 'G' << 130 << true << 1 << QStringList()
                                         << transfers::no_response_text() << 0 << 0.0;
    }
    void reads() {
        QFETCH(QString, link);
        QFETCH(char, letter);
        QFETCH(int, scale);
        QFETCH(bool, silent);
        QFETCH(int, split);
        QFETCH(QStringList, words);
        QFETCH(QString, message);
        QFETCH(int, polled);
        QFETCH(double, late);
        QVERIFY(fx.start(link));
        form1& f = fx.f();
        sim::Responder& r = link == "RS232" ? fx.pty->responder() : *fx.net;
        // On USB485 the polled scale must exist in the responder, or the poll sent below would get
        // no reply to get in the read's way.
        if (link == "USB485" && polled) r.add(polled);
        // RS232 has the pty's single scale. USB485 adds one at the address under test, for example
        // 5 in the "address below 128" row.
        sim::Scale& s = link == "RS232" ? r.scale() : r.add(scale);
        s.config[letter] = {"12", "3.5", "abc"};
        r.silent = silent;
        r.split = split;
        r.late = late;
        // The poll frame is addr byte + 0x11 '1' on USB485 and "*P" on RS232. It is sent before
        // the read starts.
        if (polled) r.receive(link == "RS232" ? QByteArray("*P") : addr_byte(polled) + "\x11\x31");
        // The list is seeded with 7 words and "old" so that a read that must leave it unchanged
        // can be told from one that emptied it.
        core.word_count = 7;
        core.word[0] = "old";
        // Single mode with polling on is the saved mode. The checks after the call show that each
        // path puts it back.
        f.txt_polltime->setText("5");
        f.opt_single->setChecked(true);
        f.chk_pollenb->setChecked(true);
        fx.rec.boxes.clear();

        // move_scale_to_ocscreen returns nothing, so the comma operator supplies 0 as its status.
        const int16_t status =
            letter == 'G' ? f.load_screen_from_scale(scale) : (f.move_scale_to_ocscreen(scale), 0);

        // A silent scale returns 1 with a beep only on RS232. On USB485 it returns 0 and shows
        // "Scale not responding." instead.
        QCOMPARE(status, int16_t(link == "RS232" && silent ? 1 : 0));
        // The last command byte the simulated scale received must be the letter that was read.
        QCOMPARE(QString(s.commands.right(1)), QString(QChar(letter)));
        if (words.isEmpty()) {
            QCOMPARE(core.word_count, int16_t(7));
            QCOMPARE(core.word[0], QString("old"));
        } else {
            QCOMPARE(int(core.word_count), words.size());
            for (int i = 0; i < words.size(); ++i)
                QCOMPARE(core.word[i], words[i]);
        }
        QCOMPARE(fx.rec.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(fx.rec.beeps, link == "RS232" && silent ? 1 : 0);
        // Back in the saved mode, with the default pointer.
        QVERIFY(f.opt_single->isChecked());
        QVERIFY(f.chk_pollenb->isChecked());
        QCOMPARE(fx.rec.pointers.last(), int(ui::vbDefault));
        // After a read on USB485 that got a reply, the adapter's read timeout is left at 15000 ms.
        if (link == "USB485" && !silent) QCOMPARE(ftdi::read_timeout(links.usb_handle), 15000u);
    }

    // A transfer's reply, bytes after its CR included, is no reading: once the read has taken
    // it, the receive text is empty and the next scan shows nothing of it.
    void transfer_reply_is_no_reading_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<char>("letter");
        QTest::newRow("output configuration, USB485") << "USB485" << 'J';
        QTest::newRow("output configuration, RS232") << "RS232" << 'J';
        QTest::newRow("group setup, RS232") << "RS232" << 'G';
        QTest::newRow("totals, RS232") << "RS232" << 'T';
    }
    void transfer_reply_is_no_reading() {
        QFETCH(QString, link);
        QFETCH(char, letter);
        QVERIFY(fx.start(link));
        form1& f = fx.f();
        scales({"Scale 130"}, {130}, 0);
        sim::Responder& r = link == "RS232" ? fx.pty->responder() : *fx.net;
        sim::Scale& s = link == "RS232" ? r.scale() : r.add(130);
        // The 'J' reply carries "#XY" after its CR, and 'G' and 'T' end in '#'. These trailing
        // bytes must not survive as a reading.
        s.config['J'] = {"11", "22", "33\r#XY"};
        s.config['G'] = {"11", "22", "33#"};
        s.config['T'] = {"11", "22", "33#"};
        f.Screen->setText("before");
        if (letter == 'J')
            f.move_scale_to_ocscreen(130);
        else if (letter == 'G')
            f.load_screen_from_scale(130);
        else
            f.reset_scale_totals();
        QVERIFY(links.rx_buf[0].isEmpty());
        // Only the serial link is scanned here. The scan must find nothing left over from the
        // reply to put on the screen.
        if (link == "RS232") f.rs232_inputscan();
        QVERIFY(!f.Screen->text().contains("22"));
        QVERIFY(fx.datacol().isEmpty());
    }

    // The groups record: its key from the text, one record per key, the selected entry's name.
    void save_to_db_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("idnum");
        // The key is the number after '#', or the whole text: "Scale A#130" and "130" give 130, "
        // 131 " gives 131, "Scale#130.4" gives 130, and on RS232 the key is 0.
        QTest::newRow("name and number") << "USB485"
                                         << "Scale A#130" << 130;
        QTest::newRow("number") << "USB485"
                                << "130" << 130;
        QTest::newRow("blanks around") << "USB485"
                                       << "  131 " << 131;
        QTest::newRow("fraction") << "USB485"
                                  << "Scale#130.4" << 130;
        QTest::newRow("serial link") << "RS232"
                                     << "Scale A#130" << 0;
    }
    void save_to_db() {
        QFETCH(QString, link);
        QFETCH(QString, text);
        QFETCH(int, idnum);
        QVERIFY(fx.start(link));
        // The table is reset to one unrelated row with IDnum 7. A count of 2 after both saves then
        // shows that the second save of the same key kept a single record.
        QVERIFY(fx.db->exec("DELETE FROM groups; INSERT INTO groups (IDnum, description) VALUES (7, 'x')")
                    .isEmpty());
        form1& f = fx.f();
        scales({"First", "Second"}, {130, 131}, 0);
        QCOMPARE(f.save_screen_to_db(text), int16_t(0));
        scales({"First", "Second"}, {130, 131}, 1);
        QCOMPARE(f.save_screen_to_db(text), int16_t(0));
        QCOMPARE(groups(), 2);
        QCOMPARE(
            fx.db->scalar(QString("SELECT description FROM groups WHERE IDnum=%1").arg(idnum)).toString(),
            QString("Second"));
        QCOMPARE(f.load_screen_from_db(text), int16_t(0));
        QVERIFY(fx.rec.boxes.isEmpty());
    }

    void db_lookups() {
        QVERIFY(fx.start("USB485"));
        form1& f = fx.f();
        QVERIFY(fx.db->exec("DELETE FROM groups; DELETE FROM ocxfer").isEmpty());
        // An empty groups table gives status 1. After the save, a key that is absent (131) gives
        // status 2.
        QCOMPARE(f.load_screen_from_db("130"), int16_t(1));
        QCOMPARE(f.save_screen_to_db("130"), int16_t(0));
        QCOMPARE(f.load_screen_from_db("Scale#131"), int16_t(2));
        // A key that is no 16-bit number is told, and nothing is stored.
        QCOMPARE(f.save_screen_to_db("Scale#40000"), int16_t(1));
        QCOMPARE(fx.rec.boxes.size(), 1);
        QCOMPARE(groups(), 1);
        // A key of a megabyte is told by its start only.
        QCOMPARE(f.load_screen_from_db("Scale#" + QString(1 << 20, 'x')), int16_t(3));
        QCOMPARE(fx.rec.boxes.size(), 2);
        QVERIFY(fx.rec.texts().last().startsWith("The scale ID \"xxxxxxxx"));
        QVERIFY(fx.rec.texts().last().size() < 200);
        // Dropping the megabyte key's box leaves only the 40000 box, so the ocxfer checks below
        // can show that they add no box.
        fx.rec.boxes.removeLast();

        f.move_ocdb_to_ocscreen(); // empty: nothing to load
        // Saving twice still leaves one ocxfer row, and loading it afterwards neither adds a row
        // nor shows a box.
        f.move_ocscreen_to_ocdb();
        f.move_ocscreen_to_ocdb();
        QCOMPARE(fx.db->scalar("SELECT COUNT(*) FROM ocxfer").toInt(), 1);
        f.move_ocdb_to_ocscreen();
        QCOMPARE(fx.db->scalar("SELECT COUNT(*) FROM ocxfer").toInt(), 1);
        QCOMPARE(fx.rec.boxes.size(), 1);
    }

    // The execute strings: command matched after upper-casing, the argument's number as the
    // address; every string is accepted.
    void execute_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Writes>("first"); // first adapter writes (as many as given)
        QTest::newRow("lower case") << "ulg,130"
                                    << Writes{addr_byte(130) + "\x12"
                                                               "1",
                                              "000.0"};
        // The leading blank, a blank in place of the comma, a missing comma and an unknown command
        // are all accepted but send nothing.
        QTest::newRow("leading blank") << " ULG,130" << Writes{};
        QTest::newRow("blank for comma") << "ULG 130" << Writes{};
        QTest::newRow("no comma") << "ULG" << Writes{};
        QTest::newRow("other command") << "XYZ,130" << Writes{};
        QTest::newRow("reset") << "clt,130" << Writes{addr_byte(130) + "\x11R"};
        // A non-numeric argument such as "Scale#130" or "1,5" addresses 0. "2.5" rounds half to
        // even, giving 2. Both 300 and 1e12 send nothing.
        QTest::newRow("reset, name") << "CLT,Scale#130" << Writes{addr_byte(0) + "\x11R"};
        QTest::newRow("reset, comma in argument") << "CLT,1,5" << Writes{addr_byte(0) + "\x11R"};
        QTest::newRow("reset, half rounds to even") << "CLT,2.5" << Writes{addr_byte(2) + "\x11R"};
        QTest::newRow("reset, address 300") << "CLT,300" << Writes{};
        QTest::newRow("reset, beyond 32 bits") << "CLT,1e12" << Writes{};
        QTest::newRow("download groups") << "DLG,130" << Writes{addr_byte(130) + "\x11G"};
        QTest::newRow("download groups, name") << "DLG,Scale#130" << Writes{addr_byte(0) + "\x11G"};
        // ULR and DLR ignore the argument's 5 and address the selected entry, scale 131.
        QTest::newRow("upload outputs, selected scale") << "ULR,5"
                                                        << Writes{addr_byte(131) + "\x12"
                                                                                   "A"};
        QTest::newRow("download outputs, selected scale") << "dlr,5" << Writes{addr_byte(131) + "\x11J"};
    }
    void execute() {
        QFETCH(QString, command);
        QFETCH(Writes, first);
        QVERIFY(fx.start("USB485"));
        form1& f = fx.f();
        scales({"First", "Second"}, {130, 131}, 1);
        // Scale 130 answers 'G' with one word, so both DLG rows have a reply to store.
        fx.net->add(130).config['G'] = {"1"};
        QVERIFY(fx.db->exec("DELETE FROM groups").isEmpty());
        // cancel starts at 1 so the check below shows that the handler sets it to 0.
        int16_t cancel = 1;
        const double start = wclock::Timer();
        f.Form_LinkExecute(command, cancel);
        QCOMPARE(cancel, int16_t(0));
        const Writes w = adapter_writes();
        QCOMPARE(w.mid(0, first.size()), first);
        if (first.isEmpty()) QCOMPARE(w, Writes{});
        // A reset takes at least 2.4 s on the clock and sends at most one frame.
        if (command.startsWith("cl", Qt::CaseInsensitive))
            QVERIFY(wclock::Timer() - start >= 2.4 && w.size() <= 1);
        // Both group downloads store the record of 130.
        if (command.startsWith("DLG")) QCOMPARE(groups("IDnum=130"), 1);
        // ULR uploads the full output configuration to the selected scale, 131.
        if (command.startsWith("ULR")) QCOMPARE(w, oc_network_writes(131));
    }

    // On the serial link the download stores the record of 0, and the reset is "*R" whatever
    // the argument.
    void execute_serial() {
        QVERIFY(fx.start("RS232"));
        form1& f = fx.f();
        fx.pty->responder().scale().config['G'] = {"1", "2", "3"};
        int16_t cancel = 1;
        f.Form_LinkExecute("DLG,Scale#130", cancel);
        QCOMPARE(cancel, int16_t(0));
        QCOMPARE(groups("IDnum=0"), 1);
        QCOMPARE(groups(), 1);
        // Clears the bytes from the download, so only the reset's "*R" is compared.
        fx.pty->responder().received.clear();
        f.Form_LinkExecute("CLT,130", cancel);
        QCOMPARE(fx.pty->responder().received, QByteArray("*R"));
        QCOMPARE(fx.pty->responder().scale().resets, 1);
    }

    // Without a selected scale "ULR" and "DLR" address nobody.
    void execute_without_selection() {
        QVERIFY(fx.start("USB485"));
        // With no current entry, cur_scale_addr is left at whatever the fixture set, yet both
        // commands write nothing.
        scales({"First"}, {130}, -1);
        int16_t cancel = 1;
        fx.f().Form_LinkExecute("DLR,130", cancel);
        fx.f().Form_LinkExecute("ULR,130", cancel);
        QCOMPARE(cancel, int16_t(0));
        QCOMPARE(adapter_writes(), Writes{});
    }
};

WEYVANE_TEST_MAIN(TestConfigTransfers)
#include "test_config_transfers.moc"
