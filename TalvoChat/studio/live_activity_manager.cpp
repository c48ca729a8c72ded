#include "TalvoChat/studio/live_activity_manager.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "platform/async/clock.h"
#include "platform/async/main_thread.h"

namespace talvo {

namespace {

using platform::ActivityContentOf;
using platform::ActivityDismissalPolicy;
using State = LiveActivityManager::ContentState;

platform::ActivityDate now() { return platform::currentClock().wallTime(); }

// Stale a while after the moment the content is handed over, not when it was made.
ActivityContentOf<State> freshContent(const State& state) {
    return {.state = state,
            .staleDate = now() + std::chrono::seconds(LiveActivityManager::staleAfterSeconds),
            .relevanceScore = 0};
}

// Runs fn on the main loop later, unless the service has gone by then.
void later(const platform::LiveActivityService& service, std::function<void()> fn) {
    platform::postToMain([life = service.lifeline(), fn = std::move(fn)] {
        if (!life.expired()) fn();
    });
}

}  // namespace

LiveActivityManager& LiveActivityManager::shared() {
    // A function-local static is made once, safely, on first use.
    static LiveActivityManager manager(platform::LiveActivityService::shared());
    return manager;
}

LiveActivityManager::LiveActivityManager(platform::LiveActivityService& service) : service_(&service) {}

void LiveActivityManager::start(const std::string& projectID, const std::string& projectName,
                                const std::string& title, const std::string& step) {
    if (!platform::ActivityAuthorizationInfo(*service_).areActivitiesEnabled) return;

    if (!activity_) {
        std::vector<BuildActivity> current;
        for (auto& listed : BuildActivity::activities(*service_))
            if (!ending_->count(listed.id())) current.push_back(std::move(listed));
        for (const auto& candidate : current) {
            if (candidate.attributes().projectID == projectID) {
                activity_ = candidate;
                break;
            }
        }
        if (!activity_) {
            // Another project's activity left on screen (by an earlier run of the app) goes at once.
            for (const auto& stray : current) endLater(stray, std::nullopt);
        }
    }

    const platform::ActivityDate startedAt = state_ ? state_->startedAt : now();
    state_ = State{.title = title, .step = step, .status = "running", .startedAt = startedAt};

    if (activity_) {
        // A held activity keeps its attributes, whatever project is named now.
        later(*service_, [held = *activity_, state = *state_] { held.update(freshContent(state)); });
        return;
    }
    try {
        activity_ = BuildActivity::request({.projectID = projectID, .projectName = projectName},
                                           freshContent(*state_), *service_);
    } catch (const platform::ActivityRequestError&) {
        // Refused: the state stays prepared and the next start asks again.
    } catch (const platform::ActivityCodingError&) {
    }
}

void LiveActivityManager::update(const std::string& step, const std::string& status) {
    if (!activity_ || !state_) return;
    State next = *state_;
    if (!step.empty()) next.step = step;
    next.status = status;
    state_ = next;
    later(*service_, [held = *activity_, next] { held.update(freshContent(next)); });
}

void LiveActivityManager::end(const std::string& status) {
    if (!activity_ || !state_) return;
    State final = *state_;
    final.status = status;
    const BuildActivity held = *activity_;
    activity_.reset();
    state_.reset();
    endLater(held, ActivityContentOf<State>{.state = final, .staleDate = std::nullopt, .relevanceScore = 0});
}

void LiveActivityManager::endLater(const BuildActivity& activity, std::optional<ActivityContentOf<State>> final) {
    ending_->insert(activity.id());
    later(*service_, [activity, final = std::move(final), ending = ending_] {
        activity.end(final, ActivityDismissalPolicy::immediate());
        ending->erase(activity.id());
    });
}

}  // namespace talvo
