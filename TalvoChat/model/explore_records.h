/*
 * Covers the explore listing, public profiles, followers, single project pages with their
 * comments, and the results of social actions. Every struct pairs its members with a table of JSON
 * keys, and the envelopes near each group put the smaller records together by value. Similar facts
 * recur in different shapes: following is a count in some records and a flag in others, and
 * several viewer types carry different sets of flags. Check the type of a member before moving
 * code from one record to another.
 */
#pragma once
// Explore and social records of the service's answers: plain values, read by the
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
#include "TalvoChat/model/project_records.h"

namespace talvo {

// Both flags are optional bools, so there are three states. Treat an unset admin as not admin by
// comparing with true; testing the optional alone would accept a stored false.
struct ExploreViewer {
    std::optional<bool> signedIn;
    std::optional<bool> admin;

    static constexpr std::string_view recordName = "ExploreViewer";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("signedIn", &ExploreViewer::signedIn),
            field("admin", &ExploreViewer::admin));
    }
};

// The total under "all" is read from its own key and not summed from the others, so code must not
// assume that apps, sites and libraries add up to it.
struct ExploreCounts {
    std::optional<std::int64_t> all;
    std::optional<std::int64_t> apps;
    std::optional<std::int64_t> sites;
    std::optional<std::int64_t> libraries;
    std::optional<std::int64_t> downloads;

    static constexpr std::string_view recordName = "ExploreCounts";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("all", &ExploreCounts::all),
            field("apps", &ExploreCounts::apps),
            field("sites", &ExploreCounts::sites),
            field("libraries", &ExploreCounts::libraries),
            field("downloads", &ExploreCounts::downloads));
    }
};

// One entry of the explore list. The id and title are plain strings; everything else can be unset,
// including handle and slug, so check both before building anything from them.
struct ExploreItem {
    std::string id;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> handle;
    std::optional<std::string> slug;
    std::optional<std::string> displayName;
    std::optional<std::string> category;
    std::optional<std::string> meta;
    // Unset counts are not zero: likes without a value compares unequal to likes holding 0, which
    // matters for the equality below.
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> comments;
    std::optional<std::int64_t> downloads;
    std::optional<bool> isNew;
    // An integer like the counts around it; this record sets no range for it, so check bounds
    // before using it as an index.
    std::optional<std::int64_t> tone;
    std::optional<std::string> coverUrl;
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::optional<std::string> publishedAt;
    std::optional<std::string> updatedAt;
    // The defaulted comparison covers every member, so a new one takes part automatically. Two
    // unset optionals are equal, while unset and 0 are not. An entry whose only change is likes
    // going from 4 to 5 therefore compares as different, although its id is the same.
    friend bool operator==(const ExploreItem&, const ExploreItem&) = default;

    static constexpr std::string_view recordName = "ExploreItem";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ExploreItem::id),
            field("title", &ExploreItem::title),
            field("summary", &ExploreItem::summary),
            field("handle", &ExploreItem::handle),
            field("slug", &ExploreItem::slug),
            field("displayName", &ExploreItem::displayName),
            field("category", &ExploreItem::category),
            field("meta", &ExploreItem::meta),
            field("likes", &ExploreItem::likes),
            field("comments", &ExploreItem::comments),
            field("downloads", &ExploreItem::downloads),
            field("isNew", &ExploreItem::isNew),
            field("tone", &ExploreItem::tone),
            field("coverUrl", &ExploreItem::coverUrl),
            field("path", &ExploreItem::path),
            field("url", &ExploreItem::url),
            field("publishedAt", &ExploreItem::publishedAt),
            field("updatedAt", &ExploreItem::updatedAt));
    }
};

// Carries the items together with the query, category and sort values and the paging numbers, all
// separately optional.
struct ExploreEnvelope {
    std::optional<bool> ok;
    std::optional<std::string> query;
    std::optional<std::string> category;
    std::optional<std::string> sort;
    std::optional<ExploreViewer> viewer;
    // The counts object is separate from total below; neither is derived from the other here.
    std::optional<ExploreCounts> counts;
    // The total, limit and offset are stored as received and are independent of items.size(). A
    // caller that computes a next offset has to decide what to do when any of them is unset.
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    // Unset differs from an empty list: the first means that no list was stored, the second that a
    // list without entries was.
    std::optional<std::vector<ExploreItem>> items;

