/*
 * Describes billing requests, promo checks, checkouts, GitHub state and MCP connections as structs
 * whose fields() pairs each JSON key with a pointer to the member that receives its value.
 * Decoding goes down from an envelope's table into the table of the record nested in it. An
 * optional member can show that no value was stored, which a plain member such as id cannot. The
 * structs hold no logic: members are not checked against each other, so callers do that
 * themselves.
 */
#pragma once
// Billing and integration records of the service's answers: plain values, read by the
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

// Only id is a plain string, so it can be empty but never unset. Test the other members before
// dereferencing them: *status on an empty optional is undefined behaviour.
struct BillingRequest {
    std::string id;
    std::optional<std::string> packageId;
    std::optional<std::string> packageName;
    std::optional<std::string> status;
    std::optional<std::string> createdAt;
    std::optional<std::string> note;

    static constexpr std::string_view recordName = "BillingRequest";
    // The default template argument lets callers write fields() without arguments, while the body,
    // and with it the deduced tuple type, is instantiated only where it is used. Because the
    // return type is auto, the body has to stay visible in the header.
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        // A member missing from this table is not reached by the decoder, so a new member needs a
        // line here as well as its declaration.
        return std::make_tuple(
            field("id", &BillingRequest::id),
            field("packageId", &BillingRequest::packageId),
            field("packageName", &BillingRequest::packageName),
            field("status", &BillingRequest::status),
            field("createdAt", &BillingRequest::createdAt),
            field("note", &BillingRequest::note));
    }
};

struct BillingRequestsEnvelope {
    // Indexes in a decode error count from zero: a bad status in the third entry is reported at
    // BillingRequestsEnvelope.requests[2].status. An empty vector and an unset optional are
    // different states, so test the optional before looping.
    std::optional<std::vector<BillingRequest>> requests;

    static constexpr std::string_view recordName = "BillingRequestsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("requests", &BillingRequestsEnvelope::requests));
    }
};

struct PromoValidation {
    std::optional<bool> valid;
    std::optional<std::string> message;
    std::optional<std::string> code;
    std::optional<std::string> discountType;
    // A double, so both whole and fractional amounts fit: 15 in the answer becomes 15.0. Its
    // meaning depends on discountType, which is read separately.
    std::optional<double> discountValue;
    std::optional<std::string> appliesTo;

    static constexpr std::string_view recordName = "PromoValidation";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("valid", &PromoValidation::valid),
            field("message", &PromoValidation::message),
            field("code", &PromoValidation::code),
            field("discountType", &PromoValidation::discountType),
            field("discountValue", &PromoValidation::discountValue),
            field("appliesTo", &PromoValidation::appliesTo));
    }
};

struct CheckoutEnvelope {
    // Has three states: unset, false and true. Writing if (ok) tests only whether a value is
    // present, so an answer with "ok": false would pass; use ok.value_or(false) to test for
    // success.
    std::optional<bool> ok;
    std::optional<std::string> url;
    std::optional<std::string> message;
    std::optional<std::string> error;

    static constexpr std::string_view recordName = "CheckoutEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &CheckoutEnvelope::ok),
            field("url", &CheckoutEnvelope::url),
            field("message", &CheckoutEnvelope::message),
            field("error", &CheckoutEnvelope::error));
    }
};

struct GitHubModes {
    std::optional<bool> oauth;
    std::optional<bool> app;

    static constexpr std::string_view recordName = "GitHubModes";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("oauth", &GitHubModes::oauth),
            field("app", &GitHubModes::app));
    }
};

struct GitHubStatus {
    std::optional<bool> ok;
    std::optional<bool> enabled;
    std::optional<bool> connected;
    std::optional<std::string> authKind;
    std::optional<std::string> login;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> scopes;
    std::optional<std::string> expiresAt;
    // std::optional stores its value inline and needs a complete type, so GitHubModes has to stay
    // defined above this struct. Reading a mode takes two checks, first modes and then the flag
    // inside it.
    std::optional<GitHubModes> modes;

