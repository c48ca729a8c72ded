// What the account link screen does: its steps, the two roads to a linked device, the
// resend countdown and the approval wait. The layout is in account_link_view.cpp.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity_screens/account_link_view.h"
#include "platform/async/settle.h"
#include "platform/system/haptics.h"

#include <chrono>

namespace talvo {
namespace {

using platform::Task;
using Model = AccountLinkView::Model;

constexpr int kResendSeconds = 60;
constexpr std::size_t kCodeLength = 6;

bool looksLikeEmail(const std::string& address) {
    return address.find('@') != std::string::npos && address.find('.') != std::string::npos;
}

}  // namespace

// The three services are kept as references and must outlive the model, including the time a
// detached request still holds it.
Model::Model(AppSettings& settings, AccountStore& session, DeviceAuth& device)
    : settings_(settings), session_(session), device_(device) {}

Model::~Model() = default;

// Typing 12a34567 leaves 1234567 after the digit filter and 123456 after the cut. Cutting by bytes
// is right because only ASCII digits remain.
std::string Model::filteredCode(const std::string& typed) {
    // Digits of any script become ASCII, so an Arabic keyboard types a code the service reads.
    std::string digits = asciiDigitsOnly(typed);
    if (digits.size() > kCodeLength) digits.resize(kCodeLength);
    return digits;
}

void Model::setCode(const std::string& typed) {
    const std::string filtered = filteredCode(typed);
    if (filtered != code.peek()) code.set(filtered);
}

ResolvedLanguage Model::language() const { return resolved(settings_.language.peek()); }

void Model::showError(const std::exception_ptr& error) {
    // A cancelled request is no failure to show.
    if (!platform::isCancellation(error)) errorMessage.set(errorText(error));
}

// error must not be null, as rethrowing a null pointer is undefined. Handlers are tried in order,
// so the two types with a translated message come before the general std::exception, whose what()
// text is shown as it is.
std::string Model::errorText(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const AccountAuthError& e) {
        return e.message(language());
    } catch (const DeviceAuthError& e) {
        return e.message(language());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return tr(language(), "Something went wrong. Please try again.", "حدث خطأ ما. حاول مرة أخرى.");
    }
}

void Model::haptic(bool success) const {
    if (!active_ || !settings_.hapticsEnabled.peek()) return;
    platform::notificationHaptic(success ? platform::NotificationFeedback::success
                                         : platform::NotificationFeedback::warning);
}

bool Model::canSend() const { return !trimmed(email.peek()).empty() && !busy.peek(); }
bool Model::canVerify() const { return code.peek().size() == kCodeLength && !busy.peek(); }
bool Model::canResend() const { return !busy.peek() && resendSeconds.peek() <= 0; }

// The e-mail field's submit key gets here without passing the button's disabled state, so busy and
// the address are checked here again.
void Model::sendCode(bool clearCode) {
    if (busy.peek()) return;
    const std::string address = normalisedEmail(email.peek());
    if (!looksLikeEmail(address)) {
        errorMessage.set(tr(language(), "Enter a valid email address.", "أدخل بريدًا إلكترونيًا صحيحًا."));
        focusedField.set(Field::email);
        return;
    }
    busy.set(true);
    errorMessage.set(std::nullopt);
    if (clearCode) code.set("");
    runSend(shared_from_this(), address).detach();
}

// self is held by value so that the model stays alive while the detached request runs, even if the
// screen has gone. After a failure the step stays, so a failed resend leaves the user on the code
// card.
Task<void> Model::runSend(std::shared_ptr<Model> self, std::string address) {
    const auto sent = co_await platform::settle(self->device_.startEmail(address, self->settings_.baseURL.peek()));
    if (!sent) {
        self->showError(sent.failure);
        self->haptic(false);
        self->busy.set(false);
        co_return;
    }
    // verifyEmail later reads this field, so it takes the exact address the code was requested
    // for, even if the text was edited meanwhile.
    self->email.set(address);
    self->step.set(Step::code);
    self->focusedField.set(Field::code);
    if (self->active_) self->startResendCountdown();
    self->haptic(true);
    self->busy.set(false);
}

void Model::verifyCode() {
    if (busy.peek() || code.peek().size() != kCodeLength) return;
    busy.set(true);
    errorMessage.set(std::nullopt);
    runVerify(shared_from_this()).detach();
}