    static constexpr std::string_view recordName = "ExploreEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ExploreEnvelope::ok),
            field("query", &ExploreEnvelope::query),
            field("category", &ExploreEnvelope::category),
            field("sort", &ExploreEnvelope::sort),
            field("viewer", &ExploreEnvelope::viewer),
            field("counts", &ExploreEnvelope::counts),
            field("total", &ExploreEnvelope::total),
            field("limit", &ExploreEnvelope::limit),
            field("offset", &ExploreEnvelope::offset),
            field("items", &ExploreEnvelope::items));
    }
};

// The handle takes the place of an id and is the one plain string; the remaining members are
// optional.
struct PublicProfile {
    std::string handle;
    // Read from its own key and not joined from firstName and lastName, so any of the three can be
    // set without the others.
    std::optional<std::string> name;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> bio;
    std::optional<std::string> avatarUrl;
    std::optional<std::int64_t> followers;
    // A count here, such as 12, while ProfileViewer has a bool under the same key.
    std::optional<std::int64_t> following;
    std::optional<std::string> path;
    std::optional<std::string> url;

    static constexpr std::string_view recordName = "PublicProfile";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("handle", &PublicProfile::handle),
            field("name", &PublicProfile::name),
            field("firstName", &PublicProfile::firstName),
            field("lastName", &PublicProfile::lastName),
            field("bio", &PublicProfile::bio),
            field("avatarUrl", &PublicProfile::avatarUrl),
            field("followers", &PublicProfile::followers),
            field("following", &PublicProfile::following),
            field("path", &PublicProfile::path),
            field("url", &PublicProfile::url));
    }
};

// Flags about the person looking at the profile, kept apart from the profile's own data.
struct ProfileViewer {
    std::optional<bool> signedIn;
    // The JSON key is "self", not the member's name: {"self":true} sets isSelf. Renaming the
    // member must leave the key in the table unchanged.
    std::optional<bool> isSelf;
    std::optional<bool> following;

    static constexpr std::string_view recordName = "ProfileViewer";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("signedIn", &ProfileViewer::signedIn),
            field("self", &ProfileViewer::isSelf),
            field("following", &ProfileViewer::following));
    }
};

// Close to ExploreItem but not interchangeable with it: slug is a plain string here, kind and
// releaseKind replace category, and there is no handle or display name.
struct ProfileProject {
    std::string id;
    std::string slug;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> kind;
    std::optional<std::string> releaseKind;
    std::optional<std::int64_t> downloads;
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> comments;
    std::optional<std::string> coverUrl;
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::optional<std::string> publishedAt;
    std::optional<std::string> updatedAt;
    // Compares the whole content, not just the id, so two copies of a project with different
    // download counts are unequal. To find the same project again after such a change, compare
    // ids.
    friend bool operator==(const ProfileProject&, const ProfileProject&) = default;

    static constexpr std::string_view recordName = "ProfileProject";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProfileProject::id),
            field("slug", &ProfileProject::slug),
            field("title", &ProfileProject::title),
            field("summary", &ProfileProject::summary),
            field("kind", &ProfileProject::kind),
            field("releaseKind", &ProfileProject::releaseKind),
            field("downloads", &ProfileProject::downloads),
            field("likes", &ProfileProject::likes),
            field("comments", &ProfileProject::comments),
            field("coverUrl", &ProfileProject::coverUrl),
            field("path", &ProfileProject::path),
            field("url", &ProfileProject::url),
            field("publishedAt", &ProfileProject::publishedAt),
            field("updatedAt", &ProfileProject::updatedAt));
    }
};

// The profile is optional like the rest, so check it before reading the handle or the counts
// inside it.
struct ProfileViewEnvelope {
    std::optional<bool> ok;
    std::optional<PublicProfile> profile;
    std::optional<ProfileViewer> viewer;
    // The entries do not name their owner; the handle is found in the profile next to the list, so
    // keep the two together when passing projects on.
    std::optional<std::vector<ProfileProject>> projects;

