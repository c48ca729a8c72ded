#pragma once
// The studio's input panel: the images waiting to be sent, the request's text, and the row
// of the photo picker, the model menu, the options menu and the send (or stop) button. Every
// value lives in the studio store; the screen owns the focus and the picker's selection.
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "platform/ui/binding.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class StudioStore;
struct TalvoModel;

struct StudioComposerView {
    ui::FocusState<bool> focused;                       // the screen's focus of the text field
    ui::Binding<std::vector<std::string>> photoItems;   // the picker's selection, consumed by the screen

    struct State {
        platform::Field<bool> showPhotoPicker{false};
    };
    // The panel's parts, top to bottom (the screen draws the panel around them).
    std::vector<ui::View> parts(ui::Context& c, State& s) const;
    ui::View body(ui::Context& c, State& s) const;

    // The send button works while a turn can start, and while one runs (to stop it).
    static bool sendEnabled(bool canSend, bool isSending) { return canSend || isSending; }
    // The model chip's text: the first catalog entry with the id, else the raw id.
    static std::string selectedModelName(const std::vector<TalvoModel>& catalog, const std::string& id, ResolvedLanguage lang);
    static bool anyOption(const StudioStore& studio);
    // Stops the turn in flight, or takes the focus away and sends the draft with the images.
    static void sendOrStop(StudioStore& studio, const ui::FocusState<bool>& focused);

private:
    ui::View attachmentRow(ui::Context& c) const;
    ui::View textField(ui::Context& c) const;
    ui::View controlRow(ui::Context& c, State& s) const;
    ui::View photoButton(ui::Context& c, State& s) const;
    ui::View modelMenu(ui::Context& c) const;
    ui::View optionsMenu(ui::Context& c) const;
    ui::View sendButton(ui::Context& c) const;
};

}  // namespace talvo
