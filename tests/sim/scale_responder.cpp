/*
 * Simulates scales answering on a serial link so that code under test can talk to them. Bytes
 * handed to `receive` go through `feed`, a byte-at-a-time state machine that finds commands and
 * blocks and sends them to a `Scale`: the only one on a single link, or the one whose address byte
 * matches on a network link. Replies become timed `Chunk`s in `out_`, sorted by due time on the
 * steady clock `now`; `available` and `take` hand out only chunks that are already due. With
 * `rf_modem` set, three '+' switch to an AT-command line mode until a line holding "CN".
 */
#include "tests/sim/scale_responder.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"

namespace sim {

namespace {
// On a network link, these are the byte after the address that starts a command and a block.
constexpr char kCmd = 0x11;
constexpr char kBlock = 0x12;
constexpr char kCr = '\r';

// P, F, K, E, '.' and any digit each ask for a reading.
bool is_reading_command(char c) {
    return c == 'P' || c == '1' || c == 'F' || c == 'K' || (c >= '0' && c <= '9') || c == '.' || c == 'E';
}
} // namespace

// On a single link the only scale exists from the start, and `add` and `target` return it whatever
// address is given.
Responder::Responder(Link link) : link_(link) {
    if (link_ == Link::single) scales_.append(Scale());
}

// An address already present returns its existing scale, so calling twice never makes a duplicate.
Scale& Responder::add(int addr) {
    if (link_ == Link::single) return scales_.first();
    if (Scale* s = find(addr)) return *s;
    Scale s;
    s.addr = addr;
    scales_.append(s);
    return scales_.last();
}

Scale* Responder::find(int addr) {
    for (Scale& s : scales_)
        if (s.addr == addr) return &s;
    return nullptr;
}

Scale* Responder::target(int addr) {
    if (link_ == Link::single) return &scales_.first();
    return find(addr);
}

// `wclock::Timer` restarts at midnight. A drop of more than 12 hours from the last reading is
// taken as that restart and adds one day to the offset. For example, 86390 then 5 gives 5 + 43200
// < 86390, so the result is 86400 + 5. Smaller backward steps are not treated as a restart. The
// check runs only once `last_clock_` holds a non-negative reading.
double Responder::now() {
    // A steady time from the seconds-since-midnight clock.
    const double t = wclock::Timer();
    if (last_clock_ >= 0 && t + 43200.0 < last_clock_) day_offset_ += wclock::kSecondsPerDay;
    last_clock_ = t;
    return day_offset_ + t;
}

// Every byte is logged in `received` before parsing, including bytes that no state uses.
void Responder::receive(const QByteArray& bytes) {
    received += bytes;
    for (char c : bytes)
        feed(c);
}

void Responder::feed(char c) {
    if (state_ == State::at_line) {
        if (c != kCr) {
            at_line_ += c;
            return;
        }
        // Each line ended by CR is logged. For "ATHP 5,CN", `rf_channel` becomes "5", and the
        // ",CN" ends the AT mode.
        rf_commands.append(at_line_);
        if (at_line_.startsWith("ATHP ")) {
            const qsizetype comma = at_line_.indexOf(',');
            rf_channel = at_line_.mid(5, comma < 0 ? -1 : comma - 5);
        }
        const bool leave = at_line_.contains(",CN") || at_line_.startsWith("ATCN");
        at_line_.clear();
        if (leave) state_ = State::idle;
        return;
    }
    // Three consecutive '+' bytes while idle enter AT mode. Any other byte resets the count and
    // then goes on to normal parsing. In this mode a '+' never reaches the frame parser while
    // idle.
    if (rf_modem && state_ == State::idle) {
        if (c == '+') {
            if (++pluses_ == 3) {
                pluses_ = 0;
                ++rf_escapes;
                state_ = State::at_line;
                if (!rf_silent) reply(rf_answer);
            }
            return;
        }
        pluses_ = 0;
    }
    switch (state_) {
    case State::idle:
        // On a network link, every byte that arrives while idle is taken as an address.
        if (link_ == Link::network) {
            frame_addr_ = static_cast<uint8_t>(c);
            state_ = State::addr;
        } else if (c == '*') {
            state_ = State::cmd;
        } else if (c == '!') {
            state_ = State::bang;
        }
        break;
    case State::addr:
        if (c == kCmd)
            state_ = State::cmd;
        else if (c == kBlock)
            state_ = State::block_letter;
        else
            frame_addr_ = static_cast<uint8_t>(c); // not a frame: take this byte as the address
        break;
    case State::bang:
        state_ = c == 'U' ? State::block_letter : State::idle;
        break;
    case State::cmd:
        // The state returns to idle before `command` runs, so a reply cannot leave the parser
        // mid-frame.
        state_ = State::idle;
        command(frame_addr_, c);
        break;
    case State::block_letter:
        // The first byte after the block start is the letter. Data bytes follow up to CR, and the
        // letter and data are passed together.
        block_ = QByteArray(1, c);
        state_ = State::block_data;
        break;
    case State::block_data:
        if (c == kCr) {
            state_ = State::idle;
            block(frame_addr_, block_);
        } else {
            block_ += c;
        }
        break;
    case State::at_line:
        break;
    }
}

// A command for an unknown address is ignored. A command for a known scale is logged in `commands`
// whatever it is.
void Responder::command(int addr, char c) {
    Scale* s = target(addr);
    if (!s) return; // another scale's frame
    s->commands += c;
    if (is_reading_command(c)) {
        const QByteArray r = reading_reply(*s);
        // With `half_late` set, only the first half of the reply is sent, after that extra delay.
        // For a 9-byte reply that is the first 4 bytes.
        if (s->half_late > 0)
            reply(r.left(r.size() / 2), s->half_late);
        else
            reply(r, s->late);
    } else if (c == 'J' || c == 'G' || c == 'T') {
        // The J, G and T replies are the configured fields joined by tabs and ended by CR, with
        // the address byte first on a network link. A letter with no configuration gives just CR.
        QByteArray r;
        if (link_ == Link::network) r += static_cast<char>(s->addr);
        const QList<QByteArray> fields = s->config.value(c);
        for (int i = 0; i < fields.size(); ++i) {
            if (i) r += '\t';
            r += fields[i];
        }
        r += kCr;
        reply(r);
    } else if (c == 'R') {
        ++s->resets;
        // `operator[]` creates an empty 'T' entry if none exists. Every total present is then set
        // to "0".
        QList<QByteArray>& totals = s->config['T'];
        for (QByteArray& f : totals)
            f = "0";
    } else if (c == 'S') {
        ++s->finishes;
    }
}

void Responder::block(int addr, const QByteArray& letter_and_data) {
    if (Scale* s = target(addr)) s->blocks.append(letter_and_data);
}

// Reply layout: [address] ['+' if printed] ['!'tags] ['#'group] reading ['D' if print_flag] CR [LF
// if line_feed]. After that comes one line per record: the address from `record_addrs` (or the
// scale's own when there are fewer addresses), two spaces, the record padded or cut to 6
// characters, then CRLF.
QByteArray Responder::reading_reply(const Scale& s) const {
    QByteArray r;
    if (link_ == Link::network) r += static_cast<char>(s.addr);
    if (s.printed) r += '+';
    if (!s.tags.isEmpty()) r += '!' + s.tags;
    if (s.group) r += QByteArray("#") + s.group;
    r += s.reading;
    if (s.print_flag) r += 'D';
    r += kCr;
    if (line_feed) r += '\n';
    for (int i = 0; i < s.records.size(); ++i) {
        const int a = i < s.record_addrs.size() ? s.record_addrs[i] : s.addr;
        r += static_cast<char>(a);
        r += "  ";
        r += s.records[i].leftJustified(6, ' ', true);
        r += "\r\n";
    }
    return r;
}

// Nothing is queued when silent. Otherwise `garbage` is prepended and the bytes are split into at
// most `split` pieces of rounded-up equal size, each due `split_gap` after the last. For example,
// 10 bytes with split 3 give step 4 and pieces of 4, 4 and 2. A `split` of zero or less gives one
// piece.
void Responder::reply(QByteArray bytes, double extra_late) {
    if (silent) return;
    bytes.prepend(garbage);
    const int pieces = std::max(1, std::min<int>(split, static_cast<int>(bytes.size())));
    const double start = now() + late + extra_late;
    const qsizetype step = (bytes.size() + pieces - 1) / pieces;
    for (int k = 0; k < pieces; ++k) {
        // Kept in the order they come: a late reply lets the ones due before it pass.
        const Chunk chunk{start + k * split_gap, bytes.mid(k * step, step)};
        // `upper_bound` places the chunk after every chunk due no later than it. Chunks due at the
        // same time keep their order, and `out_` stays sorted by due time.
        auto at = std::upper_bound(out_.begin(), out_.end(), chunk.due,
                                   [](double due, const Chunk& c) { return due < c.due; });
        out_.insert(at, chunk);
    }
    if (on_reply) on_reply();
}

void Responder::wait(int max_ms) {
    double left = max_ms / 1000.0;
    // `out_` is sorted, so the first chunk is the earliest due. The sleep ends when that chunk is
    // due, but never later than `max_ms`. If it is already due, there is no sleep at all.
    if (!out_.isEmpty()) left = std::min(left, out_.first().due - now());
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

int Responder::available() {
    const double t = now();
    int n = 0;
    for (const Chunk& c : out_) {
        // Because `out_` is sorted, the first chunk that is not yet due ends the count.
        if (c.due > t) break;
        n += static_cast<int>(c.bytes.size());
    }
    return n;
}

QByteArray Responder::take(int max) {
    const double t = now();
    QByteArray got;
    // A negative `max` means no limit. A chunk taken only in part keeps its remaining bytes at the
    // front with the same due time.
    while (!out_.isEmpty() && out_.first().due <= t && (max < 0 || got.size() < max)) {
        Chunk& c = out_.first();
        const qsizetype room =
            max < 0 ? c.bytes.size() : std::min<qsizetype>(c.bytes.size(), max - got.size());
        got += c.bytes.left(room);
        c.bytes.remove(0, room);
        if (c.bytes.isEmpty()) out_.removeFirst();
    }
    return got;
}

} // namespace sim
