/*
 * Shows the form for a new project and sends it to the ProjectsStore. The sections read and write
 * one State, so a tap or a keystroke changes that state and the next build of the body shows it.
 * The footer's button calls create, which starts runCreate as a detached coroutine with copies of
 * the text; success reaches the caller through onCreated. Progress and errors are not kept here:
 * the footer reads them from the store. The sheet doesn't close itself after a success, so that is
 * left to the callback.
 */
#include "TalvoChat/projects/create_project_sheet.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Takes its strings by value so the coroutine owns them for the whole wait, whatever happens to
// the form's state.
Task<void> runCreate(ProjectsStore* projects, std::string title, std::string summary, std::string description,
                     std::string visibility, CreateProjectSheet::OnCreated onCreated) {
    // The title goes as typed; the store trims it only to refuse a blank one.
    std::optional<ProjectSummary> created =
        co_await projects->createProject(std::move(title), std::move(summary), std::move(description),
                                         std::move(visibility), std::nullopt);
    // An empty result means no project came back: no haptic, no callback, and the form keeps its
    // text for another try.
    if (!created) co_return;
    // Whatever the haptics setting: a new project is worth a tap.
    platform::notificationHaptic(platform::NotificationFeedback::success);
    // The callback is optional, and an empty one is skipped. When it runs, created holds a value.
    if (onCreated) onCreated(created);
}

View sectionTitle(const std::string& text) {
    return Text(text).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::secondary);
}

}  // namespace

// Spaces alone don't count: "   " is refused, while " Chess " passes and is sent with its spaces.
bool CreateProjectSheet::canCreate(const State& s) { return !trimmed(s.title).empty(); }

// The caller must have checked canCreate; the title is not tested again here.
void CreateProjectSheet::create(ProjectsStore* projects, const State& s, OnCreated onCreated) {
    s.focused.set(false);
    // Copies the fields at this moment, so what is typed during the request doesn't change it.
    runCreate(projects, s.title, s.summary, s.description, s.visibility, std::move(onCreated)).detach();
}

View CreateProjectSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const EnvironmentAction dismiss = c.environment().dismiss;
    const FocusState<bool> focused = s.focused;
    const View form = ScrollView(Axes::vertical, VStack(HAlign::leading, 14, {
                                                     View(TalvoPageTitle{tr(lang, "New project", "مشروع جديد"),
                                                                         tr(lang, "A clear name and a short summary. Add files and publish later.",
                                                                            "اسم واضح ووصف قصير. يمكنك إضافة الملفات والنشر لاحقًا."),
                                                                         "plus.square.on.square", std::nullopt}),
                                                     fields(c, s),
                                                     intentSection(c, s),
                                                     visibilitySection(c, s),
                                                     footer(c, s),
                                                 })
                                                     .padding(18))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle("")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                    .accessibilityIdentifier("createProject.close")}});
    // Puts the focus in the title field, the one field create can't do without.
    return NavigationStack(form).tint(Theme::accent).onAppear([focused] { focused.set(true); });
}

// The fields are bound straight to members of State, so create needs no step to gather the values.
// Only the title takes the focus flag.
View CreateProjectSheet::fields(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Free text in the user's own language: no forced direction.
    return VStack(HAlign::leading, 14, {
        View(TalvoField{.label = tr(lang, "Title", "الاسم"), .text = Binding<std::string>::to(s.title),
                        .placeholder = tr(lang, "My first game", "لعبتي الأولى"), .ltr = false})
            .focused(s.focused)
            .accessibilityIdentifier("createProject.title"),
        View(TalvoField{.label = tr(lang, "Summary", "ملخص"), .text = Binding<std::string>::to(s.summary),
                        .placeholder = tr(lang, "One line about the project", "سطر يشرح المشروع"),
                        .axis = Axis::vertical, .ltr = false})
            .accessibilityIdentifier("createProject.summary"),
        View(TalvoField{.label = tr(lang, "Description", "وصف كامل"), .text = Binding<std::string>::to(s.description),
                        .placeholder = tr(lang, "More detail…", "تفاصيل أكثر…"), .axis = Axis::vertical, .ltr = false})
            .accessibilityIdentifier("createProject.description"),
    });
}

