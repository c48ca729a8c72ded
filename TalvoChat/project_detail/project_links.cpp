/*
 * Filters addresses found in project data down to http and https URLs, and turns an optional byte
 * count into text, a missing one counting as 0.
 */
#include "TalvoChat/project_detail/project_links.h"

#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/service/talvo_app_api.h"

namespace talvo {

namespace {

bool hasWebScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return scheme == "http" || scheme == "https";
}

}  // namespace

std::optional<std::string> projectLinkURL(const TalvoAppAPI& api, const std::optional<std::string>& address) {
    std::optional<std::string> url = api.absoluteURL(address);
    if (!url || !hasWebScheme(*url)) return std::nullopt;
    return url;
}

std::string projectSizeText(const std::optional<std::int64_t>& bytes) { return byteCountText(bytes.value_or(0)); }

}  // namespace talvo
