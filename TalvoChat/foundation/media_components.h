#pragma once
// Pictures from the service and the web, and the JSON box, of the shared interface kit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo::platform {
template <class T>
class Task;
}

namespace talvo {

// Where the service's pictures come from. The app entry puts the service client's in the
// environment; the client sits above this kit, so the kit only knows this shape. Without
// one, an authorised picture shows its failed look and a public one its placeholder.
struct ServiceImageSource {
    // The bytes at a path or URL, with the session where the client sends it (only to the
    // service's own host).
    std::function<platform::Task<std::string>(std::string address)> fetch;
    // An absolute URL for an absolute URL or a path under the web base URL; nothing for no
    // address or an unusable one.
    std::function<std::optional<std::string>(const std::optional<std::string>&)> absoluteURL;
};

// A picture that may live behind the service's sign-in, fetched through the environment's
// ServiceImageSource and decoded here. The look always belongs to the current `path`: an
// outcome for an earlier path is dropped.
struct TalvoAuthorizedImage {
    std::optional<std::string> path;
    ui::ContentMode contentMode = ui::ContentMode::fill;
    // The revision of what the path shows (a design's): a new one loads the picture again,
    // since the path stays the same when the design changes.
    std::optional<std::int64_t> revision = std::nullopt;

    // What a load is for.
    using Source = std::pair<std::optional<std::string>, std::optional<std::int64_t>>;
    struct State {
        platform::Field<std::shared_ptr<const std::string>> image;
        platform::Field<bool> failed{false};
        // The path and revision the two values above were loaded for.
        platform::Field<std::optional<Source>> loadedFor;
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

// What a camera screen shows where the camera may not be used: the camera symbol, the title,
// the way to Settings (only with an `openSettings`) and Close, on the screen's dark backdrop.
// `arabicTitle` is the screen's own (scanning or taking photos); the rest reads the same on
// every camera screen.
ui::View cameraAccessCard(ResolvedLanguage lang, std::string_view arabicTitle, std::function<void()> openSettings,
                          std::function<void()> close);

}  // namespace talvo
