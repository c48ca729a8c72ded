/*
 * Converts a window frame to text and back, and joins both to the host: the stored text gives the
 * starting frame, and frames the host reports are written under the same key.
 */
#include "platform/app/window_place.h"

#include <charconv>
#include <cmath>

#include "platform/store/defaults.h"
#include "platform/ui/window_host.h"

namespace talvo::platform {

std::optional<ui::Rect> windowFrameFromText(const std::string& text) {
    long v[4];
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        // A comma is expected before the second number onwards. from_chars skips no blanks, so
        // "10, 20,800,600" fails at the space.
        if (i > 0 && (at == end || *at++ != ',')) return std::nullopt;
        const auto [next, error] = std::from_chars(at, end, v[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
    }
    if (at != end || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return ui::Rect{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
}

std::string windowFrameText(ui::Rect frame) {
    std::string out;
    for (double v : {frame.x, frame.y, frame.width, frame.height})
        out += (out.empty() ? "" : ",") + std::to_string(std::lround(v));
    return out;
}

void keepWindowPlace(ui::WindowHost& host, Defaults& defaults) {
    const std::optional<std::string> kept = defaults.storedText(windowFrameKey);
    // The callback holds `defaults` by reference, so it must outlive the host's use of it.
    host.keepFrame(kept ? windowFrameFromText(*kept) : std::nullopt,
                   [&defaults](ui::Rect frame) { defaults.set(windowFrameKey, windowFrameText(frame)); });
}

}  // namespace talvo::platform