    static constexpr std::string_view recordName = "ProfileViewEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProfileViewEnvelope::ok),
            field("profile", &ProfileViewEnvelope::profile),
            field("viewer", &ProfileViewEnvelope::viewer),
            field("projects", &ProfileViewEnvelope::projects));
    }
};

// Has no id of its own, so the handle serves as the row's identity.
struct PublicFollower {
    std::string handle;
    std::optional<std::string> name;
    std::optional<std::string> followedAt;
    std::optional<std::string> path;
    // Always holds a value, because the string is wrapped as it is: an empty handle gives an
    // optional containing "", not an unset one. A caller that checks only has_value() will not
    // notice the empty case.
    std::optional<std::string> rowIdentity() const { return handle; }

    static constexpr std::string_view recordName = "PublicFollower";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("handle", &PublicFollower::handle),
            field("name", &PublicFollower::name),
            field("followedAt", &PublicFollower::followedAt),
            field("path", &PublicFollower::path));
    }
};

// The handle here belongs to the envelope and is optional, unlike the plain handle in each
// follower.
struct FollowersEnvelope {
    std::optional<bool> ok;
    std::optional<std::string> handle;
    // Stored separately from the list, so it may differ from followers->size(); use the list's own
    // size for loops and indexes.
    std::optional<std::int64_t> total;
    std::optional<std::vector<PublicFollower>> followers;

    static constexpr std::string_view recordName = "FollowersEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &FollowersEnvelope::ok),
            field("handle", &FollowersEnvelope::handle),
            field("total", &FollowersEnvelope::total),
            field("followers", &FollowersEnvelope::followers));
    }
};

// All eight members are optional, so a file with nothing set is a valid value. Code that offers a
// download has to check downloadUrl itself, not just that a PublicFile exists.
struct PublicFile {
    std::optional<std::string> id;
    std::optional<std::string> role;
    std::optional<std::string> platform;
    std::optional<std::string> filename;
    std::optional<std::string> mime;
    // Signed, like the other integers in these records, so check for a negative number before
    // converting it to std::size_t.
    std::optional<std::int64_t> size;
    // Kept as text. Nothing in this record computes or compares a digest, so a set value says
    // nothing about the downloaded bytes until the caller checks them.
    std::optional<std::string> sha256;
    std::optional<std::string> downloadUrl;

    static constexpr std::string_view recordName = "PublicFile";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &PublicFile::id),
            field("role", &PublicFile::role),
            field("platform", &PublicFile::platform),
            field("filename", &PublicFile::filename),
            field("mime", &PublicFile::mime),
            field("size", &PublicFile::size),
            field("sha256", &PublicFile::sha256),
            field("downloadUrl", &PublicFile::downloadUrl));
    }
};

// The full form of a project, with files and screenshots. The id, slug and title are plain
// strings, empty by default, and the other members are unset by default.
struct PublicProject {
    std::string id;
    std::string slug;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> kind;
    std::optional<std::string> releaseKind;
    // A free string with no enum behind it, so comparisons need an answer for unset and for
    // unknown values.
    std::optional<std::string> visibility;
    std::optional<std::int64_t> downloads;
    std::optional<std::string> publishedAt;
    std::optional<std::string> updatedAt;
    // The path, url and liveUrl are three separate keys; none is built from another, and each can
    // be unset alone.
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::optional<std::string> liveUrl;
    std::optional<std::string> githubUrl;
    std::optional<std::string> coverUrl;
    // Plain strings and not PublicFile records, so there is no size or type beside them.
    std::optional<std::vector<std::string>> screenshots;
    std::optional<std::vector<PublicFile>> files;
    // This and source hold PublicFile values of their own, not references into files. Changing an
    // entry in files leaves these two as they were, and a match between them has to be found by
    // comparing members such as id.
    std::optional<PublicFile> primaryDownload;
    std::optional<PublicFile> source;

