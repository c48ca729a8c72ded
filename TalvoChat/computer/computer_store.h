#pragma once
// ComputerStore: the one holder of the paired computer: how it is reached, its
// last status, and the pairing sheet's request flags. Main thread only.
#include <chrono>
#include <cstdint>
#include <vector>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/companion_client.h"
#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/computer/pairing_payload.h"
#include "TalvoChat/foundation/keychain_store.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"

namespace talvo {

class AppSettings;
class AccountStore;

// Where and with which bearer token the companion is reached now.
struct ComputerEndpoint {
    std::string baseURL;
    std::string token;
    bool operator==(const ComputerEndpoint&) const = default;
};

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
    platform::Field<std::vector<RemoteWorkspace>> workspaces;
    platform::Field<std::optional<std::string>> selectedWorkspaceID;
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

    // Throws CompanionError notConnected without a usable credential, invalidURL when
    // the relay's address may not carry the account's session.
    ComputerEndpoint resolvedEndpoint() const;

    // Asks the companion for its status; quiet: failures are not reported in lastError.
    // Never throws.
    platform::Task<void> refresh(bool quiet);
    // Pairs directly with an address and the companion's pairing token, both as typed;
    // true on success. False at once (nothing changes) while another pairing runs.
    platform::Task<bool> connect(std::string url, std::string pairingToken);
    // Pairs through the service's relay with the code the companion printed; true on
    // success. False at once (nothing changes) while another pairing runs.
    platform::Task<bool> pairThroughCloud(std::string code);
    // Forgets the pairing; a relay pairing is also unlinked on the service, unawaited.
    void disconnect();
    // Lists the companion's workspaces and keeps the selection valid; quiet: failures
    // are not reported in lastError. Never throws.
    platform::Task<void> refreshWorkspaces(bool quiet);
    void selectWorkspace(const RemoteWorkspace& workspace);

    // The workspace screens' file and command operations. They change nothing in the
    // store; they throw CompanionError (notConnected without a pairing) or Cancelled.
    platform::Task<RemoteDirectory> listDirectory(std::string workspaceID, std::string path);
    platform::Task<RemoteFile> readFile(std::string workspaceID, std::string path);
    platform::Task<RemoteSaveResult> writeFile(std::string workspaceID, std::string path, std::string content,
                                               bool createOnly);
    platform::Task<void> createFolder(std::string workspaceID, std::string path);
    platform::Task<void> renameItem(std::string workspaceID, std::string from, std::string to);
    platform::Task<void> deleteItem(std::string workspaceID, std::string path, bool recursive);
    platform::Task<RemoteCommandResult> runCommand(std::string workspaceID, std::string command, std::int64_t timeoutMs);
    // Writes `connection` to "talvo.computer.connection".
    void persistConnection();
    // The user's text of a failure. A relay 401 signs the account out on this device.
    std::string errorMessage(const std::exception_ptr& error);

    ComputerAPI& api();
    // Counts the changes of pairing (a new pairing, a disconnect): an answer that
    // arrives after the pairing it was asked for has changed is dropped.
    std::uint64_t pairingGeneration() const;

    static constexpr const char* connectionKey = "talvo.computer.connection";
    static constexpr const char* selectedWorkspaceKey = "talvo.computer.selectedWorkspace";

private:
    // The paired computer's status and workspaces, through the endpoint the pairing uses.
    platform::Task<ComputerStatus> pairedStatus();
    platform::Task<std::vector<RemoteWorkspace>> pairedWorkspaces();

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace talvo
