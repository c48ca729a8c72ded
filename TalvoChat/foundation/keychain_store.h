#pragma once
// One secret text in the keychain, with a private file as the fallback for the
// times the keychain refuses to store or return it.
#include <filesystem>
#include <optional>
#include <string>

namespace talvo {

// Names exactly one keychain item (generic password, attributes service and
// account) and exactly one fallback file.
struct KeychainStore {
    std::string service;
    std::string account;

    // The secret, or no value. Never fails otherwise.
    std::optional<std::string> read() const;
    // True when the secret was stored, in the keychain or in the fallback file.
    bool save(const std::string& value) const;
    // Removes the secret from the keychain and the fallback file; reports nothing.
    void delete_() const;

    // "TalvoSecrets" under Application Support.
    static std::filesystem::path fallbackFolder();
    // The service, ".", the account, with every "/" and ":" made "_", then ".secret".
    std::string fallbackFileName() const;
};

}  // namespace talvo
