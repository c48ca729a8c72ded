/*
 * Describes design, brand kit and image answers as structs that each carry their own decoding
 * table. A table row ties a JSON key to a member pointer, so a new member needs a row of its own
 * before the decoder can fill it. Records held by value inside envelopes are declared before them,
 * since optional members need complete types. The structs do no checking or conversion themselves,
 * and an unset optional is how they express that nothing was stored.
 */
#pragma once
// Design and image records of the service's answers: plain values, read by the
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

// Used both as a list element in DesignsEnvelope and as the single design in DesignEnvelope, so a
// change to its table affects both answers.
struct DesignSummary {
    // A plain string cannot express absence: in a default-constructed record it is empty, unlike
    // the optional members, which are unset.
    std::string id;
    std::optional<std::string> title;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> pack;
    std::optional<std::int64_t> revision;
    std::optional<std::string> threadId;
    // Both times are kept as strings; a caller that needs to compute with them has to parse them.
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;

    // A handwritten string, so renaming the struct does not change it.
    static constexpr std::string_view recordName = "DesignSummary";
    // Being a template, the function is instantiated only when something asks for the table, and
    // its deduced tuple type is worked out at that point.
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &DesignSummary::id),
            field("title", &DesignSummary::title),
            field("width", &DesignSummary::width),
            field("height", &DesignSummary::height),
            field("pack", &DesignSummary::pack),
            field("revision", &DesignSummary::revision),
            field("threadId", &DesignSummary::threadId),
            field("createdAt", &DesignSummary::createdAt),
            field("updatedAt", &DesignSummary::updatedAt));
    }
};

struct DesignsEnvelope {
    // Three states are possible: unset, an empty list and a filled list. Check for a value before
    // iterating.
    std::optional<std::vector<DesignSummary>> designs;

    static constexpr std::string_view recordName = "DesignsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("designs", &DesignsEnvelope::designs));
    }
};

// Combines one typed design with parts that are kept as generic JSON.
struct DesignEnvelope {
    std::optional<DesignSummary> design;
    // JSONValue leaves the shape open, so changes inside document, alternatives or usage need no
    // change to this table, but callers must inspect the value themselves.
    std::optional<JSONValue> document;
    std::optional<std::vector<std::string>> notes;
    std::optional<std::string> engine;
    std::optional<JSONValue> alternatives;
    std::optional<JSONValue> usage;
    std::optional<std::int64_t> ms;

    static constexpr std::string_view recordName = "DesignEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("design", &DesignEnvelope::design),
            field("document", &DesignEnvelope::document),
            field("notes", &DesignEnvelope::notes),
            field("engine", &DesignEnvelope::engine),
            field("alternatives", &DesignEnvelope::alternatives),
            field("usage", &DesignEnvelope::usage),
            field("ms", &DesignEnvelope::ms));
    }
};

// The kit's tokens stay generic JSON, while its id is the one member that is not optional.
struct BrandKit {
    std::string id;
    std::optional<std::string> name;
    std::optional<JSONValue> tokens;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "BrandKit";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("id", &BrandKit::id),
            field("name", &BrandKit::name),
            field("tokens", &BrandKit::tokens),
            field("createdAt", &BrandKit::createdAt));
    }
};

// The list form of the answer, under the key "kits"; BrandKitEnvelope holds a single one under
// "kit". The two keys differ by one letter and are not interchangeable.
struct BrandKitsEnvelope {
    std::optional<std::vector<BrandKit>> kits;

    static constexpr std::string_view recordName = "BrandKitsEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("kits", &BrandKitsEnvelope::kits));
    }
};

struct BrandKitEnvelope {
    std::optional<BrandKit> kit;

    static constexpr std::string_view recordName = "BrandKitEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("kit", &BrandKitEnvelope::kit));
    }
};

// Two separate amounts, either of which may be unset. An unset amount is not the same as 0, so
// value_or(0) would hide the difference.
struct ImageCreditCosts {
    std::optional<std::int64_t> fast;
    std::optional<std::int64_t> hq;

    static constexpr std::string_view recordName = "ImageCreditCosts";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("fast", &ImageCreditCosts::fast),
            field("hq", &ImageCreditCosts::hq));
    }
};

// The remaining amount sits beside the credits object here, as in
// {"credits":{"fast":2,"hq":8},"remaining":40}, whereas ImageGenerationEnvelope has it inside
// credits.
struct ImageStatusEnvelope {
    // With an optional bool, testing the member itself asks only whether it is set: an ok holding
    // false still passes if (ok). Compare with true, or use value_or(false).
    std::optional<bool> ok;
    std::optional<bool> enabled;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<ImageCreditCosts> credits;
    std::optional<std::int64_t> remaining;

    static constexpr std::string_view recordName = "ImageStatusEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ImageStatusEnvelope::ok),
            field("enabled", &ImageStatusEnvelope::enabled),
            field("provider", &ImageStatusEnvelope::provider),
            field("model", &ImageStatusEnvelope::model),
            field("credits", &ImageStatusEnvelope::credits),
            field("remaining", &ImageStatusEnvelope::remaining));
    }
};

// Nested in ImageGenerationEnvelope, giving {"credits":{"charged":8,"remaining":32}}. Both numbers
// are stored as received; neither is calculated from the other.
struct ImageChargedCredits {
    std::optional<std::int64_t> charged;
    std::optional<std::int64_t> remaining;

    static constexpr std::string_view recordName = "ImageChargedCredits";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("charged", &ImageChargedCredits::charged),
            field("remaining", &ImageChargedCredits::remaining));
    }
};

struct ImageGenerationEnvelope {
    std::optional<bool> ok;
    std::optional<std::string> url;
    std::optional<std::string> threadId;
    std::optional<bool> edited;
    // The key "credits" also occurs in ImageStatusEnvelope, but there it maps to ImageCreditCosts,
    // so the two records cannot be swapped.
    std::optional<ImageChargedCredits> credits;
    std::optional<std::int64_t> latencyMs;

    static constexpr std::string_view recordName = "ImageGenerationEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(
            field("ok", &ImageGenerationEnvelope::ok),
            field("url", &ImageGenerationEnvelope::url),
            field("threadId", &ImageGenerationEnvelope::threadId),
            field("edited", &ImageGenerationEnvelope::edited),
            field("credits", &ImageGenerationEnvelope::credits),
            field("latencyMs", &ImageGenerationEnvelope::latencyMs));
    }
};

}  // namespace talvo
