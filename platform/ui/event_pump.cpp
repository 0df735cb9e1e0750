#include "platform/ui/event_pump.h"

#include "platform/ui/input_kind.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace ui {

namespace {

// The loops entered through this layer, the innermost last. A modal window's loop begins by
// taking in the input made before the window opened (`taking`), then serves its own (`modal`).
enum class Loop { pump, taking, modal };
QList<Loop> loops;

bool innermost_is(Loop kind) {
    return !loops.isEmpty() && loops.last() == kind;
}

// Input that arrives at `to` now is held: in a pass, or the window system's at the first turn of a
// modal window's loop (it was made before the window opened).
bool holding_in(const QObject* to) {
    return innermost_is(Loop::pump) || (innermost_is(Loop::taking) && to->isWindowType());
}

// How many modal windows run their loops now.
qsizetype modal_level() {
    return loops.count(Loop::modal);
}

// The window system asking a top-level window to close (its close box).
bool close_request(const QObject* to, const QEvent* e) {
    return e->type() == QEvent::Close && to->isWindowType();
}

// How to make `e` again when it is handed on. A pointer event keeps its point in the pointing
// device, which moves it on with the pointer: a copy kept until later would be handed on where
// the pointer was by then, so the event is made anew, where it was, at the moment it goes out.
std::function<std::unique_ptr<QEvent>()> remake(const QEvent* e) {
    using Device = QPointer<QPointingDevice>;
    if (auto* m = dynamic_cast<const QMouseEvent*>(e))
        return [t = m->type(), pos = m->position(), scene = m->scenePosition(), global = m->globalPosition(),
                button = m->button(), buttons = m->buttons(), mods = m->modifiers(),
                dev = Device(const_cast<QPointingDevice*>(m->pointingDevice()))] {
            return std::make_unique<QMouseEvent>(t, pos, scene, global, button, buttons, mods,
                                                 dev ? dev.data() : QPointingDevice::primaryPointingDevice());
        };
    if (auto* w = dynamic_cast<const QWheelEvent*>(e))
        return [pos = w->position(), global = w->globalPosition(), pixels = w->pixelDelta(),
                angle = w->angleDelta(), buttons = w->buttons(), mods = w->modifiers(), phase = w->phase(),
                inverted = w->inverted(), source = w->source(),
                dev = Device(const_cast<QPointingDevice*>(w->pointingDevice()))] {
            return std::make_unique<QWheelEvent>(pos, global, pixels, angle, buttons, mods, phase, inverted,
                                                 source,
                                                 dev ? dev.data() : QPointingDevice::primaryPointingDevice());
        };
    std::shared_ptr<QEvent> copy(e->clone());
    return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
}

// Input that arrives during a pass, from the window system or sent by code, is taken out of
// the pass where it first arrives (the window, or the widget it was sent to) and handed on once
// the pass's caller is back in an event loop: all of it at the loop's next turn, in the order it
// came. Input that comes while older input waits goes behind it, pass or no pass, and so does a
// close request: nothing the user did is overtaken. (Leaving input in the window system's queue
// is no way: the queue is looked at again only when new events come.)
// Input waits for the loop it came in: what came before a modal window opened (during the
// operation that then told its outcome in a message box) is handed on once that window's loop
// has ended, not refused by the window; what comes while it is open is served there.
class InputHold : public QObject {
public:
    InputHold() {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { hand_on(); });
    }

    bool eventFilter(QObject* to, QEvent* e) override {
        const InputKind kind = input_kind(e->type());
        if (kind != InputKind::acts && kind != InputKind::moves && !close_request(to, e)) return false;
        if (!holds(to, e, kind)) {
            if (auto* input = dynamic_cast<const QInputEvent*>(e); input && to->isWidgetType())
                passing_ = {e->type(), input->timestamp(), QPointer<QObject>(to)};
            return false;
        }
        held_.push_back({QPointer<QObject>(to), remake(e), modal_level()});
        timer_.start();
        return true;
    }

    // Input that waits to be handed on in the innermost loop.
    bool waiting() const {
        const qsizetype level = modal_level();
        return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.level >= level; });
    }

    // Hands on what waits at the next turn of the loop (a modal window's loop has ended).
    void resume() {
        if (waiting()) timer_.start();
    }

    void drop() {
        held_.clear();
        timer_.stop();
    }

