#include "screen/network_cycle.h"

#include <QTimer>

#include "links/links_state.h"
#include "links/reply_parser.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

NetworkCycle::NetworkCycle(QObject* parent, Hooks hooks)
    : QObject(parent), hooks_(std::move(hooks)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { step(); });
}

bool NetworkCycle::start(LinkType link, bool frame, bool device_open) {
    if (state_ != State::idle) return false;
    ++run_;
    link_ = link;
    frame_ = frame;
    device_open_ = device_open;
    slot_ = 0;
    quiet_spent_ = 0; // talking_ stays: the last scale of the cycle before may still be talking
    links.scan_busy = true;
    links.poll_busy = true;
    state_ = State::pending;
    step();
    return true;
}

void NetworkCycle::halt() {
    if (state_ == State::polling || state_ == State::quiet_wait) {
        state_ = State::halted;
    } else if (state_ == State::pending) {
        timer_->stop();
        state_ = State::idle;
        links.scan_busy = false;
        links.poll_busy = false;
        if (hooks_.line_free) hooks_.line_free();
    }
}

void NetworkCycle::reset() {
    ++run_; // a step still running from before leaves the guards alone
    timer_->stop();
    state_ = State::idle;
    talking_ = false;
    links.scan_busy = false;
    links.poll_busy = false;
}

void NetworkCycle::wait_for_quiet_line() {
    talking_ = false;
    const double budget = kQuietBudgetSeconds - quiet_spent_;
    const double start = wclock::Monotonic();
    for (;;) {
        const double now = wclock::Monotonic();
        if (now - hooks_.last_input() >= kQuietSeconds) {
            qCDebug(lcLinks, "line quiet after %.0f ms; polling slot %d", (now - start) * 1000.0, slot_);
            break;
        }
        if (now - start >= budget) {
            qCDebug(lcLinks, "line still busy after %.0f ms; this cycle waits no longer, polling slot %d",
                    (now - start) * 1000.0, slot_);
            break;
        }
        if (hooks_.pump) hooks_.pump();
        if (state_ != State::quiet_wait) break; // halted meanwhile
        wclock::pause_slice();
    }
    quiet_spent_ += wclock::Monotonic() - start;
}

void NetworkCycle::step() {
    if (state_ != State::pending) return;
    // Polling stopped since the last step ("Single" chosen, the link lost, the screen unloaded).
    if (!hooks_.polling() || slot_ >= hooks_.scales()) {
        finish();
        return;
    }
    const int later = hooks_.look_again_ms();
    if (later >= 0) {
        timer_->start(later);
        return;
    }
    const int run = run_;
    if (talking_) {
        state_ = State::quiet_wait;
        wait_for_quiet_line();
        if (run != run_) return; // the screen was loaded again meanwhile
        if (state_ == State::halted) {
            finish();
            return;
        }
    }
    state_ = State::polling;
    const double began = wclock::Monotonic();
    const Poll poll = hooks_.poll(slot_);
    if (run != run_) return; // the screen was set up again inside the scan: a new cycle owns the guards
    if (poll == Poll::leave) {
        state_ = State::idle; // the guards stay set until the screen's next start-up
        return;
    }
    const double now = wclock::Monotonic();
    // The scale's wait ran out while bytes were still arriving: it may still be talking.
    talking_ = quiet_spent_ < kQuietBudgetSeconds && now - began >= replies::kReplyWait &&
               now - hooks_.last_input() < kQuietSeconds;
    if (talking_)
        qCDebug(lcLinks,
                "bytes still arriving after the wait of slot %d: the next poll waits for a quiet line",
                slot_);
    ++slot_;
    if (poll == Poll::end || state_ == State::halted || slot_ >= hooks_.scales()) {
        finish();
        return;
    }
    state_ = State::pending;
    if (hooks_.line_free) hooks_.line_free();
    timer_->start(0);
}

void NetworkCycle::finish() {
    timer_->stop();
    state_ = State::idle;
    links.scan_busy = false;
    const int run = run_;
    if (hooks_.pump) hooks_.pump();
    if (run == run_ && state_ == State::idle) links.poll_busy = false;
    if (hooks_.line_free) hooks_.line_free();
}
