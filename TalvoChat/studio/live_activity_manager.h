#pragma once
// LiveActivityManager: the one driver of the build activity on the lock screen and in the
// island. The studio store calls start when build work is seen, update while a followed
// run reports progress and end when the turn finishes, fails, waits or is stopped. The
// three calls never fail towards the caller: they change the held fields at once and
// leave the service's updates and ends to callbacks queued on the main loop (tests run
// them with platform::processPendingEvents()).
//
// Main thread only.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TalvoChat/studio/build_activity_attributes.h"
#include "platform/activity/activity.h"

namespace talvo {

class LiveActivityManager {
public:
    using BuildActivity = platform::Activity<TalvoBuildActivityAttributes>;
    using ContentState = TalvoBuildActivityAttributes::ContentState;

    // How long a content stays fresh when no newer one comes.
    static constexpr int staleAfterSeconds = 900;

    // The process's manager, on the profile's activity service; made on first use.
    static LiveActivityManager& shared();
    // A manager on another service (tests with a profile folder of their own).
    explicit LiveActivityManager(platform::LiveActivityService& service);
    LiveActivityManager(const LiveActivityManager&) = delete;
    LiveActivityManager& operator=(const LiveActivityManager&) = delete;

    // Shows the work as "running": adopts this project's activity or requests one.
    void start(const std::string& projectID, const std::string& projectName, const std::string& title,
               const std::string& step);
    // A new step (an empty one keeps the last) and status for the held activity.
    void update(const std::string& step, const std::string& status);
    // Ends the held activity with a final status, removes it from the screen, forgets it.
    void end(const std::string& status);

    // What the manager holds: the activity it drives and the last state it gave (or
    // prepared for) it. A state without an activity follows a refused request.
    const std::optional<BuildActivity>& activity() const { return activity_; }
    const std::optional<ContentState>& state() const { return state_; }
    platform::LiveActivityService& service() const { return *service_; }

private:
    // Ends an activity from the main loop. The service lists it until then, so it is marked
    // as going: a start in between must not take it over, or the build it starts for would
    // be left holding an activity that is about to disappear.
    void endLater(const BuildActivity& activity, std::optional<platform::ActivityContentOf<ContentState>> final);

    platform::LiveActivityService* service_;
    std::optional<BuildActivity> activity_;
    std::optional<ContentState> state_;
    // Ids of activities whose end is queued; shared with the queued ends, which may outlive
    // a manager made for a test.
    std::shared_ptr<std::set<std::string>> ending_ = std::make_shared<std::set<std::string>>();
};

}  // namespace talvo
