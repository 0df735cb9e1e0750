/*
 * Serves the FTDI calls from the kernel's serial ports. SerialBackend lists the ports whose USB
 * vendor is FTDI, sorted by device path, and opens one by its index as a SerialDevice. Each
 * backend call scans again, so an index means a position in the list at the moment of that call.
 * SerialDevice owns an open QSerialPort and turns each Device call into a call on it. Once an
 * error or a close marks it gone, its reads return nothing and its queries fail.
 */
#include "platform/ftdi/ftdi_serial_backend.h"

#include <QSerialPort>
#include <algorithm>

namespace ftdi {

namespace {

class SerialDevice : public Device {
public:
    SerialDevice(std::unique_ptr<QSerialPort> port, const QString& location)
        : port_(std::move(port)), location_(location) {
        // An unplugged device fails its reads or reads end-of-file; its read notifier would fire
        // for ever, so the port is closed at the first failure and the device counts as gone.
        QObject::connect(port_.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            // Other errors, such as a time-out, leave the device as it is.
            if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError ||
                e == QSerialPort::PermissionError || e == QSerialPort::ReadError ||
                e == QSerialPort::WriteError) {
                gone_ = true;
                if (port_->isOpen()) port_->close();
            }
        });
    }
    ~SerialDevice() override {
        if (port_->isOpen()) port_->close();
    }

    // The zero-length waitForReadyRead lets QSerialPort take in what the driver holds now, so
    // bytesAvailable counts freshly arrived bytes.
    uint32_t queued() override {
        if (gone()) return 0;
        port_->waitForReadyRead(0);
        return static_cast<uint32_t>(port_->bytesAvailable());
    }
    QByteArray take(uint32_t max) override { return gone() ? QByteArray() : port_->read(max); }
    bool write(const QByteArray& bytes) override {
        if (gone()) return false;
        // A write that QSerialPort accepts only in part counts as failed. flush then sends the
        // buffer on without waiting for it to drain.
        const bool ok = port_->write(bytes) == bytes.size();
        port_->flush();
        return ok;
    }
    void wait_slice() override {
        if (!gone()) port_->waitForReadyRead(1);
    }
    void wait_input(uint32_t max_ms) override {
        // Returns as soon as some input arrives, or after max_ms.
        if (!gone()) port_->waitForReadyRead(static_cast<int>(max_ms));
    }
    bool gone() override {
        // A port closed by any path counts as gone, and stays gone from then on.
        if (!gone_ && !port_->isOpen()) gone_ = true;
        return gone_;
    }
    FT_STATUS set_baud_rate(uint32_t baud) override {
        return port_->setBaudRate(static_cast<qint32>(baud)) ? FT_OK : FT_INVALID_BAUD_RATE;
    }
    FT_STATUS set_data_characteristics(uint8_t bits, uint8_t stop, uint8_t parity) override {
        // Stop bits of 2 give two stop bits, and 0 or 1 give one. The parity number, from 0 to 4,
        // indexes the table below.
        if (bits < 5 || bits > 8 || stop > 2 || parity > 4) return FT_INVALID_PARAMETER;
        static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                       QSerialPort::SpaceParity};
        // Each setter runs even after an earlier one failed; any failure gives FT_IO_ERROR.
        bool ok = port_->setDataBits(static_cast<QSerialPort::DataBits>(bits));
        ok = port_->setStopBits(stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) && ok;
        ok = port_->setParity(parities[parity]) && ok;
        return ok ? FT_OK : FT_IO_ERROR;
    }
    FT_STATUS set_flow_control(uint16_t flow, uint8_t, uint8_t) override {
        QSerialPort::FlowControl f = QSerialPort::NoFlowControl;
        // 0x0100 selects hardware flow control and 0x0400 software; any other value turns flow
        // control off. The xon and xoff characters are ignored.
        if (flow == 0x0100)
            f = QSerialPort::HardwareControl;
        else if (flow == 0x0400)
            f = QSerialPort::SoftwareControl;
        return port_->setFlowControl(f) ? FT_OK : FT_IO_ERROR;
    }
    // The kernel driver recovers from USB pipe errors itself; there is nothing to set.
    FT_STATUS set_reset_pipe_retry_count(uint32_t) override { return FT_OK; }
    FT_STATUS purge(uint32_t mask) override {
        QSerialPort::Directions d;
        // On a gone device nothing is cleared, yet FT_OK is still returned.
        if (mask & FT_PURGE_RX) d |= QSerialPort::Input;
        if (mask & FT_PURGE_TX) d |= QSerialPort::Output;
        if (!gone()) port_->clear(d);
        return FT_OK;
    }
    FT_STATUS modem_status(uint32_t* status) override {
        if (gone()) return FT_IO_ERROR;
        // Each pin maps to its own status bit; pins that are not listed are left out.
        const auto pins = port_->pinoutSignals();
        uint32_t s = 0;
        if (pins & QSerialPort::ClearToSendSignal) s |= kModemCts;
        if (pins & QSerialPort::DataSetReadySignal) s |= kModemDsr;
        if (pins & QSerialPort::RingIndicatorSignal) s |= kModemRi;
        if (pins & QSerialPort::DataCarrierDetectSignal) s |= kModemDcd;
        if (status) *status = s;
        return FT_OK;
    }

    QString location() override { return location_; }

private:
    std::unique_ptr<QSerialPort> port_;
    QString location_;
    bool gone_ = false;
};

} // namespace

QList<QSerialPortInfo> SerialBackend::scan() {
    QList<QSerialPortInfo> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == kFtdiVendorId) found.append(info);
    // Sorting by system location keeps the index order independent of the order in which the
    // system lists its ports.
    std::sort(found.begin(), found.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return a.systemLocation() < b.systemLocation();
    });
    return found;
}

int SerialBackend::device_count() {
    return static_cast<int>(scan().size());
}

bool SerialBackend::serial_number(int index, QByteArray* out) {
    const auto list = scan();
    if (index < 0 || index >= list.size()) return false;
    *out = list[index].serialNumber().toLatin1();
    return true;
}

bool SerialBackend::description(int index, QByteArray* out) {
    const auto list = scan();
    if (index < 0 || index >= list.size()) return false;
    *out = list[index].description().toLatin1();
    return true;
}

std::unique_ptr<Device> SerialBackend::open(int index, FT_STATUS* status) {
    const auto list = scan();
    if (index < 0 || index >= list.size()) {
        *status = FT_DEVICE_NOT_FOUND;
        return nullptr;
    }
    // A device plugged in or out between listing and opening shifts the indexes, so this may open
    // a different port than the one listed.
    auto port = std::make_unique<QSerialPort>(list[index]);
    if (!port->open(QIODevice::ReadWrite)) {
        *status = FT_DEVICE_NOT_OPENED;
        return nullptr;
    }
    *status = FT_OK;
    // The port moves into the device, which closes it when destroyed.
    return std::make_unique<SerialDevice>(std::move(port), list[index].systemLocation());
}

} // namespace ftdi
