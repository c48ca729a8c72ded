/*
 * Maps the login and asset list answers onto structs through key tables. AssetListEnvelope takes
 * its element type from project_records.h, so a change to ProjectAsset also changes what this
 * family decodes.
 */
#pragma once
// Service client records of the service's answers: plain values, read by the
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

struct LoginResult {
    std::optional<bool> ok;
    std::optional<std::string> email;
    std::optional<bool> demo;
    // A credential held as ordinary text: copying the record copies it, and nothing here ties it
    // to expiresAt, so callers compare the expiry themselves.
    std::optional<std::string> token;
    std::optional<std::string> tokenType;
    std::optional<std::string> expiresAt;

    static constexpr std::string_view recordName = "LoginResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &LoginResult::ok),
            field("email", &LoginResult::email),
            field("demo", &LoginResult::demo),
            field("token", &LoginResult::token),
            field("tokenType", &LoginResult::tokenType),
            field("expiresAt", &LoginResult::expiresAt));
    }
};

struct AssetListEnvelope {
    std::optional<bool> ok;
    // Unset and empty differ: value_or({}) merges them when a caller only wants to loop.
    std::optional<std::vector<ProjectAsset>> assets;

    static constexpr std::string_view recordName = "AssetListEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &AssetListEnvelope::ok),
            field("assets", &AssetListEnvelope::assets));
    }
};

}  // namespace talvo
