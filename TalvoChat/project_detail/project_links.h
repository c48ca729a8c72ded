#pragma once
// Small rules the project page's parts share: which addresses from project data may be
// opened, and how a byte count reads.
#include <cstdint>
#include <optional>
#include <string>

namespace talvo {

class TalvoAppAPI;

// The address as a URL to open: absolute web addresses as they are, paths joined to the
// service's web base URL; nothing for no address, an unusable one, or any scheme but http
// and https (project data is written by others).
std::optional<std::string> projectLinkURL(const TalvoAppAPI& api, const std::optional<std::string>& address);

// "—" for no size or below 1 byte, else the byte-count text.
std::string projectSizeText(const std::optional<std::int64_t>& bytes);

}  // namespace talvo
