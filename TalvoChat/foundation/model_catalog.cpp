/*
 * Builds the list of chat models from a fixed table and the models reported at run time, and
 * converts models to and from JSON. `catalog` copies the table, merges the reported models into it
 * by id and sorts the result. Encoding and decoding walk one shared field table, so both sides use
 * the same keys. Errors in the JSON converters travel up as exceptions and become an empty
 * optional in `encodeModelList` and `decodeModelList`. The hash lists its fields separately from
 * that table.
 */
#include "TalvoChat/foundation/model_catalog.h"

#include "TalvoChat/foundation/icu_support.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <unicode/coll.h>

namespace talvo {
namespace {

using Speed = TalvoModel::Speed;

// The rows are filled by position, Arabic before English for both name and tagline. Swapping two
// texts still compiles, as they are all strings.
std::vector<TalvoModel> makeBuiltIns() {
    return {
        {"talvo-sorvik", "سورفك", "Sorvik", "أسرع طريق من السؤال إلى الجواب.",
         "The fastest route from question to answer.", Speed::flash, "#7CD4FF", false},
        {"talvo-bexlan", "بكسلان", "Bexlan", "يفكّر في المسافة الكاملة قبل أن يتحرك.",
         "Thinks the whole distance before moving.", Speed::deep, "#A78BFA", false},
        {"talvo-kalvek", "كالفك", "Kalvek", "كود يمرّ من الاختبار، لا من التخمين.",
         "Code that passes tests, not guesses.", Speed::balanced, "#5EEAD4", false},
        {"talvo-dravel", "درافل", "Dravel", "واجهات لها جاذبية، لا مجرد أزرار.",
         "Interfaces with gravity, not just buttons.", Speed::balanced, "#FB7185", false},
        {"talvo-fennor", "فنور", "Fennor", "لا رأي بلا دليل، ولا رقم بلا مصدر.",
         "No opinion without evidence, no number without a source.", Speed::deep, "#FACC15", false},
        {"talvo-glovik", "غلوفك", "Glovik", "يبحث عن الثغرة قبل أن يجدها غيرك.",
         "Finds the gap before anyone else does.", Speed::deep, "#F97316", false},
        {"talvo-trevan", "تريفان", "Trevan", "يشغّل الروتين، ويترك لك القرار.",
         "Runs the routine and leaves the decision to you.", Speed::balanced, "#34D399", false},
        {"talvo-pulsek", "بلسك", "Pulsek", "يراجع كما لو أن المنتج سيُشحن غدًا.",
         "Reviews as if the product ships tomorrow.", Speed::balanced, "#60A5FA", false},
    };
}

// A text of the discovered model replaces the held one when it has any character.
void takeIfNotEmpty(std::string& held, const std::string& reported) {
    if (!reported.empty()) held = reported;
}

// The file-browser ordering of the device's locale: case-insensitive, with digit runs
// compared by value. A collator that cannot be made leaves plain byte order.
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu_support::deviceLocale(), status));
        if (U_FAILURE(status)) {
            collator_.reset();
            return;
        }
        // Secondary strength ignores case but still tells accents apart, so "Kalvek" and "kalvek"
        // compare equal and the caller needs a further tie-break. With numeric collation "Model 9"
        // sorts before "Model 10".
        collator_->setStrength(icu::Collator::SECONDARY);
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }

    // <0, 0 or >0.
    int compare(const std::string& a, const std::string& b) const {
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult r = collator_->compareUTF8(a, b, status);
            // A comparison that fails falls through to the byte order below, as a missing collator
            // does.
            if (U_SUCCESS(status)) return r == UCOL_EQUAL ? 0 : (r == UCOL_LESS ? -1 : 1);
        }
        return a.compare(b);
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// The stored form's field table: one line per field, JSON key and member, in the
// order the fields are written.
template <class Visit> void forEachField(Visit&& visit) {
    // The members have different types, so the visitor must be generic. A field added here is also
    // required when decoding, so lists stored without its key would no longer decode.
    visit("id", &TalvoModel::id);
    visit("arabicName", &TalvoModel::arabicName);
    visit("englishName", &TalvoModel::englishName);
    visit("taglineAr", &TalvoModel::taglineAr);
    visit("taglineEn", &TalvoModel::taglineEn);
    visit("speed", &TalvoModel::speed);
    visit("colorHex", &TalvoModel::colorHex);
    visit("isCustom", &TalvoModel::isCustom);
}

