#pragma once
// The sections of the settings sheet, each a view of its own so the sheet only lines
// them up. They read AppSettings (and ChatStore for the data section) from the
// environment and write the settings at once: there is no save step.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class ChatStore;

// The result of the last connection test in one presentation of the settings.
struct ConnectionTestState {
    enum class Kind { idle, testing, success, failure };
    Kind kind = Kind::idle;
    std::string text;  // success and failure: composed in one language when produced

    static ConnectionTestState success(std::string t) { return {Kind::success, std::move(t)}; }
    static ConnectionTestState failure(std::string t) { return {Kind::failure, std::move(t)}; }
    bool operator==(const ConnectionTestState&) const = default;
};

// Extended grapheme clusters, as the user counts characters.
std::int64_t characterCount(std::string_view text);

// "short (build)", with "1.0" and "1" standing in for a missing entry.
std::string appVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
// The version of this build.
std::string appVersionText();

// Whether a typed web base URL may receive the session token: a complete https
// address, or http only to this machine. An empty text is fine (the default applies).
bool isAcceptableWebBaseURL(std::string_view text);

// Stops a streaming reply, empties the list, forgets the active conversation and
// removes the conversation file (a missing file is fine); a success haptic when on.
void deleteAllChats(ChatStore& chats, AppSettings& settings);

// Default model, deep thinking, reply language and custom instructions.
struct SettingsChatSection {
    // What the model-picker sheet shows; the chat screens provide the picker.
    std::function<ui::View()> modelPicker;
    struct State {
        bool showModelPicker = false;
    };
    ui::View body(ui::Context& c, State& s) const;
};

// Appearance, interface language and haptics.
struct SettingsAppearanceSection {
    ui::View body(ui::Context& c) const;
};

// The manual connection key with its test, the two base URLs, the dashboard link and
// clearing the key.
struct SettingsAdvancedConnectionSection {
    struct State {
        // Shared so that a running test can tell whether the view is still there.
        std::shared_ptr<std::string> draftKey = std::make_shared<std::string>();
        // Shared with a running test, which may outlive this presentation.
        std::shared_ptr<platform::Field<ConnectionTestState>> testState =
            std::make_shared<platform::Field<ConnectionTestState>>();
        bool showClearKey = false;
        // The web base URL being edited; applied only when editing is committed.
        std::optional<std::string> webDraft;
        bool webDraftRejected = false;
        ui::FocusState<bool> webFocus;
    };
    ui::View body(ui::Context& c, State& s) const;

    // Tests the typed key (or the saved credentials) against the model service and
    // saves a typed key only when its test succeeded.
    static platform::Task<void> runConnectionTest(AppSettings* settings, std::string draftKey,
                                                  std::shared_ptr<platform::Field<ConnectionTestState>> testState,
                                                  std::function<void()> clearDraft);
    // Clears the saved key and its Keychain item.
    static void clearConnectionKey(AppSettings& settings, State& s);
};

// Delete all chats, with its confirmation and the number of chats.
struct SettingsDataSection {
    struct State {
        bool showDeleteChats = false;
    };
    ui::View body(ui::Context& c, State& s) const;
};

// Version, web site and disclaimer.
struct SettingsAboutSection {
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo

namespace talvo {

// The settings sheet: its own navigation stack titled "Settings" with "Done", and the
// sections in their fixed order. Reads AppSettings, ChatStore, AccountStore and
// AppNavigation from the environment.
struct SettingsView {
    // The device-link section and the computer section come from their own subsystems;
    // until they are given, their places hold nothing but their headers.
    std::function<ui::View()> deviceLinkSection;
    std::function<ui::View()> computerSection;
    std::function<ui::View()> modelPicker;
    struct State {};
    ui::View body(ui::Context& c, State& s) const;
};

// Header card: the mark, the name, the tagline and whether chat is usable.
struct SettingsHeaderCard {
    ui::View body(ui::Context& c) const;
};

// The web account: who is signed in with dashboard and sign-out, or a way to sign in.
struct SettingsWebAccountSection {
    ui::View body(ui::Context& c) const;
};

// Closes the sheet, then runs `then` 0.25 s later on the main thread.
void dismissThen(const ui::EnvironmentAction& dismiss, std::function<void()> then);

}  // namespace talvo
