#pragma once
// Live activities: what the phone's system keeps for an app's running work (a build, a
// delivery) and shows outside the app's window. The app requests an activity with its
// attributes and first content, updates the content while the work goes on and ends it
// with a final content and a dismissal policy. The service keeps the activities of the
// profile in a private file, so that a restarted app finds the ones still running and
// can take them over. Attributes and content states are opaque coded texts here (see
// activity_coding.h); activity.h wraps them in the app's types.
//
// Main thread only. Requests answer at once; updates and ends apply when called.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/activity/activity_coding.h"

namespace talvo::platform {

// A refused request: activities switched off, too many at once, attributes or content too
// large, or the profile's activity file could not be written.
struct ActivityRequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One content of an activity: the coded state, when it goes stale, and how it ranks
// against the app's other activities.
struct ActivityContent {
    std::string state;
    std::optional<ActivityDate> staleDate;
    double relevanceScore = 0;
};

enum class ActivityState {
    active,     // running, its content current
    stale,      // running, but its stale date has passed
    ended,      // ended, still shown with its final content until its dismissal time
};

// When an ended activity leaves the screen.
struct ActivityDismissalPolicy {
    std::optional<ActivityDate> at;  // none: at once
    static ActivityDismissalPolicy immediate() { return {}; }
    static ActivityDismissalPolicy after(ActivityDate date) { return {date}; }
};

struct ActivityRecord {
    std::string id;
    std::string attributesType;
    std::string attributes;  // coded
    ActivityContent content;
    ActivityState state = ActivityState::active;
    std::optional<ActivityDate> dismissAt;  // ended ones
};

class LiveActivityService {
public:
    // At most this many activities run at once; more requests are refused.
    static constexpr std::size_t maximumActivities = 5;
    // Coded attributes plus coded content of one activity, in bytes.
    static constexpr std::size_t maximumPayloadBytes = 4096;

    // Keeps its activities in folder/activities.json (folder 0700, file 0600), read now.
    explicit LiveActivityService(std::filesystem::path folder);
    ~LiveActivityService();
    LiveActivityService(const LiveActivityService&) = delete;
    LiveActivityService& operator=(const LiveActivityService&) = delete;

    // The profile's service: Application Support/TalvoActivities, made on first use.
    static LiveActivityService& shared();
    // Where shared() keeps its file.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // The user's switch for live activities (the system setting), kept in the same file.
    bool activitiesEnabled() const;
    void setActivitiesEnabled(bool enabled);

    // The activities of one attributes type that are on screen, oldest request first.
    // Ended ones whose dismissal time has passed are gone.
    std::vector<ActivityRecord> activities(std::string_view attributesType) const;
    // Every activity on screen, of every type.
    std::vector<ActivityRecord> allActivities() const;
    std::optional<ActivityRecord> activity(std::string_view id) const;

    // Starts an activity; throws ActivityRequestError when refused (nothing is kept then).
    ActivityRecord request(std::string_view attributesType, std::string attributes, ActivityContent content);
    // Replaces a running activity's content. An unknown or ended id, or a content over the
    // size limit, changes nothing; false then.
    bool update(std::string_view id, ActivityContent content);
    // Ends a running activity, with a final content when one is given (otherwise the last
    // one stays). An immediate policy removes it from the screen at once.
    bool end(std::string_view id, std::optional<ActivityContent> finalContent, ActivityDismissalPolicy policy);

    // Called on the main thread after every change made through this instance (one app
    // copy runs per profile, so nothing else writes the file). Returns an id for
    // removeObserver.
    std::uint64_t addObserver(std::function<void()> observer);
    void removeObserver(std::uint64_t id);

    // Expires when the service is destroyed (work queued for later checks it first).
    std::weak_ptr<void> lifeline() const { return life_; }

private:
    void load();
    bool save(const std::vector<ActivityRecord>& entries, bool enabled) const;
    void dropDismissed() const;
    void notify();
    ActivityRecord withCurrentState(ActivityRecord record) const;

    std::filesystem::path folder_;
    bool enabled_ = true;
    // Stored states are active or ended; stale is worked out when read.
    mutable std::vector<ActivityRecord> entries_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace talvo::platform
