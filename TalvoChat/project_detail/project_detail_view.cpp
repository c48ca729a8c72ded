/*
 * Assembles a project's page and owns everything presented over it. Each evaluation takes a
 * snapshot of the project from the store, then builds the header, the tab picker and the selected
 * tab from it, while a task loads the detail if the store does not already hold it. One shared
 * Flags object joins the parts: the picker writes the tab, the tabs and the toolbar menu raise the
 * show flags, and the sheets and dialog attached to the page answer them.
 */
#include "TalvoChat/project_detail/project_detail_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_sheets.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/project_detail/workspace_file_sheets.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/task.h"
#include "platform/ui/menu.h"
#include "platform/ui/bidi.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Flags = ProjectDetailView::Flags;

// Opening the project whose detail is already held loads nothing.
Task<void> loadUnlessHeld(ProjectsStore* store, ProjectSummary opened) {
    const auto& held = store->detail.peek();
    if (held && held->project && held->project->id == opened.id) co_return;
    co_await store->loadDetail(std::move(opened));
}

// The deletion closes the page whatever its outcome; a failure stays in the store's error.
Task<void> deleteAndLeave(ProjectsStore* store, ProjectSummary project, EnvironmentAction dismiss) {
    // The page is dismissed only after the awaited deletion has finished. The store is a plain
    // pointer, so it must outlive this detached task.
    co_await store->deleteProject(std::move(project));
    dismiss();
}

}  // namespace

// The picker shows the tabs in this order, and a tab missing here cannot be picked. A new
// enumerator needs an entry here as well as a case in rawValue, title and tabContent. The list is
// built once, on the first call.
const std::vector<ProjectDetailView::Tab>& ProjectDetailView::allTabs() {
    static const std::vector<Tab> tabs{Tab::overview, Tab::agent, Tab::files, Tab::data, Tab::settings};
    return tabs;
}

// These names do not depend on the language. tabContent uses them as view identities, so they must
// stay distinct; two tabs sharing a name would be taken for the same view.
std::string ProjectDetailView::rawValue(Tab tab) {
    switch (tab) {
        case Tab::overview: return "overview";
        case Tab::agent: return "agent";
        case Tab::files: return "files";
        case Tab::data: return "data";
        case Tab::settings: return "settings";
    }
    // Reached only by a value outside the enumerators. Having no default case lets a compiler that
    // checks enum switches point out a tab that was added but not handled.
    return "";
}

std::string ProjectDetailView::title(Tab tab, ResolvedLanguage lang) {
    switch (tab) {
        case Tab::overview: return tr(lang, "Overview", "نظرة");
        case Tab::agent: return tr(lang, "Agent", "الوكيل");
        case Tab::files: return tr(lang, "Files", "الملفات");
        case Tab::data: return tr(lang, "Data", "البيانات");
        case Tab::settings: return tr(lang, "Settings", "إعدادات");
    }
    return "";
}

// Returns a copy, which the sheets and menu actions can keep after the store's detail has been
// replaced. The opened summary fills the page until a detail arrives.
ProjectSummary ProjectDetailView::currentProject(const ProjectsStore& store, const ProjectSummary& opened) {
    const auto& held = store.detail();
    if (held && held->project) return *held->project;
    return opened;
}

// With status "published", handle "studio" and slug "shop" the English line is "Published ·
// @studio/shop"; without a slug it is just "Published". Any other status reads as Draft. The
// address is wrapped as a left-to-right run so that its "@" and "/" keep their places inside an
// Arabic line.
std::string ProjectDetailView::statusLine(const ProjectSummary& project, const std::optional<std::string>& handle,
                                          ResolvedLanguage lang) {
    std::string line = project.status == "published" ? tr(lang, "Published", "منشور") : tr(lang, "Draft", "مسودة");
    if (project.slug) line += " · " + ui::leftToRightRun("@" + handle.value_or("") + "/" + *project.slug);
    return line;
}

