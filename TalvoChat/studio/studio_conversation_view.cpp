/*
 * Builds the scrolling part of the studio: a welcome page with ready prompts while the thread has
 * no messages, otherwise the message rows and a card for the last design. Both end in the same
 * thin marker view, and changes in the store or in the question strip scroll to it. Tapping a
 * prompt fills the store's draft and sends it, while tapping the design card sets a binding that
 * the owner of the pane supplied. The two free functions at the end build the contents of the
 * question bubble and of the following strip for a caller to place.
 */
#include "TalvoChat/studio/studio_conversation_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/design_preview_sheet.h"
#include "TalvoChat/studio/studio_message_row.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/ui/bidi.h"
#include "platform/system/haptics.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// The tap feedback shared by the quick prompts and the stop-following button.
void lightImpact() { platform::impactHaptic(platform::ImpactStyle::light); }

// Scrolls to the marker that body places last, not to a message, so it works on the welcome page
// as well and also brings the design card into view.
void scrollToBottom(const ScrollProxy& proxy) { proxy.scrollTo(Id(StudioConversationPane::bottomID), UnitPoint::bottom); }

}  // namespace

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid. Each row gives the symbol, the tint, the title in English and Arabic,
// then the prompt in both. The symbol also ends the card's accessibility identifier
// ("studio.prompt.globe"), so two rows must not share one.
const std::vector<StudioConversationPane::QuickPrompt>& StudioConversationPane::quickPrompts() {
    static const std::vector<QuickPrompt> prompts{
        {"globe", Theme::sky, "Landing page", "موقع هبوط",
         "Design a polished landing page for a digital product with pricing and a footer.",
         "صمم لي موقع هبوط أنيقًا لمنتج رقمي، مع قسم أسعار وتذييل."},
        {"paintbrush.pointed", Theme::violet, "Poster", "بوستر", "Design a 1080×1080 poster for a specialty coffee shop.",
         "صمم بوسترًا إعلانيًا لمقهى قهوة مختصة بمقاس 1080×1080."},
        {"photo", Theme::teal, "Image", "صورة", "Generate a cinematic image of a cat riding a bicycle on the moon.",
         "ولّد صورة قطة تقود دراجة على سطح القمر بأسلوب سينمائي."},
        {"hammer", Theme::orange, "Project", "مشروع", "Build me a small task manager web app with a database.",
         "ابنِ لي أداة ويب صغيرة لإدارة المهام مع قاعدة بيانات."},
    };
    return prompts;
}

// The prompt replaces whatever the draft held. It is sent from the draft, through the same call
// with the same arguments as the composer's send button, so a card behaves like typed text.
void StudioConversationPane::sendQuickPrompt(StudioStore& studio, const QuickPrompt& prompt, ResolvedLanguage lang) {
    lightImpact();
    studio.draft = tr(lang, prompt.promptEnglish, prompt.promptArabic);
    // The store decides whether a turn may start; the card does not ask first.
    studio.send(studio.draft.peek(), "send", std::nullopt, true);
}

// A missing side counts as 0: a width of 1080 without a height gives "1080 × 0".
std::string StudioConversationPane::designSizeText(const DesignCard& design) {
    return std::to_string(design.width.value_or(0)) + " × " + std::to_string(design.height.value_or(0));
}

// Chooses between the welcome page and the conversation on each build and sets up the scrolling.
// The callbacks capture a copy of the proxy instead of this, because they run after body has
// returned.
View StudioConversationPane::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const StudioStore& studio = c.env<StudioStore>();
    const bool empty = studio.messages().empty();
    const ScrollProxy scroller = proxy;
    // Just the design's id is watched, so a different design scrolls down, while a new revision
    // under the same id leaves the position alone.
    std::optional<std::string> designID;
    if (const auto& design = studio.lastDesign()) designID = design->id;

    // The triggers differ in how they move. A new scroll revision and an appearing question strip
    // glide down in 0.2 seconds, since the reader is following along; a change of thread or design
    // jumps without animation.
    return ScrollView(Axes::vertical, LazyVStack(HAlign::leading, 18, {
                                          empty ? welcome(c, lang) : conversation(c),
                                          Fill(Color::clear).frame({.height = 2}).id(Id(bottomID)),
                                      })
                                          .padding(EdgeInsets{18, 16, 8, 16}))
        .scrollIndicators(Visibility::hidden)
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively)
        .onChange<int>(studio.scrollRevision(),
                       [scroller] { withAnimation(Animation::easeOut(0.2), [&] { scrollToBottom(scroller); }); })
        .onChange<std::optional<std::string>>(studio.currentThreadID(), [scroller] { scrollToBottom(scroller); })
        .onChange<std::optional<std::string>>(designID, [scroller] { scrollToBottom(scroller); })
        // The strip comes with the question that ends the conversation: its last message's
        // actions stay in view above it.
        .onChange<bool>(questionStripShown, [scroller](const bool&, const bool& shown) {
            // The callback also runs when the strip goes away; the position is then left as it is.
            if (shown) withAnimation(Animation::easeOut(0.2), [&] { scrollToBottom(scroller); });
        });
}

