/*
 * Builds the empty-list placeholder, the error and notice banners and the loading card from their
 * fields. Required parts go in first; the empty state and the error banner then append a message
 * or button only when the caller supplied it. The two banners share one recipe, a faint fill and a
 * stronger stroke of a single colour, while the loading card uses the common card style.
 */
#include "TalvoChat/foundation/status_components.h"

#include "TalvoChat/foundation/action_components.h"
#include "TalvoChat/foundation/component_support.h"

namespace talvo {

using namespace ui;

View TalvoEmptyState::body(Context&) const {
    std::vector<View> parts{
        Image(Symbol{icon})
            .font(Font::system(28, Weight::light))
            .foregroundStyle(Hierarchy::tertiary)
            .frame(58, 58)
            .background(Circle().fill(Theme::surface.opacity(0.7))),
        Text(title)
            .font(Font::system(15, Weight::semibold))
            .foregroundStyle(Hierarchy::primary)
            .multilineTextAlignment(TextAlignment::center),
    };
    if (message)
        parts.push_back(Text(*message)
                            .font(Font::system(12.5))
                            .foregroundStyle(Hierarchy::secondary)
                            .multilineTextAlignment(TextAlignment::center)
                            .fixedSize(false, true));
    // Both are tested because a title alone would give a button that does nothing. The padding
    // adds 4 to the stack's spacing of 10, setting the button apart from the texts.
    if (actionTitle && action)
        parts.push_back(View(TalvoPrimaryButton{.title = *actionTitle, .icon = "plus", .action = action}).padding(Edge::top, 4));
    // The frame widens first and the paddings go around it, so the content spans the offered width
    // less 22 on either side.
    return VStack(HAlign::center, 10, std::move(parts))
        .frame({.maxWidth = Infinity})
        .padding(Edges::vertical, 34)
        .padding(Edges::horizontal, 22);
}

View TalvoErrorBanner::body(Context&) const {
    // The row is top-aligned for messages that wrap; one point of top padding lowers the symbol
    // towards the first line of text.
    std::vector<View> row{
        Image(Symbol{"exclamationmark.triangle.fill"})
            .font(Font::system(13))
            .foregroundStyle(Theme::danger)
            .padding(Edge::top, 1),
        Text(message).font(Font::system(12.5)).foregroundStyle(Hierarchy::primary).fixedSize(false, true),
        Spacer(4),
    };
    // An empty function means that the error offers no retry, and the row ends with the spacer.
    if (retry)
        row.push_back(Button(Image(Symbol{"arrow.clockwise"})
                                 .font(Font::system(12, Weight::semibold))
                                 .foregroundStyle(Theme::danger),
                             retry)
                          .buttonStyle(ButtonStyle::plain()));
    // One shape serves fill and stroke, so the border follows the edge of the background.
    const Shape shape = roundedBox(14);
    return leadingFullWidth(HStack(VAlign::top, 9, std::move(row)).padding(12))
        .background(shape.fill(Theme::danger.opacity(0.07)))
        .overlay(shape.stroke(Theme::danger.opacity(0.2), 0.8));
}

View TalvoNoticeBanner::body(Context&) const {
    const Shape shape = roundedBox(14);
    return HStack(VAlign::center, 8, {
               Image(Symbol{"checkmark.circle.fill"}).font(Font::system(13)).foregroundStyle(tint),
               Text(message).font(Font::system(12.5)).foregroundStyle(Hierarchy::primary),
               Spacer(0),
           })
        .padding(12)
        .background(shape.fill(tint.opacity(0.08)))
        .overlay(shape.stroke(tint.opacity(0.2), 0.8));
}

View TalvoLoadingCard::body(Context&) const {
    // The spacer takes the remaining width and keeps spinner and title at the leading edge.
    return talvoCardStyle(HStack(VAlign::center, 10, {
                              smallActivityIndicator(),
                              Text(title).font(Font::system(12.5)).foregroundStyle(Hierarchy::secondary),
                              Spacer(),
                          })
                              .padding(16)
                              .frame({.maxWidth = Infinity}),
                          20);
}

}  // namespace talvo
