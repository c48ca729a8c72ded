/*
 * Keeps the list of live activities in memory and mirrors it, with the user's switch, in one JSON
 * file that the constructor reads back. A request, update or end first drops dismissed entries,
 * then changes the list, saves it and tells the observers. Queries drop dismissed entries too and
 * return copies, so callers never hold a reference into the list. Staleness is worked out on those
 * copies and is not stored. Passing time alone notifies nobody: an expired entry disappears at the
 * next call that looks.
 */
#include "platform/activity/live_activity_service.h"

#include <QUuid>
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/async/clock.h"
#include "platform/store/folders.h"
#include "platform/store/private_files.h"

namespace talvo::platform {

namespace {

constexpr const char* fileName = "activities.json";

// Wall time, because stale and dismissal dates are saved and compared again in later runs.
ActivityDate now() { return currentClock().wallTime(); }

// A missing date is written as null, which dateFrom reads back as no date. A date 1.5 seconds
// after the epoch is written as 1500000000.
nlohmann::json dateJson(const std::optional<ActivityDate>& date) {
    if (!date) return nullptr;
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(date->time_since_epoch()).count());
}

std::optional<ActivityDate> dateFrom(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    return ActivityDate(std::chrono::duration_cast<ActivityDate::duration>(
        std::chrono::nanoseconds(value.get<std::int64_t>())));
}

nlohmann::json contentJson(const ActivityContent& content) {
    return {{"state", content.state},
            {"staleDate", dateJson(content.staleDate)},
            {"relevanceScore", content.relevanceScore}};
}

// Only the state text is required. A missing or mistyped stale date or score does not cost the
// activity; the stale date is then none and the score keeps its default.
std::optional<ActivityContent> contentFrom(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("state") || !value["state"].is_string()) return std::nullopt;
    ActivityContent content;
    content.state = value["state"].get<std::string>();
    if (value.contains("staleDate")) content.staleDate = dateFrom(value["staleDate"]);
    if (value.contains("relevanceScore") && value["relevanceScore"].is_number())
        content.relevanceScore = value["relevanceScore"].get<double>();
    return content;
}

// Gives nothing when the id, type, attributes or content is unusable, so load skips that one
// record and keeps the others. Anything but a true "ended" reads as active, and a dismissal date
// counts only for an ended record.
std::optional<ActivityRecord> recordFrom(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    for (const char* key : {"id", "type", "attributes"})
        if (!value.contains(key) || !value[key].is_string()) return std::nullopt;
    auto content = value.contains("content") ? contentFrom(value["content"]) : std::nullopt;
    if (!content) return std::nullopt;
    ActivityRecord record;
    record.id = value["id"].get<std::string>();
    record.attributesType = value["type"].get<std::string>();
    record.attributes = value["attributes"].get<std::string>();
    record.content = std::move(*content);
    const bool ended = value.contains("ended") && value["ended"].is_boolean() && value["ended"].get<bool>();
    record.state = ended ? ActivityState::ended : ActivityState::active;
    if (ended && value.contains("dismissAt")) record.dismissAt = dateFrom(value["dismissAt"]);
    return record;
}

// The limit applies to attributes and state together, and a sum exactly at the limit still fits.
bool fits(const std::string& attributes, const ActivityContent& content) {
    return attributes.size() + content.state.size() <= LiveActivityService::maximumPayloadBytes;
}

}  // namespace

LiveActivityService::LiveActivityService(std::filesystem::path folder) : folder_(std::move(folder)) { load(); }

LiveActivityService::~LiveActivityService() = default;

std::filesystem::path LiveActivityService::defaultFolder() { return applicationSupportDirectory() / "TalvoActivities"; }

LiveActivityService& LiveActivityService::shared() {
    static LiveActivityService service(defaultFolder());
    return service;
}

// Begins from an empty list with activities enabled, which is also the result when the file is
// missing or is no JSON object.
void LiveActivityService::load() {
    entries_.clear();
    enabled_ = true;
    const auto bytes = readPrivateFile(folder_, fileName);
    if (!bytes) return;
    const auto root = nlohmann::json::parse(*bytes, nullptr, false);
    // A damaged file costs the activities it held, never the start.
    if (!root.is_object()) return;
    // The switch is read before the list is looked at, so it survives a file whose list is missing
    // or malformed.
    if (root.contains("enabled") && root["enabled"].is_boolean()) enabled_ = root["enabled"].get<bool>();
    if (!root.contains("activities") || !root["activities"].is_array()) return;
    for (const auto& item : root["activities"]) {
        if (auto record = recordFrom(item)) {
            // Ids must stay unique, since lookups stop at the first match. Of two records with one
            // id, the earlier is kept.
            const bool duplicate = std::any_of(entries_.begin(), entries_.end(),
                                               [&](const ActivityRecord& e) { return e.id == record->id; });
            if (!duplicate) entries_.push_back(std::move(*record));
        }
    }
    dropDismissed();
}

// Takes the list and switch as parameters so that request can write a proposed list before
// adopting it. The whole file is written each time, and the result tells whether that worked.
bool LiveActivityService::save(const std::vector<ActivityRecord>& entries, bool enabled) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) {
        nlohmann::json item = {{"id", e.id},
                               {"type", e.attributesType},
                               {"attributes", e.attributes},
                               {"content", contentJson(e.content)},
                               {"ended", e.state == ActivityState::ended}};
        if (e.dismissAt) item["dismissAt"] = dateJson(e.dismissAt);
        list.push_back(std::move(item));
    }
    const nlohmann::json root = {{"enabled", enabled}, {"activities", std::move(list)}};
    return writePrivateFile(folder_, fileName, root.dump());
}