Task<void> Model::runVerify(std::shared_ptr<Model> self) {
    auto token = co_await platform::settle(
        self->device_.verifyEmail(self->email.peek(), self->code.peek(), self->settings_.baseURL.peek()));
    if (!token) {
        const auto error = token.failure;
        self->showError(error);
        // kind stays empty for any other exception type, and an empty optional equals no kind, so
        // both branches below are skipped and the typed code is kept.
        std::optional<AccountAuthError::Kind> kind;
        try {
            std::rethrow_exception(error);
        } catch (const AccountAuthError& e) {
            kind = e.kind();
        } catch (...) {
        }
        const bool pending = self->device_.pendingCode.peek().has_value();
        if (kind == AccountAuthError::Kind::invalidCode) {
            self->code.set("");
            self->focusedField.set(Field::code);
        } else if ((kind == AccountAuthError::Kind::sessionFailed || kind == AccountAuthError::Kind::timeout) &&
                   pending) {
            // A pending link can still be approved in the browser, so the wait takes over. After a
            // timeout the page is not opened by itself; the waiting card has a button for it.
            self->step.set(Step::waiting);
            // A screen that has gone starts no wait and opens no browser.
            if (self->active_) {
                self->startApprovalWait();
                if (kind == AccountAuthError::Kind::sessionFailed) self->device_.openVerificationPage().detach();
            }
        }
        self->haptic(false);
        self->busy.set(false);
        co_return;
    }
    // An answer without a token skips the adoption. busy is held until the session is adopted, so
    // no second attempt can start in between.
    if (*token) co_await self->session_.adoptSession(**token, self->email.peek());
    self->busy.set(false);
}

void Model::startBrowserLink() {
    if (busy.peek()) return;
    busy.set(true);
    errorMessage.set(std::nullopt);
    focusedField.set(std::nullopt);
    // An earlier wait must be gone first, since its ending would set the step and error of this
    // new attempt.
    approvalTask_ = {};
    runBrowserLink(shared_from_this()).detach();
}

Task<void> Model::runBrowserLink(std::shared_ptr<Model> self) {
    // The page is opened here rather than by the request, so that a screen that has
    // gone in the meantime does not send the user to the browser.
    const auto started = co_await platform::settle(self->device_.startLink(self->settings_.baseURL.peek(), false));
    if (!started) {
        self->busy.set(false);
        self->step.set(Step::email);
        self->showError(started.failure);
        self->haptic(false);
        co_return;
    }
    self->step.set(Step::waiting);
    // Released before the wait begins, so that the waiting card's buttons work during it.
    self->busy.set(false);
    if (self->active_) {
        self->device_.openVerificationPage().detach();
        self->startApprovalWait();
    }
}

void Model::startApprovalWait() {
    // Emptied first: in a single assignment the new task would be built while the old one was
    // still held.
    approvalTask_ = {};
    approvalTask_ = runApprovalWait(this);
}

// A plain pointer is enough since the model holds this task; a shared one would make the model
// keep itself alive.
Task<void> Model::runApprovalWait(Model* self) {
    try {
        co_await self->device_.waitForApproval(self->settings_.baseURL.peek());
    } catch (const platform::Cancelled&) {
        // Replaced, linked or left: whatever comes next owns the state.
        co_return;
    }
    if (self->device_.linked.peek()) co_return;
    if (const auto& message = self->device_.lastError.peek(); message && !message->empty())
        self->errorMessage.set(*message);
    self->step.set(Step::email);
}

void Model::startResendCountdown() {
    resendTask_ = {};
    resendSeconds.set(kResendSeconds);
    resendTask_ = runCountdown(this);
}

Task<void> Model::runCountdown(Model* self) {
    // From 60 the loop sleeps 60 times and ends at 0, when the resend button is enabled again.
    while (self->resendSeconds.peek() >= 1) {
        try {
            co_await platform::sleep(std::chrono::seconds(1));
        } catch (const platform::Cancelled&) {
            co_return;
        }
        self->resendSeconds.set(self->resendSeconds.peek() - 1);
    }
}

void Model::changeEmail() {
    code.set("");
    errorMessage.set(std::nullopt);
    step.set(Step::email);
    focusedField.set(Field::email);
}

void Model::linkFromPage() {
    if (busy.peek()) return;
    step.set(Step::email);
    errorMessage.set(std::nullopt);
    startBrowserLink();
}

void Model::openApprovalPage() { device_.openVerificationPage().detach(); }

void Model::useEmailInstead() {
    step.set(Step::email);
    errorMessage.set(std::nullopt);
    focusedField.set(Field::email);
}

// The haptic comes before the callback, which may close the screen: once disappear() has cleared
// active_, haptic() does nothing.
void Model::deviceLinkChanged(bool linked, const std::function<void()>& onCompleted) {
    if (!linked) return;
    resendTask_ = {};
    approvalTask_ = {};
    haptic(true);
    if (onCompleted) onCompleted();
}

// Detached requests are not stopped here. They read active_ when they finish and then start no
// countdown, wait or browser.
void Model::disappear() {
    active_ = false;
    resendTask_ = {};
    approvalTask_ = {};
}

}  // namespace talvo
