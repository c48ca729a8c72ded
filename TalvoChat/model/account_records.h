/*
 * Holds the account, plan, profile, followed-creator, device and release answers as value types,
 * together with the tables that tie answer keys to members. A record carries a recordName and a
 * static fields() tuple, and the decoder fills members through that tuple, so a member left out of
 * it stays at its default. Envelopes wrap the records they deliver, and nested types are declared
 * before their holders because a direct or optional member needs a complete type. Optional members
 * keep "absent" apart from empty, zero or false, while the plain strings and the plain account
 * member cannot express absence.
 */
#pragma once
// Account records of the service's answers: plain values, read by the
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

// The type is an aggregate, like the other records here: brace initialisation without names
// follows declaration order, so swapping two members of the same type silently swaps their values.
// It is also used by the admin records for their audit list.
struct AuditEntry {
    std::optional<std::string> id;
    std::optional<std::string> actor;
    std::optional<std::string> action;
    std::optional<std::string> target;
    std::optional<std::string> createdAt;

    // A separate literal that the compiler does not tie to the type's name; renaming the struct
    // leaves it unchanged.
    static constexpr std::string_view recordName = "AuditEntry";
    // The default argument lets callers write fields() as if it were no template, while the body
    // is instantiated only where it is used. The return type is deduced, so the body has to stay
    // visible in the header.
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // The entries hold member pointers of different types, which is why they form a tuple and
        // not an array. The string is the key in the answer and the pointer is the destination;
        // renaming the member does not change the key, and a mistyped key still compiles.
        return std::make_tuple(
            field("id", &AuditEntry::id),
            field("actor", &AuditEntry::actor),
            field("action", &AuditEntry::action),
            field("target", &AuditEntry::target),
            field("createdAt", &AuditEntry::createdAt));
    }
};

// These flags have three states: true, false and absent. Testing one directly asks whether it is
// present, so with admin set to false `if (flags.admin)` is still taken;
// `flags.admin.value_or(false)` gives the value and treats absence as false.
struct AccountFlags {
    std::optional<bool> admin;
    std::optional<bool> studio;
    std::optional<bool> projects;
    std::optional<bool> projectsEnabled;

    static constexpr std::string_view recordName = "AccountFlags";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("admin", &AccountFlags::admin),
            field("studio", &AccountFlags::studio),
            field("projects", &AccountFlags::projects),
            field("projectsEnabled", &AccountFlags::projectsEnabled));
    }
};

struct AccountRecord {
    // The last resort of preferredName, which returns it even when it is empty.
    std::string email;
    std::optional<std::string> username;
    // Kept with any surrounding blanks; code that reads the names directly does not get the
    // trimming that preferredName applies.
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    // Used by preferredName only if it is not empty, and then without trimming: a display name of
    // one space is returned as that space.
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<std::string> avatarUrl;
    // Times in these records are text, and nothing here parses them or checks their format. Code
    // that compares or shows them has to convert them first.
    std::optional<std::string> memberSince;
    std::optional<std::string> emailChangedAt;
    std::optional<bool> emailLocked;
    std::optional<bool> emailReady;
    std::optional<std::string> role;
    std::optional<bool> earlyAccess;
    std::optional<std::string> plan;
    std::optional<std::string> status;
    // Two levels of absence: the whole group may be missing, or a single flag inside it. Check the
    // group before reading a flag, since dereferencing an empty optional is undefined behaviour.
    std::optional<AccountFlags> flags;
    // An absent list and a present but empty one are different states; code that loops over it
    // must first check that it is there.
    std::optional<std::vector<AuditEntry>> observerAudit;
    // Trimmed first and last name, else the display name, else "@" and the
    // username, else the e-mail.
    std::string preferredName() const;

    static constexpr std::string_view recordName = "AccountRecord";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("email", &AccountRecord::email),
            field("username", &AccountRecord::username),
            field("firstName", &AccountRecord::firstName),
            field("lastName", &AccountRecord::lastName),
            field("displayName", &AccountRecord::displayName),
            field("bio", &AccountRecord::bio),
            field("avatarUrl", &AccountRecord::avatarUrl),
            field("memberSince", &AccountRecord::memberSince),
            field("emailChangedAt", &AccountRecord::emailChangedAt),
            field("emailLocked", &AccountRecord::emailLocked),
            field("emailReady", &AccountRecord::emailReady),
            field("role", &AccountRecord::role),
            field("earlyAccess", &AccountRecord::earlyAccess),
            field("plan", &AccountRecord::plan),
            field("status", &AccountRecord::status),
            field("flags", &AccountRecord::flags),
            field("observerAudit", &AccountRecord::observerAudit));
    }
};

// The account is a direct member, unlike the optional profile of ProfileEnvelope, so there is no
// presence to test: a default-built envelope contains an account with an empty e-mail. For the
// optional flag, `ok == true` is false both when it is absent and when it is false.
struct AccountEnvelope {
    std::optional<bool> ok;
    AccountRecord account;

    static constexpr std::string_view recordName = "AccountEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &AccountEnvelope::ok),
            field("account", &AccountEnvelope::account));
    }
};

// A one-entry table still comes back as a tuple, so code that walks fields() needs no special
// case. The 64-bit count does not overflow at 2,147,483,647 as a 32-bit one would.
struct Usage30d {
    std::optional<std::int64_t> requests;

    static constexpr std::string_view recordName = "Usage30d";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("requests", &Usage30d::requests));
    }
};

// Only the id is a plain member; every other value needs a presence check before use. The same
// type serves as a single plan and as an element of a list in CreditsResponse.
struct Plan {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> nameEn;
    std::optional<std::string> tagline;
    // Prices are binary floating point, so a value such as 19.99 is held approximately; round for
    // display and avoid exact comparison. The two prices are independent, and one may be present
    // without the other.
    std::optional<double> priceUsd;
    std::optional<double> priceSar;
    // Two separately received numbers. The record does not derive one from the other, limit their
    // range or make them add up to 100, so a missing one stays missing.
    std::optional<double> usagePercent;
    std::optional<double> remainingPercent;
    std::optional<std::string> startedAt;
    std::optional<std::string> renewsAt;
    // Stored side by side with no rule between them: the type allows both to be absent or both to
    // be set, and a reader has to decide which one takes precedence.
    std::optional<bool> active;
    std::optional<bool> expired;
    std::optional<std::vector<std::string>> features;
    std::optional<bool> highlighted;

    static constexpr std::string_view recordName = "Plan";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &Plan::id),
            field("name", &Plan::name),
            field("nameEn", &Plan::nameEn),
            field("tagline", &Plan::tagline),
            field("priceUsd", &Plan::priceUsd),
            field("priceSar", &Plan::priceSar),
            field("usagePercent", &Plan::usagePercent),
            field("remainingPercent", &Plan::remainingPercent),
            field("startedAt", &Plan::startedAt),
            field("renewsAt", &Plan::renewsAt),
            field("active", &Plan::active),
            field("expired", &Plan::expired),
            field("features", &Plan::features),
            field("highlighted", &Plan::highlighted));
    }
};

// Joins a plan named by text, a full Plan record, a list of plans and a usage count. The struct
// does not link `plan` to `planInfo` or look either up in `plans`; any of them can be present
// without the others.
struct CreditsResponse {
    std::optional<std::string> plan;
    std::optional<Plan> planInfo;
    std::optional<std::vector<Plan>> plans;
    std::optional<std::string> status;
    // Reaching the count takes two checks, one for this group and one for `requests` inside it. A
    // present count of 0 is a real value and should not be treated like a missing one.
    std::optional<Usage30d> usage30d;

    static constexpr std::string_view recordName = "CreditsResponse";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("plan", &CreditsResponse::plan),
            field("planInfo", &CreditsResponse::planInfo),
            field("plans", &CreditsResponse::plans),
            field("status", &CreditsResponse::status),
            field("usage30d", &CreditsResponse::usage30d));
    }
};

// Its members are a subset of AccountRecord's, but here even the e-mail is optional and there is
// no preferredName. The types do not convert into each other, so moving values across is done
// member by member, with a decision on what a missing e-mail becomes.
struct ProfileRecord {
    std::optional<std::string> email;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> username;
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<std::string> avatarUrl;

    static constexpr std::string_view recordName = "ProfileRecord";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("email", &ProfileRecord::email),
            field("firstName", &ProfileRecord::firstName),
            field("lastName", &ProfileRecord::lastName),
            field("username", &ProfileRecord::username),
            field("displayName", &ProfileRecord::displayName),
            field("bio", &ProfileRecord::bio),
            field("avatarUrl", &ProfileRecord::avatarUrl));
    }
};

// The flag says nothing to the type system about the payload: `ok` can be true with no profile
// present, so test `profile` itself before dereferencing it.
struct ProfileEnvelope {
    std::optional<bool> ok;
    std::optional<ProfileRecord> profile;

    static constexpr std::string_view recordName = "ProfileEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ProfileEnvelope::ok),
            field("profile", &ProfileEnvelope::profile));
    }
};

// Only `key` is a plain string. A default-built value therefore has an empty key and not a missing
// one, whereas `email` and `hint` can be absent.
struct AccountKeyEnvelope {
    std::optional<std::string> email;
    std::string key;
    std::optional<std::string> hint;

    static constexpr std::string_view recordName = "AccountKeyEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("email", &AccountKeyEnvelope::email),
            field("key", &AccountKeyEnvelope::key),
            field("hint", &AccountKeyEnvelope::hint));
    }
};

// Identified by its handle, the one member that is not optional. A follower count of 0 is distinct
// from a count that was not given.
struct FollowedCreator {
    std::string handle;
    std::optional<std::string> name;
    std::optional<std::int64_t> followers;
    std::optional<std::string> followedAt;
    std::optional<std::string> path;
    // Returns a copy wrapped in an optional, the same signature as in AdminUser and Invite. It is
    // engaged even for an empty handle, and two entries with the same handle yield equal
    // identities.
    std::optional<std::string> rowIdentity() const { return handle; }

    static constexpr std::string_view recordName = "FollowedCreator";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("handle", &FollowedCreator::handle),
            field("name", &FollowedCreator::name),
            field("followers", &FollowedCreator::followers),
            field("followedAt", &FollowedCreator::followedAt),
            field("path", &FollowedCreator::path));
    }
};

// The list is optional as a whole, but its elements are not: once `creators` is present, each
// element is a full FollowedCreator.
struct FollowingEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<FollowedCreator>> creators;

    static constexpr std::string_view recordName = "FollowingEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &FollowingEnvelope::ok),
            field("creators", &FollowingEnvelope::creators));
    }
};

// Status and revocation time are separate texts, and nothing in the record keeps them in step; a
// change to one does not update the other.
struct AccountDevice {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> platform;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;
    std::optional<std::string> lastSeenAt;
    std::optional<std::string> revokedAt;
    std::optional<std::string> keyId;

    static constexpr std::string_view recordName = "AccountDevice";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &AccountDevice::id),
            field("name", &AccountDevice::name),
            field("platform", &AccountDevice::platform),
            field("status", &AccountDevice::status),
            field("createdAt", &AccountDevice::createdAt),
            field("lastSeenAt", &AccountDevice::lastSeenAt),
            field("revokedAt", &AccountDevice::revokedAt),
            field("keyId", &AccountDevice::keyId));
    }
};

// An absent `devices` does not mean the same as an empty list. Using `value_or` with an empty
// vector merges the two cases and copies the list.
struct DevicesEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<AccountDevice>> devices;

    static constexpr std::string_view recordName = "DevicesEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DevicesEnvelope::ok),
            field("devices", &DevicesEnvelope::devices));
    }
};

// A different type from AccountDevice: the id is optional here, there is an app version, and there
// are no status or time members. Code written for one does not accept the other.
struct DeviceApprovalDevice {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> platform;
    std::optional<std::string> appVersion;

    static constexpr std::string_view recordName = "DeviceApprovalDevice";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &DeviceApprovalDevice::id),
            field("name", &DeviceApprovalDevice::name),
            field("platform", &DeviceApprovalDevice::platform),
            field("appVersion", &DeviceApprovalDevice::appVersion));
    }
};

// The nested device may be missing while the code and status are present. The record has no expiry
// test of its own; `expiresAt` is text that the caller must interpret.
struct DeviceApproval {
    std::optional<std::string> userCode;
    std::optional<std::string> status;
    std::optional<DeviceApprovalDevice> device;
    std::optional<std::string> createdAt;
    std::optional<std::string> expiresAt;

    static constexpr std::string_view recordName = "DeviceApproval";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("userCode", &DeviceApproval::userCode),
            field("status", &DeviceApproval::status),
            field("device", &DeviceApproval::device),
            field("createdAt", &DeviceApproval::createdAt),
            field("expiresAt", &DeviceApproval::expiresAt));
    }
};

