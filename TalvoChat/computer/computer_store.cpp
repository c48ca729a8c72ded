// Placeholder until the store's own work lands.
#include "TalvoChat/computer/computer_store.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"

namespace talvo {

struct ComputerStore::Impl {};

ComputerStore::ComputerStore(AppSettings& s, AccountStore& a) : settings(s), account(a), impl_(std::make_shared<Impl>()) {}
ComputerStore::~ComputerStore() = default;
bool ComputerStore::isRelayMode() const { return false; }
bool ComputerStore::isPaired() const { return false; }
bool ComputerStore::isConnected() const { return false; }
std::string ComputerStore::computerName() const { return "No computer"; }
std::string ComputerStore::connectionAddress() const { return {}; }
platform::Task<void> ComputerStore::refresh(bool) { co_return; }
void ComputerStore::disconnect() {}
void ComputerStore::persistConnection() {}

std::optional<ComputerPairingPayload> ComputerPairingPayload::fromURL(std::string_view) { return std::nullopt; }
std::optional<ComputerPairingPayload> ComputerPairingPayload::fromString(std::string_view) { return std::nullopt; }
ComputerPairingPayload ComputerPairingPayload::cloud(std::string_view code) {
    ComputerPairingPayload p;
    p.mode = ComputerConnectionMode::cloud;
    p.cloudCode = std::string(code);
    return p;
}

}  // namespace talvo
