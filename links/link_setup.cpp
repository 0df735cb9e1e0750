/*
 * Sets up the links of the scale screen and takes the Ethernet replies. Each set-up resets the
 * shared slot tables in `links`, opens its line (serial port, USB adapter or socket) and writes
 * one slot per scale: address, serial, name and the kFilled marker. "RS485" on a COM port takes
 * its scale list from sccfg.mdb; USB-RS485 and Ethernet take it from zqdata.mdb through
 * network_list_from_zqdata. Ethernet data comes in through Winsock1_DataArrival to the single
 * Ethernet object, whose parseweight frames the replies and hands each reading to the slot with
 * its address.
 */
#include "links/link_setup.h"

#include "core/core_state.h"
#include "core/text_split.h"
#include "core/waits.h"
#include "links/ftdi_adapter.h"
#include "links/link_devices.h"
#include "links/links_state.h"
#include "links/reply_parser.h"
#include "platform/clock/clock.h"
#include "platform/db/adodb.h"
#include "platform/ftdi/ftdi.h"
#include "platform/log/log.h"
#include "platform/ui/message_box.h"

#include <QList>
#include <QStringList>

namespace {

// Written into scale_state for a slot that a set-up filled; clear_scale_tables puts 0 there.
constexpr int16_t kFilled = 12345;

const QString kPortMessage =
    QStringLiteral("The com port you selected either doesn't exist or is already in use");
const QString kNoScalesMessage = QStringLiteral("There are no RS485 scales defined in setup. Aborting.");
const QString kZeroIdMessage =
    QStringLiteral(" One of the RS485 scales has a Net ID of 0. Please close this screen and correct this in "
                   "the setup screen. Aborting.");

// Opens the serial control on comm_port with the given settings; tells the user on failure.
bool open_serial(const QString& line_settings) {
    // The same control object is reused each time the screen sets up, so its earlier state must be
    // undone here.
    serial::MSComm& port = MSComm1();
    // A port left open by an earlier showing of the screen is closed first, as a fresh control
    // would be.
    port.setPortOpen(false);
    port.setCommPort(core.comm_port);
    port.setSettings(line_settings);
    port.setInputLen(0);
    port.setCommPort(core.comm_port);
    // On failure nothing is filled, so the slot tables stay as the caller's clear_scale_tables
    // left them.
    if (!port.setPortOpen(true)) {
        // The system's reason on a second line (missing, busy, permission denied).
        ui::Beep();
        ui::MsgBox(kPortMessage + QLatin1Char('\n') + port.error());
        return false;
    }
    return true;
}

// Reads the active "RS485" records in NetID order from the database the connection string
// names and checks them. False (after telling the user) when the set-up must stop.
bool read_network_list(const QString& conn_str, QList<int>* ids) {
    adodb::Connection conn;
    if (!conn.Open(conn_str, QString(), QString(), -1)) {
        ui::Beep();
        ui::MsgBox(QStringLiteral("The scale list could not be read from %1: %2")
                       .arg(adodb::path_from_conn_str(conn_str), conn.error()));
        return false;
    }
    adodb::Recordset rs;
    if (!rs.Open(QString::fromLatin1(kNetworkScaleQuery), conn, adodb::adOpenDynamic,
                 adodb::adLockPessimistic)) {
        ui::Beep();
        ui::MsgBox(QStringLiteral("The scale list could not be read from %1: %2")
                       .arg(adodb::path_from_conn_str(conn_str), rs.error()));
        conn.Close();
        return false;
    }
    // An empty list stops the set-up with its own message, before the NetID checks.
    if (rs.IsEOF()) {
        ui::Beep();
        ui::MsgBox(kNoScalesMessage);
        rs.Close();
        conn.Close();
        return false;
    }
    QList<int> found;
    // A NetID that is null or not a number reads as 0 through toInt, so the zero check below
    // refuses it as well.
    for (; !rs.IsEOF(); rs.MoveNext())
        found.append(rs.Value(QStringLiteral("NetID")).toInt());
    // `ids` is written only on success, so a caller sees an empty list on every failure.
    if (found.contains(0)) {
        ui::Beep();
        ui::MsgBox(kZeroIdMessage);
        rs.Close();
        conn.Close();
        return false;
    }
    rs.Close();
    conn.Close();
    *ids = found;
    return true;
}

// Fills the slots from the checked list. A NetID that does not fit in the one address byte
// would poll another scale, so such records are left out; beyond 11 scales the table is full.
void fill_network_slots(const QList<int>& ids, const QString& name_prefix) {
    QList<int> usable;
    QStringList refused;
    for (int id : ids) {
        if (id < 1 || id > 255)
            refused.append(QString::number(id));
        else
            usable.append(id);
    }
    // With 11 slots and 14 usable IDs, left_out is 3 and the first 11 in the list's order are
    // kept. Refused IDs are not counted here.
    const int left_out = std::max<int>(0, static_cast<int>(usable.size()) - kScaleSlots);
    if (left_out > 0) usable = usable.mid(0, kScaleSlots);
    // Slots are filled from index 0 and scale_count grows from its current value, so the tables
    // must have been cleared first. Both callers do this. Every slot gets device index 0, since
    // these scales share one line.
    for (int i = 0; i < usable.size(); ++i) {
        links.scale_dev_index[i] = 0;
        links.scale_addr[i] = usable[i];
        links.scale_serial[i] = QStringLiteral("Unknown");
        links.scale_name[i] = name_prefix + QString::number(usable[i]);
        links.scale_state[i] = kFilled;
        ++links.scale_count;
    }
    // Refused IDs are reported before any overflow, each group in one message.
    if (!refused.isEmpty()) {
        ui::Beep();
        ui::MsgBox(
            refused.size() == 1
                ? QStringLiteral("The RS485 scale with Net ID %1 is left out: a Net ID must lie between 1 "
                                 "and 255. Please correct this in the setup screen.")
                      .arg(refused.first())
                : QStringLiteral("The RS485 scales with Net IDs %1 are left out: a Net ID must lie "
                                 "between 1 and 255. Please correct this in the setup screen.")
                      .arg(refused.join(QStringLiteral(", "))));
    }
    // After the cut, usable.size() equals the slot count, so usable.size() + left_out gives back
    // the number of usable IDs. For example, 11 + 3 reports 14 scales, of which 3 were left out.
    if (left_out > 0)
        ui::MsgBox(
            QStringLiteral("There are %1 RS485 scales defined in setup; this screen holds %2. The first "
                           "%2 are used and %3 %4 left out.")
                .arg(usable.size() + left_out)
                .arg(kScaleSlots)
                .arg(left_out)
                .arg(left_out == 1 ? QStringLiteral("was") : QStringLiteral("were")));
}

QString zqdata_conn_str() {
    return core.conn_str;
}

QString sccfg_conn_str() {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + app_path() +
           QStringLiteral("\\sccfg.mdb");
}

// usb485_init steps 2 to 4, shared with ethernet_connect.
void network_list_from_zqdata(const QString& name_prefix) {
    // Events are served before the database read and again after the slots are filled, so the
    // screen keeps answering around the read.
    ui::DoEvents();
    clear_scale_tables();
    QList<int> ids;
    if (!read_network_list(zqdata_conn_str(), &ids)) return;
    fill_network_slots(ids, name_prefix);
    ui::DoEvents();
}

// A connection is started only when the state is at or below closed, so a socket that is already
// connecting or connected is left as it is.
void connect_socket() {
    net::Winsock& sock = Winsock1();
    if (sock.State() <= net::Winsock::sckClosed)
        sock.Connect(net::Winsock::configured_host(), ethernet_port());
}

} // namespace

