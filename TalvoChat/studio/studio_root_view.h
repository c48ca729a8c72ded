#pragma once
// The studio tab: the account gate over the studio screen. The screen (StudioWorkspaceView)
// lays out the top bar, the conversation, the status strips and the composer, presents the
// threads, project-files, design and question sheets and the rename alert, and opens the
// question and design sheets by itself when the store reports a new one.
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class StudioStore;
struct StudioAssistantQuestion;

struct StudioRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const StudioRootView&) const = default;
};

// Private to the studio screen; declared here so that its decisions can be tested.
struct StudioWorkspaceView {
    struct State {
        platform::Field<bool> showThreads{false};
        platform::Field<bool> showFiles{false};
        platform::Field<bool> showRename{false};
        platform::Field<std::string> renameText;
        platform::Field<std::vector<std::string>> photoItems;  // picked images, consumed at once
        platform::Field<bool> showDesign{false};
        platform::Field<bool> showQuestion{false};
        platform::Field<std::optional<std::string>> dismissedQuestionID;
        ui::FocusState<bool> focused;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const StudioWorkspaceView&) const = default;

    // The question reaction: a new question opens its sheet unless the user closed that very
    // one; no question any more forgets the closed one.
    static void pendingQuestionChanged(State& s, const std::optional<std::string>& questionID);
    // The strip shows the question the user closed without answering.
    static bool showsQuestionStrip(const std::optional<StudioAssistantQuestion>& pending,
                                   const std::optional<std::string>& dismissedQuestionID);
    // The picked images the store can still take (3 minus the waiting ones), each added as
    // "studio.jpg"; the selection is emptied.
    static void consumePickedPhotos(StudioStore& studio, State& s);
    // The rename alert's first text: the thread's title, else "Title".
    static std::string renamePrefill(const StudioStore& studio, ResolvedLanguage lang);
    // The text the skip answer sends, in both languages at once.
    static constexpr const char* skipQuestionsText =
        "ابدأ البناء الآن بدون أسئلة إضافية. Start building now without further questions.";

private:
    ui::View topBar(ui::Context& c, State& s) const;
    ui::View threadButton(ui::Context& c, State& s) const;
    ui::View chatMenu(ui::Context& c, State& s) const;
    ui::View conversationPane(ui::Context& c, State& s) const;
    ui::View followingStrip(ui::Context& c) const;
    ui::View questionStrip(ui::Context& c, State& s) const;
    ui::View errorBanner(ui::Context& c) const;
    ui::View composer(ui::Context& c, State& s) const;
    ui::View presentations(ui::Context& c, State& s, ui::View screen) const;
};

}  // namespace talvo
