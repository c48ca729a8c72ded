/*
 * Builds the two text inputs as view trees on the same hairline surface. Both hand the caller's
 * binding to the text control, so edits go straight to the caller's text. The search field runs
 * the caller's submit action from two places, the keyboard's submit and the clear button. Its
 * focus state only changes how the icon and border are drawn.
 */
#include "TalvoChat/foundation/input_components.h"

#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/keyboard.h"

namespace talvo {

using namespace ui;

void TalvoSearchField::clear(const Binding<std::string>& text, const std::function<void()>& onSubmit) {
    // The text is emptied before the action runs, so that a search started here works on the
    // cleared query and not on the old one.
    text.set("");
    if (onSubmit) onSubmit();
}

View TalvoSearchField::body(Context&, State& s) const {
    const bool focused = s.focused();
    // Copied so that the closures below own the action: they run later, when this value may be
    // gone.
    const std::function<void()> submit = onSubmit;
    std::vector<View> row{
        Image(Symbol{"magnifyingglass"})
            .font(Font::system(13, Weight::medium))
            .foregroundStyle(focused ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary)),
        TextField(placeholder, text)
            .font(Font::system(14.5))
            .textInputAutocapitalization(TextInputAutocapitalization::never)
            .autocorrectionDisabled()
            .focused(s.focused)
            .keyboardShortcut(KeyboardShortcut::find)
            .submitLabel(SubmitLabel::search)
            .onSubmit([submit] {
                if (submit) submit();
            }),
    };
    // The clear button exists only while there is text: the row has two views for "" and three for
    // "a".
    if (!text.get().empty()) {
        const Binding<std::string> binding = text;
        row.push_back(Button(Image(Symbol{"xmark.circle.fill"}).font(Font::system(14)).foregroundStyle(Hierarchy::tertiary),
                             [binding, submit] { clear(binding, submit); })
                          .buttonStyle(ButtonStyle::plain()));
    }
    const View content = HStack(VAlign::center, 8, std::move(row))
        .padding(Edges::horizontal, 12)
        .frame({.height = 40});
    // The animation is tied to focus, so the border fades when focus changes and not on every
    // keystroke.
    return Theme::surfaceWithHairline(content, pill(),
                                      {.fill = Theme::surface.opacity(0.85),
                                       .border = focused ? Theme::accent.opacity(0.4) : Theme::hairline,
                                       .borderWidth = 0.9})
        .animation(Animation::easeOut(0.16), focused);
}

View TalvoField::body(Context&) const {
    const bool vertical = axis == Axis::vertical;
    View input = secure ? SecureField(placeholder, text) : TextField(placeholder, text, axis);
    // A secure input takes neither the axis nor a line limit; a plain vertical one is held between
    // 3 and 8 lines.
    if (!secure) input = vertical ? input.lineLimit(3, 8) : input.lineLimit(1);
    const Shape shape = roundedBox(12);
    input = Theme::surfaceWithHairline(input.font(Font::system(14, Weight::regular, Design::rounded))
                .textInputAutocapitalization(autocapitalization)
                .autocorrectionDisabled()
                .keyboardType(keyboard)
                .environment(ltr ? LayoutDirection::leftToRight : LayoutDirection::rightToLeft)
                .padding(Edges::horizontal, 12)
                .padding(Edges::vertical, vertical ? 10 : 0)
                // A single line sits in the middle of its 42 points rather than against the top.
                .frame({.minHeight = vertical ? 84.0 : 42.0, .alignment = vertical ? Alignment::topLeading : Alignment::leading}), shape);
    return VStack(HAlign::leading, 6, {
        Text(label).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
        input,
    });
}

}  // namespace talvo
