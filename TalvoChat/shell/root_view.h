#pragma once
// The screen that fills the window: the sidebar behind the main column, the drag that
// slides the column aside, the chat home's aurora, and the app-wide sheets and the
// first-run cover. It also takes the scene's phase changes and incoming links.
#include <memory>
#include <optional>
#include <string>

#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class AppNavigation;
class ComputerStore;

// The interface locale the shell puts in the environment ("en_US" or "ar_SA").
struct EnvironmentLocale {
    std::string identifier;
};
enum class ResolvedLanguage;
// One shared instance per language, so equal environments compare equal.
std::shared_ptr<EnvironmentLocale> environmentLocale(ResolvedLanguage language);
// The environment facts that follow the settings: language, layout direction, locale, the
// colour scheme (none for `system`) and the accent tint.
ui::View withAppPresentation(ui::View content, const AppSettings& settings);

// How a sidebar drag turns into progress and, on release, into open or closed.
struct SidebarDrag {
    static constexpr double edgeZone = 60;
    static constexpr double flickSpeed = 1200;

    // W: between 286 and 330 points, 86% of the window in between.
    static double sidebarWidth(double windowWidth);
    // Mostly horizontal: |dx| beyond 0.75 × |dy|.
    static bool isHorizontal(ui::Size translation);
    // A closed sidebar takes only drags that start within the edge zone of its side.
    static bool startsInEdgeZone(bool rightToLeft, double startX, double windowWidth);
    // The progress for a drag that began at `base`, moved `translationX` in total so far.
    static double progress(double base, double translationX, double direction, double width);
    // Release speed toward opening, in points per second.
    static double releaseSpeed(double predictedEndX, double currentX, double direction);
    // Whether the sidebar ends up open.
    static bool releaseOpens(bool wasOpen, double progress, double speed);
};

// Turns a pairing link into a pending pairing on the workspace tab; false (and nothing
// changed) when the URL is not a pairing link.
bool handleIncomingURL(const std::string& url, AppSettings& settings, AppNavigation& navigation,
                       ComputerStore& computer);

struct RootView {
    struct State {
        // How far the sidebar is open while a drag is under way; absent at rest.
        platform::Field<std::optional<double>> dragProgress;
        // The progress when the present drag began.
        std::optional<double> dragBase;
        // The closed sidebar lies under the column: its list (every stored conversation)
        // is built after the first frame, which does not show it.
        platform::Field<bool> sidebarBuilt{false};
        // The scene's receivers; shared with the appear and disappear actions, which may run
        // after the view's state is gone.
        struct SceneHooks {
            std::shared_ptr<void> urlReceiver;
            platform::ObservationToken phaseObserver;
        };
        std::shared_ptr<SceneHooks> scene = std::make_shared<SceneHooks>();
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const RootView&) const = default;

    static constexpr const char* bottomID = "talvo.bottom";
    static constexpr const char* scrollSpace = "talvo.chat.scroll";
};

}  // namespace talvo
