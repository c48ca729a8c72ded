#pragma once
// The devices screen: approving (or refusing) a new device's link request by the code it
// shows, and the account's linked devices with a revoke action each and one for all.
#include <chrono>
#include <memory>
#include <string>

#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct AccountDevice;
struct DeviceApproval;

class DevicesView {
public:
    struct Lookup : platform::Observable {
        platform::Field<std::string> code;
        platform::Field<bool> busy{false};  // a code lookup runs
    };
    struct State {
        std::shared_ptr<Lookup> lookup = std::make_shared<Lookup>();
        bool showRevokeAll = false;
    };

    ui::View body(ui::Context& c, State& s) const;

    static void checkCode(const std::shared_ptr<Lookup>& lookup, AccountStore* session);
    // Approving makes sense only for a request that still waits and has not run out: its
    // status is "pending" (or not given) and its expiry, when given, lies ahead.
    static bool canApprove(const DeviceApproval& approval, std::chrono::system_clock::time_point now);
    // "iphone" for an "ios" device, else "laptopcomputer" (exact, case-sensitive).
    static std::string platformSymbol(const AccountDevice& device);

private:
    ui::View linkCard(ui::Context& c, State& s) const;
    ui::View approvalBlock(ui::Context& c, const DeviceApproval& approval) const;
    ui::View devicesCard(ui::Context& c, State& s) const;
    ui::View deviceRow(ui::Context& c, const AccountDevice& device) const;
};

}  // namespace talvo
