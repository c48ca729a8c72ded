#pragma once
// The sign-in gate in front of the account's cloud features, and the sign-in screen
// (e-mail with a password or with an e-mailed code). The screen only opens a service
// session; linking the device is the account link screen's job.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;

class LoginView {
public:
    enum class Mode { password, emailCode };
    enum class Field { email, password, code };

    static constexpr std::array<Mode, 2> allModes{Mode::password, Mode::emailCode};
    static std::string_view rawValue(Mode mode);

    bool compact = false;
    // Called when a session token shows up while the screen is shown.
    std::function<void()> onSignedIn;

    // The view state: lives as long as the screen stays in the view hierarchy.
    struct State {
        Mode mode = Mode::password;
        std::string email;
        std::string password;
        std::string code;
        bool showPassword = false;
        ui::FocusState<Field> focused;
    };

    // Whether the typed input allows the primary action in the current mode.
    static bool canSubmit(const State& state, bool emailCodeSent);
    // The primary button: hides the keyboard, then starts one sign-in operation by mode.
    static void submit(State& state, AccountStore& session);
    // The return key of the password input: a password sign-in when the input allows it.
    static void submitPassword(const State& state, AccountStore& session);
    static void resendCode(const State& state, AccountStore& session);
    static void usePassword(State& state);

    ui::View body(ui::Context& c, State& s) const;
};

// Shows `content` while the account store holds a session token, the sign-in screen
// otherwise. The store comes from the view environment.
struct AccountGate {
    ui::View content;
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo
