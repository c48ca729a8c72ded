/*
 * Picks the keychain the process works with and implements the scripted, in-memory one.
 * systemKeychain() looks at an atomic override on each call and otherwise returns a single Secret
 * Service backend built on first use. In ScriptedKeychain the four backend operations go through
 * scripted() first, which counts the call and yields a forced status if one is set; otherwise they
 * work on the map of items keyed by service and account. putItem() and item() reach that map
 * without touching scripts or counters. The class takes no lock, so calls from several threads
 * need one outside.
 */
#include "platform/secure/keychain.h"

#include <atomic>

namespace talvo::platform {
namespace {
std::atomic<KeychainBackend*> testingKeychain{nullptr};
}

KeychainBackend& systemKeychain() {
    if (KeychainBackend* replaced = testingKeychain.load()) return *replaced;
    // Released from its unique_ptr and not deleted, so the backend stays usable while other
    // statics are being destroyed.
    static KeychainBackend* const secretService = makeSecretServiceKeychain().release();
    return *secretService;
}

void setSystemKeychainForTesting(KeychainBackend* keychain) { testingKeychain.store(keychain); }

std::optional<KeychainStatus> ScriptedKeychain::scripted(Operation operation) {
    // Counted before the script is looked up, so calls with a forced answer count too.
    ++calls_[operation];
    const auto it = scripts_.find(operation);
    if (it == scripts_.end()) return std::nullopt;
    return it->second;
}

KeychainReadResult ScriptedKeychain::read(const std::string& service, const std::string& account) {
    const auto forced = scripted(Operation::read);
    const auto it = items_.find({service, account});
    if (forced) {
        if (*forced != KeychainStatus::success) return {*forced, {}};
        return {KeychainStatus::success, it == items_.end() ? std::string() : it->second};
    }
    if (it == items_.end()) return {KeychainStatus::itemNotFound, {}};
    return {KeychainStatus::success, it->second};
}

KeychainStatus ScriptedKeychain::update(const std::string& service, const std::string& account,
                                        const std::string& data) {
    if (const auto forced = scripted(Operation::update)) return *forced;
    const auto it = items_.find({service, account});
    if (it == items_.end()) return KeychainStatus::itemNotFound;
    it->second = data;
    return KeychainStatus::success;
}

KeychainStatus ScriptedKeychain::add(const std::string& service, const std::string& account, const std::string& data) {
    if (const auto forced = scripted(Operation::add)) return *forced;
    // emplace leaves an existing entry as it is and reports false, so a second add gives failure
    // and the first data survives.
    return items_.emplace(Key{service, account}, data).second ? KeychainStatus::success : KeychainStatus::failure;
}

KeychainStatus ScriptedKeychain::remove(const std::string& service, const std::string& account) {
    if (const auto forced = scripted(Operation::remove)) return *forced;
    return items_.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void ScriptedKeychain::script(Operation operation, std::optional<KeychainStatus> status) {
    if (status) scripts_[operation] = *status;
    else scripts_.erase(operation);
}

void ScriptedKeychain::putItem(const std::string& service, const std::string& account, std::string data) {
    items_[{service, account}] = std::move(data);
}

std::optional<std::string> ScriptedKeychain::item(const std::string& service, const std::string& account) const {
    const auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

int ScriptedKeychain::calls(Operation operation) const {
    const auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

}  // namespace talvo::platform