// `Json` is the plain or the ordered nlohmann type. Only the ordered one keeps the field table's
// order; the plain one sorts its keys.
template <class Json> Json encodeModel(const TalvoModel& model) {
    Json json = Json::object();
    forEachField([&](const char* key, auto member) {
        const auto& value = model.*member;
        // The speed's own to_json takes plain nlohmann::json, so the ordered type would not use
        // it. Writing the text here gives both types the same stored form.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Speed>)
            json[key] = std::string(rawValue(value));
        else
            json[key] = value;
    });
    return json;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<TalvoModel>& TalvoModel::builtIns() {
    static const std::vector<TalvoModel> table = makeBuiltIns();
    return table;
}

std::optional<TalvoModel> TalvoModel::builtIn(std::string_view id) {
    // The built-in ids are plain ASCII, so byte equality is the same as comparing
    // canonically equivalent texts.
    for (const TalvoModel& model : builtIns())
        if (model.id == id) return model;
    return std::nullopt;
}

// A reported model with a known id updates the held one, and an unknown id adds a model. A second
// report of the same new id merges into the first, so ids stay unique.
std::vector<TalvoModel> TalvoModel::catalog(const std::vector<TalvoModel>& discovered) {
    std::vector<TalvoModel> models = builtIns();
    // Maps ids to positions rather than pointers, because push_back may move the elements. The
    // positions are only good until the sort below.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < models.size(); ++i) index.emplace(models[i].id, i);

    for (const TalvoModel& reported : discovered) {
        if (reported.id.empty()) continue;
        const auto found = index.find(reported.id);
        if (found == index.end()) {
            // The size before the push is the position the new model will get: with the eight
            // built-ins alone, the first new one is stored as 8.
            index.emplace(reported.id, models.size());
            models.push_back(reported);
            continue;
        }
        // id and isCustom stay those of the model already held.
        TalvoModel& held = models[found->second];
        takeIfNotEmpty(held.arabicName, reported.arabicName);
        takeIfNotEmpty(held.englishName, reported.englishName);
        takeIfNotEmpty(held.taglineAr, reported.taglineAr);
        takeIfNotEmpty(held.taglineEn, reported.taglineEn);
        takeIfNotEmpty(held.colorHex, reported.colorHex);
        // Taken over unconditionally, unlike the texts. A report for "talvo-sorvik" with an empty
        // English name and speed deep keeps "Sorvik" but moves it to the deep group.
        held.speed = reported.speed;
    }

    // Made once per call, so the sort does not create a collator for each comparison.
    const NameOrder names;
    std::stable_sort(models.begin(), models.end(), [&](const TalvoModel& a, const TalvoModel& b) {
        // Speed groups come first, in the enum's numeric order, so the default model leads only
        // its own group. Balanced built-ins that are not the default follow by name: Dravel,
        // Kalvek, Pulsek, Trevan.
        if (a.speed != b.speed) return a.speed < b.speed;
        const bool aDefault = a.id == defaultID;
        const bool bDefault = b.id == defaultID;
        if (aDefault != bDefault) return aDefault;
        if (const int byName = names.compare(a.englishName, b.englishName); byName != 0) return byName < 0;
        return a.id < b.id;  // ids are unique in the catalog, so the order is total
    });
    return models;
}

// These spellings are the stored form, and `fromRawValue` reads them back through this function.
// Changing one makes lists saved with the old spelling undecodable.
std::string_view rawValue(TalvoModel::Speed speed) {
    switch (speed) {
    case Speed::flash: return "flash";
    case Speed::balanced: return "balanced";
    case Speed::deep: return "deep";
    }
    // Reached only by a value outside the enum's named cases.
    return "flash";
}

// The match is exact, case included: "deep" is found, "Deep" is not.
template <> std::optional<TalvoModel::Speed> fromRawValue<TalvoModel::Speed>(std::string_view text) {
    for (Speed speed : allCases<Speed>())
        if (rawValue(speed) == text) return speed;
    return std::nullopt;
}

// Text for display only, in the interface language; the stored form comes from `rawValue`.
std::string speedLabel(TalvoModel::Speed speed, ResolvedLanguage language) {
    switch (speed) {
    case Speed::flash: return tr(language, "Fast", "سريع");
    case Speed::balanced: return tr(language, "Balanced", "متوازن");
    case Speed::deep: return tr(language, "Deep", "تفكير عميق");
    }
    return {};
}

void to_json(nlohmann::json& json, TalvoModel::Speed speed) { json = std::string(rawValue(speed)); }

void from_json(const nlohmann::json& json, TalvoModel::Speed& speed) {
    // get_ref throws a type error when the value is not a string.
    const auto& text = json.get_ref<const std::string&>();
    const auto parsed = fromRawValue<Speed>(text);
    // Thrown as one of the library's own exceptions, so the catch in `decodeModelList` covers it.
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown speed \"" + text + "\"", &json);
    speed = *parsed;
}

void to_json(nlohmann::json& json, const TalvoModel& model) { json = encodeModel<nlohmann::json>(model); }

void from_json(const nlohmann::json& json, TalvoModel& model) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a model must be an object", &json);
    // Decoded into a local first, so a throw halfway leaves the caller's `model` as it was. Keys
    // outside the field table are ignored.
    TalvoModel decoded;
    // at() throws for a missing key, get_to() for a wrong type and, through the
    // speed's from_json, for an unknown speed text.
    forEachField([&](const char* key, auto member) { json.at(key).get_to(decoded.*member); });
    model = std::move(decoded);
}

std::optional<std::vector<std::uint8_t>> encodeModelList(const std::vector<TalvoModel>& models) {
    try {
        // Written in field order, the record's own order.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TalvoModel& model : models) list.push_back(encodeModel<nlohmann::ordered_json>(model));
        // An empty list gives the two bytes "[]", which decode back to an empty list and not to
        // nullopt.
        const std::string text = list.dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

// All or nothing: one entry with a missing key, wrong type or unknown speed rejects the whole
// list. Empty input is not valid JSON and gives nullopt too.
std::optional<std::vector<TalvoModel>> decodeModelList(const std::vector<std::uint8_t>& bytes) {
    try {
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!json.is_array()) return std::nullopt;
        return json.get<std::vector<TalvoModel>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace talvo

std::size_t std::hash<talvo::TalvoModel>::operator()(const talvo::TalvoModel& model) const noexcept {
    std::size_t seed = 0;
    // Each step also folds in the shifted seed, so the order of the calls affects the result, and
    // the same text in two different fields does not simply cancel out.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    mix(text(model.id));
    mix(text(model.arabicName));
    mix(text(model.englishName));
    mix(text(model.taglineAr));
    mix(text(model.taglineEn));
    mix(static_cast<std::size_t>(model.speed));
    mix(text(model.colorHex));
    mix(model.isCustom ? 1 : 0);
    return seed;
}
