/*
 * Pairs the build activity's type with its view builders and puts what they build into the shapes
 * the host shows. A caller looks a configuration up by type, then passes it to presentationView
 * with a context; that runs the matching builder and wraps the result in a card, rounded panel,
 * capsule or circle.
 */
#include "TalvoWidgets/talvo_widgets_bundle.h"

#include "TalvoChat/studio/build_activity_attributes.h"

namespace talvo::widgets {

using namespace ui;

namespace {

// The island's shapes, as the host's frame draws them around the regions.
constexpr double expandedCornerRadius = 40;
// Also the diameter of the minimal circle, so both small forms are equally tall.
constexpr double compactHeight = 37;
// The space between the compact regions that the camera takes on a phone.
constexpr double compactCutoutWidth = 124;
// The lock screen's card.
constexpr double lockScreenCornerRadius = 22;

View expanded(const DynamicIsland& island) {
    const Shape shape = RoundedRectangle(expandedCornerRadius, RoundedCornerStyle::continuous);
    return VStack(HAlign::leading, 10, {
               HStack(VAlign::center, 10, {
                   island.expandedLeading,
                   island.expandedCenter.frame({.maxWidth = Infinity}),
               }),
               island.expandedBottom,
           })
        .padding(EdgeInsets{14, 20, 18, 20})
        .background(Color::black, shape)
        .overlay(shape.stroke(island.keylineTint, 1));
}

// The spacer keeps the two regions at least 124 apart. Fixing the horizontal size makes the
// capsule hug its content instead of filling the width offered; it comes before the background and
// stroke so that they follow that size.
View compact(const DynamicIsland& island) {
    const Shape shape = Capsule(RoundedCornerStyle::continuous);
    return HStack(VAlign::center, 0, {
               island.compactLeading,
               Spacer().frame({.minWidth = compactCutoutWidth}),
               island.compactTrailing,
           })
        .padding(Edges::horizontal, 9)
        .frame({.height = compactHeight})
        .fixedSize(true, false)
        .background(Color::black, shape)
        .overlay(shape.stroke(island.keylineTint, 1));
}

View minimal(const DynamicIsland& island) {
    const Shape shape = Circle();
    return island.minimal.frame(compactHeight, compactHeight)
        .background(Color::black, shape)
        .overlay(shape.stroke(island.keylineTint, 1));
}

}  // namespace

// The lambdas hold their own copies of the widget, so the configuration stays usable after this
// local is gone.
std::vector<ActivityConfiguration> TalvoWidgetsBundle::body() const {
    const TalvoBuildLiveActivity widget;
    return {ActivityConfiguration{
        .attributesType = TalvoBuildActivityAttributes::activityType,
        .lockScreen = [widget](const ActivityViewContext& c) { return widget.lockScreen(c); },
        .dynamicIsland = [widget](const ActivityViewContext& c) { return widget.dynamicIsland(c); },
    }};
}

// The list is built on the first call and not changed afterwards, so the returned pointer stays
// valid between calls. An unknown type gives null.
const ActivityConfiguration* TalvoWidgetsBundle::configuration(std::string_view attributesType) const {
    static const std::vector<ActivityConfiguration> configurations = body();
    for (const auto& c : configurations)
        if (c.attributesType == attributesType) return &c;
    return nullptr;
}

View presentationView(const ActivityConfiguration& configuration, Presentation presentation,
                      const ActivityViewContext& context) {
    switch (presentation) {
        case Presentation::lockScreen:
            return configuration.lockScreen(context)
                .clipShape(RoundedRectangle(lockScreenCornerRadius, RoundedCornerStyle::continuous));
        case Presentation::islandExpanded: return expanded(configuration.dynamicIsland(context));
        case Presentation::islandCompact: return compact(configuration.dynamicIsland(context));
        case Presentation::islandMinimal: return minimal(configuration.dynamicIsland(context));
    }
    // Reached only by a value outside the enumerators, which a cast from a number can produce.
    return EmptyView();
}

}  // namespace talvo::widgets