// An ended entry stays until its dismissal date: one set for 12:10 is still listed at 12:09 and
// gone at 12:10. One without a date goes at once. This changes memory only; the file catches up at
// the next save.
void LiveActivityService::dropDismissed() const {
    const ActivityDate t = now();
    std::erase_if(entries_, [&](const ActivityRecord& e) {
        return e.state == ActivityState::ended && (!e.dismissAt || *e.dismissAt <= t);
    });
}

void LiveActivityService::notify() {
    // An observer may remove itself (or another) while being told.
    const auto observers = observers_;
    // The loop runs over the copy, while the check looks at the live list, so an observer removed
    // during the round is not called afterwards. One added during the round waits for the next
    // change.
    for (const auto& [id, observer] : observers) {
        const bool still = std::any_of(observers_.begin(), observers_.end(),
                                       [&](const auto& o) { return o.first == id; });
        if (still) observer();
    }
}

// Works on a copy, and the stored entry stays active. An update with a later stale date, or none,
// therefore makes the activity active again without any reset.
ActivityRecord LiveActivityService::withCurrentState(ActivityRecord record) const {
    if (record.state == ActivityState::active && record.content.staleDate && *record.content.staleDate <= now())
        record.state = ActivityState::stale;
    return record;
}

bool LiveActivityService::activitiesEnabled() const { return enabled_; }

// Switching off stops new requests only; running activities stay and can still be updated and
// ended. Setting the same value again neither saves nor notifies.
void LiveActivityService::setActivitiesEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    save(entries_, enabled_);
    notify();
}

std::vector<ActivityRecord> LiveActivityService::activities(std::string_view attributesType) const {
    dropDismissed();
    std::vector<ActivityRecord> out;
    for (const auto& e : entries_)
        if (e.attributesType == attributesType) out.push_back(withCurrentState(e));
    return out;
}

std::vector<ActivityRecord> LiveActivityService::allActivities() const {
    dropDismissed();
    std::vector<ActivityRecord> out;
    for (const auto& e : entries_) out.push_back(withCurrentState(e));
    return out;
}

std::optional<ActivityRecord> LiveActivityService::activity(std::string_view id) const {
    dropDismissed();
    for (const auto& e : entries_)
        if (e.id == id) return withCurrentState(e);
    return std::nullopt;
}

// Throws for a disabled switch, too many activities, too large a payload or a failed save, and in
// each case adds no entry and tells no observer.
ActivityRecord LiveActivityService::request(std::string_view attributesType, std::string attributes,
                                            ActivityContent content) {
    if (!enabled_) throw ActivityRequestError("live activities are switched off");
    dropDismissed();
    // Ended activities still waiting for dismissal do not count towards the maximum.
    const auto running = std::count_if(entries_.begin(), entries_.end(),
                                       [](const ActivityRecord& e) { return e.state != ActivityState::ended; });
    if (static_cast<std::size_t>(running) >= maximumActivities)
        throw ActivityRequestError("too many live activities");
    if (!fits(attributes, content)) throw ActivityRequestError("attributes and content are too large");

    ActivityRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.attributesType = std::string(attributesType);
    record.attributes = std::move(attributes);
    record.content = std::move(content);
    // The new record goes into a copy of the list, so a failed save leaves entries_ without it.
    auto next = entries_;
    next.push_back(record);
    // An activity that would not survive a restart is refused rather than kept half.
    if (!save(next, enabled_)) throw ActivityRequestError("the activity could not be recorded");
    entries_ = std::move(next);
    notify();
    return withCurrentState(record);
}

// Returns false for an unknown or ended activity and for content that does not fit beside the
// stored attributes; the old content then stays. The new content replaces the old whole, including
// stale date and score.
bool LiveActivityService::update(std::string_view id, ActivityContent content) {
    dropDismissed();
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ActivityRecord& e) { return e.id == id; });
    if (found == entries_.end() || found->state == ActivityState::ended) return false;
    if (!fits(found->attributes, content)) return false;
    found->content = std::move(content);
    save(entries_, enabled_);
    notify();
    return true;
}

bool LiveActivityService::end(std::string_view id, std::optional<ActivityContent> finalContent,
                              ActivityDismissalPolicy policy) {
    // Dropping comes before the search because erasing entries would invalidate the iterator
    // found.
    dropDismissed();
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ActivityRecord& e) { return e.id == id; });
    if (found == entries_.end() || found->state == ActivityState::ended) return false;
    // Final content that is too large is ignored and the activity still ends, showing its last
    // content.
    if (finalContent && fits(found->attributes, *finalContent)) found->content = std::move(*finalContent);
    // Without a date, or with one already reached, the entry is removed at once. Ended at 12:00
    // with a date of 12:10, it stays listed as ended for those ten minutes.
    if (!policy.at || *policy.at <= now()) {
        entries_.erase(found);
    } else {
        found->state = ActivityState::ended;
        found->dismissAt = policy.at;
    }
    save(entries_, enabled_);
    notify();
    return true;
}

// Ids count upwards and are not handed out again after a removal, so an old id cannot remove a
// newer observer. The observer is not called on registration.
std::uint64_t LiveActivityService::addObserver(std::function<void()> observer) {
    const std::uint64_t id = nextObserver_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

// An unknown or already removed id changes nothing. Calling this from inside an observer is fine,
// as notify walks its own copy.
void LiveActivityService::removeObserver(std::uint64_t id) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == id; });
}

}  // namespace talvo::platform
