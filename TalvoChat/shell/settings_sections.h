#pragma once
// The settings sheet. SettingsView lines up its nine sections itself, each with its
// header and footer, and every section body hands back only its rows, so the list
// draws the headers and footers in its own style outside the cards. The controls
// write AppSettings at once: there is no save step.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Closes the sheet, then runs `then` 0.25 s later on the main thread.
void dismissThen(const ui::EnvironmentAction& dismiss, std::function<void()> then);

// The settings sheet: its own navigation stack titled "Settings" with "Done", and the
// sections in their fixed order. Reads AppSettings, ChatStore, ComputerStore,
// AccountStore and AppNavigation from the environment and observes the shared
// DeviceAuth. Its state starts over on every presentation.
struct SettingsView {
    struct State {
        // Shared so that a running test can tell whether the view is still there.
        std::shared_ptr<std::string> draftKey = std::make_shared<std::string>();
        // Shared with a running test, which may outlive this presentation.
        std::shared_ptr<platform::Field<ConnectionTestState>> testState =
            std::make_shared<platform::Field<ConnectionTestState>>();
        bool showDeleteChats = false;
        bool showDisconnectComputer = false;
        bool showClearKey = false;
        bool showModelPicker = false;
        // The web base URL being edited; applied only when editing is committed.
        std::optional<std::string> webDraft;
        bool webDraftRejected = false;
        ui::FocusState<bool> webFocus;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const SettingsView&) const = default;

    // The nine sections with their headers and footers, in their fixed order.
    ui::View sectionList(ui::Context& c, State& s) const;
    // The rows of each section; sectionList adds the headers and footers.
    std::vector<ui::View> headerCard(ui::Context& c) const;
    std::vector<ui::View> webAccountSection(ui::Context& c) const;
    std::vector<ui::View> chatSection(ui::Context& c, State& s) const;
    std::vector<ui::View> appearanceSection(ui::Context& c) const;
    std::vector<ui::View> computerSection(ui::Context& c, State& s) const;
    std::vector<ui::View> dataSection(ui::Context& c, State& s) const;
    std::vector<ui::View> advancedConnectionSection(ui::Context& c, State& s) const;
    std::vector<ui::View> aboutSection(ui::Context& c) const;

    // Saves the typed key as it stands (no test) and empties the field.
    static void saveDraftKey(AppSettings& settings, State& s);
    // Tests the typed key (or the saved credentials) against the model service and
    // saves a typed key only when its test succeeded.
    static platform::Task<void> runConnectionTest(AppSettings* settings, std::string draftKey,
                                                  std::shared_ptr<platform::Field<ConnectionTestState>> testState,
                                                  std::function<void()> clearDraft);
    // Clears the saved key and its Keychain item, the field and the test result.
    static void clearConnectionKey(AppSettings& settings, State& s);
    // Applies the edited web base URL when it is acceptable, else marks it rejected.
    static void commitWebDraft(AppSettings& settings, State& s);
};

}  // namespace talvo
