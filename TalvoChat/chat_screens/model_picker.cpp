/*
 * Builds the sheet where the user picks a model, grouped by speed. Each evaluation reads the
 * settings and the chat store into one set of facts, sorts the catalog into sections, and passes
 * both down to free functions that build the header, an optional error line and the scrolling
 * list. Choosing a row writes the model's ID to the settings and closes the sheet. The list is
 * also refreshed from the store when the sheet appears, if the settings allow chatting, and on
 * demand from the header.
 */
#include "TalvoChat/chat_screens/model_picker.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/bidi.h"
#include "platform/ui/progress.h"
#include "platform/ui/keyboard.h"

namespace talvo {

using namespace ui;

// Serves both as the section title and as the badge on each row, so the two agree. With no default
// case, a compiler that checks enum switches can point out a speed added later; the empty text
// after the switch covers values outside the enum.
std::string speedText(TalvoModel::Speed speed, ResolvedLanguage language) {
    switch (speed) {
    case TalvoModel::Speed::flash: return tr(language, "Fast", "سريع");
    case TalvoModel::Speed::balanced: return tr(language, "Balanced", "متوازن");
    case TalvoModel::Speed::deep: return tr(language, "Deep", "تفكير عميق");
    }
    return {};
}

// Sections follow the order of the speeds listed in the loop, and models keep their catalog order
// within a section. A catalog of deep A, flash B, deep C gives Fast with B, then Deep with A and
// C, and no Balanced section.
std::vector<ModelSection> ModelPickerView::sections(const AppSettings& settings, ResolvedLanguage language) {
    const std::vector<TalvoModel> catalog = TalvoModel::catalog(settings.discoveredModels());
    std::vector<ModelSection> out;
    // A speed missing from this list would leave its models out of the picker, so a new one has to
    // be added here as well as in speedText.
    for (const auto speed : {TalvoModel::Speed::flash, TalvoModel::Speed::balanced, TalvoModel::Speed::deep}) {
        ModelSection section{speedText(speed, language), {}};
        for (const TalvoModel& m : catalog)
            if (m.speed == speed) section.models.push_back(m);
        // Leaving out empty sections means an index in the result counts the sections shown, not
        // the speeds.
        if (!section.models.empty()) out.push_back(std::move(section));
    }
    return out;
}

namespace {

// A plain function taking the pointer by value, so the coroutine's frame holds its own copy and
// does not lean on the captures of the lambda that starts it. When chatting is not possible it
// ends without asking for models.
platform::Task<void> refreshOnAppear(ChatStore* chat) {
    if (chat->settings.canChat()) co_await chat->refreshModels();
}

// The model's colour as a soft disc with a lit dot in its middle.
View modelMark(Color tint) {
    return ZStack({
        Circle()
            .fill(LinearGradient{Gradient({tint.opacity(0.24), tint.opacity(0.07)}), UnitPoint::topLeading, UnitPoint::bottomTrailing})
            .frame(40, 40),
        Circle().fill(tint).frame(10, 10).shadow(tint.opacity(0.6), 4, 0, 0),
        Circle().stroke(tint.opacity(0.3), 0.8).frame(40, 40),
    });
}

// The names give way (they truncate) so that the badges keep their words whole on one line.
std::vector<View> modelNames(const TalvoModel& model, ResolvedLanguage lang) {
    // Both names are shown whatever the language, the Arabic one first; the language affects just
    // the badge after them.
    std::vector<View> names = {
        Text(ui::outsideText(model.arabicName)).font(Font::system(15.5, Weight::semibold)).foregroundStyle(Hierarchy::primary).lineLimit(1),
        Text(ui::outsideText(model.englishName)).font(Font::system(11.5, Weight::medium)).foregroundStyle(Hierarchy::tertiary).lineLimit(1),
    };
    // Marks the fixed default model, which need not be the selected one, so a row can carry this
    // badge, the check mark, both or neither.
    if (model.id == ModelPickerView::defaultModelID) {
        names.push_back(Text(tr(lang, "Default", "الافتراضي"))
                            .lineLimit(1)
                            .fixedSize()
                            .font(Font::system(9.5, Weight::semibold))
                            .foregroundStyle(Theme::accent)
                            .padding(Edges::horizontal, 6)
                            .frame({.height = 18})
                            .background(Theme::accent.opacity(0.1), Capsule(RoundedCornerStyle::continuous)));
    }
    return names;
}

// The speed class, and the check mark on the selected model.
std::vector<View> modelBadges(const TalvoModel& model, bool selected, ResolvedLanguage lang) {
    std::vector<View> badges = {Text(speedText(model.speed, lang))
                                    .lineLimit(1)
                                    .fixedSize()
                                    .font(Font::system(10.5, Weight::medium))
                                    .foregroundStyle(Hierarchy::secondary)
                                    .padding(Edges::horizontal, 7)
                                    .frame({.height = 20})
                                    .background(Theme::surface, Capsule(RoundedCornerStyle::continuous))};
    // Comes second in the trailing column, so the check mark sits below the speed badge and the
    // badge keeps its place when the selection moves.
    if (selected)
        badges.push_back(Image(Symbol{"checkmark.circle.fill"}).font(Font::system(19)).foregroundStyle(Theme::accent).accessibilityIdentifier("model.selected"));
    return badges;
}

// Selection changes the fill and border here and adds the check mark through modelBadges. The
// content shape makes the whole rounded box take the tap, including the gap left by the spacer.
View modelRow(const TalvoModel& model, bool selected, ResolvedLanguage lang, const std::function<void()>& choose) {
    const Shape box = RoundedRectangle(18, RoundedCornerStyle::continuous);
    const View label = Theme::surfaceWithHairline(HStack(VAlign::top, 13,
                              {
                                  modelMark(colorFromHex(model.colorHex)),
                                  VStack(HAlign::leading, 3,
                                         {
                                             HStack(VAlign::center, 6, modelNames(model, lang)),
                                             Text(ui::outsideText(lang == ResolvedLanguage::arabic ? model.taglineAr : model.taglineEn))
                                                 .font(Font::system(12.5))
                                                 .foregroundStyle(Hierarchy::secondary)
                                                 .multilineTextAlignment(TextAlignment::leading)
                                                 .lineLimit(2),
                                         }),
                                  Spacer(4),
                                  VStack(HAlign::trailing, 8, modelBadges(model, selected, lang)),
                              })
                           .padding(14), box,
                               {.fill = selected ? Theme::elevatedSurface : Theme::surface.opacity(0.65),
                                .border = selected ? Theme::accent.opacity(0.35) : Theme::hairline})
                           .contentShape(box);
    return Button(label, choose).buttonStyle(TalvoPressStyle{.scale = 0.985}).accessibilityIdentifier("model." + model.id);
}

// What the sheet's parts read of the settings and the chat store, once per evaluation.
struct PickerFacts {
    // body() fills these fields by position, so their order must match its initializer. Swapping
    // neighbours of the same type, such as canChat and refreshing, would still compile and give
    // wrong values.
    ResolvedLanguage lang;
    bool haptics = false;
    std::string selectedID;
    bool canChat = false;
    bool refreshing = false;
    std::optional<std::string> refreshError;
    // A copy of the action, so the close button and the rows can each keep their own after the
    // facts are gone.
    EnvironmentAction dismiss;
};

View refreshControl(const PickerFacts& f, ChatStore* chat) {
    // The spinner takes the button's place, so a second refresh cannot be started from here while
    // one runs.
    if (f.refreshing) return ProgressView().controlSize(ControlSize::small).accessibilityIdentifier("models.refreshing");
    // Copied out because the facts are a local of body() and the tap comes after it has returned.
    const bool haptics = f.haptics;
    return View(GlassCircle{"arrow.clockwise", 38, Color::primary,
                            [chat, haptics] {
                                if (haptics) platform::impactHaptic(platform::ImpactStyle::light);
                                // Detached because the tap handler is not a coroutine and cannot
                                // wait; progress and failure come back through the store's state,
                                // read at the next evaluation.
                                chat->refreshModels().detach();
                            }})
        .accessibilityLabel(tr(f.lang, "Refresh models", "تحديث النماذج"));
}

// The title and its line, the refresh control and the close button.
View header(const PickerFacts& f, ChatStore* chat) {
    const ResolvedLanguage lang = f.lang;
    const EnvironmentAction dismiss = f.dismiss;
    return HStack(VAlign::center, std::nullopt,
                  {
                      VStack(HAlign::leading, 3,
                             {
                                 Text(tr(lang, "Choose a model", "اختر النموذج"))
                                     .font(Font::system(22, Weight::bold, Design::rounded))
                                     .foregroundStyle(Hierarchy::primary),
                                 Text(tr(lang, "Each model has its own speed and thinking style.",
                                         "كل نموذج له سرعته وطريقة تفكيره."))
                                     .font(Font::system(12.5))
                                     .foregroundStyle(Hierarchy::secondary),
                             }),
                      Spacer(),
                      refreshControl(f, chat),
                      View(GlassCircle{"xmark", 38, Color::primary, [dismiss] { dismiss(); }})
                          .accessibilityLabel(tr(lang, "Close", "إغلاق")),
                  })
        .padding(EdgeInsets{20, 20, 14, 20});
}

View refreshErrorLine(const std::string& error) {
    return Text(error)
        .font(Font::system(12))
        .foregroundStyle(Theme::danger)
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .padding(Edges::horizontal, 20)
        .padding(Edges::bottom, 8)
        .accessibilityIdentifier("models.error");
}

// The first title has 4 points above it and later ones 14, which sets the groups apart. The index
// also gives each title an identity of its own among the rows, such as section.0.
View sectionTitle(const std::string& title, std::size_t index) {
    return Text(title)
        .font(Font::system(11.5, Weight::semibold))
        .foregroundStyle(Hierarchy::tertiary)
        .textCase(TextCase::uppercase)
        .tracking(0.5)
        .padding(Edges::horizontal, 6)
        .padding(Edges::top, index == 0 ? 4 : 14)
        .accessibilityIdentifier("section." + std::to_string(index))
        .id(Id("section." + std::to_string(index)));
}

View linkDeviceNote(ResolvedLanguage lang) {
    return Text(tr(lang, "Link your device to your Talvo account to load the models available to you.",
                   "اربط جهازك بحساب تالفو لعرض النماذج المتاحة لحسابك."))
        .font(Font::system(12))
        .foregroundStyle(Hierarchy::secondary)
        .padding(Edges::top, 12)
        .padding(Edges::horizontal, 6);
}

// The sections' titles and rows; choosing a row selects its model and closes the sheet.
View modelList(const PickerFacts& f, const std::vector<ModelSection>& all, AppSettings* settings) {
    std::vector<View> items;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Titles and rows sit directly in the lazy stack, so each gets its own place.
        items.push_back(sectionTitle(all[i].title, i));
        for (const TalvoModel& m : all[i].models) {
            // Everything is captured by value except the settings pointer, because m refers into a
            // list that body() passes as a temporary.
            auto choose = [settings, id = m.id, haptics = f.haptics, dismiss = f.dismiss] {
                // The selection is stored before the sheet is dismissed, so it is already in place
                // when the sheet goes.
                settings->modelID = id;
                if (haptics) platform::notificationHaptic(platform::NotificationFeedback::success);
                dismiss();
            };
            // Rows of all sections share one stack, so model IDs must be unique across the
            // catalog, not just within a section.
            items.push_back(modelRow(m, m.id == f.selectedID, f.lang, choose).id(Id(m.id)));
        }
    }
    // The note follows the rows instead of replacing them: models can still be browsed and chosen
    // before the device is linked.
    if (!f.canChat) items.push_back(linkDeviceNote(f.lang));
    // Up and Down move through the rows and Return chooses, as in a menu.
    return ScrollView(Axes::vertical, arrowKeyList(LazyVStack(HAlign::leading, 10, std::move(items))
                                                       .padding(Edges::horizontal, 16)
                                                       .padding(Edges::bottom, 24)))
        .scrollIndicators(Visibility::hidden);
}

}  // namespace

