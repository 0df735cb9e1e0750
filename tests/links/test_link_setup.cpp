// Link set-ups against copies of the delivered database files, the simulator on a
// pseudo-terminal, simulated FTDI devices and a loopback server.
#include "app/module_state.h"
#include "core/core_state.h"
#include "links/ftdi_adapter.h"
#include "links/link_devices.h"
#include "links/link_setup.h"
#include "links/links_state.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "platform/settings/settings.h"
#include "platform/ui/message_box.h"
#include "tests/sim/pty_end.h"
#include "tests/sim/sim_ftdi.h"
#include "tests/sim/tcp_end.h"
#include "tests/support/temp_database.h"
#include "tests/support/test_main.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {
// Expected text when set-up finds no active RS485 record; the "no records" and "only inactive"
// rows expect it once, with one beep.
const QString kNoScales = "There are no RS485 scales defined in setup. Aborting.";
// Expected text, including its leading space, when any record has Net ID 0; the list is then
// dropped whole and no address is taken.
const QString kZeroId =
    " One of the RS485 scales has a Net ID of 0. Please close this screen and correct this in "
    "the setup screen. Aborting.";
// Expected start of the port failure message; the rs232 and rs485 tests expect a newline and the
// system's reason after it.
const QString kPort = "The com port you selected either doesn't exist or is already in use";
} // namespace

// One ScaleCFG row as records() writes it: type goes into sctype as a quoted string, netid and
// active as plain numbers.
struct Rec {
    int netid;
    const char* type;
    int active;
};
// Declared so that QList<Rec> can be a QTest data column in network_lists_data.
Q_DECLARE_METATYPE(QList<Rec>)

Q_DECLARE_METATYPE(QList<int>)

