#pragma once
// Pictures loaded from the web without credentials: http and https only (also after every
// redirect), the body and the decoded picture capped, nothing cached. The view shows what
// its content function makes of the current phase, and never a picture loaded for an
// address it no longer shows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

namespace platform {
template <class T>
class Task;
}

struct ImageLimits {
    std::size_t maxBytes = std::size_t(16) << 20;  // 16 MB of encoded bytes
    std::uint64_t maxPixels = 24'000'000;          // about 96 MB once decoded
};

class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An http or https URL with a host (any letter case in the scheme).
bool isWebImageAddress(std::string_view url);
// Whether the bytes are a picture the decoder reads, within the limits. Reads the size
// from the header first, so that an oversized picture is refused before it is decoded.
bool isDecodableImage(const std::string& bytes, const ImageLimits& limits = {});

// GET with Accept "image/*", no credentials and no cookies. Throws ImageLoadError (or
// Cancelled) for another scheme, a redirect to one, a status outside 200-299, a body past
// the cap and bytes that are not a picture within the limits.
platform::Task<std::shared_ptr<const std::string>> fetchPublicImage(std::string url, ImageLimits limits = {});

struct AsyncImagePhase {
    enum class Kind { empty, success, failure };
    Kind kind = Kind::empty;
    std::shared_ptr<const std::string> bytes;  // with success
    bool operator==(const AsyncImagePhase&) const = default;
};

// The asynchronous image view: loads `url` when shown and again whenever it changes.
struct TalvoAsyncImage {
    std::string url;
    std::function<ui::View(const AsyncImagePhase&)> content;

    struct State {
        platform::Field<AsyncImagePhase> phase;
        platform::Field<std::optional<std::string>> loadedFor;
        std::uint64_t generation = 0;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
