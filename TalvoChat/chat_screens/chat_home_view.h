#pragma once
// The empty-chat home screen: a greeting, the current model (or where to go when chat is
// not usable yet), six ready-made requests, the recent conversations and a disclaimer.
// Every action goes to a holder: a send, a request flag, the studio draft or the tab.
#include "TalvoChat/foundation/language.h"
#include "platform/ui/action.h"
#include "platform/ui/view.h"

#include <array>
#include <functional>
#include <string>

namespace talvo {

struct ChatHomeView {
    struct Suggestion {
        std::string icon;
        ui::Color tint;
        std::string ar, en, detailAr, detailEn, promptAr, promptEn;  // an empty promptEn: the photo card
        bool isPhotoCard() const { return promptEn.empty(); }
    };
    static const std::array<Suggestion, 6>& suggestions();

    // The model picker sheet's content, supplied by the shell.
    ui::Action<ui::View()> modelPicker;

    struct State {
        bool showModels = false;
    };
    // The screen's parts, outermost first: the greeting, the account area (the model chip, the
    // studio card or the sign-in card), the suggestion cards, the recent section with its
    // chips, and the disclaimer.
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ChatHomeView&) const = default;

    // A suggestion card's tap, on the holders of `holders`: the photo card asks for the
    // camera; a text card sends, goes to the studio, or waits in the draft for the account link.
    static void runSuggestion(const ui::Environment& holders, const Suggestion& suggestion);
};

}  // namespace talvo
