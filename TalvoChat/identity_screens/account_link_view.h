#pragma once
// The account link screen: ties the phone to the user's invited account, either by an
// e-mailed six-digit code (which also opens a session) or by approving the device on the
// service's page in the browser. Done once the shared device identity reports itself linked.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class AccountStore;
class DeviceAuth;

class AccountLinkView {
public:
    enum class Step { email, code, waiting };
    enum class Field { email, code };

    // Called when the device becomes linked while the screen is shown, and by "Continue".
    std::function<void()> onCompleted;

    // The screen's state and the actions on it. One per shown screen; the send, verify and
    // link-request tasks keep it alive until they end, the countdown and the approval wait
    // are owned by it and end when the screen goes away.
    class Model : public platform::Observable, public std::enable_shared_from_this<Model> {
    public:
        Model(AppSettings& settings, AccountStore& session, DeviceAuth& device);
        ~Model();
        Model(const Model&) = delete;
        Model& operator=(const Model&) = delete;

        platform::Field<std::string> email;
        platform::Field<std::string> code;
        platform::Field<Step> step{Step::email};
        platform::Field<bool> busy{false};
        platform::Field<std::optional<std::string>> errorMessage;
        platform::Field<int> resendSeconds{0};
        ui::FocusState<Field> focusedField;

        // The code field's input: only decimal digits, as ASCII, at most six.
        void setCode(const std::string& typed);
        static std::string filteredCode(const std::string& typed);

        void sendCode(bool clearCode);
        void verifyCode();
        void startBrowserLink();
        void changeEmail();
        void linkFromPage();
        void openApprovalPage();
        void useEmailInstead();

        // The device's linked flag changed while the screen is shown.
        void deviceLinkChanged(bool linked, const std::function<void()>& onCompleted);
        // The screen went away: the countdown and the approval wait stop, and late results of
        // the other tasks no longer reach the browser, the haptics or new kept tasks.
        void disappear();
        bool active() const { return active_; }

        bool resendRunning() const { return resendTask_.valid() && !resendTask_.done(); }
        bool approvalWaitRunning() const { return approvalTask_.valid() && !approvalTask_.done(); }

        // Conditions the controls are drawn and enabled by.
        bool canSend() const;
        bool canVerify() const;
        bool canResend() const;

        std::string errorText(const std::exception_ptr& error) const;
        // Shows the failure's text in errorMessage; a cancellation shows nothing.
        void showError(const std::exception_ptr& error);
        ResolvedLanguage language() const;

    private:
        static platform::Task<void> runSend(std::shared_ptr<Model> self, std::string address);
        static platform::Task<void> runVerify(std::shared_ptr<Model> self);
        static platform::Task<void> runBrowserLink(std::shared_ptr<Model> self);
        static platform::Task<void> runApprovalWait(Model* self);
        static platform::Task<void> runCountdown(Model* self);
        void startApprovalWait();
        void startResendCountdown();
        void haptic(bool success) const;

        AppSettings& settings_;
        AccountStore& session_;
        DeviceAuth& device_;
        bool active_ = true;
        platform::Task<void> resendTask_;
        platform::Task<void> approvalTask_;
    };

    struct State {
        std::shared_ptr<Model> model;
    };

    ui::View body(ui::Context& c, State& s) const;
};

// The navigation wrapper that presents the account link screen as a sheet.
struct AccountLinkSheet {
    ui::View body(ui::Context& c) const;
};

// The mail link of "Request access".
std::string accessRequestMailURL();

}  // namespace talvo