View ModelPickerView::body(Context& c) const {
    auto& settings = c.env<AppSettings>();
    auto& chat = c.env<ChatStore>();
    // A snapshot: the parts built below all see the same values, and the reads stay in this one
    // place.
    const PickerFacts facts{resolved(settings.language()), settings.hapticsEnabled(), settings.modelID(),
                            settings.canChat(), chat.isRefreshingModels(), chat.modelRefreshError(),
                            c.environment().dismiss};
    // The refresh button and the appearance task use this pointer after body() returns, so the
    // store has to outlive the sheet.
    ChatStore* chatPtr = &chat;

    std::vector<View> stack = {header(facts, chatPtr)};
    // The header and this line sit outside the scroll view, so an error stays in sight while the
    // list moves, and the models already known remain usable below it.
    if (facts.refreshError) stack.push_back(refreshErrorLine(*facts.refreshError));
    // The sections are worked out again at each evaluation, so newly discovered models take their
    // places without any list being kept here.
    stack.push_back(modelList(facts, sections(settings, facts.lang), &settings));
    return VStack(HAlign::center, 0, std::move(stack))
        .background(View(Fill(Theme::background).ignoresSafeArea()))
        .task([chatPtr] { return refreshOnAppear(chatPtr); });
}

}  // namespace talvo
