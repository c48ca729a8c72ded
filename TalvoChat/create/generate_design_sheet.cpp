/*
 * Collects a prompt, a size, an engine, an optional brand kit and a model, and turns them into one
 * design request. Each section writes its pick straight into the state, and the footer's button
 * hands that state to generate, which drops the focus and starts a detached run on a copy of it.
 * Progress and errors come back through the store, where the footer reads them, while a finished
 * design goes to the onCreated callback. The run does not depend on the sheet, so it carries on
 * after the sheet is closed.
 */
#include "TalvoChat/create/generate_design_sheet.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// State and callback are taken by value because the coroutine's frame must own them: it can stay
// suspended after the sheet is gone, when a reference would dangle. The copy also fixes the
// request, so later picks do not alter a run under way. The store is a plain pointer and must
// outlive the run.
Task<void> runGenerate(CreateStore* create, GenerateDesignSheet::State s, GenerateDesignSheet::OnCreated onCreated) {
    // The pick is an index into the table, and sizeSection stores only indices taken from it. Code
    // that sets it elsewhere must stay within the table, as the range is not checked here.
    const auto& aspect = GenerateDesignSheet::aspects[static_cast<std::size_t>(s.aspect)];
    // The prompt goes as typed; the store trims it only to refuse a blank one.
    const std::optional<DesignSummary> design =
        co_await create->generateDesign(s.prompt, aspect.width, aspect.height, s.modelID, s.engine, s.brandKitID);
    // No design means no haptic and no callback; an error the store holds is shown by the footer.
    if (!design) co_return;
    // Whatever the haptics setting.
    platform::notificationHaptic(platform::NotificationFeedback::success);
    // The callback is optional, hence the test. The sheet is not closed here on success, so that
    // is up to the callback.
    if (onCreated) onCreated(*design);
}

// The value is what the store receives and what the chip's accessibility identifier ends in; the
// two titles are for display only and can change freely.
struct Engine {
    const char* value;
    const char* english;
    const char* arabic;
    const char* icon;
};
// The order here is the order of the chips. Raise the count with each added row: too many rows do
// not compile, while too few leave null pointers that engineSection would turn into strings.
constexpr std::array<Engine, 2> engines{{
    {"brief", "Brief", "سريع", "bolt"},
    {"krov", "KROV", "دقيق", "square.stack.3d.up"},
}};

View choiceSection(const std::string& caption, View content) {
    return VStack(HAlign::leading, 7, {createCaption(caption), std::move(content)});
}

}  // namespace

// Decides only whether the button is enabled and leaves the prompt as it is: " logo " passes and
// is sent with its spaces, while a prompt of blanks does not pass.
bool GenerateDesignSheet::canGenerate(const State& s) { return !trimmed(s.prompt).empty(); }

// Finds the text for the closed menu. With no pick, or an id that matches no kit in the store, it
// gives the "none" text; the stored pick is not changed.
std::string GenerateDesignSheet::brandKitLabel(const CreateStore& create, const std::optional<std::string>& brandKitID,
                                               const std::string& none) {
    if (!brandKitID) return none;
    for (const BrandKit& kit : create.brandKits())
        if (kit.id == *brandKitID) return kit.name ? outsideText(*kit.name) : none;
    return none;
}

// The state is needed only during this call, because runGenerate copies it before its first
// suspension.
void GenerateDesignSheet::generate(CreateStore* create, const State& s, OnCreated onCreated) {
    s.focused.set(false);
    runGenerate(create, s, std::move(onCreated)).detach();
}

View GenerateDesignSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const EnvironmentAction dismiss = c.environment().dismiss;
    // A copy of the focus handle, so the closure that puts the cursor in the prompt on appearance
    // does not refer to the state.
    const FocusState<bool> focused = s.focused;
    std::vector<View> parts{
        View(TalvoPageTitle{tr(lang, "New design", "تصميم جديد"),
                            tr(lang, "Describe the idea, then pick a size and style.", "صف الفكرة، واختر المقاس والأسلوب."),
                            "wand.and.stars", std::nullopt}),
        promptField(c, s),
        sizeSection(c, s),
        engineSection(c, s),
    };
    // Without kits there is nothing to choose, so the section is left out and the model follows
    // the engine directly.
    if (!c.env<CreateStore>().brandKits().empty()) parts.push_back(brandKitSection(c, s));
    parts.push_back(modelSection(c, s));
    parts.push_back(footer(c, s));
    const View form = ScrollView(Axes::vertical, VStack(HAlign::leading, 14, std::move(parts)).padding(18))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle("")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                    .accessibilityIdentifier("generateDesign.close")}});
    return NavigationStack(form).tint(Theme::accent).onAppear([focused] { focused.set(true); });
}

