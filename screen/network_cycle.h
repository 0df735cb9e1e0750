#pragma once
// The network poll cycle of "RS485", "USB" and "USB485": one scale per step, the event loop's turn
// between two steps. Its states:
//   idle        no cycle runs; a Timer1 tick may start one
//   pending     between two steps: scale slot() is polled by the next step, run from an event
//               loop (never inside an operation that lets events run, never while user input
//               or an execute waits)
//   quiet_wait  the step waits for a quiet line before it polls scale slot()
//   polling     the step polls scale slot() and its scan reads the reply
//   halted      stopped during a step (halttimers, "Single" chosen, a transfer): the cycle takes
//               no further step and ends when that step returns
// links.scan_busy and links.poll_busy are set from the start of a cycle to its end; a cycle left
// because the screen unloads leaves them set, and the screen's next start-up clears them.
//
// The line is quiet when no byte came for kQuietSeconds. After a step whose scan waited its full
// reply time while bytes were still arriving (a scale sending its reply slowly, or one that
// never stops talking), the next poll waits for a quiet line, letting events run as a scan's
// wait does, so that it does not go out into that scale's talk; at most kQuietBudgetSeconds per
// cycle are spent so.
#include <QObject>
#include <functional>

#include "links/link_type.h"

class QTimer;

class NetworkCycle : public QObject {
public:
    enum class State { idle, pending, quiet_wait, polling, halted };
    // What one step's poll came to: the cycle goes on, ends (the link went away), or is left at
    // once with its guards set (the screen is unloading; its next start-up clears them).
    enum class Poll { go_on, end, leave };

    // Pause after the line's last byte before the next poll: longer than the gap between the
    // bytes of a scale that sends its reply slowly (a byte every 50 ms), about a hundred
    // character times at 9600 baud.
    static constexpr double kQuietSeconds = 0.1;
    static constexpr double kQuietBudgetSeconds = 1.0;

    struct Hooks {
        std::function<Poll(int slot)> poll; // polls one scale and reads its reply
        std::function<int()> scales;        // scales in the cycle
        std::function<int()> look_again_ms; // -1 when a step may run now, else when to look again
        std::function<bool()> polling;      // Timer1 is still armed
        std::function<double()> last_input; // monotonic time the line last received a byte
        std::function<void()> line_free;    // no scan of the cycle reads the line now
        std::function<void()> pump;         // one pass of the event pump
    };

    NetworkCycle(QObject* parent, Hooks hooks);

    State state() const { return state_; }
    int slot() const { return slot_; }
    LinkType link() const { return link_; }
    bool frame() const { return frame_; }
    bool device_open() const { return device_open_; }

    // A Timer1 tick: from idle, starts a cycle and polls its first scale. False (nothing done)
    // while a cycle runs.
    bool start(LinkType link, bool frame, bool device_open);
    // halttimers, "Single" chosen, the link lost, the screen unloading: between two steps the
    // cycle ends at once; during a step it is halted and ends when the step returns.
    void halt();
    // The screen's load and start-up: no cycle, guards clear.
    void reset();
    // The step timer's work: polls the next scale when a step may run, else waits.
    void step();

private:
    void finish();
    void wait_for_quiet_line();

    Hooks hooks_;
    QTimer* timer_;
    State state_ = State::idle;
    int slot_ = 0;
    int run_ = 0; // counts the cycles started: a step outlived by a newer cycle leaves it alone
    LinkType link_ = LinkType::none;
    bool frame_ = false;
    bool device_open_ = false;
    bool talking_ = false;   // the line was still talking when the last step ended
    double quiet_spent_ = 0; // seconds of this cycle spent waiting for a quiet line
};
