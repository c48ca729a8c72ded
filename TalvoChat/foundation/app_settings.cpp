/*
 * Fills the observable setting fields from the user defaults and the Keychain, then attaches
 * callbacks that write later assignments back. The constructor depends on that order: load, then
 * persistAssignments, then the device-link observer. The API key and the device-link flag get no
 * such callback; the key is stored through saveAPIKey and the flag is re-read from the defaults.
 * The remaining methods derive values from the fields on request, such as the chosen model or a
 * chat configuration, and cache nothing.
 */
#include "TalvoChat/foundation/app_settings.h"

#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/foundation/text_utils.h"
#include "platform/store/defaults.h"
#include "talvo_build_config.h"

#include <unordered_set>

namespace talvo {
namespace {

// Service and account together identify the saved item; changing either makes a key that is
// already stored impossible to find.
constexpr char keychainService[] = "app.talvo.chat";
constexpr char keychainAccount[] = "talvo.api-key";

// These strings are the names under which values are already stored. Renaming one leaves the old
// value unread and the setting at its default.
constexpr char baseURLKey[] = "talvo.baseURL";
constexpr char webBaseURLKey[] = "talvo.webBaseURL";
constexpr char modelIDKey[] = "talvo.modelID";
constexpr char customInstructionsKey[] = "talvo.customInstructions";
constexpr char deepThinkingKey[] = "talvo.deepThinking";
constexpr char languageKey[] = "talvo.language";
constexpr char replyLanguageKey[] = "talvo.replyLanguage";
constexpr char appearanceKey[] = "talvo.appearance";
constexpr char hapticsKey[] = "talvo.haptics";
constexpr char completedSetupKey[] = "talvo.completedSetup";
constexpr char discoveredModelsKey[] = "talvo.discoveredModels";

// Every key is read strictly: a value of another kind than the key's (a number under
// a text key, a text "true" under a boolean one) gives the key's default.
template <class E> E storedEnum(const platform::Defaults& defaults, const char* key, E fallback) {
    const auto text = defaults.storedText(key);
    // Text that matches no case of the enum ends at the fallback, just like a missing value.
    return text ? fromRawValue<E>(*text).value_or(fallback) : fallback;
}

// The result points into the given vector, so callers keep that vector in a local for as long as
// they use the pointer.
const TalvoModel* findByID(const std::vector<TalvoModel>& models, std::string_view id) {
    for (const TalvoModel& model : models)
        if (model.id == id) return &model;
    return nullptr;
}

}  // namespace

AppSettings::AppSettings()
    : defaults(platform::Defaults::standard()), keychain{keychainService, keychainAccount} {
    load();
    persistAssignments();
    // The centre holds only this callback, and only while the token (owned here) lives.
    deviceObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        deviceLinkChanged, [this](const platform::Notification&) { refreshDeviceLinked(); });
}

void AppSettings::load() {
    // Normalised again on reading, so an item saved with a prefix or quotes still yields the bare
    // key.
    apiKey.set(normalizedAPIKey(keychain.read().value_or("")));
    deviceLinked.set(defaults.storedText(deviceIDDefaultsKey).has_value());

    const std::string defaultAPIBaseURL = TALVO_DEFAULT_API_BASE_URL;
    const std::string defaultWebBaseURL = TALVO_DEFAULT_WEB_BASE_URL;
    // Starts at the default and is replaced only by a stored address that is neither blank nor the
    // old one matched below. The migration therefore needs no assignment of its own.
    std::string api = defaultAPIBaseURL;
    if (const auto stored = defaults.storedText(baseURLKey)) {
        const std::string value = trimmed(*stored);
        if (value == defaultWebBaseURL + "/v1" || value == defaultWebBaseURL + "/v1/") {
            // An earlier version kept the chat API under the web origin.
            defaults.set(baseURLKey, defaultAPIBaseURL);
        } else if (!value.empty()) {
            api = value;
        }
    }
    baseURL.set(api);

    std::string web = trimmed(defaults.storedText(webBaseURLKey).value_or(""));
    if (web.empty()) web = defaultWebBaseURL;
    webBaseURL.set(web);

    // The id is kept even when no known model has it; selectedModel and modelName handle that case
    // when they look it up.
    modelID.set(defaults.storedText(modelIDKey).value_or(std::string(TalvoModel::defaultID)));
    customInstructions.set(defaults.storedText(customInstructionsKey).value_or(""));
    deepThinking.set(defaults.storedBool(deepThinkingKey).value_or(false));
    language.set(storedEnum(defaults, languageKey, AppLanguage::system));
    replyLanguage.set(storedEnum(defaults, replyLanguageKey, ReplyLanguage::auto_));
    appearance.set(storedEnum(defaults, appearanceKey, AppAppearance::system));
    hapticsEnabled.set(defaults.storedBool(hapticsKey).value_or(true));
    hasCompletedSetup.set(defaults.storedBool(completedSetupKey).value_or(false));

    // Missing or undecodable data leaves this list empty.
    std::vector<TalvoModel> models;
    if (const auto data = defaults.data(discoveredModelsKey)) {
        if (auto decoded = decodeModelList(*data)) models = std::move(*decoded);
    }
    discoveredModels.set(std::move(models));
}