    static constexpr std::string_view recordName = "GitHubStatus";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &GitHubStatus::ok),
            field("enabled", &GitHubStatus::enabled),
            field("connected", &GitHubStatus::connected),
            field("authKind", &GitHubStatus::authKind),
            field("login", &GitHubStatus::login),
            field("avatarUrl", &GitHubStatus::avatarUrl),
            field("scopes", &GitHubStatus::scopes),
            field("expiresAt", &GitHubStatus::expiresAt),
            field("modes", &GitHubStatus::modes));
    }
};

struct GitHubRepo {
    // A 64-bit integer here, unlike the string ids of BillingRequest and MCPConnection. It has no
    // initializer, so create the record as GitHubRepo{} to start from 0.
    std::int64_t id;
    std::optional<std::string> fullName;
    std::optional<std::string> name;
    std::optional<std::string> owner;
    // private is a C++ keyword, so the member has another name; the table still uses the key
    // "private", which must not be changed to match the member.
    std::optional<bool> isPrivate;
    std::optional<std::string> defaultBranch;
    std::optional<std::string> language;
    std::optional<std::string> updatedAt;
    std::optional<bool> archived;
    std::optional<std::int64_t> sizeKb;
    std::optional<std::string> description;
    std::optional<std::string> htmlUrl;

    static constexpr std::string_view recordName = "GitHubRepo";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &GitHubRepo::id),
            field("fullName", &GitHubRepo::fullName),
            field("name", &GitHubRepo::name),
            field("owner", &GitHubRepo::owner),
            field("private", &GitHubRepo::isPrivate),
            field("defaultBranch", &GitHubRepo::defaultBranch),
            field("language", &GitHubRepo::language),
            field("updatedAt", &GitHubRepo::updatedAt),
            field("archived", &GitHubRepo::archived),
            field("sizeKb", &GitHubRepo::sizeKb),
            field("description", &GitHubRepo::description),
            field("htmlUrl", &GitHubRepo::htmlUrl));
    }
};

struct GitHubReposEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<GitHubRepo>> repos;
    std::optional<std::int64_t> page;
    std::optional<bool> hasMore;

    static constexpr std::string_view recordName = "GitHubReposEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &GitHubReposEnvelope::ok),
            field("repos", &GitHubReposEnvelope::repos),
            field("page", &GitHubReposEnvelope::page),
            field("hasMore", &GitHubReposEnvelope::hasMore));
    }
};

struct MCPConnection {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> url;
    // Kept as a JSONValue tree because no fixed shape is declared for it: an object, an array or a
    // text can all be held. Check kind() before reading a payload.
    std::optional<JSONValue> tools;
    std::optional<std::string> lastError;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;

    static constexpr std::string_view recordName = "MCPConnection";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &MCPConnection::id),
            field("name", &MCPConnection::name),
            field("url", &MCPConnection::url),
            field("tools", &MCPConnection::tools),
            field("lastError", &MCPConnection::lastError),
            field("createdAt", &MCPConnection::createdAt),
            field("updatedAt", &MCPConnection::updatedAt));
    }
};

struct MCPConnectionsEnvelope {
    std::optional<bool> ok;
    std::optional<std::vector<MCPConnection>> connections;

    static constexpr std::string_view recordName = "MCPConnectionsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &MCPConnectionsEnvelope::ok),
            field("connections", &MCPConnectionsEnvelope::connections));
    }
};

struct MCPCreateEnvelope {
    std::optional<bool> ok;
    // A complete connection record with its own tools member, apart from the tools beside it.
    // Errors tell them apart by path: MCPCreateEnvelope.connection.tools against
    // MCPCreateEnvelope.tools. Neither is copied into the other here.
    std::optional<MCPConnection> connection;
    std::optional<JSONValue> tools;

    static constexpr std::string_view recordName = "MCPCreateEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &MCPCreateEnvelope::ok),
            field("connection", &MCPCreateEnvelope::connection),
            field("tools", &MCPCreateEnvelope::tools));
    }
};

}  // namespace talvo
