/*
 * Holds the service's answers about projects as plain values: envelopes wrap the payload records,
 * and each record carries its name and a table that pairs JSON keys with members. The decoders
 * expanded in project_records.cpp and site_records.cpp use those tables to fill the values. A
 * std::optional member tolerates a missing or null key, while a plain one, such as an id, makes
 * decoding fail without it. A new member is therefore read only once it is listed in fields() too.
 * ProjectSummary also supports equality and hashing, so it can be a key in hashed containers.
 */
#pragma once
// Project and site records of the service's answers: plain values, read by the
// generic decoder (decoder.h) from the field table of each record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_fields.h"

namespace talvo {

// Every member is optional, so an empty object decodes to a value with nothing set. An absent
// limit is not a limit of 0: test for a value before comparing against it.
struct ProjectLimits {
    std::optional<std::int64_t> maxProjects;
    std::optional<std::int64_t> maxFileBytes;
    std::optional<std::int64_t> maxTotalBytes;
    std::optional<std::int64_t> uploadsPerHour;
    std::optional<std::int64_t> maxBuildsPerDay;
    std::optional<std::string> plan;
    std::optional<std::string> planName;
    // Three states: true, false and not stated. Testing the optional itself only tells whether the
    // key was there, so read the value inside, for instance with value_or(false).
    std::optional<bool> admin;

    static constexpr std::string_view recordName = "ProjectLimits";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // Each entry ties a key of the answer to a member. The key is a text of its own, so
        // renaming a member must leave it unchanged, or the value is no longer found and, being
        // optional, silently stays absent.
        return std::make_tuple(
            field("maxProjects", &ProjectLimits::maxProjects),
            field("maxFileBytes", &ProjectLimits::maxFileBytes),
            field("maxTotalBytes", &ProjectLimits::maxTotalBytes),
            field("uploadsPerHour", &ProjectLimits::uploadsPerHour),
            field("maxBuildsPerDay", &ProjectLimits::maxBuildsPerDay),
            field("plan", &ProjectLimits::plan),
            field("planName", &ProjectLimits::planName),
            field("admin", &ProjectLimits::admin));
    }
};

// Counts and sizes as the service reports them, in signed 64-bit integers, so sizes beyond 4 GiB
// fit.
struct ProjectUsage {
    std::optional<std::int64_t> projectCount;
    std::optional<std::int64_t> assetBytes;
    std::optional<std::int64_t> siteBytes;
    std::optional<std::int64_t> workspaceBytes;
    // Read from its own key and not added up from the sizes above, so it can be present while some
    // of them are absent.
    std::optional<std::int64_t> totalBytes;

    static constexpr std::string_view recordName = "ProjectUsage";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("projectCount", &ProjectUsage::projectCount),
            field("assetBytes", &ProjectUsage::assetBytes),
            field("siteBytes", &ProjectUsage::siteBytes),
            field("workspaceBytes", &ProjectUsage::workspaceBytes),
            field("totalBytes", &ProjectUsage::totalBytes));
    }
};

// One project as lists and envelopes carry it. Only id and title are required; an answer without
// either fails to decode, while the rest may be missing. A new field has to be added in three
// places: the member, the table in fields() and hash(). The defaulted operator== picks it up by
// itself.
struct ProjectSummary {
    std::string id;
    std::optional<std::string> slug;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> status;
    std::optional<std::string> visibility;
    std::optional<std::string> kind;
    // An absent count differs from 0 in both operator== and hash(), so a project that gains a
    // count of 0 becomes a different value.
    std::optional<std::int64_t> downloadCount;
    // Times stay as the text received and are not parsed. Equality therefore compares spelling:
    // the same instant written in two ways gives two different summaries.
    std::optional<std::string> publishedAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> workspaceStatus;
    std::optional<std::string> projectType;
    std::optional<std::string> repoFullName;
    // Absent, true and false are three distinct values here, and hash() gives each its own mix.
    std::optional<bool> repoPrivate;
    std::optional<std::string> releaseKind;
    std::optional<std::string> chatThreadId;
    // The project list hands summaries on as navigation values: every field
    // takes part, so a newer copy of the same project is a different value.
    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
    // Goes over the same fields as operator==. A field left out here would still give equal values
    // equal hashes, but summaries that differ only in that field would collide.
    std::size_t hash() const;

    static constexpr std::string_view recordName = "ProjectSummary";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectSummary::id),
            field("slug", &ProjectSummary::slug),
            field("title", &ProjectSummary::title),
            field("summary", &ProjectSummary::summary),
            field("description", &ProjectSummary::description),
            field("status", &ProjectSummary::status),
            field("visibility", &ProjectSummary::visibility),
            field("kind", &ProjectSummary::kind),
            field("downloadCount", &ProjectSummary::downloadCount),
            field("publishedAt", &ProjectSummary::publishedAt),
            field("updatedAt", &ProjectSummary::updatedAt),
            field("workspaceStatus", &ProjectSummary::workspaceStatus),
            field("projectType", &ProjectSummary::projectType),
            field("repoFullName", &ProjectSummary::repoFullName),
            field("repoPrivate", &ProjectSummary::repoPrivate),
            field("releaseKind", &ProjectSummary::releaseKind),
            field("chatThreadId", &ProjectSummary::chatThreadId));
    }
};

