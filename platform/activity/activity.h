#pragma once
// Activity<Attributes>: one live activity in the app's own types. Attributes is a type with
// `static constexpr std::string_view activityType`, a nested ContentState and coding for
// both (activity_coding.h); the service keeps their coded texts.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/activity/live_activity_service.h"

namespace talvo::platform {

template<class State> struct ActivityContentOf {
    State state;
    std::optional<ActivityDate> staleDate;
    double relevanceScore = 0;
};

// Whether activities may be shown at all (the user's switch), read afresh each time.
struct ActivityAuthorizationInfo {
    explicit ActivityAuthorizationInfo(const LiveActivityService& service = LiveActivityService::shared())
        : areActivitiesEnabled(service.activitiesEnabled()) {}
    bool areActivitiesEnabled;
};

template<class Attributes> class Activity {
public:
    using ContentState = typename Attributes::ContentState;

    // This type's activities on screen, in the service's order. Records whose attributes
    // do not decode are left out.
    static std::vector<Activity> activities(LiveActivityService& service = LiveActivityService::shared()) {
        std::vector<Activity> out;
        for (auto& record : service.activities(Attributes::activityType)) {
            try {
                Attributes attributes = decodeActivityValue<Attributes>(record.attributes);
                out.push_back(Activity(service, record.id, std::move(attributes)));
            } catch (const ActivityCodingError&) {
            }
        }
        return out;
    }

    // Throws ActivityRequestError (or ActivityCodingError) when refused.
    static Activity request(const Attributes& attributes, const ActivityContentOf<ContentState>& content,
                            LiveActivityService& service = LiveActivityService::shared()) {
        const ActivityRecord record =
            service.request(Attributes::activityType, encodeActivityValue(attributes), coded(content));
        return Activity(service, record.id, attributes);
    }

    const std::string& id() const { return id_; }
    const Attributes& attributes() const { return attributes_; }
    std::optional<ActivityState> activityState() const {
        if (auto record = service_->activity(id_)) return record->state;
        return std::nullopt;
    }
    // The content the service holds now; none when the activity is gone or unreadable.
    std::optional<ContentState> contentState() const {
        auto record = service_->activity(id_);
        if (!record) return std::nullopt;
        try {
            return decodeActivityValue<ContentState>(record->content.state);
        } catch (const ActivityCodingError&) {
            return std::nullopt;
        }
    }

    // Both report nothing: an activity that is gone or ended stays as it is.
    void update(const ActivityContentOf<ContentState>& content) const { service_->update(id_, coded(content)); }
    void end(const std::optional<ActivityContentOf<ContentState>>& finalContent,
             ActivityDismissalPolicy policy) const {
        std::optional<ActivityContent> final;
        if (finalContent) final = coded(*finalContent);
        service_->end(id_, std::move(final), policy);
    }

private:
    Activity(LiveActivityService& service, std::string id, Attributes attributes)
        : service_(&service), id_(std::move(id)), attributes_(std::move(attributes)) {}

    static ActivityContent coded(const ActivityContentOf<ContentState>& content) {
        return {encodeActivityValue(content.state), content.staleDate, content.relevanceScore};
    }

    LiveActivityService* service_;
    std::string id_;
    Attributes attributes_;
};

}  // namespace talvo::platform