// Must be called with at least one message, since it reads the last one; body keeps to this by
// showing the welcome page for an empty list. The design card follows all the messages, so a
// design without messages has no card.
View StudioConversationPane::conversation(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const StudioStore& studio = c.env<StudioStore>();
    const auto& messages = studio.messages();
    // A reference into the store's list, so the list must not change while the rows are built.
    const std::string& lastID = messages.back().id;
    std::vector<View> rows;
    // One place more than there are messages, for the design card.
    rows.reserve(messages.size() + 1);
    // Each row carries its message's id as the view's id and is told whether that id is the last
    // message's, so ids need to be unique within a thread.
    for (const StudioChatMessage& message : messages)
        rows.push_back(View(StudioMessageRow{message, message.id == lastID}).id(Id(message.id)));
    if (const auto& design = studio.lastDesign()) rows.push_back(designCard(lang, *design));
    return VStack(HAlign::leading, 18, std::move(rows));
}

// The column is built as a list so that the plan notice can be added at the end, below the prompt
// cards, without leaving a gap when it is not needed.
View StudioConversationPane::welcome(Context& c, ResolvedLanguage lang) const {
    const AccountStore& session = c.env<AccountStore>();
    std::vector<View> column{
        View(TalvoOrb{62, true}).padding(Edge::top, 18),
        VStack(HAlign::center, 4, {
            Text(tr(lang, "What are we building today?", "ماذا نبني اليوم؟")).font(Font::system(23, Weight::bold, Design::rounded)),
            Text(tr(lang, "Ask for a site, a design, an image or a whole project.", "اطلب موقعًا أو تصميمًا أو صورة أو مشروعًا كاملًا."))
                .font(Font::system(13))
                .foregroundStyle(Hierarchy::secondary),
        })
            .multilineTextAlignment(TextAlignment::center),
        quickPromptGrid(c, lang).padding(Edge::top, 4),
    };
    // The notice depends on whether there is a token and on the account's studio access. It only
    // informs: the cards above it can still be tapped.
    if (showsPlanNotice(session.token().has_value(), session.hasStudioAccess()))
        column.push_back(Text(tr(lang, "Your plan may not include the full studio. The server will say so if it isn't enabled.",
                                 "حسابك على الخطة الحالية قد لا يملك الاستوديو الكامل. ستظهر رسالة من الخادم إن كان غير مفعّل."))
                             .font(Font::system(10.5))
                             .foregroundStyle(Hierarchy::tertiary)
                             .multilineTextAlignment(TextAlignment::center)
                             .padding(Edges::horizontal, 12)
                             .accessibilityIdentifier("studio.planNotice"));
    // The first frame caps the column at 620 points; the second takes the whole width, which keeps
    // the column in the middle of a wide screen.
    return VStack(HAlign::center, 16, std::move(column)).frame({.maxWidth = 620}).frame({.maxWidth = Infinity});
}

// Lays the prompts out in two flexible columns, so four prompts make two rows of two.
View StudioConversationPane::quickPromptGrid(Context& c, ResolvedLanguage lang) const {
    StudioStore* studio = &c.env<StudioStore>();
    const Shape card = Theme::rounded(16);
    std::vector<View> cards;
    for (const QuickPrompt& prompt : quickPrompts()) {
        const View label = Theme::surfaceWithHairline(VStack(HAlign::leading, 6, {
                               View(ToolIcon{.symbol = prompt.symbol, .tint = prompt.tint, .size = 28}),
                               Text(tr(lang, prompt.titleEnglish, prompt.titleArabic)).font(Font::system(12.5, Weight::semibold)),
                           })
                               .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                               .padding(11), card, {.fill = Theme::surface.opacity(0.8)});
        // The action holds its own copy of the prompt and the language the card was built with, so
        // the text sent matches the title shown. The store is held by pointer and has to outlive
        // the card.
        cards.push_back(Button(label, [studio, prompt, lang] { sendQuickPrompt(*studio, prompt, lang); })
                            .buttonStyle(TalvoPressStyle{.scale = 0.97})
                            .accessibilityIdentifier(std::string("studio.prompt.") + prompt.symbol));
    }
    return LazyVGrid({GridItem::flexible(10), GridItem::flexible(10)}, 9, std::move(cards));
}

