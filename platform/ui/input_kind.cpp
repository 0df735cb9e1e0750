/*
 * Sorts a Qt event type into the kinds of user input that the event pump and the modal windows act
 * on, with one switch and no state.
 */
#include "platform/ui/input_kind.h"

namespace ui {

InputKind input_kind(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    // Clicks on a window's frame or title bar count as acts too, so the modal Blocker holds them
    // back from other windows and raises the top modal window on a press.
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
        return InputKind::acts;
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
        return InputKind::moves;
    case QEvent::ShortcutOverride:
        return InputKind::asks;
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return InputKind::raw;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return InputKind::dragging;
    // Every type not listed is none, which the Blocker lets through; WindowActivate lands here,
    // and the Blocker handles it before this call.
    default:
        return InputKind::none;
    }
}

} // namespace ui
