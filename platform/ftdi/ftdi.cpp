/*
 * Implements the D2XX-style calls on top of whichever Backend is installed, and uses a static
 * SerialBackend when none is. FT_Open takes a Device from the backend and files it in one
 * process-wide map under a new handle number. Beside the device, the map keeps each handle's own
 * state: the read time-out, the registered event, the device path and the queue size last seen.
 * Every handle call looks its handle up through find, which counts misses. FT_GetQueueStatus,
 * FT_Read and FT_Purge together keep seen and last_input, which last_input_time reports.
 */
#include "platform/ftdi/ftdi.h"

#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi_serial_backend.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ftdi {

namespace {

// The per-handle state. last_input starts far in the past, so last_input_time reads as "no input
// yet" until FT_GetQueueStatus first sees the queue grow.
struct Open {
    std::unique_ptr<Device> device;
    uint32_t read_timeout_ms = 0;
    uint32_t event = 0;
    QString location;
    uint32_t seen = 0; // bytes queued when last looked at
    double last_input = -1e9;
};

Backend* installed = nullptr;
// A function-local static, so the map is built at its first use.
std::map<FT_HANDLE, Open>& handles() {
    static std::map<FT_HANDLE, Open> map;
    return map;
}
// Well above any network address or small integer a caller might pass by mistake.
FT_HANDLE next_handle = 0x10000001u;
// Event numbers begin apart from handle numbers, and each CreateEventA takes the next one.
uint32_t next_event = 0x20000001u;
int unknown_calls = 0;

// The real backend is built the first time it is needed and kept for the program's life;
// set_backend(nullptr) returns to it.
Backend& current() {
    if (installed) return *installed;
    static SerialBackend real;
    return real;
}

// Every miss counts toward unknown_handle_calls, including those from read_timeout and
// device_location.
Open* find(FT_HANDLE h) {
    auto it = handles().find(h);
    if (it != handles().end()) return &it->second;
    ++unknown_calls;
    return nullptr;
}

// Seconds since start, on the monotonic clock: a step of the wall clock does not stretch a read.
double elapsed_since(double start) {
    return wclock::Monotonic() - start;
}

} // namespace

void set_backend(Backend* backend) {
    // Clearing the map destroys every open Device before the backend changes. Handle numbers keep
    // counting on, so a handle from before is never handed out again.
    handles().clear();
    installed = backend;
}

Backend* backend() {
    return &current();
}

FT_STATUS FT_ListDevices(uint32_t* count, uint32_t flags) {
    // Only the count form is served. A negative device_count is reported as 0.
    if (!count || !(flags & FT_LIST_NUMBER_ONLY)) return FT_INVALID_PARAMETER;
    *count = static_cast<uint32_t>(std::max(0, current().device_count()));
    return FT_OK;
}

