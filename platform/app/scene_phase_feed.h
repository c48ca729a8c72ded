#pragma once
// Feeds the scene's phase from what the desktop says of the window and the
// application: shown and focused is active, shown without focus is inactive,
// minimised, hidden or closing is background.
#include <memory>

#include "platform/system/scene.h"

class QWindow;

namespace talvo::platform {

struct WindowFacts {
    bool started = false;            // the window has been on screen once
    bool visible = false;            // shown and not minimised
    bool exposed = false;            // some of it can be seen
    bool applicationActive = false;  // the application has the focus
    bool hasBeenActive = false;      // it had the focus at some time
    bool quitting = false;
};

// A window that is still coming up counts as active, so that start-up writes nothing;
// losing the focus counts only once the window has had it.
ScenePhase scenePhaseFor(const WindowFacts& facts);

class ScenePhaseFeed {
public:
    // Writes Scene::shared().phase from now on, for as long as this lives.
    explicit ScenePhaseFeed(QWindow* window);
    ~ScenePhaseFeed();
    ScenePhaseFeed(const ScenePhaseFeed&) = delete;
    ScenePhaseFeed& operator=(const ScenePhaseFeed&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::platform