std::optional<std::string> ProjectDetailView::liveAddress(const ProjectsStore& store) {
    if (const auto& site = store.site(); site && site->liveUrl) {
        // Ends the search without trying the detail: a site whose liveUrl is "" yields nullopt
        // even if the detail has a url. The detail is consulted only when there is no site or its
        // liveUrl is absent.
        if (site->liveUrl->empty()) return std::nullopt;
        return site->liveUrl;
    }
    if (const auto& held = store.detail(); held && held->url && !held->url->empty()) return held->url;
    return std::nullopt;
}

View ProjectDetailView::body(Context& c, State& s) const {
    ProjectsStore* store = &c.env<ProjectsStore>();
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The closures and bindings below share ownership of the flags, so a sheet or a late action
    // still has a live object to write to.
    const std::shared_ptr<Flags> flags = s.flags;
    const ProjectSummary current = currentProject(*store, project);
    // The load gets the project the page was opened with, not the current one. The current one may
    // come from the detail already held, and comparing that detail's id with itself would match
    // every time, so another project's detail would never be replaced.
    const ProjectSummary opened = project;
    const EnvironmentAction dismiss = c.environment().dismiss;

    const View page = VStack(HAlign::center, 0, {
                          header(c, current),
                          tabPicker(c, flags),
                          tabContent(c, flags, current),
                      })
                          .background(Fill(Theme::background).ignoresSafeArea());
    // The sheets and the dialog hang on the page rather than on a tab, so the menu can raise them
    // from whichever tab is selected, and replacing the tab's content does not remove them.
    return page.navigationTitle(outsideText(current.title))
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
        .toolbar(toolbar(c, flags, current))
        .task([store, opened] { return loadUnlessHeld(store, opened); })
        .sheet(Binding<bool>::of(flags->showPublish),
               [current] {
                   // The publish and edit sheets receive the project as it was at this evaluation;
                   // the new file sheet needs only its id.
                   return View(PublishProjectSheet{current})
                       .presentationDetents({PresentationDetent::large})
                       .presentationDragIndicator(Visibility::visible);
               })
        .sheet(Binding<bool>::of(flags->showEdit),
               [current] {
                   return View(EditProjectSheet{current})
                       .presentationDetents({PresentationDetent::medium, PresentationDetent::large});
               })
        .sheet(Binding<bool>::of(flags->showNewFile),
               [id = current.id] {
                   return View(NewWorkspaceFileSheet{id})
                       .presentationDetents({PresentationDetent::medium, PresentationDetent::large});
               })
        .confirmationDialog(tr(lang, "Delete this project?", "حذف المشروع؟"), Binding<bool>::of(flags->showDelete),
                            DialogVisibility::visible,
                            {
                                AlertAction{tr(lang, "Delete permanently", "حذف نهائي"), ButtonRole::destructive,
                                            [store, current, dismiss] {
                                                // The dialog's action cannot wait for the deletion,
                                                // so the task is detached. It takes its own copies
                                                // of the project and the dismiss action, because it
                                                // runs on after this call returns.
                                                deleteAndLeave(store, current, dismiss).detach();
                                            }},
                                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}},
                            },
                            tr(lang, "Files and the published site will be removed. This cannot be undone.",
                               "ستُحذف الملفات والمساحة المنشورة. لا يمكن التراجع."));
}

