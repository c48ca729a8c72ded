#pragma once
// The build activity's attributes and content: the whole contract between the app, which
// starts, updates and ends the activity, and the TalvoWidgets library, which draws it. Both
// compile this one source (it uses nothing of the app, only the activity service's coder),
// so a change here changes both at once.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/activity/activity_coding.h"

namespace talvo {

struct TalvoBuildActivityAttributes {
    // The type name the activity service lists activities under.
    static constexpr std::string_view activityType = "TalvoBuildActivityAttributes";

    enum class CodingKeys { projectID, projectName };
    // Exact, case-sensitive: any other text is no key.
    static std::optional<CodingKeys> codingKey(std::string_view text);
    static std::string_view stringValue(CodingKeys key);

    struct ContentState {
        enum class CodingKeys { title, step, status, startedAt };
        static std::optional<CodingKeys> codingKey(std::string_view text);
        static std::string_view stringValue(CodingKeys key);

        std::string title;
        std::string step;    // may be empty
        std::string status;  // "running", "waiting", "done", "failed"
        platform::ActivityDate startedAt{};

        // Throw platform::ActivityCodingError; decoding needs all four keys and ignores others.
        void encode(platform::ActivityKeyedEncoder& encoder) const;
        static ContentState decode(const platform::ActivityKeyedDecoder& decoder);

        bool operator==(const ContentState& other) const;
        // title, step, status and startedAt combined in that order.
        std::size_t hashValue() const;
    };

    std::string projectID;    // the studio thread's id, or "studio" before a turn has one
    std::string projectName;

    void encode(platform::ActivityKeyedEncoder& encoder) const;
    static TalvoBuildActivityAttributes decode(const platform::ActivityKeyedDecoder& decoder);
};

}  // namespace talvo

template<> struct std::hash<talvo::TalvoBuildActivityAttributes::ContentState> {
    std::size_t operator()(const talvo::TalvoBuildActivityAttributes::ContentState& state) const {
        return state.hashValue();
    }
};
