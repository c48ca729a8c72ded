#pragma once
// The chat models the app offers: eight built-ins plus the models the model service
// reports, merged into one catalog with a fixed order.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TalvoChat/foundation/language.h"

namespace talvo {

struct TalvoModel {
    // Declaration order is the catalog's sort order and the picker's grouping.
    enum class Speed { flash, balanced, deep };

    std::string id;           // sent to the chat service; the catalog key
    std::string arabicName;
    std::string englishName;  // sort key within a speed
    std::string taglineAr;
    std::string taglineEn;
    Speed speed = Speed::flash;
    std::string colorHex;     // "#RRGGBB"
    bool isCustom = false;    // false for every built-in

    bool operator==(const TalvoModel&) const = default;

    // The chat default: built-in entry 1.
    static constexpr std::string_view defaultID = "talvo-sorvik";

    // The built-in table, in its fixed order.
    static const std::vector<TalvoModel>& builtIns();
    // The first built-in whose id equals the text (exact, case-sensitive, untrimmed).
    static std::optional<TalvoModel> builtIn(std::string_view id);
    // The built-ins with the discovered models merged in, sorted by speed, then the
    // default model first, then English name in the device's file-browser order.
    // Equal names are ordered by id so that menus keep one order between runs.
    static std::vector<TalvoModel> catalog(const std::vector<TalvoModel>& discovered);
};

std::string_view rawValue(TalvoModel::Speed speed);
template <> std::optional<TalvoModel::Speed> fromRawValue<TalvoModel::Speed>(std::string_view text);
template <> constexpr auto allCases<TalvoModel::Speed>() {
    return std::array{TalvoModel::Speed::flash, TalvoModel::Speed::balanced, TalvoModel::Speed::deep};
}
// The speed label the screens show: "Fast" / "سريع" and so on.
std::string speedLabel(TalvoModel::Speed speed, ResolvedLanguage language);

// JSON form: an object with the eight field names as keys, speed as its raw text,
// isCustom as a boolean. Decoding requires every key with the right type.
void to_json(nlohmann::json& json, const TalvoModel& model);
void from_json(const nlohmann::json& json, TalvoModel& model);
void to_json(nlohmann::json& json, TalvoModel::Speed speed);
void from_json(const nlohmann::json& json, TalvoModel::Speed& speed);

// A list as JSON bytes (the stored form of the discovered models); nullopt when a
// text is not valid UTF-8 and so cannot be encoded.
std::optional<std::vector<std::uint8_t>> encodeModelList(const std::vector<TalvoModel>& models);
// nullopt when the bytes are not a JSON array of valid models.
std::optional<std::vector<TalvoModel>> decodeModelList(const std::vector<std::uint8_t>& bytes);

}  // namespace talvo

template <> struct std::hash<talvo::TalvoModel> {
    std::size_t operator()(const talvo::TalvoModel& model) const noexcept;
};