// The answer that lists projects, along with the account-wide limits and usage. Each part is
// optional on its own, so a caller checks each before use and cannot infer one from another.
struct ProjectListEnvelope {
    // An absent ok is not the same as false; a reader that needs a plain yes or no has to decide
    // what absence means.
    std::optional<bool> ok;
    std::optional<std::string> origin;
    std::optional<std::string> handle;
    // Nested records follow the same rules one level down: a missing or null "limits" leaves this
    // empty, while a "limits" of another kind, such as a text, fails the whole envelope.
    std::optional<ProjectLimits> limits;
    std::optional<ProjectUsage> usage;
    // An absent list and an empty one are different: a missing key leaves no vector, while
    // "projects": [] gives a vector of size 0.
    std::optional<std::vector<ProjectSummary>> projects;

    static constexpr std::string_view recordName = "ProjectListEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProjectListEnvelope::ok),
            field("origin", &ProjectListEnvelope::origin),
            field("handle", &ProjectListEnvelope::handle),
            field("limits", &ProjectListEnvelope::limits),
            field("usage", &ProjectListEnvelope::usage),
            field("projects", &ProjectListEnvelope::projects));
    }
};

// Wraps a single project. The summary may be absent even when the envelope itself decodes, so test
// project before reading its id or title.
struct ProjectEnvelope {
    std::optional<bool> ok;
    std::optional<ProjectSummary> project;

    static constexpr std::string_view recordName = "ProjectEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProjectEnvelope::ok),
            field("project", &ProjectEnvelope::project));
    }
};

// One file attached to a project. Only id is required. As there is no rowIdentity() member,
// row_key.h keys rows of assets by id.
struct ProjectAsset {
    std::string id;
    std::optional<std::string> role;
    std::optional<std::string> platform;
    std::optional<std::string> filename;
    std::optional<std::string> mime;
    std::optional<std::int64_t> size;
    // Kept as the text received; decoding checks neither its length nor its digits, and does not
    // compare it with any file content.
    std::optional<std::string> sha256;

    static constexpr std::string_view recordName = "ProjectAsset";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectAsset::id),
            field("role", &ProjectAsset::role),
            field("platform", &ProjectAsset::platform),
            field("filename", &ProjectAsset::filename),
            field("mime", &ProjectAsset::mime),
            field("size", &ProjectAsset::size),
            field("sha256", &ProjectAsset::sha256));
    }
};

// Extends the ok and project pair of ProjectEnvelope with the assets and two addresses. It is a
// separate type, not a derived one, so a change to the shared members has to be made in both.
struct ProjectDetailEnvelope {
    std::optional<bool> ok;
    std::optional<ProjectSummary> project;
    // No value means the answer had no asset list, which differs from a project with an empty
    // list.
    std::optional<std::vector<ProjectAsset>> assets;
    std::optional<std::string> origin;
    std::optional<std::string> url;

    static constexpr std::string_view recordName = "ProjectDetailEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProjectDetailEnvelope::ok),
            field("project", &ProjectDetailEnvelope::project),
            field("assets", &ProjectDetailEnvelope::assets),
            field("origin", &ProjectDetailEnvelope::origin),
            field("url", &ProjectDetailEnvelope::url));
    }
};

// Wraps a single asset, the same record type that ProjectDetailEnvelope lists.
struct AssetEnvelope {
    std::optional<bool> ok;
    std::optional<ProjectAsset> asset;

    static constexpr std::string_view recordName = "AssetEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &AssetEnvelope::ok),
            field("asset", &AssetEnvelope::asset));
    }
};

// One version of a project. Only id is required, and it also serves as the row identity in
// row_key.h. Both times stay unparsed text, and publishedAt may be absent while createdAt is
// present.
struct ProjectVersion {
    std::string id;
    std::optional<std::string> label;
    std::optional<std::string> notes;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;
    std::optional<std::string> publishedAt;

    static constexpr std::string_view recordName = "ProjectVersion";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectVersion::id),
            field("label", &ProjectVersion::label),
            field("notes", &ProjectVersion::notes),
            field("status", &ProjectVersion::status),
            field("createdAt", &ProjectVersion::createdAt),
            field("publishedAt", &ProjectVersion::publishedAt));
    }
};

// Wraps the list of versions. The vector keeps whatever order it was filled in; nothing here sorts
// by time or label.
struct VersionListEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<ProjectVersion>> versions;

    static constexpr std::string_view recordName = "VersionListEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &VersionListEnvelope::ok),
            field("versions", &VersionListEnvelope::versions));
    }
};

