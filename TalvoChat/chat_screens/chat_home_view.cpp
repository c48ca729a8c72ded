/*
 * Lays out the chat's home screen and turns its taps into changes of shared state. body reads the
 * settings and stores from the environment, has the helpers above it build the parts, and stacks
 * them once the available height is known. Most taps only set something for another screen to act
 * on, such as a draft, a selected tab or a request flag; the model sheet is the one presented
 * here. The account area and runSuggestion make the same three-way choice (chat usable, account
 * token present, neither) and have to stay in step, or a card would promise one thing and a
 * suggestion do another.
 */
#include "TalvoChat/chat_screens/chat_home_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/composer_view.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/ui/bidi.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_input.h"

#include <algorithm>

namespace talvo {

using namespace ui;

namespace {

// The recent section only where the screen is tall enough to show it without scrolling.
constexpr double recentSectionMinHeight = 640;
// An upper limit, not a fixed number: fewer conversations give fewer chips.
constexpr std::size_t recentChipCount = 5;

// What the account cards differ in; the rest of their look is shared.
struct AccountCardLook {
    // A card has to give these three; the defaults below cover the rest, and each caller overrides
    // only what sets its card apart.
    std::string icon, title, detail;
    double titleSize = 14, detailSize = 12;
    bool multiline = false;
    ShapeStyle border = Theme::hairline;
    double borderWidth = 0.8;
};

// Shared by the studio and sign-in cards. The action is moved into the button, and the identifier
// is set on the button before the outer padding is added, so that padding stays outside the card's
// own surface.
View accountCard(const AccountCardLook& card, std::function<void()> action, const std::string& identifier) {
    View title = Text(card.title).font(Font::system(card.titleSize, Weight::semibold));
    View detail = Text(card.detail).font(Font::system(card.detailSize)).foregroundStyle(Color::secondary);
    // Modifiers return a new view, so the result has to be assigned back. This changes only how
    // wrapped lines align; neither text has a line limit in either case.
    if (card.multiline) {
        title = title.multilineTextAlignment(TextAlignment::leading);
        detail = detail.multilineTextAlignment(TextAlignment::leading);
    }
    const View label = HStack(VAlign::center, 13, {
                               Image(Symbol{card.icon})
                                   .font(Font::system(16, Weight::semibold))
                                   .foregroundStyle(Color::white)
                                   .frame(36, 36)
                                   .background(Circle().fill(Theme::accentGradient())),
                               VStack(HAlign::leading, 3, {title, detail}),
                               Spacer(4),
                               Image(Symbol{"chevron.forward"}).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::tertiary),
                           })
                           .padding(14);
    return Button(Theme::surfaceWithHairline(label, Theme::rounded(18), {.border = card.border, .borderWidth = card.borderWidth}),
                  std::move(action))
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .accessibilityIdentifier(identifier)
        .padding(Edge::top, 16)
        .padding(Edges::horizontal, 2);
}

// ---- the parts, outermost first ----

View heroTitle(ResolvedLanguage lang) {
    // The title stays on one line and may shrink to 0.8 of its size, from 26 down to 20.8 points,
    // which gives narrow screens and longer wording some room.
    return Text(tr(lang, "How can I help today?", "كيف أساعدك اليوم؟"))
        .font(Font::system(26, Weight::bold, Design::rounded))
        .multilineTextAlignment(TextAlignment::center)
        .lineLimit(1)
        .minimumScaleFactor(0.8)
        .padding(Edges::horizontal, 24);
}

View heroSubtitle(ResolvedLanguage lang) {
    return Text(tr(lang, "Ask Talvo, or start with an idea.", "اسأل تالفو، أو ابدأ من فكرة."))
        .font(Font::system(14.5))
        .foregroundStyle(Color::secondary)
        .multilineTextAlignment(TextAlignment::center)
        .padding(Edge::top, 5);
}

// The current model; a tap opens the model picker.
View modelChip(AppSettings& settings, ResolvedLanguage lang, ChatHomeView::State& s) {
    // The language picks between the model's two names, and the speed label is translated
    // separately. The dot takes its colour from the model's own hex value, so it changes with the
    // selection.
    const TalvoModel model = settings.selectedModel();
    const bool arabic = lang == ResolvedLanguage::arabic;
    const View label = HStack(VAlign::center, 7, {
                               Circle().fill(colorFromHex(model.colorHex)).frame(7, 7),
                               Text(ui::outsideText(arabic ? model.arabicName : model.englishName)).font(Font::system(13, Weight::semibold)),
                               Text("·").foregroundStyle(Color::tertiary),
                               Text(speedLabel(model.speed, lang)).font(Font::system(12, Weight::medium)).foregroundStyle(Color::secondary),
                               Image(Symbol{"chevron.down"}).font(Font::system(9, Weight::bold)).foregroundStyle(Color::secondary),
                           })
                           .padding(Edges::horizontal, 13)
                           .frame({.height = 33});
    // The tap runs long after this function has returned. It keeps a plain pointer to the settings
    // and a reference to the screen's state, so both must outlive the view. Setting showModels is
    // enough to open the sheet, because body binds the sheet to that same field.
    AppSettings* holder = &settings;
    return Button(Theme::surfaceWithHairline(label, Theme::capsule()),
                  [holder, &s] {
                      chatTapHaptic(*holder);
                      s.showModels = true;
                  })
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .accessibilityLabel(tr(lang, "Choose model", "اختر النموذج"))
        .padding(Edge::top, 11);
}

// Chat is not usable but the account has a session: continue in the studio.
View studioCard(AppSettings& settings, AppNavigation& navigation, ResolvedLanguage lang) {
    // The pointers serve the tap handler, which owns neither object. The tap only switches tabs
    // and leaves the studio's draft alone; carrying a prompt over is done by runSuggestion.
    AppSettings* holder = &settings;
    AppNavigation* tabs = &navigation;
    return accountCard({.icon = "sparkles",
                        .title = tr(lang, "Account connected — continue in Studio", "حسابك متصل — تابع في الاستوديو"),
                        .detail = tr(lang, "Saved chats, projects and designs on your Talvo account.",
                                     "محادثات محفوظة ومشاريع وتصاميم على حساب تالفو."),
                        .multiline = true,
                        .border = Theme::accent.opacity(0.25),
                        .borderWidth = 1},
                       [holder, tabs] {
                           chatTapHaptic(*holder);
                           tabs->select(AppTab::studio);
                       },
                       "chat.home.studioCard");
}

// Neither chat nor a session: sign in.
View signInCard(AppSettings& settings, ChatStore& chat, ResolvedLanguage lang) {
    // The tap raises authRequested and does nothing else, so the sign-in itself is up to whoever
    // watches that flag. The chat draft is not touched, unlike when a suggestion leads to sign-in.
    AppSettings* holder = &settings;
    ChatStore* store = &chat;
    return accountCard({.icon = "person.crop.circle.badge.checkmark",
                        .title = tr(lang, "Sign in to Talvo", "ادخل بحساب تالفو"),
                        .detail = tr(lang, "Use email and code, or the link page.", "بالبريد والرمز، أو من صفحة الربط."),
                        .titleSize = 14.5,
                        .detailSize = 12.5},
                       [holder, store] {
                           chatTapHaptic(*holder);
                           store->authRequested = true;
                       },
                       "chat.home.signInCard");
}

// One ready-made request; a tap runs it (ChatHomeView::runSuggestion).
View suggestionCard(const ChatHomeView::Suggestion& suggestion, const Context& home, ResolvedLanguage lang) {
    // Both languages travel with the suggestion, and one is picked here for the title and the
    // detail. The prompt is not picked yet: runSuggestion does that when the card is tapped.
    const bool arabic = lang == ResolvedLanguage::arabic;
    const Color tint = suggestion.tint;
    const View label = VStack(HAlign::leading, 7, {
                               HStack(VAlign::top, std::nullopt, {
                                   View(ToolIcon{.symbol = suggestion.icon, .tint = tint}),
                                   Spacer(2),
                                   Image(Symbol{"arrow.up"})
                                       .font(Font::system(9, Weight::bold))
                                       .foregroundStyle(tint.opacity(0.6))
                                       .frame(21, 21)
                                       .background(Circle().fill(tint.opacity(0.1))),
                               }),
                               Text(arabic ? suggestion.ar : suggestion.en)
                                   .font(Font::system(13.5, Weight::semibold))
                                   .foregroundStyle(Color::primary)
                                   .multilineTextAlignment(TextAlignment::leading)
                                   .lineLimit(1),
                               Text(arabic ? suggestion.detailAr : suggestion.detailEn)
                                   .font(Font::system(11))
                                   .foregroundStyle(Color::secondary)
                                   .multilineTextAlignment(TextAlignment::leading)
                                   .lineLimit(1),
                           })
                           .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                           .padding(12);
    // One tint colours the whole card at falling strengths: 0.6 for the arrow, 0.1 for the disc
    // behind it and 0.05 here, where it fades into the surface colour towards the opposite corner.
    const ShapeStyle wash = LinearGradient{Gradient({tint.opacity(0.05), Theme::surface.opacity(0.85)}), UnitPoint::topLeading,
                                           UnitPoint::bottomTrailing};
    // The context and the suggestion are copied into the tap, since both references may be gone by
    // then. The whole environment goes along because which stores are needed is known only at tap
    // time. The view's id comes from the English prompt, so it survives a language change, but two
    // suggestions with the same English prompt would collide.
    return Button(Theme::surfaceWithHairline(label, Theme::rounded(18), {.fill = wash}),
                  [home, suggestion] { ChatHomeView::runSuggestion(home.environment(), suggestion); })
        .buttonStyle(TalvoPressStyle{.scale = 0.975})
        .accessibilityIdentifier("chat.home.suggestion." + suggestion.icon)
        .id(Id(suggestion.promptEn));
}

View suggestionGrid(const Context& home, ResolvedLanguage lang) {
    std::vector<View> cards;
    for (const ChatHomeView::Suggestion& suggestion : ChatHomeView::suggestions())
        cards.push_back(suggestionCard(suggestion, home, lang));
    // Spacing on a grid item is the gap to the next column, so it is set on the first of the two
    // only. Six cards in two columns make three rows, also 10 points apart.
    GridItem leadingColumn = GridItem::flexible(10, Infinity);
    leadingColumn.spacing = 10;
    return LazyVGrid({leadingColumn, GridItem::flexible(10, Infinity)}, 10, std::move(cards)).padding(Edge::top, 14);
}

// One recent conversation; a tap opens it.
View recentChip(const Conversation& conversation, AppSettings& settings, ChatStore& chat) {
    AppSettings* holder = &settings;
    ChatStore* store = &chat;
    // The tap keeps a copy of the id instead of the conversation, which may have changed or gone
    // from the store by the time the chip is tapped.
    const UUID id = conversation.id;
    const View label = HStack(VAlign::center, 7, {
                               Image(Symbol{conversation.isPinned ? "pin.fill" : "bubble.left"})
                                   .font(Font::system(10.5, Weight::medium))
                                   .foregroundStyle(Theme::accent),
                               Text(conversation.title).font(Font::system(12.5, Weight::medium)).lineLimit(1),
                           })
                           .foregroundStyle(Color::primary)
                           .padding(Edges::horizontal, 12)
                           .frame({.height = 34});
    // The id is built from the conversation's UUID, so a chip keeps its identity when its title,
    // pin or place in the row changes.
    return Button(Theme::surfaceWithHairline(label, Theme::capsule(), {.fill = Theme::surface.opacity(0.85)}),
                  [holder, store, id] {
                      chatTapHaptic(*holder);
                      store->selectConversation(id);
                  })
        .buttonStyle(TalvoPressStyle{})
        .id(Id("recent." + id.uuidString()));
}

// The newest conversations as chips, with a way to all of them in the sidebar.
View recentSection(const std::vector<const Conversation*>& ordered, AppSettings& settings, ChatStore& chat, ResolvedLanguage lang) {
    std::vector<View> chips;
    // Takes the front of the order the store gives, without sorting again: 7 conversations yield 5
    // chips, 3 yield 3. An empty list would leave a heading over an empty row, so body checks for
    // that before showing the section.
    for (std::size_t i = 0; i < ordered.size() && i < recentChipCount; ++i) chips.push_back(recentChip(*ordered[i], settings, chat));
    AppSettings* holder = &settings;
    ChatStore* store = &chat;
    // The row's height of 38 is the chip's 34 plus 2 points of padding above and below. Changing
    // the chip height means changing this too, or the chips get clipped or float in spare space.
    return VStack(HAlign::leading, 7, {
                      HStack(VAlign::center, 8, {
                          Text(tr(lang, "Pick up where you left off", "تابع من حيث توقفت"))
                              .font(Font::system(12, Weight::semibold))
                              .foregroundStyle(Color::secondary),
                          Spacer(),
                          Button(Text(tr(lang, "View all", "عرض الكل")).font(Font::system(11.5, Weight::semibold)).foregroundStyle(Theme::accent),
                                 [holder, store] {
                                     chatTapHaptic(*holder);
                                     store->showSidebar = true;
                                 })
                              .buttonStyle(ButtonStyle::plain()),
                      }),
                      ScrollView(Axes::horizontal, HStack(VAlign::center, 8, std::move(chips)).padding(Edges::vertical, 2))
                          .scrollIndicators(Visibility::hidden)
                          .frame({.height = 38}),
                  })
        .padding(Edge::top, 12);
}

View disclaimer(ResolvedLanguage lang) {
    return Text(tr(lang, "Talvo can make mistakes. Check important info.", "تالفو قد يخطئ. تحقق من المعلومات المهمة."))
        .font(Font::system(11))
        .foregroundStyle(Color::tertiary)
        .multilineTextAlignment(TextAlignment::center)
        .padding(Edge::top, 10)
        .padding(Edge::bottom, 6);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. After the symbol and tint, each row gives title, detail and prompt, the Arabic text
// before the English in each pair. Keep that order, as swapped strings would still compile. A
// seventh row needs the array size raised in the declaration as well.
const std::array<ChatHomeView::Suggestion, 6>& ChatHomeView::suggestions() {
    static const std::array<Suggestion, 6> list{{
        {"list.bullet.clipboard", Theme::accent, "خطة مشروع", "Project plan", "من الفكرة إلى الإطلاق", "From idea to launch",
         "اكتب لي خطة مشروع واضحة من البداية إلى الإطلاق.", "Write a clear project plan from start to launch."},
        {"lightbulb", Theme::violet, "اشرح فكرة", "Explain an idea", "بأسلوب بسيط ومثال", "Simply, with an example",
         "اشرح لي فكرة معقدة بأسلوب بسيط مع مثال.", "Explain a complex idea simply, with an example."},
        {"chevron.left.forwardslash.chevron.right", Theme::sky, "راجع كودًا", "Review code", "تحسينات عملية",
         "Practical improvements", "راجع هذا الكود واقترح تحسينات عملية:",
         "Review this code and suggest practical improvements:"},
        {"camera.viewfinder", Theme::teal, "صوّر واسأل", "Snap and ask", "التقط صورة وحلّلها", "Capture a photo, get insight",
         "", ""},
        {"pencil.and.scribble", Theme::orange, "ساعدني في الكتابة", "Help me write", "نص واضح وجذاب", "Clear, engaging copy",
         "ساعدني في كتابة نص واضح وجذاب عن", "Help me write a clear, engaging piece about"},
        {"translate", Theme::cyan, "ترجم نصًا", "Translate", "بين العربية والإنجليزية", "Between Arabic and English",
         "ترجم لي هذا النص مع الحفاظ على المعنى والأسلوب:", "Translate this text while preserving meaning and tone:"},
    }};
    return list;
}

// Works from the environment alone, with no view or screen state, so a card's tap can call it with
// its copied context. Stores are looked up as a branch needs them.
void ChatHomeView::runSuggestion(const Environment& holders, const Suggestion& suggestion) {
    AppSettings& settings = holderIn<AppSettings>(holders);
    ChatStore& chat = holderIn<ChatStore>(holders);
    chatTapHaptic(settings);
    // Checked before the account, so the photo card asks for the camera even when chat is not
    // usable yet. It has no use for a prompt, hence the early return.
    if (suggestion.isPhotoCard()) {
        chat.cameraRequested = true;
        return;
    }
    const ResolvedLanguage lang = resolved(settings.language.peek());
    const std::string prompt = lang == ResolvedLanguage::arabic ? suggestion.promptAr : suggestion.promptEn;
    // The first match wins. With chat usable the prompt is sent at once and the draft stays as it
    // is, even if there is also a token. With only a token it becomes the studio's draft, set
    // before the tab switches so that it is there when the studio appears. With neither it waits
    // in the chat's draft while sign-in is requested, so the choice is not lost.
    if (settings.canChat()) {
        chat.send(prompt, {});
    } else if (holderIn<AccountStore>(holders).token.peek().has_value()) {
        holderIn<StudioStore>(holders).draft = prompt;
        holderIn<AppNavigation>(holders).select(AppTab::studio);
    } else {
        chat.draft = prompt;
        chat.authRequested = true;
    }
}

View ChatHomeView::body(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    ChatStore& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = chatLanguage(settings);

    // The account area: the model chip, else the studio card, else the sign-in card.
    const View account = settings.canChat()                            ? modelChip(settings, lang, s)
                         : c.env<AccountStore>().token().has_value()   ? studioCard(settings, c.env<AppNavigation>(), lang)
                                                                       : signInCard(settings, chat, lang);
    // The parts are built here, while body runs, and not inside the reader below, which gets them
    // as finished views by value.
    const View grid = suggestionGrid(c, lang);
    const auto ordered = chat.orderedConversations();
    const View recent = recentSection(ordered, settings, chat, lang);
    // Kept as a plain bool so that the reader's closure need not hold the list, whose pointers may
    // not stay good for as long as the closure does.
    const bool hasRecent = !ordered.empty();

    // A local copy lets the sheet's closure capture the picker itself and not this view, which may
    // be gone when the sheet opens.
    auto picker = modelPicker;
    // The height is needed twice: to decide on the recent section and to stretch the content to
    // fill the screen.
    return GeometryReader([=](const GeometryProxy& proxy) {
               std::vector<View> column{
                   Spacer(6),
                   View(TalvoOrb{70, true}).padding(Edge::bottom, 14),
                   heroTitle(lang),
                   heroSubtitle(lang),
                   account,
                   grid,
               };
               // Both conditions must hold. With some history, a height of 640 or 700 shows the
               // section and 600 leaves it out; without history no height does.
               if (hasRecent && proxy.size.height >= recentSectionMinHeight) column.push_back(recent);
               column.push_back(Spacer(8));
               column.push_back(disclaimer(lang));
               // The inner frame caps the column at 620 points, and the outer one takes the full
               // width and so centres it. At a width of 1000, the padding leaves 960 and the
               // column has 190 points free on each side; at 390 it simply gets 350. The minimum
               // height makes short content fill the screen from the top, while taller content
               // scrolls.
               return ScrollView(VStack(HAlign::center, 0, std::move(column))
                                     .frame({.maxWidth = 620})
                                     .frame({.maxWidth = Infinity})
                                     .padding(Edges::horizontal, 20)
                                     .frame({.minHeight = proxy.size.height, .alignment = Alignment::top}))
                   .scrollIndicators(Visibility::hidden)
                   .scrollBounceBehavior(true)
                   .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively);
           })
        .sheet(Binding<bool>::to(s.showModels), [picker] {
            // The picker is optional: if none was supplied, the sheet opens empty and no empty
            // function is called.
            View content = picker ? picker() : EmptyView();
            return content.presentationDetents({PresentationDetent::medium, PresentationDetent::large})
                .presentationDragIndicator(Visibility::visible);
        });
}

}  // namespace talvo