    static constexpr std::string_view recordName = "PublicProject";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &PublicProject::id),
            field("slug", &PublicProject::slug),
            field("title", &PublicProject::title),
            field("summary", &PublicProject::summary),
            field("description", &PublicProject::description),
            field("kind", &PublicProject::kind),
            field("releaseKind", &PublicProject::releaseKind),
            field("visibility", &PublicProject::visibility),
            field("downloads", &PublicProject::downloads),
            field("publishedAt", &PublicProject::publishedAt),
            field("updatedAt", &PublicProject::updatedAt),
            field("path", &PublicProject::path),
            field("url", &PublicProject::url),
            field("liveUrl", &PublicProject::liveUrl),
            field("githubUrl", &PublicProject::githubUrl),
            field("coverUrl", &PublicProject::coverUrl),
            field("screenshots", &PublicProject::screenshots),
            field("files", &PublicProject::files),
            field("primaryDownload", &PublicProject::primaryDownload),
            field("source", &PublicProject::source));
    }
};

// Overlaps with PublicProfile, but here the handle is optional as well, so check it before using
// it as a key.
struct PublicCreator {
    std::optional<std::string> handle;
    std::optional<std::string> name;
    std::optional<std::string> bio;
    std::optional<std::string> avatarUrl;
    std::optional<std::int64_t> followers;
    std::optional<std::string> path;

    static constexpr std::string_view recordName = "PublicCreator";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("handle", &PublicCreator::handle),
            field("name", &PublicCreator::name),
            field("bio", &PublicCreator::bio),
            field("avatarUrl", &PublicCreator::avatarUrl),
            field("followers", &PublicCreator::followers),
            field("path", &PublicCreator::path));
    }
};

// Holds only numbers; whether the viewer has liked or follows is in PublicViewer.
struct PublicSocial {
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> comments;
    std::optional<std::int64_t> followers;

    static constexpr std::string_view recordName = "PublicSocial";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("likes", &PublicSocial::likes),
            field("comments", &PublicSocial::comments),
            field("followers", &PublicSocial::followers));
    }
};

// Four independent flags. They give the state for the current viewer, while the matching totals
// are in PublicSocial, so code that flips liked has to adjust the like count separately.
struct PublicViewer {
    std::optional<bool> signedIn;
    std::optional<bool> owner;
    std::optional<bool> following;
    std::optional<bool> liked;

    static constexpr std::string_view recordName = "PublicViewer";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("signedIn", &PublicViewer::signedIn),
            field("owner", &PublicViewer::owner),
            field("following", &PublicViewer::following),
            field("liked", &PublicViewer::liked));
    }
};

// Both members are optional, so even a comment whose author is set may have neither a handle nor a
// name to show.
struct CommentAuthor {
    std::optional<std::string> handle;
    std::optional<std::string> name;

    static constexpr std::string_view recordName = "CommentAuthor";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("handle", &CommentAuthor::handle),
            field("name", &CommentAuthor::name));
    }
};

// Shared by PublicProjectEnvelope and SocialEnvelope, so changing a row here affects both answers.
struct ProjectComment {
    std::string id;
    std::optional<std::string> body;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;
    // There are two levels to check: first that the author is set, then that the wanted member
    // inside it is.
    std::optional<CommentAuthor> author;
    // Use mine.value_or(false) for decisions about own comments, so that an unset flag does not
    // count as true.
    std::optional<bool> mine;

    static constexpr std::string_view recordName = "ProjectComment";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectComment::id),
            field("body", &ProjectComment::body),
            field("status", &ProjectComment::status),
            field("createdAt", &ProjectComment::createdAt),
            field("author", &ProjectComment::author),
            field("mine", &ProjectComment::mine));
    }
};

// Brings together everything for one project page. Each part is optional on its own, so a present
// project does not promise a creator, counts or comments.
struct PublicProjectEnvelope {
    std::optional<bool> ok;
    std::optional<PublicProject> project;
    std::optional<PublicCreator> creator;
    std::optional<PublicSocial> social;
    std::optional<PublicViewer> viewer;
    // The list may be unset while social->comments holds a number, and nothing here keeps that
    // number equal to the size of the list.
    std::optional<std::vector<ProjectComment>> comments;
    // ProjectVersion is not declared in this header and has to be complete at this point, so the
    // include of the project records must stay.
    std::optional<std::vector<ProjectVersion>> versions;

