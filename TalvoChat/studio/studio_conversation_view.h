#pragma once
// The scrolling middle of the studio screen: the welcome state with its quick prompts while
// the open chat is empty, else one row per message and the card of the last design; and the
// contents of the two strips the screen shows above the composer (the question bubble and
// the following strip).
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/studio_records.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

class StudioStore;

struct StudioConversationPane {
    ui::ScrollProxy proxy;           // the screen's scroll reader
    ui::Binding<bool> showDesign;    // the screen's design preview flag
    // Whether the closed question's strip shows under the list: it takes the list's foot.
    bool questionStripShown = false;

    ui::View body(ui::Context& c) const;

    static constexpr const char* bottomID = "studio.bottom";

    struct QuickPrompt {
        const char* symbol;
        ui::Color tint;
        const char* titleEnglish;
        const char* titleArabic;
        const char* promptEnglish;
        const char* promptArabic;
    };
    static const std::vector<QuickPrompt>& quickPrompts();
    // Puts the prompt in the draft (whatever it held) and sends it with waiting attachments.
    static void sendQuickPrompt(StudioStore& studio, const QuickPrompt& prompt, ResolvedLanguage lang);
    // "1080 × 1350"; a missing side counts as 0.
    static std::string designSizeText(const DesignCard& design);
    // The plan notice shows for a session without studio access.
    static bool showsPlanNotice(bool hasSession, bool hasStudioAccess) { return hasSession && !hasStudioAccess; }

private:
    ui::View conversation(ui::Context& c) const;
    ui::View welcome(ui::Context& c, ResolvedLanguage lang) const;
    ui::View quickPromptGrid(ui::Context& c, ResolvedLanguage lang) const;
    ui::View designCard(ResolvedLanguage lang, const DesignCard& design) const;
};

// The label of the question strip: who asks, the question, and "Answer".
ui::View studioQuestionBubble(ResolvedLanguage lang, const StudioAssistantQuestion& question);
// The following strip's row content: a spinner, the title and the current step, and "Stop following".
std::vector<ui::View> studioFollowingStrip(ResolvedLanguage lang, StudioStore& studio);

}  // namespace talvo
