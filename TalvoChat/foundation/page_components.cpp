/*
 * Turns plain values into view trees for the headings, the card, the chip and the tag. The
 * headings, the chip and the tag gather their parts in a vector and add an optional one only when
 * it is set, so a missing icon or subtitle takes up no stack spacing. Nothing is kept between
 * calls: a chip's three colour choices follow from its `selected` flag alone.
 */
#include "TalvoChat/foundation/page_components.h"

#include "TalvoChat/foundation/component_support.h"

namespace talvo {

using namespace ui;

View TalvoPageTitle::body(Context&) const {
    std::vector<View> texts{Text(title)
                                .font(Font::system(23, Weight::bold, Design::rounded))
                                .foregroundStyle(Hierarchy::primary)
                                .fixedSize(false, true)};
    if (subtitle)
        texts.push_back(Text(*subtitle).font(Font::system(13)).foregroundStyle(Hierarchy::secondary).fixedSize(false, true));
    std::vector<View> row;
    if (icon) row.push_back(View(ToolIcon{.symbol = *icon, .size = 40, .iconScale = 0.45}));
    row.push_back(VStack(HAlign::leading, 3, std::move(texts)));
    // The spacer comes before the trailing view, so that view is pushed to the far edge. It is
    // added even when nothing trails.
    row.push_back(Spacer(4));
    if (trailing) row.push_back(*trailing);
    return leadingFullWidth(HStack(VAlign::top, 12, std::move(row)));
}

View TalvoSectionHeader::body(Context&) const {
    std::vector<View> texts{Text(title).font(Font::system(15, Weight::semibold)).foregroundStyle(Hierarchy::primary)};
    if (subtitle) texts.push_back(Text(*subtitle).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary));
    std::vector<View> row{VStack(HAlign::leading, 2, std::move(texts)), Spacer(4)};
    // An empty std::function tests false, so a title without an action draws no dead button, and
    // an action without a title draws no blank one.
    if (actionTitle && action)
        row.push_back(Button(Text(*actionTitle).font(Font::system(12, Weight::semibold)).foregroundStyle(Theme::accent),
                             action)
                          .buttonStyle(ButtonStyle::plain()));
    // Baseline alignment puts the action's small text on the line of the title, not halfway down
    // the title and subtitle block.
    return HStack(VAlign::firstTextBaseline, 8, std::move(row));
}

// The padding is applied before the card style, so the inset lies inside the surface.
View TalvoCard::body(Context&) const { return talvoCardStyle(leadingFullWidth(content.padding(padding)), 20); }

ShapeStyle TalvoChip::foreground(bool selected) {
    return selected ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary);
}
Color TalvoChip::fill(bool selected, Color tint) { return selected ? tint : Theme::surface; }
Color TalvoChip::border(bool selected) { return selected ? Color::clear : Theme::hairline; }

View TalvoChip::body(Context&) const {
    std::vector<View> parts;
    if (icon) parts.push_back(Image(Symbol{*icon}).font(Font::system(10.5, Weight::semibold)));
    parts.push_back(Text(title).font(Font::system(12.5, Weight::semibold)).lineLimit(1));
    // The style is set on the whole stack, so icon and title change colour together.
    const View content = HStack(VAlign::center, 5, std::move(parts))
                             .foregroundStyle(foreground(selected))
                             .padding(Edges::horizontal, 12)
                             .frame({.height = 32});
    const View label = Theme::surfaceWithHairline(content, pill(),
                                                  {.fill = fill(selected, tint), .border = border(selected)});
    return Button(label, action).buttonStyle(TalvoPressStyle{});
}

View TalvoTag::body(Context&) const {
    std::vector<View> parts;
    if (icon) parts.push_back(Image(Symbol{*icon}).font(Font::system(8.5, Weight::bold)));
    parts.push_back(Text(text).font(Font::system(10, Weight::semibold)).lineLimit(1));
    return HStack(VAlign::center, 4, std::move(parts))
        .foregroundStyle(tint)
        .padding(Edges::horizontal, 7)
        .frame({.height = 20})
        .background(pill().fill(tint.opacity(0.1)));
}

}  // namespace talvo
