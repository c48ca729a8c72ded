#pragma once
// One picture of a studio message or of the composer: an inline "data:" address is decoded
// here, any other address is loaded as a public picture. It fills the frame its parent gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "TalvoChat/model/studio_records.h"
#include "platform/ui/view.h"

namespace talvo {

// Inline pictures are checked and decoded once per address, not on every draw: the bytes
// behind an address never change. The caps keep a hostile message from making the app
// decode a huge picture.
struct InlineImageLimits {
    std::size_t maxBase64Chars = 12'000'000;  // about 9 MB of picture bytes
    std::uint64_t maxPixels = 16'777'216;     // 4096 x 4096
};

// The bytes of an inline picture that decode within the limits; null for a "data:" address
// without a comma, Base64 that is not strict, bytes that are no picture or one past a cap.
// Outcomes (failures too) are kept per address for the most recent addresses.
std::shared_ptr<const std::string> inlineImageBytes(std::string_view url, const InlineImageLimits& limits = {});
// How many decodes the cache has run since the process started (for tests).
std::size_t inlineImageDecodeCount();

struct StudioAttachmentImage {
    StudioImageRef ref;
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo
