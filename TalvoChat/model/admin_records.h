/*
 * Carries the answers behind the admin views: alerts, project reports, projects, users,
 * invitations and promotions. The records follow the same scheme as the account records, with a
 * name and a fields() table that the decoder uses to fill the members, and envelopes that hold
 * them in optional lists. AuditEntry is shared with the account records. Rows that supply
 * rowIdentity offer a key that may be empty, and an Invite also receives a generated id while it
 * is decoded.
 */
#pragma once
// Admin records of the service's answers: plain values, read by the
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
#include "TalvoChat/model/uuid.h"
#include "TalvoChat/model/account_records.h"

namespace talvo {

// Only the id is plain. `state` and `resolvedAt` are independent, so the record does not guarantee
// that a resolved alert has a time or that a time implies a certain state.
struct SystemAlert {
    std::string id;
    std::optional<std::string> kind;
    std::optional<std::string> severity;
    std::optional<std::string> title;
    std::optional<std::string> detail;
    std::optional<std::string> state;
    // Absent and 0 are different values; use `value_or` only where showing a missing count as a
    // number is acceptable.
    std::optional<std::int64_t> occurrences;
    std::optional<std::string> firstSeenAt;
    std::optional<std::string> lastSeenAt;
    std::optional<std::string> resolvedAt;

    static constexpr std::string_view recordName = "SystemAlert";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &SystemAlert::id),
            field("kind", &SystemAlert::kind),
            field("severity", &SystemAlert::severity),
            field("title", &SystemAlert::title),
            field("detail", &SystemAlert::detail),
            field("state", &SystemAlert::state),
            field("occurrences", &SystemAlert::occurrences),
            field("firstSeenAt", &SystemAlert::firstSeenAt),
            field("lastSeenAt", &SystemAlert::lastSeenAt),
            field("resolvedAt", &SystemAlert::resolvedAt));
    }
};

// The list can be missing even when `ok` is true, so check `alerts` itself before looping.
struct AlertsEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<SystemAlert>> alerts;

    static constexpr std::string_view recordName = "AlertsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &AlertsEnvelope::ok),
            field("alerts", &AlertsEnvelope::alerts));
    }
};

// The project id is optional text and not a link to an AdminProject. A reader that wants the
// project has to search for it and cope with finding none.
struct ProjectReport {
    std::string id;
    std::optional<std::string> projectId;
    std::optional<std::string> reason;
    std::optional<std::string> note;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "ProjectReport";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &ProjectReport::id),
            field("projectId", &ProjectReport::projectId),
            field("reason", &ProjectReport::reason),
            field("note", &ProjectReport::note),
            field("status", &ProjectReport::status),
            field("createdAt", &ProjectReport::createdAt));
    }
};

// Slug, title and status may each be missing, which leaves the id as the only member that can be
// used without a presence check.
struct AdminProject {
    std::string id;
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::string> status;
    std::optional<std::string> visibility;
    std::optional<std::int64_t> downloadCount;
    std::optional<std::string> updatedAt;

    static constexpr std::string_view recordName = "AdminProject";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &AdminProject::id),
            field("slug", &AdminProject::slug),
            field("title", &AdminProject::title),
            field("status", &AdminProject::status),
            field("visibility", &AdminProject::visibility),
            field("downloadCount", &AdminProject::downloadCount),
            field("updatedAt", &AdminProject::updatedAt));
    }
};

// Two lists travel in one answer and are optional separately; having `reports` does not imply
// having `projects`. Nothing here matches the entries of one with the other.
struct AdminProjectsEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<ProjectReport>> reports;
    std::optional<std::vector<AdminProject>> projects;

    static constexpr std::string_view recordName = "AdminProjectsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &AdminProjectsEnvelope::ok),
            field("reports", &AdminProjectsEnvelope::reports),
            field("projects", &AdminProjectsEnvelope::projects));
    }
};

// Only the e-mail is required by the type, and it serves as id, row key and last resort of
// displayName. The username takes no part in that name. Unlike AccountRecord::preferredName,
// displayName keeps blanks: " Ana" stays " Ana".
struct AdminUser {
    std::string email;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> username;
    std::optional<std::string> status;
    std::optional<std::string> role;
    std::optional<bool> earlyAccess;
    std::optional<std::int64_t> credits;
    std::optional<std::string> createdAt;
    std::optional<std::string> lastLoginAt;
    // A user row is known by its e-mail.
    const std::string& id() const { return email; }
    // Gives a copy, whereas id() returns a reference into this record that becomes invalid with
    // it. It is engaged even when the e-mail is empty.
    std::optional<std::string> rowIdentity() const { return email; }
    // The present names joined by a space (untrimmed), else the e-mail.
    std::string displayName() const;

    static constexpr std::string_view recordName = "AdminUser";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("email", &AdminUser::email),
            field("firstName", &AdminUser::firstName),
            field("lastName", &AdminUser::lastName),
            field("username", &AdminUser::username),
            field("status", &AdminUser::status),
            field("role", &AdminUser::role),
            field("earlyAccess", &AdminUser::earlyAccess),
            field("credits", &AdminUser::credits),
            field("createdAt", &AdminUser::createdAt),
            field("lastLoginAt", &AdminUser::lastLoginAt));
    }
};

// One answer with both a user list and an audit list, each of them optional.
struct AdminUsersEnvelope {
    std::optional<std::string> viewer;
    std::optional<std::vector<AdminUser>> users;
    std::optional<bool> hasMore;
    std::optional<std::vector<AuditEntry>> audit;
    // Received separately from `audit` and not computed from it: a total of 40 beside a list of 10
    // entries is a valid value, so do not use it as a loop bound.
    std::optional<std::int64_t> auditTotal;

    static constexpr std::string_view recordName = "AdminUsersEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("viewer", &AdminUsersEnvelope::viewer),
            field("users", &AdminUsersEnvelope::users),
            field("hasMore", &AdminUsersEnvelope::hasMore),
            field("audit", &AdminUsersEnvelope::audit),
            field("auditTotal", &AdminUsersEnvelope::auditTotal));
    }
};

// Has two notions of identity. id() yields a string in every case by ending at fallbackId, while
// rowIdentity yields nothing when both addresses are absent. An Invite built by hand and not by
// the decoder has an empty fallbackId, so two such values without addresses share the same id().
struct Invite {
    std::optional<std::string> email;
    std::optional<std::string> accountEmail;
    std::optional<std::string> note;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;
    std::optional<std::string> invitedBy;
    // Made once when the invitation is decoded: the identity of an
    // invitation with neither address, stable for the life of the value.
    std::string fallbackId;
    // `email`, else `accountEmail`, else fallbackId.
    const std::string& id() const;
    // Row key: the addresses only; invitations without one are told apart
    // by their position among each other (see rowKeys).
    std::optional<std::string> rowIdentity() const { return email ? email : accountEmail; }

    static constexpr std::string_view recordName = "Invite";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // The last entry differs from the others: it names no answer key but a function that
        // supplies the text. Without it fallbackId would remain empty after decoding. As the id is
        // generated, decoding the same answer twice does not reproduce it.
        return std::make_tuple(
            field("email", &Invite::email),
            field("accountEmail", &Invite::accountEmail),
            field("note", &Invite::note),
            field("status", &Invite::status),
            field("createdAt", &Invite::createdAt),
            field("invitedBy", &Invite::invitedBy),
            stamp(&Invite::fallbackId, &newUUIDText));
    }
};

// There is no `ok` member here, so a missing list is the only sign within this type that no
// invitations were delivered.
struct InvitesEnvelope {
    std::optional<std::vector<Invite>> invites;

    static constexpr std::string_view recordName = "InvitesEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("invites", &InvitesEnvelope::invites));
    }
};

// Only the id is plain. The limits, dates and `active` flag are stored without being combined; no
// method says whether the promotion can be used now.
struct Promo {
    std::string id;
    std::optional<std::string> code;
    std::optional<std::string> description;
    std::optional<std::string> discountType;
    // A bare number that has to be read together with `discountType`, which may itself be absent.
    // As a double it can hold fractions, but decimal ones such as 0.1 only approximately.
    std::optional<double> discountValue;
    // Absent is not the same as 0, so check both counts before subtracting: a maximum of 10 with 3
    // used leaves 7, but without a maximum there is no remainder to compute.
    std::optional<std::int64_t> maxUses;
    std::optional<std::int64_t> usedCount;
    std::optional<std::int64_t> perEmail;
    std::optional<std::string> appliesTo;
    std::optional<std::string> startsAt;
    std::optional<std::string> expiresAt;
    std::optional<bool> active;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "Promo";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &Promo::id),
            field("code", &Promo::code),
            field("description", &Promo::description),
            field("discountType", &Promo::discountType),
            field("discountValue", &Promo::discountValue),
            field("maxUses", &Promo::maxUses),
            field("usedCount", &Promo::usedCount),
            field("perEmail", &Promo::perEmail),
            field("appliesTo", &Promo::appliesTo),
            field("startsAt", &Promo::startsAt),
            field("expiresAt", &Promo::expiresAt),
            field("active", &Promo::active),
            field("createdAt", &Promo::createdAt));
    }
};

// `promos` is declared before `ok`, the reverse of AlertsEnvelope, which matters for brace
// initialisation without names.
struct PromosEnvelope {
    std::optional<std::vector<Promo>> promos;
    std::optional<bool> ok;

    static constexpr std::string_view recordName = "PromosEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("promos", &PromosEnvelope::promos),
            field("ok", &PromosEnvelope::ok));
    }
};

// A general answer without a nested record. `ok` and `removed` are separate three-state flags:
// testing `removed` directly asks only whether it was given, so compare it with true to learn its
// value.
struct BoolEnvelope {
    std::optional<bool> ok;
    std::optional<bool> removed;
    std::optional<std::string> status;
    std::optional<std::string> url;
    std::optional<std::string> message;

    static constexpr std::string_view recordName = "BoolEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &BoolEnvelope::ok),
            field("removed", &BoolEnvelope::removed),
            field("status", &BoolEnvelope::status),
            field("url", &BoolEnvelope::url),
            field("message", &BoolEnvelope::message));
    }
};

}  // namespace talvo
