/*
 * Builds the styled text fields of these screens from one options value. The three small mappers
 * turn the screen-facing enums into platform settings, and textInput chains them onto a plain or
 * secure field before adding the optional parts. A modifier returns a view, so a result that is
 * not assigned back to the field is lost.
 */
#include "TalvoChat/identity_screens/text_inputs.h"

#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// The switch has no default label, so compilers can warn about a new enumerator; whatever is not
// matched gets the automatic keyboard.
KeyboardType keyboardOf(InputKeyboard k) {
    switch (k) {
    case InputKeyboard::email: return KeyboardType::emailAddress;
    case InputKeyboard::numberPad: return KeyboardType::numberPad;
    case InputKeyboard::standard: break;
    }
    return KeyboardType::automatic;
}

TextContentType contentOf(InputContent c) {
    switch (c) {
    case InputContent::emailAddress: return TextContentType::emailAddress;
    case InputContent::oneTimeCode: return TextContentType::oneTimeCode;
    case InputContent::none: break;
    }
    return TextContentType::none;
}

SubmitLabel submitOf(InputSubmit s) {
    switch (s) {
    case InputSubmit::go: return SubmitLabel::go;
    case InputSubmit::send: return SubmitLabel::send;
    case InputSubmit::none: break;
    }
    return SubmitLabel::return_;
}

}  // namespace

View textInput(const TextInputOptions& options) {
    View field = options.secure ? SecureField(options.placeholder, options.text) : TextField(options.placeholder, options.text);
    field = field.font(options.font)
                .keyboardType(keyboardOf(options.keyboard))
                .textContentType(contentOf(options.content))
                .textInputAutocapitalization(TextInputAutocapitalization::never)
                .autocorrectionDisabled(true)
                .submitLabel(submitOf(options.submit));
    // Fields lay their line out from the leading edge: a centred one takes its text's width
    // and sits in the middle of the space offered.
    if (options.centered)
        field = field.multilineTextAlignment(TextAlignment::center).fixedSize(true, false).frame({.maxWidth = Infinity});
    // The hook's returned view replaces the field, already centred if asked. Calling an empty
    // std::function would throw std::bad_function_call, hence the test here and the one before
    // onSubmit is attached.
    if (options.focus) field = options.focus(field);
    if (options.onSubmit) field = field.onSubmit(options.onSubmit);
    if (!options.identifier.empty()) field = field.accessibilityIdentifier(options.identifier);
    return field.environment(LayoutDirection::leftToRight);
}

View dismissesKeyboardOnScroll(View scrollView) {
    return scrollView.scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively);
}

}  // namespace talvo
