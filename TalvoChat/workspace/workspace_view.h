#pragma once
// The computer tab: pairing onboarding while no computer is paired, the reaching and
// unreachable screens of a paired computer that has not answered yet, and the dashboard
// (status card, system tiles, workspace list) once it has. It owns the scanner cover, the
// pairing-error alert, the disconnect confirmation and the cover of one workspace.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/computer/pairing_payload.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class ComputerStore;

struct WorkspaceView {
    // The tab's view state.
    struct Model : platform::Observable {
        platform::Field<std::optional<RemoteWorkspace>> selectedWorkspace;
        platform::Field<bool> showDisconnect{false};
        platform::Field<std::string> workspaceQuery;
        platform::Field<bool> showScanner{false};
    };
    struct State {
        std::shared_ptr<Model> model = std::make_shared<Model>();
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const WorkspaceView&) const = default;

    // What coming on screen loads: the status while none is known, else the workspaces
    // while the list is empty.
    static void refreshOnAppear(ComputerStore& computer);
    // Pull-to-refresh: the status, then the workspaces.
    static platform::Task<void> refreshAll(ComputerStore* computer);
    // A code from the scanner: the pairing sheet opens on it for the confirming tap,
    // unless a pairing runs already.
    static void handleScannedPayload(const std::shared_ptr<Model>& model, ComputerStore& computer,
                                     const ComputerPairingPayload& payload);

private:
    ui::View screen(ui::Context& c, const std::shared_ptr<Model>& model) const;
    ui::View dashboard(ui::Context& c, const std::shared_ptr<Model>& model) const;
    ui::View connectingCard(ui::Context& c) const;
};

}  // namespace talvo
