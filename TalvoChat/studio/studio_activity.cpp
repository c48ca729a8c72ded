#include "TalvoChat/studio/studio_activity.h"

#include "TalvoChat/studio/live_activity_manager.h"

namespace talvo {

namespace {

// The app's driver: the shared live activity manager (which does nothing where activities
// are switched off).
class ManagerActivity final : public StudioActivity {
public:
    void start(const std::string& projectID, const std::string& projectName, const std::string& title,
               const std::string& step) override {
        LiveActivityManager::shared().start(projectID, projectName, title, step);
    }
    void update(const std::string& step, const std::string& status) override {
        LiveActivityManager::shared().update(step, status);
    }
    void end(const std::string& status) override { LiveActivityManager::shared().end(status); }
};

StudioActivity* installed = nullptr;

}  // namespace

StudioActivity& studioActivity() {
    static ManagerActivity manager;
    return installed ? *installed : manager;
}

void setStudioActivityForTesting(StudioActivity* activity) { installed = activity; }

}  // namespace talvo
