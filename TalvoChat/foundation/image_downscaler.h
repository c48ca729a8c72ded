#pragma once
// Shrinks an image for upload and encodes it as JPEG: the longer side is bounded,
// the image is never enlarged, the result is opaque. Stateless; speaks bytes so that
// callers need no image library.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace talvo {

struct DownscaledJPEG {
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
};

// `image`: encoded image bytes in any format the image codecs read; an EXIF
// orientation is applied first. `maxDimension`: the largest allowed longer side in
// pixels. `quality`: JPEG quality from 0 to 1. Nothing when the bytes do not decode
// to an image of non-zero size or the encoding fails; callers then skip the image.
std::optional<DownscaledJPEG> downscaledJPEG(std::string_view image, double maxDimension, double quality);
std::optional<DownscaledJPEG> downscaledJPEG(const std::vector<std::uint8_t>& image, double maxDimension,
                                             double quality);

}  // namespace talvo