void clear_scale_tables() {
    for (int i = 0; i < kScaleSlots - 1; ++i) {
        links.scale_dev_index[i] = 0;
        links.scale_addr[i] = 0;
        links.scale_serial[i].clear();
        links.scale_name[i].clear();
        links.scale_state[i] = 0;
        links.scale_recid[i] = 0;
        links.scale_reading[i].clear();
        links.datacol_enb[i] = false;
        links.scale_active[i] = false;
        links.scale_poll_time[i] = 0;
        links.rx_buf[i].clear();
    }
    links.rx_overlong = false;
    links.cur_scale = 0;
    links.cur_scale_addr = 0;
    links.scale_count = 0;
}

// Only one slot is used here. Its address stays 0 from the clear, and the line settings are those
// load_syscfg stored in core.comm_settings.
void rs232_init() {
    clear_scale_tables();
    if (!open_serial(core.comm_settings)) return;
    links.scale_dev_index[0] = 0;
    links.scale_serial[0] = QStringLiteral("Unknown");
    links.scale_name[0] = QStringLiteral("Scale - RS232");
    links.scale_state[0] = kFilled;
    links.scale_count = 1;
}

// The list is read and checked before the port opens, so a bad list leaves the port untouched.
// This link always runs at 9600,N,8,1, whatever comm_settings holds.
void rs485_com_init() {
    clear_scale_tables();
    QList<int> ids;
    if (!read_network_list(sccfg_conn_str(), &ids)) return;
    if (!open_serial(QStringLiteral("9600,N,8,1"))) return;
    fill_network_slots(ids, QStringLiteral("Merol Scale - RS485 ID#"));
}

void usb_enumerate() {
    clear_scale_tables();
    uint32_t count = 0;
    // A failed count call is treated like finding no devices.
    if (!wlog::ft_ok(ftdi::FT_ListDevices(&count, ftdi::FT_LIST_NUMBER_ONLY), "FT_ListDevices")) count = 0;
    if (count == 0) {
        ui::MsgBox(QStringLiteral("There are no Merol Scales detected on the USB."));
        return;
    }
    // Extra devices beyond the slot count are reported and ignored, as with the RS485 lists. Each
    // slot's device index is its position in the adapter's list.
    const int used = std::min<int>(static_cast<int>(count), kScaleSlots);
    links.scale_count = static_cast<int16_t>(used);
    if (static_cast<int>(count) > used) {
        const int left_out = static_cast<int>(count) - used;
        ui::MsgBox(
            QStringLiteral("There are %1 scales detected on the USB; this screen holds %2. The first %2 "
                           "are used and %3 %4 left out.")
                .arg(count)
                .arg(kScaleSlots)
                .arg(left_out)
                .arg(left_out == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    }
    for (int i = 0; i < used; ++i) {
        links.scale_dev_index[i] = i;
        links.scale_state[i] = kFilled;

        // The buffer is reset to 256 blanks before each call, so no text from the previous call is
        // left in it.
        links.usb_list_buf.fill(' ', 256);
        if (!wlog::ft_ok(ftdi::FT_ListDevices(static_cast<uint32_t>(i), links.usb_list_buf,
                                              ftdi::FT_LIST_BY_INDEX | ftdi::FT_OPEN_BY_SERIAL_NUMBER),
                         "FT_ListDevices")) {
            ui::MsgBox(QStringLiteral("USB not responding. A system reboot is recommended."));
            return;
        }
        QByteArray kept;
        for (char c : trim_blanks(links.usb_list_buf)) {
            const auto code = static_cast<uint8_t>(c);
            // Only bytes from space through 'z' are kept, which drops zero bytes, control
            // characters and anything above 'z'.
            if (code >= 32 && code <= 122) kept += c;
        }
        links.scale_serial[i] = QString::fromLatin1(trim_blanks(kept));

        links.usb_list_buf.fill(' ', 256);
        if (!wlog::ft_ok(ftdi::FT_ListDevices(static_cast<uint32_t>(i), links.usb_list_buf,
                                              ftdi::FT_LIST_BY_INDEX | ftdi::FT_OPEN_BY_DESCRIPTION),
                         "FT_ListDevices")) {
            ui::MsgBox(QStringLiteral("USB not responding. A system reboot is recommended."));
            return;
        }
        // The description ends at its zero byte; what follows is the buffer's filler.
        QByteArray desc = links.usb_list_buf;
        const qsizetype nul = desc.indexOf('\0');
        if (nul >= 0) desc.truncate(nul);
        links.scale_name[i] = QString::fromLatin1(trim_blanks(desc));
    }
}

// A usb_fail of 1 after usb_open stops the set-up before the scale list is read.
void usb485_init() {
    usb_open();
    if (links.usb_fail == 1) {
        ui::MsgBox(QStringLiteral("i_init_fail"));
        return;
    }
    network_list_from_zqdata(QStringLiteral("SCALE RS485 ID#"));
}

void ethernet_connect() {
    connect_socket();
    // The set-up stops only when usb_fail is 1 and the socket is not connecting. Otherwise the
    // list is read while the connection may still be pending.
    if (links.usb_fail == 1 && Winsock1().State() != net::Winsock::sckConnecting) {
        ui::MsgBox(QStringLiteral("WinSock Init Failed"));
        return;
    }
    network_list_from_zqdata(QStringLiteral("SCALE RS485 ID#"));
}

// Waits on the monotonic clock while the socket is connecting, serving events on each slice. A
// socket still connecting after kEthernetConnectWait is closed and reported. Other states return
// false without a report here.
bool ethernet_wait_connected() {
    net::Winsock& sock = Winsock1();
    const double start = wclock::Monotonic();
    while (sock.State() == net::Winsock::sckConnecting && !wait_passed(start, kEthernetConnectWait)) {
        wclock::pause_slice();
        ui::DoEvents();
    }
    if (sock.State() == net::Winsock::sckConnected) return true;
    if (sock.State() == net::Winsock::sckConnecting) {
        sock.Close();
        report_socket_failed(
            false, QStringLiteral("no answer within %1 seconds").arg(QString::number(kEthernetConnectWait)));
    }
    return false;
}

// A function-local static: a single Ethernet object for the whole run, built on first use. Its
// last_arrival_ lasts from one reply to the next.
Ethernet& ethernet_link() {
    static Ethernet link;
    return link;
}

// The byte count is not used; GetData supplies the bytes themselves.
void Winsock1_DataArrival(int /*bytes_total*/) {
    ethernet_link().parseweight(Winsock1().GetData());
}

void Ethernet::ethernet_connect() {
    ::ethernet_connect();
}

void Ethernet::parseweight(const QByteArray& text) {
    QByteArray& rx = links.rx_buf[0];
    // A reply left without its CR for longer than a scale takes to finish one was cut off: it is
    // dropped rather than joined to what comes now.
    const double now = wclock::Monotonic();
    // The check only applies when a piece is waiting. An empty buffer, or one that already holds a
    // reply end, is never dropped here however long the gap was.
    if (!rx.isEmpty() && !replies::has_reply_end(rx) && now - last_arrival_ > replies::kReplyWait) {
        qCDebug(lcLinks).noquote() << "Ethernet reply without its reply end within" << replies::kReplyWait
                                   << "s dropped:" << wlog::bytes(rx);
        rx.clear();
    }
    last_arrival_ = now;
    // Only the selected scale is polled on this link: lines under another address, or under
    // none, are dropped. Replies are framed as on "RS485": a cut piece is dropped when the
    // polled scale's address byte begins its reply.
    const int polled = filled_slot_address(links.cur_scale);
    // New bytes are appended to slot 0's buffer, which serves as the single receive buffer of this
    // link. take_reply_of then removes one complete reply for the polled address on each pass.
    replies::gather_reply_text(rx, links.rx_overlong, text, replies::Link::rs485, "Ethernet", polled);
    QByteArray line;
    while (replies::take_reply_of(rx, polled, line, "Ethernet")) {
        const replies::Reply r = replies::parse_reply(replies::Link::rs485, line);
        const int n = filled_slots();
        // Only the first slot whose address matches takes the reading, so a duplicate address
        // updates one slot. The hooks run only when they are set, and the display only for the
        // current scale.
        for (int i = 0; i < n; ++i) {
            if (links.scale_addr[i] != r.address) continue;
            qCDebug(lcLinks).noquote()
                << "Ethernet reply from" << r.address << "taken into slot" << i << wlog::bytes(line);
            links.scale_reading[i] = r.reading;
            if (i == links.cur_scale && show_reading) show_reading(i);
            if (reading_stored) reading_stored(i);
            if (links.datacol_enb[i] && data_collect) data_collect(i);
            break;
        }
    }
}
