#pragma once
// The keychain: generic-password items named by a service and an account. The
// system one is the desktop's Secret Service; tests put a ScriptedKeychain in its
// place. Calls are synchronous and bounded by a short time-out.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace talvo::platform {

enum class KeychainStatus { success, itemNotFound, failure };

struct KeychainReadResult {
    KeychainStatus status = KeychainStatus::failure;
    std::string data;  // the item's bytes; only meaningful with success
};

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual KeychainReadResult read(const std::string& service, const std::string& account) = 0;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual KeychainStatus update(const std::string& service, const std::string& account, const std::string& data) = 0;
    // Creates the item; failure when one exists already.
    virtual KeychainStatus add(const std::string& service, const std::string& account, const std::string& data) = 0;
    // itemNotFound when there was nothing to remove.
    virtual KeychainStatus remove(const std::string& service, const std::string& account) = 0;
};

// The Secret Service keychain unless a test replaced it.
KeychainBackend& systemKeychain();
// nullptr restores the Secret Service.
void setSystemKeychainForTesting(KeychainBackend* keychain);

// A Secret Service keychain with its own time-out for each call. Where no
// Secret Service answers, every call gives failure once the time-out has passed
// (at once when there is no session bus).
std::unique_ptr<KeychainBackend> makeSecretServiceKeychain(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// An in-memory keychain whose answers can be scripted per operation.
class ScriptedKeychain : public KeychainBackend {
public:
    enum class Operation { read, update, add, remove };

    KeychainReadResult read(const std::string& service, const std::string& account) override;
    KeychainStatus update(const std::string& service, const std::string& account, const std::string& data) override;
    KeychainStatus add(const std::string& service, const std::string& account, const std::string& data) override;
    KeychainStatus remove(const std::string& service, const std::string& account) override;

    // From now on the operation answers this status without touching the items
    // (a read answering success gives the stored data, or empty data).
    // std::nullopt goes back to the in-memory behaviour.
    void script(Operation operation, std::optional<KeychainStatus> status);

    // Direct access to the items, e.g. to plant bytes that are not UTF-8.
    void putItem(const std::string& service, const std::string& account, std::string data);
    std::optional<std::string> item(const std::string& service, const std::string& account) const;
    std::size_t itemCount() const { return items_.size(); }
    int calls(Operation operation) const;

private:
    using Key = std::pair<std::string, std::string>;
    std::optional<KeychainStatus> scripted(Operation operation);

    std::map<Key, std::string> items_;
    std::map<Operation, KeychainStatus> scripts_;
    std::map<Operation, int> calls_;
};

}  // namespace talvo::platform