View ProjectDetailView::header(Context& c, const ProjectSummary& current) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& store = c.env<ProjectsStore>();
    // Only the kind "site" gets the globe and its colour; any other kind falls back to the box.
    const bool site = current.releaseKind == "site";
    std::vector<View> titleLine{
        Text(outsideText(current.title)).font(Font::system(16, Weight::bold, Design::rounded)).lineLimit(1),
    };
    // The title line is a vector so that the spinner can be added beside the title only while the
    // store is busy with a detail; the rest of the header stays readable meanwhile.
    if (store.detailBusy()) titleLine.push_back(ProgressView().controlSize(ControlSize::mini));
    std::vector<View> row{
        View(ToolIcon{.symbol = site ? "globe" : "shippingbox", .tint = site ? Theme::sky : Theme::accent, .size = 42, .iconScale = 0.44}),
        VStack(HAlign::leading, 2, {
            HStack(VAlign::center, 5, std::move(titleLine)),
            Text(statusLine(current, store.handle(), lang))
                .font(Font::system(10.5))
                .foregroundStyle(Hierarchy::secondary)
                .lineLimit(1),
        }),
        Spacer(),
    };
    // The button needs both an address and a usable URL made from it; if either is missing, the
    // row simply ends after the spacer. The URL is copied into the action because the optional
    // ends with this block.
    if (const auto url = projectLinkURL(store.api(), liveAddress(store))) {
        const OpenURLAction open = c.environment().openURL;
        row.push_back(Button(Image(Symbol{"safari"})
                                 .font(Font::system(14, Weight::semibold))
                                 .foregroundStyle(Theme::accent)
                                 .frame(34, 34)
                                 .background(Circle().fill(Theme::accent.opacity(0.1))),
                             [open, url = *url] { open(url); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityIdentifier("projectDetail.openSite"));
    }
    return HStack(VAlign::center, 12, std::move(row)).padding(Edges::horizontal, 16).padding(Edges::vertical, 9);
}

// No selection callback is needed: the picker writes through the binding to flags->tab, the same
// field tabContent switches on. Titles are looked up on each evaluation, so they follow the
// language setting.
View ProjectDetailView::tabPicker(Context& c, const std::shared_ptr<Flags>& flags) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<std::tuple<Tab, std::string, std::string>> items;
    for (Tab tab : allTabs()) items.emplace_back(tab, "", title(tab, lang));
    return View(TalvoSegmented<Tab>{std::move(items), Binding<Tab>::of(flags->tab), Theme::accent})
        .padding(Edges::horizontal, 16)
        .padding(Edge::bottom, 9);
}

View ProjectDetailView::tabContent(Context&, const std::shared_ptr<Flags>& flags, const ProjectSummary& current) const {
    // Only the selected tab is built: another tab's editing state goes with it.
    View content;
    // Tabs never present anything themselves. Overview can raise the publish and edit flags, files
    // the new file flag and settings the delete flag, while agent and data get the project alone.
    switch (flags->tab()) {
        case Tab::overview:
            content = View(ProjectOverviewTab{current, Binding<bool>::of(flags->showPublish),
                                              Binding<bool>::of(flags->showEdit)});
            break;
        case Tab::agent: content = View(ProjectAgentTab{current}); break;
        case Tab::files: content = View(ProjectFilesTab{current, Binding<bool>::of(flags->showNewFile)}); break;
        case Tab::data: content = View(ProjectDataTab{current}); break;
        case Tab::settings: content = View(ProjectSettingsTab{current, Binding<bool>::of(flags->showDelete)}); break;
    }
    // The identity changes with the tab, so one tab's state is not carried over to the next. The
    // unbounded frame lets the content take all the space below the picker, which keeps the header
    // and picker at the top even when a tab has little to show.
    return content.id(Id(rawValue(flags->tab.peek()))).frame({.maxWidth = Infinity, .maxHeight = Infinity});
}

// Refresh calls loadDetail directly, skipping the check in loadUnlessHeld, so it loads again even
// when this project's detail is held. The other entries only raise flags that body's sheets and
// dialog watch; choosing Delete here removes nothing until the dialog is confirmed.
std::vector<ToolbarItem> ProjectDetailView::toolbar(Context& c, const std::shared_ptr<Flags>& flags,
                                             const ProjectSummary& current) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const View menu = Menu(Image(Symbol{"ellipsis.circle"}),
                           {
                               MenuItem::button(tr(lang, "Refresh", "تحديث"),
                                                [store, current] { store->loadDetail(current).detach(); },
                                                "arrow.clockwise"),
                               MenuItem::button(tr(lang, "Publish", "نشر"), [flags] { flags->showPublish = true; },
                                                "paperplane"),
                               MenuItem::button(tr(lang, "Edit details", "تعديل التفاصيل"),
                                                [flags] { flags->showEdit = true; }, "pencil"),
                               MenuItem::divider(),
                               MenuItem::button(tr(lang, "Delete project", "حذف المشروع"),
                                                [flags] { flags->showDelete = true; }, "trash",
                                                ButtonRole::destructive),
                           })
                          .accessibilityIdentifier("projectDetail.menu");
    return {ToolbarItem{ToolbarPlacement::navigationBarTrailing, menu}};
}

}  // namespace talvo
