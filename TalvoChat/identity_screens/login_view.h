#pragma once
// The sign-in gate in front of the account's cloud features, and the sign-in screen
// (e-mail with a password or with an e-mailed code). The screen only opens a service
// session; linking the device is the account link screen's job.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TalvoChat/foundation/language.h"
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

    // The screen's parts, outermost first: the header, the linked-device notice, the form card
    // (mode picker, e-mail, password or code, primary button, code links), the banners, the
    // feature tiles and the footnote.
    ui::View body(ui::Context& c, State& s) const;

private:
    ui::View header(ResolvedLanguage lang) const;
    static ui::View linkedNotice(ResolvedLanguage lang);
    static ui::View formCard(ResolvedLanguage lang, AccountStore& session, bool codeSent, State& s);
    static ui::View modePicker(ResolvedLanguage lang, State& s);
    static ui::View emailField(ResolvedLanguage lang, State& s);
    static ui::View passwordField(ResolvedLanguage lang, AccountStore& session, State& s);
    static ui::View codeField(ResolvedLanguage lang, State& s);
    static ui::View primaryButton(ResolvedLanguage lang, AccountStore& session, bool codeSent, State& s);
    static ui::View codeLinks(ResolvedLanguage lang, AccountStore& session, State& s);
    static ui::View featureTiles(ResolvedLanguage lang);
    static ui::View footnote(ResolvedLanguage lang);
};

// Shows `content` while the account store holds a session token, the sign-in screen
// otherwise. The store comes from the view environment.
struct AccountGate {
    ui::View content;
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo
