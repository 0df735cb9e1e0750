/*
 * Simulates the serial port backend for tests: install makes SimSerial the serial backend, add
 * registers devices by path, and open returns a SimPort for an attached device at that path. A
 * SimPort marks its device open and registers itself as the device's port so kill can reach it
 * later; writes go to the responder and reads return the bytes that have fallen due. kill models
 * the ways a port dies: a write error arms a flag that the next write turns into a failure, and
 * the other deaths arrive on the event loop as a failed signal carrying an error text and a line
 * check.
 */
#include "tests/sim/sim_serial.h"

#include "platform/clock/clock.h"

#include <QTimer>
#include <cerrno>

namespace sim {

class SimPort : public serial::Port {
public:
    explicit SimPort(std::shared_ptr<SimSerialDevice> device) : device_(std::move(device)) {
        device_->open_now = true;
        device_->port = this;
    }
    ~SimPort() override { close(); }

    void die(QSerialPort::SerialPortError error, const QString& text, serial::LineCheck line) {
        // Text and line check are stored before the signal so handlers of failed can read
        // errorString and check_line.
        error_text_ = text;
        line_ = line;
        emit failed(error);
    }

    bool isOpen() const override { return open_; }
    void close() override {
        if (!open_) return;
        open_ = false;
        device_->open_now = false;
        // Only clears the device's port if it still points here, so a port opened later on the
        // same device stays reachable by kill.
        if (device_->port == this) device_->port = nullptr;
    }
    QString errorString() const override { return error_text_; }
    void write(const QByteArray& bytes) override {
        if (!open_) return;
        if (device_->fail_writes) {
            die(QSerialPort::WriteError, QStringLiteral("Input/output error"), {});
            return;
        }
        device_->written += bytes;
        if (device_->responder) device_->responder->receive(bytes);
    }
    void take_in() override {}
    void wait_in(int max_ms) override {
        if (device_->responder)
            device_->responder->wait(max_ms);
        else
            wclock::pause_slice();
    }
    qint64 bytesAvailable() const override {
        return open_ && device_->responder ? device_->responder->available() : 0;
    }
    QByteArray read(qint64 max) override {
        if (!open_ || !device_->responder) return QByteArray();
        // A max of zero or less takes every due byte.
        return device_->responder->take(max > 0 ? static_cast<int>(max) : -1);
    }
    serial::LineCheck check_line() override { return line_; }
    bool pseudo_terminal() const override { return false; }
    bool present() override { return device_->attached; }

private:
    std::shared_ptr<SimSerialDevice> device_;
    bool open_ = true;
    QString error_text_ = QStringLiteral("No error");
    serial::LineCheck line_;
};

SimSerial::~SimSerial() {
    uninstall();
}

void SimSerial::install() {
    serial::set_backend(this);
    installed_ = true;
}

void SimSerial::uninstall() {
    if (installed_ && &serial::backend() == this) serial::set_backend(nullptr);
    installed_ = false;
}

SimSerialDevice& SimSerial::add(const QString& path, std::shared_ptr<Responder> responder) {
    auto d = std::make_shared<SimSerialDevice>();
    d->path = path;
    d->responder = std::move(responder);
    devices_.append(d);
    return *d;
}

void SimSerial::kill(int index, Death how) {
    // The index counts every added device, attached or not.
    SimSerialDevice& d = *devices_[index];
    switch (how) {
    case Death::write_error:
        d.fail_writes = true;
        return;
    case Death::removed:
        // Detaching at once makes locate and open stop finding the device before the port itself
        // fails.
        d.attached = false;
        break;
    default:
        break;
    }
    // The copied pointer keeps the device alive for the deferred call; a zero-delay timer delivers
    // the failure on a later turn of the event loop, and if no port is open by then nothing is
    // signalled.
    const std::shared_ptr<SimSerialDevice> device = devices_[index];
    QTimer::singleShot(0, [device, how] {
        if (!device->port) return;
        if (how == Death::read_error)
            device->port->die(QSerialPort::ReadError, QStringLiteral("Input/output error"), {});
        else if (how == Death::closed_far_end)
            device->port->die(QSerialPort::ResourceError, QStringLiteral("Unknown error"), {true, 0});
        else
            device->port->die(QSerialPort::ResourceError, QStringLiteral("No such device"), {false, ENODEV});
    });
}

QString SimSerial::locate(const QString& path) {
    for (const auto& d : devices_)
        if (d->path == path && d->attached) return path;
    return QString();
}

std::unique_ptr<serial::Port> SimSerial::open(const QString& canonical, const QString& shown,
                                              const serial::LineSettings& /*line*/, QString* why) {
    for (const auto& d : devices_) {
        if (d->path != canonical || !d->attached) continue;
        ++d->opens;
        // Reopening clears fail_writes, so a write_error death lasts only until the next open.
        d->fail_writes = false;
        return std::make_unique<SimPort>(d);
    }
    *why = QStringLiteral("%1 does not exist").arg(shown);
    return nullptr;
}

} // namespace sim
