#include "TalvoChat/identity_screens/text_inputs.h"

#include "TalvoChat/foundation/theme.h"

namespace talvo {

using namespace ui;

View textInput(const TextInputSpec& spec) {
    const std::string value = spec.text.get();
    View field = Text(value.empty() ? spec.placeholder : value)
                     .font(spec.font)
                     .foregroundStyle(value.empty() ? ShapeStyle(Hierarchy::tertiary) : ShapeStyle(Hierarchy::primary))
                     .frame({.maxWidth = Infinity,
                             .alignment = spec.centered ? Alignment::center : Alignment::leading});
    if (!spec.identifier.empty()) field = field.accessibilityIdentifier(spec.identifier);
    return field.environment(LayoutDirection::leftToRight);
}

View labelledInput(const std::string& label, const TextInputSpec& spec) {
    const Shape box = RoundedRectangle(12, RoundedCornerStyle::continuous);
    return VStack(HAlign::leading, 6, {
        Text(label).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
        textInput(spec)
            .padding(Edges::horizontal, 12)
            .frame({.height = 42})
            .background(box.fill(Theme::surface))
            .overlay(box.stroke(Theme::hairline, 0.8)),
    });
}

View dismissesKeyboardOnScroll(View scrollView) { return scrollView; }

}  // namespace talvo
