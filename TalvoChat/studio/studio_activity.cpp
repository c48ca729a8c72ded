#include "TalvoChat/studio/studio_activity.h"

#include "TalvoChat/studio/live_activity_manager.h"

namespace talvo {

namespace {

// Forwards to a manager. The shared one is taken on the first start only: before that it
// would hold nothing, so updates and ends have nothing to do, and a studio that never
// builds never opens the profile's activity file.
class ManagerActivity final : public StudioActivity {
public:
    explicit ManagerActivity(LiveActivityManager* manager) : manager_(manager) {}
    void start(const std::string& projectID, const std::string& projectName, const std::string& title,
               const std::string& step) override {
        if (!manager_) manager_ = &LiveActivityManager::shared();
        manager_->start(projectID, projectName, title, step);
    }
    void update(const std::string& step, const std::string& status) override {
        if (manager_) manager_->update(step, status);
    }
    void end(const std::string& status) override {
        if (manager_) manager_->end(status);
    }

private:
    LiveActivityManager* manager_;
};

StudioActivity* installed = nullptr;

}  // namespace

StudioActivity& studioActivity() {
    static ManagerActivity shared(nullptr);
    return installed ? *installed : shared;
}

std::unique_ptr<StudioActivity> studioActivityOn(LiveActivityManager& manager) {
    return std::make_unique<ManagerActivity>(&manager);
}

void setStudioActivityForTesting(StudioActivity* activity) { installed = activity; }

}  // namespace talvo
