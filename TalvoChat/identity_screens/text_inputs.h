#pragma once
// The text inputs of the sign-in and link screens, over the view layer's text fields:
// one place that knows the keyboard, autofill, focus and submit settings they share.
// Every input here lays out left to right, whatever the interface language.
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

enum class InputKeyboard { standard, email, numberPad };
enum class InputContent { none, emailAddress, oneTimeCode };
enum class InputSubmit { none, go, send };

struct TextInputOptions {
    ui::Binding<std::string> text{};
    std::string placeholder{};
    bool secure = false;
    ui::Font font = ui::Font::system(14);
    InputKeyboard keyboard = InputKeyboard::standard;
    InputContent content = InputContent::none;
    InputSubmit submit = InputSubmit::none;
    bool centered = false;
    // Ties the input to the screen's focus state (applies `.focused(...)`); empty: not followed.
    std::function<ui::View(const ui::View&)> focus{};
    std::function<void()> onSubmit{};
    // Found by tests through this identifier.
    std::string identifier{};
};

// The bare input: no automatic capitalisation, no autocorrection, left to right.
ui::View textInput(const TextInputOptions& options);

// Scrolling the content dismisses the keyboard interactively.
ui::View dismissesKeyboardOnScroll(ui::View scrollView);

}  // namespace talvo