FT_STATUS FT_ListDevices(uint32_t index, QByteArray& buffer, uint32_t flags) {
    if (!(flags & FT_LIST_BY_INDEX)) return FT_INVALID_PARAMETER;
    if (static_cast<int>(index) >= current().device_count()) return FT_DEVICE_NOT_FOUND;
    QByteArray text;
    bool ok = false;
    // The low two bits of flags choose the text: 1 for the serial number, 2 for the description; 0
    // or 3 is refused.
    if ((flags & 3) == FT_OPEN_BY_SERIAL_NUMBER)
        ok = current().serial_number(static_cast<int>(index), &text);
    else if ((flags & 3) == FT_OPEN_BY_DESCRIPTION)
        ok = current().description(static_cast<int>(index), &text);
    else
        return FT_INVALID_PARAMETER;
    if (!ok) return FT_DEVICE_NOT_FOUND;
    // A 256-byte buffer holds 255 characters and the zero byte.
    if (buffer.isEmpty()) buffer.fill(' ', 256);
    // The text and its ending zero byte, cut to fit the caller's buffer.
    const qsizetype n = std::min<qsizetype>(text.size(), buffer.size() - 1);
    // Example: a 10-byte text in a 256-byte buffer copies 10 bytes and puts the zero at index 10.
    // A 300-byte text copies 255 and puts the zero at index 255.
    std::memcpy(buffer.data(), text.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return FT_OK;
}

// *handle is zeroed before anything can fail, so a failed open leaves no stale number behind.
FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
    if (!handle) return FT_INVALID_PARAMETER;
    *handle = 0;
    if (index < 0 || index >= current().device_count()) return FT_DEVICE_NOT_FOUND;
    FT_STATUS status = FT_OK;
    auto dev = current().open(index, &status);
    // A backend that returns no device but reports FT_OK is turned into FT_DEVICE_NOT_OPENED, so a
    // failed open never reports success.
    if (!dev) return status == FT_OK ? FT_DEVICE_NOT_OPENED : status;
    const FT_HANDLE h = next_handle++;
    Open& o = handles()[h];
    // The location is read at open time and kept, so device_location still answers after the
    // device has gone.
    o.location = dev->location();
    o.device = std::move(dev);
    *handle = h;
    return FT_OK;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
    if (!find(handle)) return FT_INVALID_HANDLE;
    handles().erase(handle);
    return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE handle, char* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    if (!buffer) return FT_INVALID_PARAMETER;
    Device& d = *o->device;
    // The wait uses the time-out last accepted by FT_SetTimeouts. With the default of 0, nothing
    // is waited for and only bytes already queued are returned. Example: with a 100 ms time-out,
    // asking for 8 bytes while 3 are queued waits in slices until 8 are queued or 100 ms have
    // passed, then takes what is there.
    const double start = wclock::Monotonic();
    // Waits in short slices for the rest, up to the read time-out; a device that went away
    // ends the wait at once.
    while (!d.gone() && d.queued() < count && elapsed_since(start) * 1000.0 < o->read_timeout_ms)
        d.wait_slice();
    // A device that went away fails the whole read, and *done stays 0.
    if (d.gone()) return FT_IO_ERROR;
    const QByteArray got = d.take(count);
    // Taken bytes come off seen, clamped at zero. Example: seen is 5 and 8 bytes are taken, so
    // seen becomes 0. The next FT_GetQueueStatus then counts only later bytes as growth.
    o->seen -= std::min(o->seen, static_cast<uint32_t>(got.size()));
    std::memcpy(buffer, got.constData(), static_cast<size_t>(got.size()));
    if (done) *done = static_cast<uint32_t>(got.size());
    return FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, const char* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    // A null buffer is allowed only with a zero count.
    if (!buffer && count) return FT_INVALID_PARAMETER;
    // A write the device takes only in part is FT_IO_ERROR, so *done is either 0 or count.
    if (o->device->gone() || !o->device->write(QByteArray(buffer, static_cast<qsizetype>(count))))
        return FT_IO_ERROR;
    if (done) *done = count;
    return FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, const QByteArray& bytes, uint32_t* done) {
    return FT_Write(handle, bytes.constData(), static_cast<uint32_t>(bytes.size()), done);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Open* o = find(handle);
    return o ? o->device->set_baud_rate(baud) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Open* o = find(handle);
    return o ? o->device->set_data_characteristics(bits, stop, parity) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Open* o = find(handle);
    return o ? o->device->set_flow_control(flow, xon, xoff) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms) {
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    const FT_STATUS st = o->device->set_timeouts(read_ms, write_ms);
    // The time-out is recorded only when the device accepted it, so FT_Read keeps using the last
    // accepted one.
    if (st == FT_OK) o->read_timeout_ms = read_ms;
    return st;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* count) {
    if (count) *count = 0;
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    if (o->device->gone()) return FT_IO_ERROR;
    const uint32_t queued = o->device->queued();
    // last_input moves only when the queue is longer than at the last look; a queue that shrank or
    // stayed the same leaves it as it was.
    if (queued > o->seen) o->last_input = wclock::Monotonic();
    o->seen = queued;
    if (count) *count = queued;
    return FT_OK;
}

FT_STATUS FT_WaitForInput(FT_HANDLE handle, uint32_t max_ms) {
    Open* o = find(handle);
    // Only a live device on the real clock with an empty queue blocks in wait_input. One with
    // input waiting returns at once. The error cases pause one slice before returning their
    // status.
    const FT_STATUS status = !o ? FT_INVALID_HANDLE : o->device->gone() ? FT_IO_ERROR : FT_OK;
    // Time on the fake clock moves by slices only.
    if (status != FT_OK || wclock::is_fake())
        wclock::pause_slice();
    else if (o->device->queued() == 0)
        o->device->wait_input(max_ms);
    return status;
}

double last_input_time(FT_HANDLE handle) {
    // The handle is looked up directly here, so a miss is not counted in unknown_calls.
    auto it = handles().find(handle);
    return it != handles().end() ? it->second.last_input : -1e9;
}

FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) {
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    // seen is reset even if the purge then fails.
    if (mask & FT_PURGE_RX) o->seen = 0;
    return o->device->purge(mask);
}

FT_STATUS FT_SetEventNotification(FT_HANDLE handle, uint32_t /*mask*/, uint32_t event) {
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    // Only the event number is stored; the mask is not used.
    o->event = event;
    return FT_OK;
}

FT_STATUS FT_SetResetPipeRetryCount(FT_HANDLE handle, uint32_t count) {
    // The library check comes before the handle lookup, so a missing function is reported even for
    // a bad handle, and such a call is not counted as unknown.
    if (!current().has_reset_pipe_retry_count()) return FT_FUNCTION_MISSING;
    Open* o = find(handle);
    return o ? o->device->set_reset_pipe_retry_count(count) : FT_INVALID_HANDLE;
}

FT_STATUS FT_GetModemStatus(FT_HANDLE handle, uint32_t* status) {
    if (status) *status = 0;
    Open* o = find(handle);
    if (!o) return FT_INVALID_HANDLE;
    return o->device->modem_status(status);
}

uint32_t CreateEventA(void*, bool, bool, const char*) {
    return next_event++;
}

int open_handle_count() {
    return static_cast<int>(handles().size());
}

uint32_t read_timeout(FT_HANDLE handle) {
    Open* o = find(handle);
    return o ? o->read_timeout_ms : 0;
}

QString device_location(FT_HANDLE handle) {
    Open* o = find(handle);
    return o ? o->location : QString();
}

int unknown_handle_calls() {
    return unknown_calls;
}

} // namespace ftdi
