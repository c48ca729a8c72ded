#pragma once
// Pictures from the service and the web, and the JSON box, of the shared interface kit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

// A picture that may live behind the service's sign-in, fetched through the shared service
// client (which sends the session only to the service's own host) and decoded here. The
// look always belongs to the current `path`: an outcome for an earlier path is dropped.
struct TalvoAuthorizedImage {
    std::optional<std::string> path;
    ui::ContentMode contentMode = ui::ContentMode::fill;

    struct State {
        platform::Field<std::shared_ptr<const std::string>> image;
        platform::Field<bool> failed{false};
        // The path the two values above were loaded for.
        platform::Field<std::optional<std::string>> loadedFor;
        std::uint64_t generation = 0;
    };
    ui::View body(ui::Context& c, State& s) const;

    static ui::View loadingLook();
    static ui::View failedLook();
};

// A public picture by absolute URL or by a path under the web base URL, without credentials.
struct TalvoRemoteImage {
    std::optional<std::string> url;
    ui::ContentMode contentMode = ui::ContentMode::fill;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoRemoteImage&) const = default;

    static ui::View placeholder(bool spinner);
};

// A JSON value pretty-printed in a scrollable, left-to-right inset box at most `maxHeight` tall.
struct TalvoJSONView {
    JSONValue value;
    double maxHeight = 320;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoJSONView&) const = default;

    // The text shown: the pretty form, or "—" when the value cannot be encoded.
    static std::string displayText(const JSONValue& value);
};

}  // namespace talvo