// Answers about a project's site: its state, its runtime, its files and its addresses. The three
// nested records belong to this envelope alone, and every member is optional, so an answer may
// carry just some of the parts.
struct SiteEnvelope {
    // State of the site itself, with its own status text, separate from the one in RuntimeState.
    struct SiteState {
        std::optional<std::string> status;
        std::optional<std::string> entryPath;
        std::optional<std::int64_t> sizeBytes;

        // The dotted name includes the outer record, because SiteState alone would not tell which
        // envelope it belongs to.
        static constexpr std::string_view recordName = "SiteEnvelope.SiteState";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("status", &SiteState::status),
                field("entryPath", &SiteState::entryPath),
                field("sizeBytes", &SiteState::sizeBytes));
        }
    };

    // Status and error are read independently: an error text can be present without a status, and
    // neither is derived from the other.
    struct RuntimeState {
        std::optional<std::string> status;
        std::optional<std::string> error;

        static constexpr std::string_view recordName = "SiteEnvelope.RuntimeState";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("status", &RuntimeState::status),
                field("error", &RuntimeState::error));
        }
    };

    // One file of the site. It has no id, so path takes that role for list rows.
    struct SiteFile {
        std::optional<std::string> path;
        std::optional<std::string> mime;
        std::optional<std::int64_t> size;
        // The rowIdentity template in row_key.h prefers this method over an id field, and would
        // not compile for this record without it. Two files with path "a" get the keys "=a#0" and
        // "=a#1"; the first file without a path gets "-#0".
        std::optional<std::string> rowIdentity() const { return path; }

        static constexpr std::string_view recordName = "SiteEnvelope.SiteFile";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("path", &SiteFile::path),
                field("mime", &SiteFile::mime),
                field("size", &SiteFile::size));
        }
    };

    std::optional<bool> ok;
    std::optional<SiteState> site;
    std::optional<RuntimeState> runtime;
    // A key of the envelope, not of RuntimeState, so it can be set while runtime is absent and has
    // to be tested separately.
    std::optional<bool> runtimeReady;
    std::optional<std::vector<SiteFile>> files;
    std::optional<std::string> designEffort;
    std::optional<bool> designVisionEnabled;
    // This member and roomsE2e keep their JSON as it came, with no table to describe their shape.
    // Code that reads them has to check the kind of each value itself.
    std::optional<JSONValue> designReview;
    std::optional<JSONValue> roomsE2e;
    std::optional<bool> published;
    std::optional<std::string> liveUrl;
    std::optional<std::string> previewUrl;
    std::optional<std::string> projectUrl;

    static constexpr std::string_view recordName = "SiteEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &SiteEnvelope::ok),
            field("site", &SiteEnvelope::site),
            field("runtime", &SiteEnvelope::runtime),
            field("runtimeReady", &SiteEnvelope::runtimeReady),
            field("files", &SiteEnvelope::files),
            field("designEffort", &SiteEnvelope::designEffort),
            field("designVisionEnabled", &SiteEnvelope::designVisionEnabled),
            field("designReview", &SiteEnvelope::designReview),
            field("roomsE2e", &SiteEnvelope::roomsE2e),
            field("published", &SiteEnvelope::published),
            field("liveUrl", &SiteEnvelope::liveUrl),
            field("previewUrl", &SiteEnvelope::previewUrl),
            field("projectUrl", &SiteEnvelope::projectUrl));
    }
};

// A domain bound to a project. Besides id, the domain text is required too, so an entry that lacks
// either one does not decode.
struct ProjectDomain {
    std::string id;
    std::string domain;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "ProjectDomain";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectDomain::id),
            field("domain", &ProjectDomain::domain),
            field("status", &ProjectDomain::status),
            field("createdAt", &ProjectDomain::createdAt));
    }
};

// Wraps the list of domains; an absent list means the key was missing or null, not that the
// project has none.
struct DomainEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<ProjectDomain>> domains;

    static constexpr std::string_view recordName = "DomainEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DomainEnvelope::ok),
            field("domains", &DomainEnvelope::domains));
    }
};

// A user of a project. Only id is required: email and username may both be absent, so display code
// needs a fallback.
struct ProjectUser {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> username;
    // Absent means the answer did not say, which is different from an explicit false.
    std::optional<bool> emailVerified;

    static constexpr std::string_view recordName = "ProjectUser";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectUser::id),
            field("email", &ProjectUser::email),
            field("username", &ProjectUser::username),
            field("emailVerified", &ProjectUser::emailVerified));
    }
};

// Wraps the list of users under the key "users", with the same split between an absent and an
// empty list as the other list envelopes.
struct ProjectUsersEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<ProjectUser>> users;

    static constexpr std::string_view recordName = "ProjectUsersEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProjectUsersEnvelope::ok),
            field("users", &ProjectUsersEnvelope::users));
    }
};

}  // namespace talvo
// Lets std::unordered_map and std::unordered_set take a summary as key without naming a hasher. It
// stands outside talvo because a specialization of a std template cannot be declared inside
// another namespace, and it must be seen before the first use of such a container.
template <>
struct std::hash<talvo::ProjectSummary> {
    std::size_t operator()(const talvo::ProjectSummary& p) const { return p.hash(); }
};
