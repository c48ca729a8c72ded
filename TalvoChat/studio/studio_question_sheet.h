#pragma once
// The sheet that answers one question of the studio assistant: tap a suggestion, tick
// several and send them together, type a free answer, skip the questions or close it.
// It only produces an answer text; the presenter decides what happens with it.
#include <optional>
#include <set>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/studio_records.h"
#include "platform/async/observation.h"
#include "platform/ui/action.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

struct StudioQuestionSheet {
    StudioAssistantQuestion question;
    Strings strings;
    bool busy = false;
    ui::Action<void(std::string)> onAnswer;
    ui::Action<void()> onSkip;
    ui::Action<void()> onClose;

    struct State {
        platform::Field<std::string> text;
        platform::Field<std::set<std::string>> picked;  // keys of the ticked options
        ui::FocusState<bool> focused;
    };
    ui::View body(ui::Context& c, State& s) const;

    // Several options ticked together only when asked for and there are at least two.
    static bool isMultipleChoice(const StudioAssistantQuestion& question);
    // The text an option shows and answers with: its label, else its value.
    static std::string shownText(const StudioOption& option);
    // An option that stands for "nothing of these" (by its leading words).
    static bool meansNone(const StudioOption& option);
    // Ticks or unticks one option; a choice meaning none excludes every other.
    static void toggle(const StudioAssistantQuestion& question, std::set<std::string>& picked, const StudioOption& option);
    // The answer each way of answering gives, or nothing when it gives none.
    static std::optional<std::string> pickAnswer(const StudioOption& option);
    static std::optional<std::string> choicesAnswer(const StudioAssistantQuestion& question,
                                                    const std::set<std::string>& picked);
    static std::optional<std::string> typedAnswer(const std::string& text);

    static void resetInput(State& s);
    void pick(const StudioOption& option) const;
    void sendChoices(State& s) const;
    void sendTyped(State& s) const;

private:
    ui::View header(ResolvedLanguage lang, bool multiple) const;
    ui::View questionText(ResolvedLanguage lang) const;
    ui::View choices(ResolvedLanguage lang, bool multiple, State& s) const;
    ui::View optionButton(const StudioOption& option) const;
    ui::View toggleRow(const StudioOption& option, State& s) const;
    ui::View sendChoicesButton(ResolvedLanguage lang, State& s) const;
    ui::View freeAnswer(ResolvedLanguage lang, bool multiple, State& s) const;
    ui::View skipButton(ResolvedLanguage lang) const;
};

}  // namespace talvo