    static constexpr std::string_view recordName = "PublicProjectEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &PublicProjectEnvelope::ok),
            field("project", &PublicProjectEnvelope::project),
            field("creator", &PublicProjectEnvelope::creator),
            field("social", &PublicProjectEnvelope::social),
            field("viewer", &PublicProjectEnvelope::viewer),
            field("comments", &PublicProjectEnvelope::comments),
            field("versions", &PublicProjectEnvelope::versions));
    }
};

// Keeps its three helper records nested, which separates them from the similar public ones, and
// declares them before the members that use them by value.
struct SocialEnvelope {
    // A reduced project in which even the id is optional, unlike in PublicProject; it names the
    // creator by creatorHandle instead of nesting a creator record.
    struct SocialProject {
        std::optional<std::string> id;
        std::optional<std::string> title;
        std::optional<std::string> slug;
        std::optional<std::string> creatorHandle;

        // Written out with the outer name and a dot. It is a plain string, so renaming either
        // struct does not update it.
        static constexpr std::string_view recordName = "SocialEnvelope.SocialProject";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("id", &SocialProject::id),
                field("title", &SocialProject::title),
                field("slug", &SocialProject::slug),
                field("creatorHandle", &SocialProject::creatorHandle));
        }
    };

    // Has owner and admin flags only; liked and followingCreator are in SocialCounts, not here.
    struct SocialViewer {
        std::optional<bool> owner;
        std::optional<bool> admin;

        static constexpr std::string_view recordName = "SocialEnvelope.SocialViewer";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("owner", &SocialViewer::owner),
                field("admin", &SocialViewer::admin));
        }
    };

    // Mixes counts with two flags about the viewer. In {"following":7,"followingCreator":true},
    // the first is a number and the second a yes or no, so a follow button should be driven by
    // followingCreator.
    struct SocialCounts {
        std::optional<std::int64_t> likes;
        std::optional<std::int64_t> comments;
        std::optional<std::int64_t> followers;
        std::optional<std::int64_t> following;
        std::optional<bool> liked;
        std::optional<bool> followingCreator;

        static constexpr std::string_view recordName = "SocialEnvelope.SocialCounts";
        template <class = void>
        static constexpr auto fields() {
            using namespace recordfields;
            return std::make_tuple(
                field("likes", &SocialCounts::likes),
                field("comments", &SocialCounts::comments),
                field("followers", &SocialCounts::followers),
                field("following", &SocialCounts::following),
                field("liked", &SocialCounts::liked),
                field("followingCreator", &SocialCounts::followingCreator));
        }
    };

    std::optional<bool> ok;
    std::optional<SocialProject> project;
    std::optional<SocialViewer> viewer;
    // The key is "summary", although the type is named for counts. In the project and explore
    // records the same key holds a text, so the two cannot share handling code.
    std::optional<SocialCounts> summary;
    // Uses the same ProjectComment type as the project page, so one display routine can serve both
    // lists.
    std::optional<std::vector<ProjectComment>> comments;

    static constexpr std::string_view recordName = "SocialEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &SocialEnvelope::ok),
            field("project", &SocialEnvelope::project),
            field("viewer", &SocialEnvelope::viewer),
            field("summary", &SocialEnvelope::summary),
            field("comments", &SocialEnvelope::comments));
    }
};

// The new state after a follow action: following is a flag here and followers a count, as in
// {"ok":true,"following":true,"followers":12}.
struct FollowResult {
    std::optional<bool> ok;
    std::optional<bool> following;
    // Can be unset even when following is set; keep the number already shown in that case instead
    // of replacing it with 0.
    std::optional<std::int64_t> followers;

    static constexpr std::string_view recordName = "FollowResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &FollowResult::ok),
            field("following", &FollowResult::following),
            field("followers", &FollowResult::followers));
    }
};

}  // namespace talvo
