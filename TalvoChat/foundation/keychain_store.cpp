#include "TalvoChat/foundation/keychain_store.h"

#include "platform/secure/keychain.h"
#include "platform/store/folders.h"
#include "platform/store/private_files.h"

namespace talvo {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += extra + 1;
    }
    return true;
}

bool writeFallbackFile(const KeychainStore& store, const std::string& value) {
    // Only a real folder of this user is written to: 0700, the file 0600, replaced
    // atomically. Backup exclusion and protection classes have no meaning here.
    return platform::writePrivateFile(KeychainStore::fallbackFolder(), store.fallbackFileName(), value);
}

void removeFallbackFile(const KeychainStore& store) {
    platform::removePrivateFile(KeychainStore::fallbackFolder(), store.fallbackFileName());
}

}  // namespace

std::filesystem::path KeychainStore::fallbackFolder() {
    return platform::applicationSupportDirectory() / "TalvoSecrets";
}

std::string KeychainStore::fallbackFileName() const {
    std::string name = service + "." + account;
    for (char& c : name)
        if (c == '/' || c == ':') c = '_';
    return name + ".secret";
}

std::optional<std::string> KeychainStore::read() const {
    // A fallback file exists only while the last save did not reach the keychain,
    // so it is newer than any item there: read it first, or an item left from
    // before would win as soon as the keychain answers again.
    if (auto text = platform::readPrivateFile(fallbackFolder(), fallbackFileName()); text && isValidUTF8(*text))
        return text;
    auto result = platform::systemKeychain().read(service, account);
    if (result.status == platform::KeychainStatus::success && isValidUTF8(result.data)) return std::move(result.data);
    return std::nullopt;
}

bool KeychainStore::save(const std::string& value) const {
    auto& keychain = platform::systemKeychain();
    switch (keychain.update(service, account, value)) {
        case platform::KeychainStatus::success:
            removeFallbackFile(*this);
            return true;
        case platform::KeychainStatus::itemNotFound:
            if (keychain.add(service, account, value) == platform::KeychainStatus::success) {
                removeFallbackFile(*this);
                return true;
            }
            return writeFallbackFile(*this, value);
        case platform::KeychainStatus::failure:
            break;
    }
    return writeFallbackFile(*this, value);
}

void KeychainStore::delete_() const {
    platform::systemKeychain().remove(service, account);  // a missing item is no error
    removeFallbackFile(*this);
}

}  // namespace talvo
