#pragma once
// How the studio store drives the build's live activity: start when build work is
// seen, update while a followed build reports progress, end with a final status.
// One place, so that the store's calls can be watched and the driver swapped.
#include <memory>
#include <string>

namespace talvo {

class LiveActivityManager;

class StudioActivity {
public:
    virtual ~StudioActivity() = default;
    virtual void start(const std::string& projectID, const std::string& projectName, const std::string& title,
                       const std::string& step) = 0;
    virtual void update(const std::string& step, const std::string& status) = 0;
    virtual void end(const std::string& status) = 0;
};

// The driver in use: the shared live activity manager unless a test installed another.
StudioActivity& studioActivity();
// A driver on the given manager (tests with an activity service of their own).
std::unique_ptr<StudioActivity> studioActivityOn(LiveActivityManager& manager);
// Installs a driver (nullptr restores the app's). The caller keeps ownership.
void setStudioActivityForTesting(StudioActivity* activity);

}  // namespace talvo
