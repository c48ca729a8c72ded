#pragma once
// TalvoBuildLiveActivity: how the build activity looks on the lock screen and in the
// island. Everything it shows comes from the activity's content state; the attributes
// (project id and name) are never read.
#include <optional>
#include <string>

#include "TalvoChat/studio/build_activity_attributes.h"
#include "platform/activity/activity_coding.h"
#include "platform/ui/view.h"

namespace talvo::widgets {

// What the host hands a presentation: the content state, or none when the coded state
// could not be read (the neutral presentation: no title, step or timer), and the time now.
struct ActivityViewContext {
    std::optional<TalvoBuildActivityAttributes::ContentState> state;
    platform::ActivityDate now{};
    std::string language = "en";  // for the timer's digits
};

// The island's regions for one context, placed by the island's frame (talvo_widgets_bundle).
struct DynamicIsland {
    ui::View expandedLeading, expandedCenter, expandedBottom;
    ui::View compactLeading, compactTrailing, minimal;
    ui::Color keylineTint;
};

struct TalvoBuildLiveActivity {
    ui::Color night = ui::Color::rgb(0.035, 0.04, 0.075, 1);
    ui::Color accent = ui::Color::rgb(0.49, 0.36, 1.0, 1);
    // The colour of the system's action buttons on the banner (the host draws none today).
    ui::Color systemActionForeground = ui::Color::white;

    ui::View lockScreen(const ActivityViewContext& context) const;
    DynamicIsland dynamicIsland(const ActivityViewContext& context) const;
    ui::View logoTile(double size) const;
};

// The live timer's text: time elapsed since `since`, "m:ss" below an hour and "h:mm:ss"
// from then on, in Arabic-Indic digits for Arabic. Never negative.
std::string elapsedTimerText(platform::ActivityDate since, platform::ActivityDate now, const std::string& language);

// Registers the "TalvoLogo" image of the library's own assets with the view layer.
void registerWidgetAssets();

}  // namespace talvo::widgets