// The prompt is bound directly to the state, so each edit is what canGenerate tests on the next
// run of the body.
View GenerateDesignSheet::promptField(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoField{.label = tr(lang, "What should we design?", "ماذا نصمم؟"),
                           .text = Binding<std::string>::to(s.prompt),
                           .placeholder = tr(lang, "A poster for a specialty coffee shop…", "بوستر لمقهى قهوة مختصة…"),
                           .axis = Axis::vertical,
                           .ltr = lang == ResolvedLanguage::english})
        .focused(s.focused)
        .accessibilityIdentifier("generateDesign.prompt");
}

View GenerateDesignSheet::sizeSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    State* state = &s;
    std::vector<View> chips;
    for (std::size_t i = 0; i < aspects.size(); ++i) {
        // Each chip's closure needs its own copy of the index. The first chip stores 0, and
        // runGenerate then reads the first entry of the same table.
        const int index = static_cast<int>(i);
        const bool selected = s.aspect == index;
        chips.push_back(View(TalvoChip{aspects[i].label, selected ? "checkmark" : "aspectratio", selected, Theme::accent,
                                       [state, index] { state->aspect = index; }})
                            .accessibilityIdentifier(std::string("generateDesign.aspect.") + aspects[i].label));
    }
    return choiceSection(tr(lang, "Size", "المقاس"), HStack(VAlign::center, 7, std::move(chips)));
}

View GenerateDesignSheet::engineSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    State* state = &s;
    std::vector<View> chips;
    for (const Engine& engine : engines) {
        // A string copy, so that the comparison with the state goes by text and not by pointer,
        // and so the closure owns its value.
        const std::string value = engine.value;
        chips.push_back(View(TalvoChip{tr(lang, engine.english, engine.arabic), engine.icon, s.engine == value,
                                       Theme::accent, [state, value] { state->engine = value; }})
                            .accessibilityIdentifier("generateDesign.engine." + value));
    }
    return choiceSection(tr(lang, "Engine", "المحرك"), HStack(VAlign::center, 7, std::move(chips)));
}

View GenerateDesignSheet::brandKitSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const CreateStore& create = c.env<CreateStore>();
    const std::string none = tr(lang, "None", "بدون");
    State* state = &s;
    // The first item clears the pick, so the request goes out without a kit.
    std::vector<MenuItem> items{MenuItem::button(none, [state] { state->brandKitID = std::nullopt; })};
    for (const BrandKit& kit : create.brandKits()) {
        // The id is copied for the closure, since the store's list may be replaced before the item
        // is tapped.
        const std::string id = kit.id;
        // A kit without a name is listed by its id, so its item is not blank.
        items.push_back(MenuItem::button(outsideText(kit.name.value_or(kit.id)), [state, id] { state->brandKitID = id; }));
    }
    return choiceSection(tr(lang, "Brand kit (optional)", "هوية بصرية (اختياري)"),
                         Menu(dropDownLabel(brandKitLabel(create, s.brandKitID, none)), std::move(items))
                             .accessibilityIdentifier("generateDesign.brandKit"));
}

View GenerateDesignSheet::modelSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AppSettings& settings = c.env<AppSettings>();
    State* state = &s;
    std::vector<MenuItem> items;
    // Builds the items from the catalogue, given the models the settings have discovered, so the
    // choice is not limited to a list fixed here.
    for (const TalvoModel& model : TalvoModel::catalog(settings.discoveredModels())) {
        const std::string id = model.id;
        items.push_back(MenuItem::button(outsideText(tr(lang, model.englishName, model.arabicName)), [state, id] { state->modelID = id; }));
    }
    return choiceSection(tr(lang, "Model", "النموذج"),
                         Menu(dropDownLabel(outsideText(settings.modelName(s.modelID))), std::move(items))
                             .accessibilityIdentifier("generateDesign.model"));
}

View GenerateDesignSheet::footer(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    State* state = &s;
    // Copied out of the view so the button's closure does not capture this object.
    const OnCreated done = onCreated;
    std::vector<View> parts;
    if (const auto& error = create->designsError()) parts.push_back(View(TalvoErrorBanner{*error, {}}));
    // The spinner follows the store's flag and not the sheet's state, so a sheet opened during a
    // run shows it too. The action reads the state at the tap, so it sends the latest picks.
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Generate design", "ولّد التصميم"), .icon = "sparkles", .loading = create->generatingDesign(),
                                            .enabled = canGenerate(s), .action = [create, state, done] { generate(create, *state, done); }, .fillsWidth = true})
                        .accessibilityIdentifier("generateDesign.generate"));
    // Closing the sheet is possible during a run because the run is detached and owns copies of
    // its inputs.
    parts.push_back(Text(tr(lang, "Generation can take 10–60 seconds. Close this sheet and the design stays in your account.",
                            "قد يستغرق التوليد من ١٠ إلى ٦٠ ثانية. أغلق هذه النافذة ويبقى التصميم في حسابك."))
                        .font(Font::system(10.5))
                        .foregroundStyle(Hierarchy::tertiary)
                        .multilineTextAlignment(TextAlignment::center)
                        .frame({.maxWidth = Infinity}));
    return VStack(HAlign::leading, 14, std::move(parts));
}

}  // namespace talvo
