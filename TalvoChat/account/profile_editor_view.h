#pragma once
// The profile editor: the public profile (names, handle, bio, avatar address), the two-step
// e-mail change that ends the session, and a block of account facts.
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;

class ProfileEditorView {
public:
    // The form and its flags. Shared with the save and e-mail tasks, which finish even
    // when the screen has gone.
    struct Form : platform::Observable {
        platform::Field<std::string> firstName, lastName, username, bio, avatarURL;
        bool loaded = false;
        platform::Field<bool> saving{false};
        platform::Field<std::optional<std::string>> notice, error;
        platform::Field<std::string> newEmail, emailCode;
        platform::Field<int> emailStage{0};  // 1 once a code was sent
        platform::Field<bool> emailBusy{false};
        platform::Field<std::optional<std::string>> emailNotice, emailError;
        platform::Field<bool> signedOut{false};
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ui::View body(ui::Context& c, State& s) const;

    // Fills the fields once per screen, from the profile (loaded first when the store has
    // none), else from the account record.
    static platform::Task<void> loadFields(std::shared_ptr<Form> form, AccountStore* session);
    static void save(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage language);
    static void submitEmail(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage language);
    static ui::View factRow(const std::string& label, const std::string& value);

    // The "ID" fact: the first four characters of the e-mail and "…".
    static std::string idFact(const std::optional<std::string>& email);

private:
    ui::View profileCard(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View emailCard(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View factsCard(ui::Context& c) const;
};

}  // namespace talvo
