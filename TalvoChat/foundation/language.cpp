/*
 * Converts the language and appearance settings to and from their raw texts and works out which of
 * the two interface languages is in effect. The rawValue switches are the single table: both
 * lookup and JSON decoding search it through allCases, so the two directions cannot drift apart.
 * Unknown text is treated in two ways: JSON decoding throws, while the stored language setting
 * falls back to system.
 */
#include "TalvoChat/foundation/language.h"

#include "TalvoChat/foundation/text_utils.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"

#include <nlohmann/json.hpp>

namespace talvo {
namespace {

// Compares the raw text of each case in turn, so "arabic" matches and "Arabic" gives nullopt. A
// case left out of allCases would still encode but could not be decoded.
template <class E> std::optional<E> matchRaw(std::string_view text) {
    for (E value : allCases<E>())
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

template <class E> void encodeRaw(nlohmann::json& json, E value) { json = std::string(rawValue(value)); }

// The value is assigned only after a match, so a failed decode leaves it as it was.
template <class E> void decodeRaw(const nlohmann::json& json, E& value) {
    const auto& text = json.get_ref<const std::string&>();  // throws type_error for non-text
    const auto parsed = matchRaw<E>(text);
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown value \"" + text + "\"", &json);
    value = *parsed;
}

}  // namespace

std::string_view rawValue(AppLanguage value) {
    switch (value) {
    case AppLanguage::system: return "system";
    case AppLanguage::arabic: return "arabic";
    case AppLanguage::english: return "english";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "system";
}

std::string_view rawValue(ReplyLanguage value) {
    switch (value) {
    case ReplyLanguage::auto_: return "auto";
    case ReplyLanguage::arabic: return "arabic";
    case ReplyLanguage::english: return "english";
    }
    return "auto";
}

std::string_view rawValue(AppAppearance value) {
    switch (value) {
    case AppAppearance::system: return "system";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    }
    return "system";
}

template <> std::optional<AppLanguage> fromRawValue<AppLanguage>(std::string_view text) {
    return matchRaw<AppLanguage>(text);
}
template <> std::optional<ReplyLanguage> fromRawValue<ReplyLanguage>(std::string_view text) {
    return matchRaw<ReplyLanguage>(text);
}
template <> std::optional<AppAppearance> fromRawValue<AppAppearance>(std::string_view text) {
    return matchRaw<AppAppearance>(text);
}

ResolvedLanguage resolved(AppLanguage language, const std::vector<std::string>& preferredLanguages) {
    switch (language) {
    case AppLanguage::arabic: return ResolvedLanguage::arabic;
    case AppLanguage::english: return ResolvedLanguage::english;
    case AppLanguage::system: break;
    }
    // A plain prefix test on the whole tag, so Persian, Urdu and Hebrew phones get
    // the right-to-left interface too.
    const std::string first = asciiLowercased(preferredLanguages.empty() ? "en" : preferredLanguages.front());
    // Only the first preferred tag counts: "AR-EG" is lowercased to "ar-eg" and gives Arabic,
    // while {"fr", "ar"} gives English.
    for (std::string_view prefix : {"ar", "fa", "ur", "he"})
        if (startsWith(first, prefix)) return ResolvedLanguage::arabic;
    return ResolvedLanguage::english;
}

ResolvedLanguage resolved(AppLanguage language) {
    // An explicit choice never looks at the list, so an empty one will do and the platform is not
    // asked.
    if (language != AppLanguage::system) return resolved(language, {});
    return resolved(language, platform::preferredLanguages());
}

ResolvedLanguage resolvedLanguageFromStoredText(const std::optional<std::string>& stored) {
    // Two fallbacks meet here: an absent text is read as "system", and an unknown one such as
    // "french" gives nullopt and then system too.
    return resolved(fromRawValue<AppLanguage>(stored.value_or("system")).value_or(AppLanguage::system));
}

ResolvedLanguage resolvedLanguageFromDefaults() {
    // This key must stay the one the setting is saved under, or the user's choice would silently
    // read as system.
    return resolvedLanguageFromStoredText(platform::Defaults::standard().storedText("talvo.language"));
}

std::string_view localeIdentifier(ResolvedLanguage language) {
    return language == ResolvedLanguage::arabic ? "ar_SA" : "en_US";
}

bool isRightToLeft(ResolvedLanguage language) { return language == ResolvedLanguage::arabic; }

void to_json(nlohmann::json& json, AppLanguage value) { encodeRaw(json, value); }
void from_json(const nlohmann::json& json, AppLanguage& value) { decodeRaw(json, value); }
void to_json(nlohmann::json& json, ReplyLanguage value) { encodeRaw(json, value); }
void from_json(const nlohmann::json& json, ReplyLanguage& value) { decodeRaw(json, value); }
void to_json(nlohmann::json& json, AppAppearance value) { encodeRaw(json, value); }
void from_json(const nlohmann::json& json, AppAppearance& value) { decodeRaw(json, value); }

}  // namespace talvo