private:
    bool holds(QObject* to, const QEvent* e, InputKind kind) {
        // What the window system delivers is held or let through where it arrives, at its window;
        // what the window sends on to its widgets, and a widget that ignores it on to its parent,
        // belongs to that. (A press that moves the focus may run a pass, a box's save on leaving
        // it, before the widget pressed gets the press: the release that came meanwhile is held,
        // and the press goes on before it.)
        if (e->spontaneous() && !to->isWindowType()) return false;
        if (goes_on(to, e)) return false;
        // What an event handed on sends on its way (the window to its widget) belongs to it.
        if (handing_on_ && loops.size() == handing_on_depth_) {
            give_focus(to, e);
            return false;
        }
        // Nothing waits: input passes outside a pass, and pointer moves and closing pass always.
        return waiting() || (holding_in(to) && kind == InputKind::acts);
    }

    // The input let through last, going on from the widget it reached to that one's parent.
    bool goes_on(const QObject* to, const QEvent* e) const {
        const auto* input = dynamic_cast<const QInputEvent*>(e);
        const auto* from = qobject_cast<const QWidget*>(passing_.at.data());
        return input && from && from->parentWidget() == to && e->type() == passing_.type &&
               input->timestamp() == passing_.time;
    }

    struct Passing {
        QEvent::Type type = QEvent::None;
        quint64 time = 0;
        QPointer<QObject> at;
    };

    struct Held {
        QPointer<QObject> to;
        std::function<std::unique_ptr<QEvent>()> make;
        qsizetype level; // the modal loops running when it came
    };

    // Everything that waits for this loop, in order. An event that opens a window with a loop of
    // its own (a modal window) leaves the rest waiting until that loop has ended.
    void hand_on() {
        if (innermost_is(Loop::pump) || innermost_is(Loop::taking)) {
            resume();
            return;
        }
        for (;;) {
            const qsizetype level = modal_level();
            const auto ready =
                std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.level >= level; });
            if (ready == held_.end()) break;
            Held next = std::move(*ready);
            held_.erase(ready);
            if (!next.to) continue;
            resume();
            const bool outer = handing_on_;
            const qsizetype outer_depth = handing_on_depth_;
            const bool outer_focus = focus_given_;
            handing_on_ = true;
            handing_on_depth_ = loops.size();
            focus_given_ = false;
            const std::unique_ptr<QEvent> event = next.make();
            QCoreApplication::sendEvent(next.to, event.get());
            handing_on_ = outer;
            handing_on_depth_ = outer_depth;
            focus_given_ = outer_focus;
        }
        timer_.stop();
    }

    // A press handed on moves the focus as the window system's press does (Qt does that only for
    // the window system's own): to the first widget, from the one pressed up to its window, that
    // takes the focus on a click. So a click into a box and the typing after it, both held, land
    // in that box.
    void give_focus(QObject* to, const QEvent* e) {
        if (focus_given_ ||
            (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick))
            return;
        auto* w = qobject_cast<QWidget*>(to);
        if (!w) return;
        focus_given_ = true;
        for (; w; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                w->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (w->isWindow() || w->hasFocus()) return;
        }
    }

    std::deque<Held> held_;
    QTimer timer_;
    bool handing_on_ = false;
    qsizetype handing_on_depth_ = 0;
    bool focus_given_ = false;
    Passing passing_;
};

QPointer<InputHold> hold;

void install_hold() {
    if (hold || !qApp) return;
    hold = new InputHold;
    hold->setParent(qApp);
    qApp->installEventFilter(hold);
}

} // namespace

void pump_events() {
    install_hold();
    loops.append(Loop::pump);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    loops.removeLast();
}

bool pumping() {
    return loops.contains(Loop::pump);
}

bool input_held() {
    return hold && hold->waiting();
}

void drop_held_input() {
    if (hold) hold->drop();
}

ModalLoop::ModalLoop() : at_(loops.size()), context_(std::make_unique<QObject>()) {
    // Input made before the window opened waits for its loop to end, also input that an operation
    // left with the window system (one that let only painting run): the loop's first turn takes
    // that in with a pass (not before the loop runs: what that pass runs may end the loop).
    install_hold();
    if (hold) {
        // The last filter installed sees input first: the hold, ahead of the modal windows'.
        qApp->removeEventFilter(hold);
        qApp->installEventFilter(hold);
    }
    loops.append(Loop::taking);
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers);
            loops[at_] = Loop::modal;
            if (hold) hold->resume();
        },
        Qt::QueuedConnection);
}

ModalLoop::~ModalLoop() {
    context_.reset();
    loops.removeLast();
    if (hold) hold->resume();
}

} // namespace ui