// Installed after loading, so creation itself writes nothing but the migration.
void AppSettings::persistAssignments() {
    // The returned callbacks keep the key pointer, which must therefore refer to one of the
    // constants above and not to a temporary string. They also keep `this`, which the deleted copy
    // operations make sound.
    auto text = [this](const char* key) {
        return [this, key](const std::string& value) { defaults.set(key, value); };
    };
    auto flag = [this](const char* key) {
        return [this, key](const bool& value) { defaults.set(key, value); };
    };
    // The generic parameter lets one helper serve the three enum settings. It stores the rawValue
    // text that storedEnum turns back into a case on the next load.
    auto raw = [this](const char* key) {
        return [this, key](const auto& value) { defaults.set(key, std::string(rawValue(value))); };
    };

    baseURL.setDidSet(text(baseURLKey));
    // The hook is looked up at each assignment, so it can be installed or replaced after this
    // callback is set. The defaults are written first.
    webBaseURL.setDidSet([this](const std::string& value) {
        defaults.set(webBaseURLKey, value);
        if (webBaseURLHook_) webBaseURLHook_(value);
    });
    modelID.setDidSet(text(modelIDKey));
    customInstructions.setDidSet(text(customInstructionsKey));
    deepThinking.setDidSet(flag(deepThinkingKey));
    language.setDidSet(raw(languageKey));
    replyLanguage.setDidSet(raw(replyLanguageKey));
    appearance.setDidSet(raw(appearanceKey));
    hapticsEnabled.setDidSet(flag(hapticsKey));
    hasCompletedSetup.setDidSet(flag(completedSetupKey));
    discoveredModels.setDidSet([this](const std::vector<TalvoModel>& models) {
        // A list that cannot be encoded leaves the previous stored list in place.
        if (auto data = encodeModelList(models)) defaults.set(discoveredModelsKey, std::move(*data));
    });
}

void AppSettings::setWebBaseURLHook(std::function<void(const std::string&)> hook) {
    webBaseURLHook_ = std::move(hook);
    // The field was loaded before any hook existed, so the current value has to be delivered here.
    // An empty function just removes the hook.
    if (webBaseURLHook_) webBaseURLHook_(webBaseURL.peek());
}

bool AppSettings::canChat() const {
    // The field can be assigned directly, without normalising, so a key of spaces alone must not
    // count as one.
    if (!trimmed(apiKey()).empty()) return true;
    return deviceLinked();
}

TalvoModel AppSettings::selectedModel() const {
    const std::string& id = modelID();
    // A named local, because findByID returns a pointer into it; the model is copied out on
    // return.
    const auto catalog = TalvoModel::catalog(discoveredModels());
    if (const TalvoModel* model = findByID(catalog, id)) return *model;
    if (auto model = TalvoModel::builtIn(id)) return *model;
    // Relies on the built-in list never being empty.
    return TalvoModel::builtIns().front();
}

ChatConfiguration AppSettings::chatConfiguration() const {
    // The text fields are cleaned here as well, since direct assignments to them are stored
    // unchanged. The model id is passed on exactly as chosen.
    return ChatConfiguration{
        .apiKey = normalizedAPIKey(apiKey()),
        .deviceLinked = deviceLinked(),
        .baseURL = trimmed(baseURL()),
        .modelID = modelID(),
        .customInstructions = trimmed(customInstructions()),
        .thinkHarder = deepThinking(),
        .replyLanguage = replyLanguage(),
        .temperature = chatTemperature,
        .maxContextMessages = maxContextMessages,
        .maxContextCharacters = maxContextCharacters,
    };
}

std::string AppSettings::modelName(std::string_view id) const {
    const auto catalog = TalvoModel::catalog(discoveredModels());
    std::optional<TalvoModel> model;
    if (const TalvoModel* found = findByID(catalog, id)) {
        model = *found;
    } else {
        model = TalvoModel::builtIn(id);
    }
    if (!model) return std::string(id);
    return resolved(language()) == ResolvedLanguage::arabic ? model->arabicName : model->englishName;
}

void AppSettings::saveAPIKey(std::string_view text) {
    const std::string key = normalizedAPIKey(text);
    apiKey = key;
    if (key.empty()) {
        keychain.delete_();
    } else {
        keychain.save(key);  // the store falls back to its protected file by itself
    }
}

void AppSettings::updateDiscoveredModels(const std::vector<TalvoModel>& models) {
    // Only a wholly empty report is ignored. A report made up of built-ins alone passes this check
    // and clears the discovered list.
    if (models.empty()) return;
    std::unordered_set<std::string> builtInIDs;
    for (const TalvoModel& model : TalvoModel::builtIns()) builtInIDs.insert(model.id);
    std::vector<TalvoModel> kept;
    for (const TalvoModel& model : models)
        if (!builtInIDs.contains(model.id)) kept.push_back(model);
    discoveredModels = std::move(kept);
}

void AppSettings::refreshDeviceLinked() { deviceLinked = defaults.storedText(deviceIDDefaultsKey).has_value(); }

std::string AppSettings::normalizedAPIKey(std::string_view text) {
    std::string key = trimmed(text);
    // Only a lowercased copy is compared, so the key keeps its own case. For example, ` Bearer
    // "abc" ` is trimmed, loses the 7 characters of the prefix to become `"abc"`, and ends as
    // `abc`.
    if (startsWith(asciiLowercased(key), "bearer ")) key = trimmed(std::string_view(key).substr(7));
    // The size check matters for a lone quote, which is both first and last character and would
    // make size minus 2 wrap around.
    if (key.size() > 1 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
    return key;
}

}  // namespace talvo
