#include "screen/network_cycle.h"

#include <QTimer>

#include "links/links_state.h"
#include "links/reply_parser.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace {

// How often a wait for a quiet line looks at the line again.
constexpr int kQuietLookMs = 10;

} // namespace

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
    quiet_spent_ = 0;
    links.scan_busy = true;
    links.poll_busy = true;
    state_ = State::quiet_wait;
    // The last scale of the cycle before may still be talking.
    if (talking_) quiet_since_ = wclock::Monotonic();
    step();
    return true;
}

void NetworkCycle::halt() {
    if (state_ == State::polling) {
        state_ = State::halted;
    } else if (state_ == State::quiet_wait) {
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

void NetworkCycle::arm(int ms) {
    timer_->start(ms);
}

bool NetworkCycle::line_quiet() {
    if (!talking_) return true;
    const double now = wclock::Monotonic();
    const double waited = now - quiet_since_;
    if (now - hooks_.last_input() >= kQuietSeconds) {
        qCDebug(lcLinks, "line quiet after %.0f ms; polling slot %d", waited * 1000.0, slot_);
        quiet_spent_ += waited;
        talking_ = false;
        return true;
    }
    if (quiet_spent_ + waited >= kQuietBudgetSeconds) {
        qCDebug(lcLinks, "line still busy after %.0f ms; this cycle waits no longer, polling slot %d",
                waited * 1000.0, slot_);
        quiet_spent_ = kQuietBudgetSeconds;
        talking_ = false;
        return true;
    }
    return false;
}

void NetworkCycle::step() {
    if (state_ != State::quiet_wait) return;
    // Polling stopped since the last step ("Single" chosen, the link lost, the screen unloaded).
    if (!hooks_.polling() || slot_ >= hooks_.scales()) {
        finish();
        return;
    }
    const int later = hooks_.look_again_ms();
    if (later >= 0) {
        arm(later);
        return;
    }
    if (!line_quiet()) {
        arm(kQuietLookMs);
        return;
    }
    const int run = run_;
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
    if (talking_) {
        quiet_since_ = now;
        qCDebug(lcLinks,
                "bytes still arriving after the wait of slot %d: the next poll waits for a quiet line",
                slot_);
    }
    ++slot_;
    if (poll == Poll::end || state_ == State::halted || slot_ >= hooks_.scales()) {
        finish();
        return;
    }
    state_ = State::quiet_wait;
    if (hooks_.line_free) hooks_.line_free();
    arm(0);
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
