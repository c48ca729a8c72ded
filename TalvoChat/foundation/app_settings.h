#pragma once
// The user's preferences and chat credentials. Every setting is read once at
// creation, written back to the user defaults on every assignment (changed or
// not), and readers are notified only when a value actually changed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoChat/chat/chat_configuration.h"
#include "TalvoChat/foundation/keychain_store.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "platform/async/observation.h"
#include "platform/store/notifications.h"

namespace talvo::platform {
class Defaults;
}

namespace talvo {

class AppSettings : public platform::Observable {
public:
    // Reads the standard user defaults and the API key's Keychain item and follows the
    // device-link signal.
    AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The standard user defaults, fixed at creation.
    platform::Defaults& defaults;
    // The API key's item: service "app.talvo.chat", account "talvo.api-key".
    const KeychainStore keychain;

    // Always normalised when set by this holder; the Keychain is written only by saveAPIKey.
    platform::Field<std::string> apiKey;
    // Whether a device id is stored; follows the device-link signal. Not persisted.
    platform::Field<bool> deviceLinked;
    platform::Field<std::string> baseURL;     // API base URL of the chat/model service
    platform::Field<std::string> webBaseURL;  // also handed on through the web base URL hook
    platform::Field<std::string> modelID;
    platform::Field<std::string> customInstructions;
    platform::Field<bool> deepThinking;
    platform::Field<AppLanguage> language;
    platform::Field<ReplyLanguage> replyLanguage;
    platform::Field<AppAppearance> appearance;
    platform::Field<bool> hapticsEnabled;
    platform::Field<bool> hasCompletedSetup;
    platform::Field<std::vector<TalvoModel>> discoveredModels;  // reported models that are not built-ins

    // A non-blank API key, or else a linked device.
    bool canChat() const;
    // The model with the chosen id in the merged catalog, else the built-in with it,
    // else the default model.
    TalvoModel selectedModel() const;
    // A fresh per-request snapshot of the chat settings.
    ChatConfiguration chatConfiguration() const;
    // The model's name in the effective interface language; the id itself when no
    // model has it.
    std::string modelName(std::string_view id) const;

    // Normalises and assigns the key, then saves it in the Keychain item, or deletes
    // the item when the key is empty.
    void saveAPIKey(std::string_view text);
    // Keeps the reported models that are not built-ins; an empty report changes nothing.
    void updateDiscoveredModels(const std::vector<TalvoModel>& models);
    // Re-reads whether a device id is stored.
    void refreshDeviceLinked();
    // Where the web base URL goes besides the user defaults: the app entry hands it to the
    // service client, which sits above these settings. Called at once with the current
    // value, then with every assigned one (changed or not, untrimmed as assigned).
    void setWebBaseURLHook(std::function<void(const std::string&)> hook);

    // Trimmed, without a leading "Bearer " (any case) and one pair of double quotes.
    static std::string normalizedAPIKey(std::string_view text);

    static constexpr double chatTemperature = 0.7;
    static constexpr std::int64_t maxContextMessages = 40;
    static constexpr std::int64_t maxContextCharacters = 60000;

private:
    void load();
    void persistAssignments();

    std::function<void(const std::string&)> webBaseURLHook_;

    // Last member: destroyed first, so a delivery never reaches a holder that is going away.
    platform::ObserverToken deviceObserver_;
};

}  // namespace talvo
