#pragma once
// Text input and focus: single-line and growing text fields, secure fields, the multi-line
// editor, keyboard hints, submit, focus state and keyboard dismissal. Free of Qt; the editing
// engine lives in text_input.cpp.
//
// Behaviour worth knowing:
// - A single-line field (TextField on the horizontal axis, SecureField) holds at most
//   kSingleLineCharacterLimit characters (Unicode scalar values): what a paste or a typed
//   burst would add beyond that is dropped. A newline pasted into it becomes a space.
// - The field's capitalisation is a hint for an on-screen keyboard: the input method reads it
//   (sentences for TextField and TextEditor by default, never for SecureField). Keys from a
//   physical keyboard (and harness type()) go in exactly as typed.
// - Return submits a single-line field: focus is resigned, then every onSubmit action around
//   the field runs (innermost first). A vertical TextField submits the same way and inserts a
//   newline only with shift+Return. TextEditor always inserts a newline and never submits.
// - A SecureField shows one bullet per character and never copies or cuts its text out.
// - The paragraph's own first strong character gives its direction; a field whose layout
//   direction was overridden from the window's (`.environment(LayoutDirection::leftToRight)`
//   inside a right-to-left screen), or that directionFixedInput marks, lays out in its layout
//   direction whatever it holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/observation.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo::ui {

enum class TextInputAutocapitalization : std::uint8_t { never, words, sentences, characters };
enum class KeyboardType : std::uint8_t { automatic, asciiCapable, numberPad, decimalPad, phonePad, emailAddress, URL, webSearch };
enum class TextContentType : std::uint8_t { none, username, password, newPassword, emailAddress, oneTimeCode, name, URL, telephoneNumber };
enum class SubmitLabel : std::uint8_t { return_, done, go, send, search, next, continue_, join };
enum class ScrollDismissesKeyboardMode : std::uint8_t { automatic, immediately, interactively, never };

inline constexpr std::size_t kSingleLineCharacterLimit = 10000;

// Key codes for Graph::key / Harness::keyChord (the values of the window system's key codes).
namespace Key {
inline constexpr int escape = 0x01000000, tab = 0x01000001, backspace = 0x01000003, return_ = 0x01000004,
                     enter = 0x01000005, delete_ = 0x01000007, home = 0x01000010, end = 0x01000011,
                     left = 0x01000012, up = 0x01000013, right = 0x01000014, down = 0x01000015,
                     pageUp = 0x01000016, pageDown = 0x01000017;
inline constexpr int a = 0x41, c = 0x43, v = 0x56, x = 0x58, y = 0x59, z = 0x5a;
}  // namespace Key

namespace detail {
// What `.focused(...)` ties a field to: whether the state asks for this field, and the
// field telling the state that it gained or lost focus.
struct FocusLink {
    virtual ~FocusLink() = default;
    virtual bool wants() const = 0;  // a tracked read of the state
    virtual void gained() const = 0;
    virtual void lost() const = 0;
};
}  // namespace detail

// Which field has focus, kept in a view's State: a cheap copyable handle to shared storage.
// Setting it from code focuses the field on the next update; reading it in a body makes the
// body evaluate again when focus moves.
template <class T>
class FocusState {
public:
    FocusState() : value_(std::make_shared<platform::Field<std::optional<T>>>()) {}
    std::optional<T> get() const { return value_->get(); }
    std::optional<T> operator()() const { return get(); }
    void set(std::optional<T> v) const { value_->set(std::move(v)); }
    const std::shared_ptr<platform::Field<std::optional<T>>>& storage() const { return value_; }

private:
    std::shared_ptr<platform::Field<std::optional<T>>> value_;
};

template <>
class FocusState<bool> {
public:
    FocusState() : value_(std::make_shared<platform::Field<bool>>(false)) {}
    bool get() const { return value_->get(); }
    bool operator()() const { return get(); }
    void set(bool v) const { value_->set(v); }
    const std::shared_ptr<platform::Field<bool>>& storage() const { return value_; }

private:
    std::shared_ptr<platform::Field<bool>> value_;
};

template <class E>
View View::focused(FocusState<E> f, E value) const {
    struct Link final : detail::FocusLink {
        std::shared_ptr<platform::Field<std::optional<E>>> s;
        E v;
        Link(std::shared_ptr<platform::Field<std::optional<E>>> st, E val) : s(std::move(st)), v(std::move(val)) {}
        bool wants() const override { const auto& c = s->get(); return c && *c == v; }
        void gained() const override { s->set(v); }
        void lost() const override {
            const auto& c = s->peek();
            if (c && *c == v) s->set(std::nullopt);
        }
    };
    return focusedLink(std::make_shared<const Link>(f.storage(), std::move(value)));
}

// A single-line field; on the vertical axis it grows with its text up to the line limit
// (`.lineLimit(1, 5)`), then scrolls.
View TextField(std::string placeholder, Binding<std::string> text, Axis axis = Axis::horizontal);
View SecureField(std::string placeholder, Binding<std::string> text);
// A multi-line scrolling editor; it takes the space it is offered.
View TextEditor(Binding<std::string> text);

// A field or editor whose paragraphs read in its layout direction whatever letter they start
// with, in either window direction: code and file text, left to right in both languages.
View directionFixedInput(const View& field);

// Resigns focus in every window of the app (the platform's "resign first responder").
void resignFocus();

// Values the modifiers put in the environment, for other containers that honour them.
Visibility scrollContentBackgroundOf(const Environment& env);
ScrollDismissesKeyboardMode scrollDismissesKeyboardOf(const Environment& env);

// What the harness and hosts read of a field.
struct TextFieldInfo {
    enum class Kind : std::uint8_t { field, secure, editor };
    Kind kind = Kind::field;
    Axis axis = Axis::horizontal;
    std::string text;         // the bound text
    std::string displayed;    // what is drawn (bullets in a secure field)
    std::string placeholder;
    bool placeholderShown = false;
    bool focused = false;
    // Selection in characters (Unicode scalar values) from the start; equal when none.
    std::size_t selectionStart = 0, selectionEnd = 0;
    std::size_t cursor = 0;  // the moving end
    std::string selectedText;
    std::string preedit;     // input-method composition shown at the cursor
    // Keyboard hints as they apply to this field.
    TextInputAutocapitalization autocapitalization = TextInputAutocapitalization::sentences;
    bool autocorrectionDisabled = false;
    KeyboardType keyboardType = KeyboardType::automatic;
    TextContentType textContentType = TextContentType::none;
    SubmitLabel submitLabel = SubmitLabel::return_;
    // Layout.
    int lines = 1;               // visual lines of the text
    int visibleLines = 1;        // lines the field shows
    bool rightToLeft = false;    // the first paragraph's direction
    Rect caretRect;              // root points
    bool caretVisible = false;   // drawn in this frame (blinks)
    bool backgroundHidden = false;
    Point scrollOffset;
};

}  // namespace talvo::ui
