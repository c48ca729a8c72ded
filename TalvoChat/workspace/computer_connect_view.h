#pragma once
// The pairing sheet: ties the phone to the companion on the user's computer, through the
// service's relay with a short code, or directly with the computer's address and pairing
// token (typed, pasted, scanned or from a pairing link). A pasted, scanned or opened link
// only fills the fields; pairing always waits for the user's tap.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/pairing_payload.h"
#include "platform/async/observation.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class ComputerStore;

struct ComputerConnectView {
    enum class Field { url, token, cloud };

    // What the sheet's actions need from around it.
    struct Surroundings {
        bool hapticsEnabled = true;
        ui::EnvironmentAction dismiss;
    };

    // The sheet's own state (fresh for each presentation) and its actions.
    class Model {
    public:
        explicit Model(ComputerStore& computer);
        ~Model();

        platform::Field<std::string> baseURL;
        platform::Field<std::string> token;
        platform::Field<std::string> cloudCode;
        platform::Field<std::optional<std::string>> localError;
        platform::Field<bool> showScanner{false};
        // A link that filled the fields and waits for the confirming tap.
        platform::Field<std::optional<ComputerPairingPayload>> confirmation;
        ui::FocusState<Field> focusedField;

        void linkThroughCloud(const Surroundings& s);
        void connectDirectly(const Surroundings& s);
        void handleScannedPayload(const ComputerPairingPayload& payload, const Surroundings& s);
        void pastePairingLink(const Surroundings& s);
        void pasteToken(const Surroundings& s);
        void disconnectComputer();
        void copyStartCommand(const Surroundings& s);
        void applyPendingPairing();
        // The confirming tap on a filled-in link: pairs as the link says.
        void confirmPairing(const Surroundings& s);
        void openScanner(const Surroundings& s);

        ComputerStore& computer() const { return computer_; }

    private:
        void fillFrom(const ComputerPairingPayload& payload);
        ComputerStore& computer_;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    struct State {
        std::shared_ptr<Model> model;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ComputerConnectView&) const = default;
};

// The command that starts the companion on the computer, as the sheet and the computer tab
// show and copy it. It binds the companion to one interface, the computer's private address,
// never to every interface of the machine: the first address "ipconfig" (a Mac) or
// "hostname -I" (Linux) names, or loopback when neither names one.
inline constexpr const char* companionStartCommand =
    "cd talvo-ios/companion && set -- $(ipconfig getifaddr en0 2>/dev/null || hostname -I) 127.0.0.1 && "
    "node server.mjs --host \"$1\" --root ~/Documents/GitHub";

}  // namespace talvo
