#pragma once
// The keyboard in a window: where keys go and the commands it gives.
//
// - Keyboard focus is one view at a time: a text field, or a button or focusable view that
//   Tab moved to. It lives in a scope, the topmost presentation (alert, dialog, sheet, cover,
//   popover, menu) or, with none, the root content; keys never reach a view another covers.
// - A presentation that comes on top takes focus: its first text field, or nothing. When it
//   goes, focus returns to what had it in the scope below.
// - Clicking a field focuses it (the field's tap). A click anywhere ends focus on a button.
// - Tab and Shift+Tab move through the scope's enabled fields, buttons and views with a
//   context menu in reading order, wrapping, those scrolled out of view too (focus scrolls them
//   in), and the focused view shows a ring. Only an editor that types tabs (`typesTabs`, a
//   code file) keeps a plain Tab; Shift+Tab and Ctrl+Tab leave every editor.
// - PageUp, PageDown, Home and End (and Space with nothing focused) scroll the scroll view
//   around the focused view.
// - Return submits the focused field (its onSubmit actions). In an alert it takes the default
//   action (the first enabled plain one; never a destructive one). Return or Space presses a
//   focused button.
// - Return in a multi-line field adds a line unless the field has a submit action (then
//   Shift+Return adds one). Submitting keeps focus in a field whose focus the screen binds.
// - Escape dismisses the topmost presentation if it may go (an alert through its cancel
//   button, a sheet or cover unless interactive dismissal is disabled, when it runs the
//   innermost exit command inside it instead, if there is one); with nothing presented
//   it goes back from a pushed screen that shows (unless an exit command inside that screen
//   takes it), else runs the innermost exit command on screen. Alt+Left goes back too, except
//   in a text field.
// - Up and Down move focus through the items of a menu, picker or confirmation dialog (or of
//   a list a screen marks with `arrowKeyList`); Return chooses the focused one. The Menu key and Shift+F10 open the menu of the focused view, or
//   where the mouse rests.
// - A shortcut (the table below) presses the button a screen gave it, or focuses the field,
//   from anywhere in the scope; only what the keyboard can reach there counts (not covered,
//   not hidden, enabled), so a key never acts on a screen a sheet or the open sidebar covers.
//   Escape first clears a text selection, and Ctrl+A with a selection in a selectable text
//   takes all of it.
// Focus state bound to fields (`.focused(...)`, FocusState in text_input.h) follows all this:
// a field that gains or loses focus tells its link.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/view.h"

namespace talvo::ui {

// Keys only the keyboard's commands use (the window system's codes, as in text_input.h).
namespace Key {
inline constexpr int f10 = 0x01000039, menu = 0x01000055;
}  // namespace Key

// The window's shortcuts: keys for a screen's own buttons. A screen gives a button (or a
// field) its key with `.keyboardShortcut(...)`; the key's text is also the view's accessible key
// binding, read from the same table, so what a screen reader says and what the key does
// never drift apart.
enum class KeyboardShortcut : std::uint8_t {
    save,           // Ctrl+S
    newItem,        // Ctrl+N
    preferences,    // Ctrl+,
    find,           // Ctrl+F: focuses the field
    defaultAction,  // Return where the focused field submits nothing (a code's Verify)
};
struct ShortcutKey {
    KeyboardShortcut shortcut;
    int key = 0;
    int modifiers = 0;     // KeyModifier flags
    const char* text = "";  // as the desktop writes it
};
const ShortcutKey& shortcutKey(KeyboardShortcut s);
// The shortcut a key press with these modifiers is, if any.
std::optional<KeyboardShortcut> shortcutFor(int key, int modifiers);

// Up and Down move keyboard focus through the buttons inside, as in a menu (a picker's rows);
// Return chooses the focused one.
View arrowKeyList(const View& content);

// What Escape does on this screen when nothing is presented above it.
View onExitCommand(const View& content, std::function<void()> action);

}  // namespace talvo::ui