// Reading the device's name passes three optionals after the envelope: the approval, its device,
// and the name itself. Each needs its own check.
struct DeviceApprovalEnvelope {
    std::optional<bool> ok;
    std::optional<DeviceApproval> approval;

    static constexpr std::string_view recordName = "DeviceApprovalEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DeviceApprovalEnvelope::ok),
            field("approval", &DeviceApprovalEnvelope::approval));
    }
};

// A flat answer with no nested record; each of its members may be absent, so a default-built value
// carries no outcome at all.
struct DeviceActionResult {
    std::optional<bool> ok;
    std::optional<std::string> status;
    std::optional<std::string> deviceId;

    static constexpr std::string_view recordName = "DeviceActionResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &DeviceActionResult::ok),
            field("status", &DeviceActionResult::status),
            field("deviceId", &DeviceActionResult::deviceId));
    }
};

// Describes one file, and is held both in ReleaseInfo's map and in ReleaseArchive's list. Even
// `url` and `filename` may be absent.
struct ReleaseAsset {
    std::optional<std::string> id;
    std::optional<std::string> platform;
    std::optional<std::string> filename;
    std::optional<std::string> name;
    // A 64-bit integer leaves room for large files: 3 GiB is 3,221,225,472 bytes, above the signed
    // 32-bit limit of 2,147,483,647.
    std::optional<std::int64_t> size;
    // String comparison is case-sensitive, so bring two hexadecimal digests to the same letter
    // case before comparing them.
    std::optional<std::string> sha256;
    std::optional<std::string> contentType;
    std::optional<std::string> url;

    static constexpr std::string_view recordName = "ReleaseAsset";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ReleaseAsset::id),
            field("platform", &ReleaseAsset::platform),
            field("filename", &ReleaseAsset::filename),
            field("name", &ReleaseAsset::name),
            field("size", &ReleaseAsset::size),
            field("sha256", &ReleaseAsset::sha256),
            field("contentType", &ReleaseAsset::contentType),
            field("url", &ReleaseAsset::url));
    }
};

struct ReleaseInfo {
    std::optional<std::string> version;
    std::optional<std::string> tag;
    std::optional<std::string> publishedAt;
    std::optional<std::string> notes;
    std::optional<std::string> releaseUrl;
    // Absence has three forms: no map, no entry for a platform, or an entry whose asset is empty.
    // Look up with find and then test the value, because operator[] inserts an empty entry for an
    // unknown key. Iteration follows the sorted keys, not the order of the answer.
    std::optional<std::map<std::string, std::optional<ReleaseAsset>>> platforms;

    static constexpr std::string_view recordName = "ReleaseInfo";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("version", &ReleaseInfo::version),
            field("tag", &ReleaseInfo::tag),
            field("publishedAt", &ReleaseInfo::publishedAt),
            field("notes", &ReleaseInfo::notes),
            field("releaseUrl", &ReleaseInfo::releaseUrl),
            field("platforms", &ReleaseInfo::platforms));
    }
};

// Unlike ReleaseInfo, this keeps its assets in a vector, so their order is preserved and several
// may share a platform; choosing one means searching by the asset's own `platform`. Nothing here
// limits `latest` to a single release in a list.
struct ReleaseArchive {
    std::string id;
    std::optional<std::string> version;
    std::optional<std::string> tag;
    std::optional<std::string> notes;
    std::optional<bool> latest;
    std::optional<std::string> publishedAt;
    std::optional<std::vector<ReleaseAsset>> assets;

    static constexpr std::string_view recordName = "ReleaseArchive";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ReleaseArchive::id),
            field("version", &ReleaseArchive::version),
            field("tag", &ReleaseArchive::tag),
            field("notes", &ReleaseArchive::notes),
            field("latest", &ReleaseArchive::latest),
            field("publishedAt", &ReleaseArchive::publishedAt),
            field("assets", &ReleaseArchive::assets));
    }
};

// Holds ReleaseArchive values, not ReleaseInfo; the two share several members but are unrelated
// types.
struct ReleasesEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<ReleaseArchive>> releases;

    static constexpr std::string_view recordName = "ReleasesEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ReleasesEnvelope::ok),
            field("releases", &ReleasesEnvelope::releases));
    }
};

}  // namespace talvo
