#pragma once
// ComputerStore: the one holder of the paired computer: how it is reached, its
// last status, and the pairing sheet's request flags. Main thread only.
#include <optional>
#include <string>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/computer/pairing_payload.h"
#include "TalvoChat/foundation/keychain_store.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"

namespace talvo {

class AppSettings;
class AccountStore;

class ComputerStore : public platform::Observable {
public:
    // Restores the stored pairing; starts one quiet status refresh when the restored
    // connection has its credential.
    ComputerStore(AppSettings& settings, AccountStore& account);
    ~ComputerStore();

    AppSettings& settings;
    AccountStore& account;
    const KeychainStore tokenStore{"app.talvo.chat", "talvo.computer-token"};

    platform::Field<std::optional<ComputerConnection>> connection;
    platform::Field<std::string> token;
    platform::Field<std::optional<ComputerStatus>> status;
    platform::Field<bool> isRefreshing{false};
    platform::Field<bool> isConnecting{false};
    platform::Field<std::optional<std::string>> lastError;
    platform::Field<bool> isOnline{false};
    platform::Field<std::optional<std::chrono::system_clock::time_point>> lastSyncedAt;
    platform::Field<bool> showPairingSheet{false};
    platform::Field<std::optional<ComputerPairingPayload>> pendingPairing;

    bool isRelayMode() const;
    bool isPaired() const;
    bool isConnected() const;
    std::string computerName() const;
    std::string connectionAddress() const;

    // Asks the companion for its status; quiet: failures are not reported in lastError.
    platform::Task<void> refresh(bool quiet);
    // Forgets the pairing.
    void disconnect();
    // Writes `connection` to "talvo.computer.connection".
    void persistConnection();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace talvo
