#pragma once
// The library's widgets and the frames the activity host shows them in: the bundle lists
// one activity configuration (the build activity), and each presentation of an activity
// is built here from that configuration's lock-screen and island builders.
#include <functional>
#include <string_view>
#include <vector>

#include "TalvoWidgets/talvo_build_live_activity.h"

namespace talvo::widgets {

enum class Presentation { lockScreen, islandExpanded, islandCompact, islandMinimal };

struct ActivityConfiguration {
    std::string_view attributesType;
    std::function<ui::View(const ActivityViewContext&)> lockScreen;
    std::function<DynamicIsland(const ActivityViewContext&)> dynamicIsland;
};

struct TalvoWidgetsBundle {
    // Exactly one widget: the build activity.
    std::vector<ActivityConfiguration> body() const;
    // The configuration for an attributes type, if the bundle has one.
    const ActivityConfiguration* configuration(std::string_view attributesType) const;
};

// One presentation as the host shows it: the lock-screen banner in its rounded card, the
// island's regions placed in its expanded shape, its compact capsule or its minimal circle.
ui::View presentationView(const ActivityConfiguration& configuration, Presentation presentation,
                          const ActivityViewContext& context);

}  // namespace talvo::widgets
