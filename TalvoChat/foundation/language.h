#pragma once
// The app's language and appearance vocabulary, and the bilingual-text rule:
// every user-visible text is an English and an Arabic literal side by side at the
// point of use, picked at run time by the effective interface language.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace talvo {

// Interface-language setting. Declaration order is the order of the settings choices.
enum class AppLanguage { system, arabic, english };

// The language the model is asked to answer in; independent of the interface.
enum class ReplyLanguage { auto_, arabic, english };

// Colour-scheme setting: none preferred, light or dark.
enum class AppAppearance { system, light, dark };

// The effective interface language. Never stored.
enum class ResolvedLanguage { arabic, english };

// Carries the effective language into a sub-view, which picks its texts by it
// instead of reading the settings itself.
struct Strings {
    ResolvedLanguage language = ResolvedLanguage::english;
    bool operator==(const Strings&) const = default;
};

std::string_view rawValue(AppLanguage value);
std::string_view rawValue(ReplyLanguage value);
std::string_view rawValue(AppAppearance value);

// The case whose raw value equals the text exactly (case-sensitive), else nullopt.
template <class E> std::optional<E> fromRawValue(std::string_view text);
template <> std::optional<AppLanguage> fromRawValue<AppLanguage>(std::string_view text);
template <> std::optional<ReplyLanguage> fromRawValue<ReplyLanguage>(std::string_view text);
template <> std::optional<AppAppearance> fromRawValue<AppAppearance>(std::string_view text);

// Every case, in declaration order (a std::array).
template <class E> constexpr auto allCases();
template <> constexpr auto allCases<AppLanguage>() {
    return std::array{AppLanguage::system, AppLanguage::arabic, AppLanguage::english};
}
template <> constexpr auto allCases<ReplyLanguage>() {
    return std::array{ReplyLanguage::auto_, ReplyLanguage::arabic, ReplyLanguage::english};
}
template <> constexpr auto allCases<AppAppearance>() {
    return std::array{AppAppearance::system, AppAppearance::light, AppAppearance::dark};
}

// The effective interface language of a setting. `system` follows the first of the
// user's preferred languages: a tag starting with "ar", "fa", "ur" or "he" (any
// letter case) gives Arabic, anything else, or no preference, English.
ResolvedLanguage resolved(AppLanguage language);
// The same rule over an explicit list of preferred language tags.
ResolvedLanguage resolved(AppLanguage language, const std::vector<std::string>& preferredLanguages);

// The stored language setting resolved, for code without a settings holder at hand
// (stores, error texts). An absent or unrecognised stored text counts as `system`.
ResolvedLanguage resolvedLanguageFromDefaults();
// The rule behind it, over the stored text itself.
ResolvedLanguage resolvedLanguageFromStoredText(const std::optional<std::string>& stored);

// The interface locale and layout direction that follow the effective language.
std::string_view localeIdentifier(ResolvedLanguage language);  // "en_US" or "ar_SA"
bool isRightToLeft(ResolvedLanguage language);

// Picks the literal for the effective language.
inline std::string tr(ResolvedLanguage language, std::string_view english, std::string_view arabic) {
    return std::string(language == ResolvedLanguage::arabic ? arabic : english);
}
inline std::string tr(const Strings& strings, std::string_view english, std::string_view arabic) {
    return tr(strings.language, english, arabic);
}

// JSON form of the settings enumerations: their raw text. Decoding any other text
// fails (nlohmann::json::other_error / type_error).
void to_json(nlohmann::json& json, AppLanguage value);
void from_json(const nlohmann::json& json, AppLanguage& value);
void to_json(nlohmann::json& json, ReplyLanguage value);
void from_json(const nlohmann::json& json, ReplyLanguage& value);
void to_json(nlohmann::json& json, AppAppearance value);
void from_json(const nlohmann::json& json, AppAppearance& value);

}  // namespace talvo