View CreateProjectSheet::intentSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> cards;
    for (const Intent& intent : intents) cards.push_back(intentCard(intent, s));
    return VStack(HAlign::leading, 7, {
        sectionTitle(tr(lang, "Project type", "نوع المشروع")),
        VStack(HAlign::center, 7, std::move(cards)),
    });
}

View CreateProjectSheet::intentCard(const Intent& intent, State& s) const {
    // State holds a single id, so choosing one card clears the others: with "a" stored, only a
    // card whose id is "a" is marked.
    const bool selected = s.intent == intent.id;
    // The closure writes through this pointer into the sheet's own State; a captured copy would
    // take the choice and lose it. The State must outlive the button.
    State* state = &s;
    const std::string id = intent.id;
    // Selection changes the colours and the mark. The glyph's frame and the border keep the same
    // width in both cases, so a tap doesn't alter those sizes.
    const View label =
        Theme::surfaceWithHairline(HStack(VAlign::center, 10, {
                   Text(intent.glyph)
                       .font(Font::system(15, Weight::semibold))
                       .foregroundStyle(selected ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary))
                       .frame({.width = 26}),
                   VStack(HAlign::leading, 1, {
                       Text(intent.title).font(Font::system(12.5, Weight::semibold)).foregroundStyle(Hierarchy::primary),
                       Text(intent.subtitle).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
                   }),
                   Spacer(),
                   selected ? Image(Symbol{"checkmark.circle.fill"}).foregroundStyle(Theme::accent)
                            : Image(Symbol{"circle"}).foregroundStyle(Hierarchy::secondary),
               })
            .padding(10), roundedBox(14),
                {.border = selected ? Theme::accent.opacity(0.4) : Theme::hairline, .borderWidth = 0.9});
    return Button(label, [state, id] { state->intent = id; })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier(std::string("createProject.intent.") + intent.id);
}

View CreateProjectSheet::visibilitySection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Both chips compare the same string, so at most one is lit. These exact values go on to
    // createProject, so they must not be translated along with the labels.
    State* state = &s;
    return VStack(HAlign::leading, 7, {
        sectionTitle(tr(lang, "Visibility", "الظهور")),
        HStack(VAlign::center, 7, {
            View(TalvoChip{tr(lang, "Public", "عام"), "globe", s.visibility == "public", Theme::accent,
                           [state] { state->visibility = "public"; }})
                .accessibilityIdentifier("createProject.public"),
            View(TalvoChip{tr(lang, "Unlisted", "برابط"), "link", s.visibility == "unlisted", Theme::accent,
                           [state] { state->visibility = "unlisted"; }})
                .accessibilityIdentifier("createProject.unlisted"),
        }),
    });
}

View CreateProjectSheet::footer(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* projects = &c.env<ProjectsStore>();
    State* state = &s;
    // Copied so the button's action doesn't have to capture this sheet.
    const OnCreated done = onCreated;
    std::vector<View> parts;
    // The banner sits above the button and carries no retry of its own, since pressing the button
    // again does that.
    if (const auto& error = projects->error()) parts.push_back(View(TalvoErrorBanner{*error, {}}));
    // The action reads the State when tapped, not when this view was built, so it sends the latest
    // text.
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Create project", "إنشاء المشروع"), .icon = "plus", .loading = projects->isMutating(),
                                            .enabled = canCreate(s), .action = [projects, state, done] { create(projects, *state, done); }})
                        .accessibilityIdentifier("createProject.create"));
    return VStack(HAlign::leading, 14, std::move(parts));
}

}  // namespace talvo
