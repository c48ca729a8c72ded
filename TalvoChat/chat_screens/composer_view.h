#pragma once
// The chat input bar: the growing text field over ChatStore.draft, the attached images,
// the tools popover, the model chip, deep thinking, dictation and send/stop. When chat
// cannot be used here but the account has a session, the text and images go to the studio.
#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/chat/speech_dictation.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"
#include "platform/ui/text_input.h"
#include "platform/ui/action.h"
#include "platform/ui/view.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace talvo {

class AppSettings;
class ChatStore;
class AccountStore;
class StudioStore;
class AppNavigation;

// A holder from an environment (the app's holders, put there by the app entry), found as
// `c.env<T>()` finds it; throws std::logic_error when the environment has none. The chat
// screens' actions read their holders with it from the environment of the view they are on.
template <class T>
T& holderIn(const ui::Environment& environment) {
    if (T* found = environment.find<T>()) return *found;
    throw std::logic_error(std::string("no ") + typeid(T).name() + " in the environment");
}

// The interface language of the chat screens, read (and tracked) from the settings.
ResolvedLanguage chatLanguage(const AppSettings& settings);
// A light impact, only while haptics are on.
void chatTapHaptic(const AppSettings& settings);

// The bar's own state. It lives as long as the bar stays on screen; the photo loads it
// starts end with it.
class ComposerModel : public platform::Observable {
public:
    static constexpr std::size_t maxAttachments = 4;
    static constexpr double photoMaxDimension = 1600;
    static constexpr double photoQuality = 0.78;

    ComposerModel() = default;
    ComposerModel(const ComposerModel&) = delete;
    ComposerModel& operator=(const ComposerModel&) = delete;

    platform::Field<std::vector<ImageAttachment>> attachments;
    platform::Field<bool> showTools{false};
    platform::Field<bool> showCamera{false};
    platform::Field<bool> showModelPicker{false};
    platform::Field<bool> showPhotoPicker{false};
    platform::Field<bool> showDictationError{false};
    platform::Field<std::string> dictationBase;
    // Why the last pasted or dropped picture was not attached, in the interface language;
    // empty once the next one comes, a message is sent or the conversation changes.
    platform::Field<std::string> attachError;
    ui::FocusState<bool> focused;
    SpeechDictation dictation;

    // A trimmed draft that is not empty, or at least one image.
    bool canSend(const ChatStore& chat) const;

    // The send/stop button and the keyboard's send key. These three read the holders they
    // use (settings, chat store, account, studio, navigation) from `holders`.
    void sendOrStop(const ui::Environment& holders);
    void toggleDictation(const ui::Environment& holders);
    void toggleDeepThinking(const ui::Environment& holders);
    // The whole transcript so far replaces the dictated tail of the draft.
    void applyTranscript(ChatStore& chat, const std::string& transcript);
    // Opens this app's settings page, then clears the dictation error.
    void openAppSettings();

    // Loads picked photos (encoded image bytes, picker order) into attachments, never
    // past the limit, then gives a light tap.
    void loadPickedPhotos(const AppSettings& settings, std::vector<std::string> items);
    // Pictures from outside the picker take the picker's way, within its limits (size, pixels,
    // room): a picture pasted from the clipboard (its encoded bytes) and files dropped on the
    // window. What cannot be attached (not a picture, too large, unreadable, no room) is said
    // in attachError.
    void attachPastedImage(const AppSettings& settings, std::string image);
    void attachFiles(const AppSettings& settings, std::vector<std::string> paths);
    // Whether a photo load is still running.
    bool isLoadingPhotos() const;
    // The camera screen's capture callback: dropped silently at the limit.
    void addCapturedPhoto(const AppSettings& settings, ImageAttachment photo);
    void removeAttachment(const AppSettings& settings, const UUID& id);

    // The active conversation changed: images go, the keyboard drops, dictation stops;
    // not when it is the conversation this bar's own send just created.
    void activeConversationChanged(const std::optional<UUID>& now);
    void conversationChanged();

private:
    // `names`: the pictures' file names ("" for a pasted one) where a picture that does not
    // decode after all is to be said; none: skipped silently, as the picker's are.
    static platform::Task<void> runLoad(ComposerModel* self, const AppSettings* settings, std::vector<std::string> items,
                                        std::optional<std::vector<std::string>> names = std::nullopt);
    static platform::Task<void> readFiles(ComposerModel* self, const AppSettings* settings,
                                          std::vector<std::string> paths);
    // Loads what could be read; `problem` (when not empty) or, past the room, the limit is said.
    void offerPictures(const AppSettings& settings, std::vector<std::string> images, std::vector<std::string> names,
                       std::string problem, bool pastRoom);
    platform::KeptTasks loads_;
    std::optional<UUID> ownConversation_;
};

// The address the microphone alert's "Open Settings" opens: this desktop's privacy
// settings for the microphone; empty when the desktop has none to offer.
std::string appSettingsURL();

struct ComposerView {
    // The screens the bar presents but does not draw itself, supplied by the shell.
    ui::Action<ui::View()> modelPicker;
    ui::Action<ui::View(std::function<void(ImageAttachment)> onCapture)> camera;
    // The bar's state; absent: the bar makes its own, kept while it stays on screen.
    std::shared_ptr<ComposerModel> model;

    struct State {
        std::shared_ptr<ComposerModel> model;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ComposerView&) const = default;
};

// The pulsing bars of the listening row.
struct DictationWave {
    std::vector<double> heights;
    struct State {
        bool phase = false;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const DictationWave&) const = default;
};

}  // namespace talvo