class TestLinkSetup : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempDatabase> db;
    // Installed as the UI backend in init, it gathers the message texts and beeps; tests assign a
    // fresh one between phases so that each phase's messages are compared alone.
    ui::UiRecorder rec;
    // Owned by hand: cleanup deletes it, and tests that need another device set delete it, build a
    // new one and install that one.
    sim::SimFtdi* usb = nullptr;
    // A single network responder sits behind the FTDI adapter, the pseudo-terminal and the TCP
    // server, so every link answers for the same scales.
    std::shared_ptr<sim::Responder> net;
    std::unique_ptr<sim::PtyEnd> pty;
    std::unique_ptr<sim::TcpEnd> server;

    // Replaces the whole ScaleCFG table of the named database file, so each row starts from
    // exactly the listed records; a database error text fails the test with that text.
    void records(const QList<Rec>& list, const QString& file) {
        QString sql = "DELETE FROM ScaleCFG;";
        for (const Rec& r : list)
            sql += QString("INSERT INTO ScaleCFG (sctype, NetID, active) VALUES ('%1', %2, %3);")
                       .arg(r.type)
                       .arg(r.netid)
                       .arg(r.active);
        // An empty string from exec means the statements ran.
        const QString err = db->exec(sql, file);
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
    // Runs the set-up of a network link on its own transport.
    void run(const QString& link) {
        // Any link name other than "USB485" or "Ethernet" goes to the RS485 serial set-up.
        core.comm_type = link;
        if (link == "USB485")
            usb485_init();
        else if (link == "Ethernet")
            ethernet_connect();
        else
            rs485_com_init();
    }
    // The RS485 list is read from sccfg.mdb, the USB485 and Ethernet lists from zqdata.mdb, so
    // records() must write to the file the link reads.
    QString file_for(const QString& link) { return link == "RS485" ? "sccfg.mdb" : "zqdata.mdb"; }
    // The expected slot name is this prefix plus the Net ID, for example "SCALE RS485 ID#130" on
    // USB485.
    QString prefix_for(const QString& link) {
        return link == "RS485" ? "Merol Scale - RS485 ID#" : "SCALE RS485 ID#";
    }
    // Only the first scale_count addresses are taken, so slots left over from earlier set-ups are
    // not compared here.
    QList<int> addrs() {
        QList<int> a;
        for (int i = 0; i < links.scale_count; ++i)
            a.append(links.scale_addr[i]);
        return a;
    }

private slots:
    // The module state is reset first, so every test starts from cleared globals; then the
    // temporary database, the simulated adapter, COM1 on the pseudo-terminal and the server's port
    // are wired in.
    void init() {
        reset_module_state();
        db = std::make_unique<testsupport::TempDatabase>();
        QVERIFY(db->ok());
        core.conn_str = db->conn_str;
        core.app_path_override = db->folder;
        // Port 1 matches the "COM1" setting saved below, which points at the pseudo-terminal.
        core.comm_port = 1;
        rec = ui::UiRecorder();
        ui::set_backend(&rec);
        net = std::make_shared<sim::Responder>(sim::Responder::Link::network);
        usb = new sim::SimFtdi;
        usb->add("ADAPTER1", "USB-RS485 Adapter", net);
        usb->install();
        pty = std::make_unique<sim::PtyEnd>(net);
        QVERIFY(pty->ok());
        settings::SaveSetting("Ports", "COM1", pty->path());
        server = std::make_unique<sim::TcpEnd>(net);
        QVERIFY(server->listening());
        set_ethernet_port(server->port());
    }
    // Runs after each test, including failed ones, so no far end outlives its test.
    void cleanup() {
        reset_module_state(); // closes the link devices before their far ends go
        server.reset();
        pty.reset();
        delete usb;
        usb = nullptr;
    }

    // Every row is added once for each of the three links, so the same list rules are checked on
    // USB485, Ethernet and RS485; the row helper names the row and fills the link column.
    void network_lists_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QList<Rec>>("recs");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("beeps");
        for (const char* link : {"USB485", "Ethernet", "RS485"}) {
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", link, name) << QString(link);
            };
            // Records come out sorted by Net ID (131,130,140 gives 130,131,140), and the type
            // compare ignores case; inactive 150 and type USB485 160 are left out, with no
            // message.
            row("ordered, inactive and other types left out") << QList<Rec>{{131, "RS485", 1},
                                                                            {130, "RS485", 1},
                                                                            {140, "rs485", 1},
                                                                            {150, "RS485", 0},
                                                                            {160, "USB485", 1}}
                                                              << QList<int>{130, 131, 140} << QString() << 0;
            // A zero after a valid ID still empties the list, so the check covers every record,
            // not just the first.
            row("Net ID 0 anywhere") << QList<Rec>{{131, "RS485", 1}, {0, "RS485", 1}, {140, "RS485", 1}}
                                     << QList<int>{} << kZeroId << 1;
            row("no records") << QList<Rec>{} << QList<int>{} << kNoScales << 1;
            row("only inactive") << QList<Rec>{{130, "RS485", 0}} << QList<int>{} << kNoScales << 1;
            // Net ID 386 is out of range: it is named in a message with one beep, and 130 is still
            // used.
            row("Net ID above 255 left out")
                << QList<Rec>{{386, "RS485", 1}, {130, "RS485", 1}} << QList<int>{130}
                << "The RS485 scale with Net ID 386 is left out: a Net ID must lie between 1 and 255. Please "
                   "correct this in the setup screen."
                << 1;
            // Thirteen IDs from 142 down to 130: only the 11 lowest, 130..140, are kept, and the
            // message reports 2 left out without a beep.
            QList<Rec> many;
            QList<int> first11;
            for (int id = 142; id >= 130; --id)
                many.append({id, "RS485", 1});
            for (int id = 130; id <= 140; ++id)
                first11.append(id);
            row("13 records")
                << many << first11
                << "There are 13 RS485 scales defined in setup; this screen holds 11. The first 11 "
                   "are used and 2 were left out."
                << 0;
        }
    }
    void network_lists() {
        QFETCH(QString, link);
        QFETCH(QList<Rec>, recs);
        QFETCH(QList<int>, expected);
        QFETCH(QString, message);
        QFETCH(int, beeps);
        records(recs, file_for(link));
        // Slot 10 is set beforehand to check that a set-up with ten scales or fewer leaves it
        // untouched.
        links.scale_name[10] = "kept";
        run(link);
        QCOMPARE(addrs(), expected);
        QCOMPARE(rec.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(rec.beeps, beeps);
        // Each used slot gets its name, the serial "Unknown", state 12345 and device index 0.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(links.scale_name[i], prefix_for(link) + QString::number(expected[i]));
            QCOMPARE(links.scale_serial[i], QString("Unknown"));
            QCOMPARE(links.scale_state[i], int16_t(12345));
            QCOMPARE(links.scale_dev_index[i], 0);
        }
        // With fewer than ten scales, the slot just past the list has no 12345 state; with ten or
        // more, slot 9 has it. For example, 3 scales leave slot 3 unset, and 11 scales fill slot
        // 9.
        QCOMPARE(links.scale_state[expected.size() < 10 ? expected.size() : 9] == 12345,
                 expected.size() >= 10);
        // With 11 scales slot 10 is used, so "kept" is checked only for lists of ten or fewer.
        if (expected.size() <= 10) QCOMPARE(links.scale_name[10], QString("kept"));
    }

    // A shorter list after a longer one leaves no stale slot; slot 10 is never cleared.
    void second_setup_clears_old_slots() {
        records(
            {{130, "RS485", 1}, {131, "RS485", 1}, {132, "RS485", 1}, {133, "RS485", 1}, {134, "RS485", 1}},
            "zqdata.mdb");
        core.comm_type = "USB485";
        usb485_init();
        QCOMPARE(links.scale_count, int16_t(5));
        // Stale reading, record id, receive buffer, current scale and slot 10 address are planted
        // before the shorter set-up.
        links.scale_reading[4] = "old";
        links.scale_recid[3] = 17;
        links.rx_buf[0] = "partial";
        links.cur_scale = 4;
        links.cur_scale_addr = 134;
        links.scale_addr[10] = 99;
        records({{130, "RS485", 1}, {131, "RS485", 1}, {132, "RS485", 1}}, "zqdata.mdb");
        // The three-scale set-up must clear slots 3 and 4 in full, reset the current scale to 0
        // and empty the receive buffer, yet keep slot 10's 99.
        usb485_init();
        QCOMPARE(addrs(), (QList<int>{130, 131, 132}));
        for (int i = 3; i <= 4; ++i) {
            QCOMPARE(links.scale_addr[i], 0);
            QCOMPARE(links.scale_state[i], int16_t(0));
            QVERIFY(links.scale_name[i].isEmpty());
            QVERIFY(links.scale_reading[i].isEmpty());
            QCOMPARE(links.scale_recid[i], 0);
        }
        QCOMPARE(links.cur_scale, int16_t(0));
        QCOMPARE(links.cur_scale_addr, 0);
        QVERIFY(links.rx_buf[0].isEmpty());
        QCOMPARE(links.scale_addr[10], 99);
        QCOMPARE(usb->device(0).opens, 1); // the adapter was opened once
        QVERIFY(rec.texts().isEmpty());
    }

    // A serial scale always fills one slot and opens the port at 9600,N,8,1 with InputLen 0.
    void rs232() {
        core.comm_type = "RS232";
        rs232_init();
        QVERIFY(rec.texts().isEmpty());
        QCOMPARE(links.scale_count, int16_t(1));
        QCOMPARE(links.scale_name[0], QString("Scale - RS232"));
        QCOMPARE(links.scale_serial[0], QString("Unknown"));
        QCOMPARE(links.scale_state[0], int16_t(12345));
        QVERIFY(MSComm1().PortOpen());
        QCOMPARE(MSComm1().Settings(), QString("9600,N,8,1"));
        QCOMPARE(MSComm1().InputLen(), 0);
        rs232_init(); // a second start-up finds its own port open and opens it again
        QCOMPARE(links.scale_count, int16_t(1));
        QVERIFY(rec.texts().isEmpty());

        // The port is closed before COM1 is pointed at a missing device, so the next start-up
        // fails on the path alone: no slot, the port message, one beep.
        close_link_devices();
        settings::SaveSetting("Ports", "COM1", "/dev/weyvane-missing");
        rs232_init();
        QCOMPARE(links.scale_count, int16_t(0));
        // The message and, on a second line, the system's reason.
        QCOMPARE(rec.texts(), QStringList{kPort + "\n/dev/weyvane-missing does not exist"});
        QCOMPARE(rec.beeps, 1);
    }

    void rs485_port_missing() {
        records({{130, "RS485", 1}}, "sccfg.mdb");
        settings::SaveSetting("Ports", "COM2", "/dev/weyvane-missing");
        // Port 2 is looked up under the "COM2" setting, which names a missing device.
        core.comm_port = 2;
        core.comm_type = "RS485";
        rs485_com_init();
        QCOMPARE(links.scale_count, int16_t(0));
        QCOMPARE(rec.texts(), QStringList{kPort + "\n/dev/weyvane-missing does not exist"});
    }

    // Without sccfg.mdb the message names the file, no scale is counted and the port is never
    // opened.
    void missing_scale_list_file() {
        QFile::remove(db->folder + "/sccfg.mdb");
        core.comm_type = "RS485";
        rs485_com_init();
        QCOMPARE(links.scale_count, int16_t(0));
        QCOMPARE(rec.texts().size(), 1);
        QVERIFY(rec.texts().first().contains("sccfg.mdb"));
        QVERIFY(!MSComm1().PortOpen());
    }

    // Serials and descriptions are cleaned: everything from a NUL on is cut, blanks are trimmed,
    // and in the serial control bytes, DEL, braces and the newline are dropped, so the second
    // serial becomes "ABC".
    void usb_enumeration() {
        delete usb;
        usb = new sim::SimFtdi;
        // Lengths are given so that the embedded NUL and the bytes after it stay in the arrays.
        usb->add(QByteArray(" FT1A\0", 6), QByteArray("Scale One\0garbage", 17), nullptr);
        usb->add(QByteArray("\x01\x1f"
                            "AB\x7f"
                            "C{}\n",
                            9),
                 "  Scale Two  ", nullptr);
        usb->install();
        core.comm_type = "USB";
        usb_enumerate();
        QVERIFY(rec.texts().isEmpty());
        QCOMPARE(links.scale_count, int16_t(2));
        QCOMPARE(links.scale_serial[0], QString("FT1A"));
        QCOMPARE(links.scale_serial[1], QString("ABC"));
        QCOMPARE(links.scale_name[0], QString("Scale One"));
        QCOMPARE(links.scale_name[1], QString("Scale Two"));
        QCOMPARE(links.scale_dev_index[1], 1);
        QCOMPARE(links.scale_state[1], int16_t(12345));
        QCOMPARE(links.scale_addr[1], 0); // handles come with the screen's start-up
    }

    // Three phases: no device gives a message without a beep; a failing query keeps three slots
    // with no serial at slot 2; thirteen devices keep eleven.
    void usb_enumeration_failures() {
        delete usb;
        usb = new sim::SimFtdi;
        usb->install();
        core.comm_type = "USB";
        usb_enumerate();
        QCOMPARE(rec.texts(), QStringList{"There are no Merol Scales detected on the USB."});
        QCOMPARE(rec.beeps, 0);
        QCOMPARE(links.scale_count, int16_t(0));

        rec = ui::UiRecorder();
        usb->add("S0", "D0", nullptr);
        usb->add("S1", "D1", nullptr).fail_query = true;
        usb->add("S2", "D2", nullptr);
        usb_enumerate();
        QCOMPARE(rec.texts(), QStringList{"USB not responding. A system reboot is recommended."});
        QCOMPARE(links.scale_count, int16_t(3));
        QCOMPARE(links.scale_serial[0], QString("S0"));
        QVERIFY(links.scale_serial[2].isEmpty());

        rec = ui::UiRecorder();
        usb->device(1).fail_query = false;
        for (int i = 3; i < 13; ++i)
            usb->add("S" + QByteArray::number(i), "D", nullptr);
        usb_enumerate();
        QCOMPARE(links.scale_count, int16_t(11));
        QCOMPARE(links.scale_serial[10], QString("S10"));
        QCOMPARE(rec.texts(),
                 QStringList{"There are 13 scales detected on the USB; this screen holds 11. The "
                             "first 11 are used and 2 were left out."});
    }

    // With no adapter, two messages are shown and usb_fail is set, and the slot table keeps its
    // old contents.
    void usb485_without_adapter() {
        delete usb;
        usb = new sim::SimFtdi;
        usb->install();
        records({{130, "RS485", 1}}, "zqdata.mdb");
        links.scale_name[0] = "from before";
        core.comm_type = "USB485";
        usb485_init();
        QCOMPARE(rec.texts(), (QStringList{"No device can be found on the USB.", "i_init_fail"}));
        QCOMPARE(links.usb_fail, int16_t(1));
        QCOMPARE(links.scale_name[0], QString("from before")); // table not cleared
    }

    // The first call finds the link still connecting and carries on; the second call, with the
    // link connected (state 7) and usb_fail set, reports "WinSock Init Failed" but keeps the list.
    void ethernet_after_failed_adapter() {
        records({{130, "RS485", 1}}, "zqdata.mdb");
        core.comm_type = "Ethernet";
        links.usb_fail = 1;
        ethernet_connect(); // connecting: the set-up goes on
        QVERIFY(rec.texts().isEmpty());
        QCOMPARE(addrs(), QList<int>{130});
        QTRY_COMPARE(Winsock1().State(), 7);
        ethernet_connect(); // connected, not connecting, with the adapter failed
        QCOMPARE(rec.texts(), QStringList{"WinSock Init Failed"});
        QCOMPARE(addrs(), QList<int>{130});
    }

    // The Ethernet link waits 3 seconds for its connection. A listener whose queue of pending
    // connections is full leaves the connection waiting until it takes one from the queue.
    void ethernet_connect_wait_data() {
        QTest::addColumn<int>("answer_after_ms"); // -1: never
        QTest::newRow("host answers after half a second") << 500;
        QTest::newRow("host never answers") << -1;
    }
    void ethernet_connect_wait() {
        records({{130, "RS485", 1}}, "zqdata.mdb");
        // A backlog of 0 and a filler socket fill the pending queue, so the link's own connection
        // attempt has to wait.
        QTcpServer host; // paused, with its queue full
        host.setListenBacklogSize(0);
        QVERIFY(host.listen(QHostAddress::LocalHost));
        host.pauseAccepting();
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, host.serverPort());
        QVERIFY(filler.waitForConnected(1000));
        set_ethernet_port(host.serverPort());
        QString told;
        // The link-lost handler adds each message it gets to told, so a missing message shows as
        // an empty string.
        set_link_lost_handler([&](const QString& m) { told += m; });
        QFETCH(int, answer_after_ms);
        const bool answers = answer_after_ms >= 0;
        // Accepting again after the delay lets the waiting connection through before the 3 seconds
        // are up.
        if (answers) QTimer::singleShot(answer_after_ms, &host, &QTcpServer::resumeAccepting);
        ethernet_connect();
        // The start time is taken after ethernet_connect, so the check below measures only the
        // wait.
        const double t0 = wclock::Monotonic();
        QCOMPARE(ethernet_wait_connected(), answers);
        QCOMPARE(Winsock1().State(), answers ? 7 : 0);
        // A failed wait must have lasted at least the full 3 seconds.
        QVERIFY(answers || wclock::Monotonic() - t0 >= 3.0);
        QCOMPARE(told, answers ? QString()
                               : QString("The scales at 127.0.0.1, port %1 could not be connected: no "
                                         "answer within 3 seconds.")
                                     .arg(host.serverPort()));
    }

    // What arrives over the Ethernet link is parsed as the reading of the scale it names.
    void ethernet_receive_parses() {
        records({{130, "RS485", 1}}, "zqdata.mdb");
        core.comm_type = "Ethernet";
        ethernet_connect();
        QTRY_COMPARE(Winsock1().State(), 7);
        QTRY_COMPARE(server->clients(), 1);
        QSignalSpy arrived(&Winsock1(), &net::Winsock::DataArrival);
        // The leading byte is address 130, the one scale in the list, so the reading goes to slot
        // 0.
        server->push(QByteArray::fromHex("82") + " 12.0\r");
        QTRY_VERIFY(!arrived.isEmpty());
        // Zero bytes left means the arrival handler consumed all it received.
        QCOMPARE(Winsock1().BytesReceived(), 0);
        QCOMPARE(links.scale_reading[0], QByteArray(" 12.0"));
        QVERIFY(links.rx_buf[0].isEmpty());
    }

    // polled is the index put into cur_scale; a slot of -1 means no reading is stored anywhere.
    void parseweight_data() {
        QTest::addColumn<int>("polled");
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("reading");
        QTest::newRow("whole") << 1 << QList<QByteArray>{"\x83 12.5\r\n"} << 1 << QByteArray(" 12.5");
        QTest::newRow("cut at CR") << 0 << QList<QByteArray>{"\x82 7.0\rrest"} << 0 << QByteArray(" 7.0");
        // Address 127 is below 128, so the reply is dropped.
        QTest::newRow("address 127 dropped") << 0 << QList<QByteArray>{"\x7f 1\r"} << -1 << QByteArray();
        QTest::newRow("unknown address") << 0 << QList<QByteArray>{"\x90 1\r"} << -1 << QByteArray();
        QTest::newRow("only blanks") << 0 << QList<QByteArray>{"   "} << -1 << QByteArray();
        QTest::newRow("split over two arrivals")
            << 1 << QList<QByteArray>{"\x83 1", "2.5\r"} << 1 << QByteArray(" 12.5");
        // An empty part stands for a pause longer than a scale takes to finish a reply.
        QTest::newRow("cut replies dropped when the next reply begins")
            << 1 << QList<QByteArray>{"\x82 130.0", "\x82 130.0\x82 130.0", "\x83 131.0002 kg\r"} << 1
            << QByteArray(" 131.0002 kg");
        QTest::newRow("late half in front of another scale's reply")
            << 0 << QList<QByteArray>{"\x83 1.3\x82 130.0002 kg\r"} << 0 << QByteArray(" 130.0002 kg");
        QTest::newRow("line noise after a cut reply")
            << 1 << QList<QByteArray>{"\x83 1.0", "", "zz 9.0\r"} << -1 << QByteArray();
        // Byte 150 matches no slot's address, so it stays inside slot 1's reading instead of
        // starting a reply.
        QTest::newRow("byte of an address in no slot inside a reply")
            << 1 << QList<QByteArray>{"\x83 1.0", "\x96 9.0\r"} << 1 << QByteArray(" 1.0\x96 9.0");
        // Scale 131 answers while slot 0 is polled, so its reply is not stored.
        QTest::newRow("reply of a scale not polled")
            << 0 << QList<QByteArray>{"\x83 1.0\r"} << -1 << QByteArray();
        QTest::newRow("foreign address byte inside a reply") << 0
                                                             << QList<QByteArray>{"\x82 13\x83"
                                                                                  "0001 kg\r"}
                                                             << 0
                                                             << QByteArray(" 13\x83"
                                                                           "0001 kg");
        // The overlong noise line yields nothing, and the reply that follows it is still taken.
        QTest::newRow("200-byte noise line, then a reply")
            << 1 << QList<QByteArray>{"\x83" + QByteArray(200, 'x') + "\r", "\x83 5.0\r"} << 1
            << QByteArray(" 5.0");
    }
    void parseweight() {
        QFETCH(int, polled);
        QFETCH(QList<QByteArray>, parts);
        QFETCH(int, slot);
        QFETCH(QByteArray, reading);
        // Only slot 1 has data collection on, so collected can hold only slot 1.
        links.scale_count = 2;
        links.scale_addr[0] = 130;
        links.scale_addr[1] = 131;
        links.datacol_enb[1] = true;
        links.cur_scale = static_cast<int16_t>(polled);
        Ethernet e;
        QList<int> shown, collected;
        e.show_reading = [&](int i) { shown.append(i); };
        e.data_collect = [&](int i) { collected.append(i); };
        // A fake clock makes pauses exact: each part adds 0.1 s and an empty part 0.3 s more, so
        // an empty part leaves a 0.4 s gap.
        wclock::use_fake(36000.0);
        for (const QByteArray& p : parts) {
            if (p.isEmpty())
                wclock::advance(0.3);
            else
                e.parseweight(p);
            wclock::advance(0.1);
        }
        for (int i = 0; i < 2; ++i)
            QCOMPARE(links.scale_reading[i], i == slot ? reading : QByteArray());
        // A stored reading is shown exactly once, for its slot.
        QCOMPARE(shown, slot >= 0 ? QList<int>{slot} : QList<int>{});
        QCOMPARE(collected, slot == 1 ? QList<int>{1} : QList<int>{});
    }
};

WEYVANE_TEST_MAIN(TestLinkSetup)
#include "test_link_setup.moc"
