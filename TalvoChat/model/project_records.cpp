/*
 * Implements the field-by-field hash of a project summary and expands the decoder macros for the
 * project, asset and version records. The site, domain and user records of the same header get
 * theirs in site_records.cpp.
 */
#include "TalvoChat/model/project_records.h"

#include "TalvoChat/model/text_decoder.h"

namespace talvo {

// Has to agree with the defaulted operator==: equal summaries must hash alike, so only compared
// fields may be mixed in. The shifts make the result depend on the order of the calls.
std::size_t ProjectSummary::hash() const {
    std::size_t h = 0;
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 12) + (h >> 4); };
    const auto text = [&](const std::optional<std::string>& v) {
        // Without the mark, an absent text would add nothing at all. An absent slug mixes 0, an
        // empty one mixes 1 and then the hash of "".
        mix(v ? 1 : 0);  // presence mark, then the value
        if (v) mix(std::hash<std::string>{}(*v));
    };
    mix(std::hash<std::string>{}(id));
    text(slug);
    mix(std::hash<std::string>{}(title));
    text(summary);
    text(description);
    text(status);
    text(visibility);
    text(kind);
    mix(downloadCount ? 1 : 0);
    if (downloadCount) mix(std::hash<std::int64_t>{}(*downloadCount));
    text(publishedAt);
    text(updatedAt);
    text(workspaceStatus);
    text(projectType);
    text(repoFullName);
    mix(repoPrivate ? 1 : 0);
    // Three states stay apart: absent mixes 0, true mixes 1 and 1, false mixes 1 and 2.
    if (repoPrivate) mix(*repoPrivate ? 1 : 2);
    text(releaseKind);
    text(chatThreadId);
    return h;
}

}  // namespace talvo


TALVO_DECODABLE(talvo::ProjectLimits)
TALVO_DECODABLE(talvo::ProjectUsage)
TALVO_DECODABLE_ARRAY(talvo::ProjectSummary)
TALVO_DECODABLE(talvo::ProjectListEnvelope)
TALVO_DECODABLE(talvo::ProjectEnvelope)
TALVO_DECODABLE(talvo::ProjectAsset)
TALVO_DECODABLE(talvo::ProjectDetailEnvelope)
TALVO_DECODABLE(talvo::AssetEnvelope)
TALVO_DECODABLE_ARRAY(talvo::ProjectVersion)
TALVO_DECODABLE(talvo::VersionListEnvelope)
