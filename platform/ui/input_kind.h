#pragma once
// The user's input, one list for the event pump (which holds it during a pass, event_pump.h)
// and the modal windows (which block it to the program's other windows, modal.h).
#include <QEvent>

namespace ui {

enum class InputKind {
    none,     // not the user's input
    acts,     // makes something happen: buttons, keys, the wheel, shortcuts, context menus
    moves,    // a pointer move: changes nothing by itself, but a drag is press, moves, release
    asks,     // whether a key is a shortcut (ShortcutOverride): changes nothing
    raw,      // touch and tablet: what no widget takes comes again as mouse input
    dragging, // drag and drop: the dragged data lives only while the drag lasts
};

InputKind input_kind(QEvent::Type t);

} // namespace ui