// The card's tap does not open the preview itself: it sets the showDesign binding to true and
// leaves the presenting to whoever holds it. The title falls back to "New design" only when it is
// missing; an empty title stays empty.
View StudioConversationPane::designCard(ResolvedLanguage lang, const DesignCard& design) const {
    const Binding<bool> preview = showDesign;
    const Shape panel = Theme::rounded(18);
    // The thumbnail is requested with the design's revision as well as its path, and the path is
    // made from the id, which stays the same across revisions.
    const View label =
        HStack(VAlign::center, 12, {
                   View(TalvoAuthorizedImage{TalvoAppAPI::designExportPath(design.id, 1), ContentMode::fill, design.revision})
                       .frame(76, 76)
                       .clipShape(Theme::rounded(14)),
                   VStack(HAlign::leading, 3, {
                       Text(tr(lang, "Design ready", "تصميم جاهز")).font(Font::system(10.5, Weight::semibold)).foregroundStyle(Theme::accent),
                       Text(outsideText(design.title.value_or(tr(lang, "New design", "تصميم جديد")))).font(Font::system(14, Weight::semibold)).lineLimit(1),
                       Text(designSizeText(design)).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
                   }),
                   Spacer(),
                   Image(Symbol{"arrow.up.right"}).font(Font::system(12, Weight::semibold)).foregroundStyle(Theme::accent),
               })
            .padding(11)
            .background(Theme::surface, panel)
            .overlay(panel.stroke(Theme::accent.opacity(0.25), 1));
    return Button(label, [preview] { preview.set(true); })
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .accessibilityIdentifier("studio.designCard");
}

// Gives the contents only. "Answer" is plain text and the bubble has no tap action, so the caller
// has to make it tappable. A question without text shows "Choose an answer"; a long one is cut to
// a single line.
View studioQuestionBubble(ResolvedLanguage lang, const StudioAssistantQuestion& question) {
    return HStack(VAlign::center, 10, {
               Image(Symbol{"questionmark.bubble.fill"}).font(Font::system(14, Weight::semibold)).foregroundStyle(Theme::accent),
               VStack(HAlign::leading, 1, {
                   Text(tr(lang, "A question from Talvo", "سؤال من تالفو"))
                       .font(Font::system(10.5, Weight::semibold))
                       .foregroundStyle(Hierarchy::secondary),
                   Text(question.question.value_or(tr(lang, "Choose an answer", "اختر إجابة")))
                       .font(Font::system(12.5, Weight::medium))
                       .lineLimit(1),
               }),
               Spacer(8),
               Text(tr(lang, "Answer", "إجابة")).font(Font::system(12, Weight::semibold)).foregroundStyle(Theme::accent),
           })
        .padding(Edges::horizontal, 16)
        .padding(Edges::vertical, 10);
}

// Returns the separate pieces instead of a finished row, so the caller supplies the horizontal
// container; the spacer among them then pushes the stop button to the far end.
std::vector<View> studioFollowingStrip(ResolvedLanguage lang, StudioStore& studio) {
    std::vector<View> titles{Text(tr(lang, "Following the running build…", "جارٍ متابعة البناء…")).font(Font::system(12, Weight::semibold))};
    // The second line appears only when there is an active task with a step that is present and
    // not empty. Otherwise the title stands alone, with no blank line under it.
    if (const auto& task = studio.activeTask(); task && task->current_step && !task->current_step->empty())
        titles.push_back(Text(*task->current_step)
                             .font(Font::system(10, Weight::regular, Design::monospaced))
                             .foregroundStyle(Hierarchy::secondary)
                             .lineLimit(1)
                             .accessibilityIdentifier("studio.followStep"));
    // The button's action runs after this function has returned, so it captures a pointer to the
    // store, which must outlive the strip.
    StudioStore* store = &studio;
    return {
        ProgressView().controlSize(ControlSize::small),
        VStack(HAlign::leading, 1, std::move(titles)),
        Spacer(),
        Button(Text(tr(lang, "Stop following", "إيقاف المتابعة")).font(Font::system(10.5, Weight::semibold)).foregroundStyle(Theme::accent),
               [store] {
                   lightImpact();
                   store->stopFollowing();
               })
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("studio.stopFollowing"),
    };
}

}  // namespace talvo
