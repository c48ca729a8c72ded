/*
 * Draws the project list screen from the store's fields and turns taps into calls on the store.
 * body stacks the header, usage tiles, links, banners and list in one scrolling page, and attaches
 * the refresh, the first load, the row destination and the creation sheet to it. Small static
 * functions work out the texts and choose the content, so the view code mostly arranges their
 * results. The plus button and the empty state's button both raise the showCreate flag that the
 * sheet is bound to. Closures hold raw pointers to the environment's stores, so those stores have
 * to outlive them.
 */
#include "TalvoChat/projects/projects_root_view.h"

#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/projects/create_project_sheet.h"
#include "TalvoChat/projects/pending_pages.h"
#include "TalvoChat/projects/projects_destinations.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Loads on appearance only while nothing is listed, so coming back to the tab costs nothing.
Task<void> loadIfEmpty(ProjectsStore* projects) {
    // An account without projects asks the service again each time the task runs, since its list
    // is still empty.
    if (projects->projects.peek().empty()) co_await projects->loadProjects();
}

// Plain digits without grouping: 1234 gives "1234", not "1,234".
std::string decimal(std::int64_t n) { return std::to_string(n); }

// Returns a copy that closures can keep. With nothing in the environment all four builders are
// empty functions, so callers test each one before use.
ProjectsDestinations shellDestinations(const Context& c) {
    const ProjectsDestinations* given = c.envIf<ProjectsDestinations>();
    return given ? *given : ProjectsDestinations{};
}

}  // namespace

// ---- derived values

std::string ProjectsRootView::projectCountText(const ProjectsStore& projects) {
    // The service's count wins over the length of the loaded list, which stands in when no usage
    // or no count came. A usage count of 7 with a limit of 10 gives "7/10"; two loaded projects
    // with neither value known give "2/0".
    const auto& usage = projects.usage();
    const auto& limits = projects.limits();
    const std::int64_t count = usage && usage->projectCount ? *usage->projectCount
                                                            : static_cast<std::int64_t>(projects.projects().size());
    // An unreported limit shows as 0, the same as a reported limit of zero.
    const std::int64_t maximum = limits && limits->maxProjects ? *limits->maxProjects : 0;
    return decimal(count) + "/" + decimal(maximum);
}

// Usage that has not arrived, or that came without a byte total, is formatted as 0 bytes.
std::string ProjectsRootView::storageText(const ProjectsStore& projects) {
    const auto& usage = projects.usage();
    return byteCountText(usage && usage->totalBytes ? *usage->totalBytes : 0);
}

// The plan name sent with the project limits comes before the account's own. The test is for
// presence, so an empty name in the limits is still the one shown.
std::string ProjectsRootView::planText(const ProjectsStore& projects, const AccountStore& session) {
    const auto& limits = projects.limits();
    if (limits && limits->planName) return *limits->planName;
    return session.planName();
}

// Loading counts only while nothing is listed, so a refresh keeps the present rows on screen
// instead of swapping them for the loading card. A first load that failed ends in empty, with the
// error banner above it.
ProjectsRootView::Content ProjectsRootView::content(const ProjectsStore& projects) {
    if (projects.isLoading() && projects.projects().empty()) return Content::loading;
    if (projects.projects().empty()) return Content::empty;
    return Content::list;
}

void ProjectsRootView::created(const std::shared_ptr<platform::Field<bool>>& showCreate, ProjectsStore* projects,
                               const std::optional<ProjectSummary>& project) {
    // The flag drops before the result is looked at, so the sheet closes even when no project came
    // back. The reload is detached because this callback cannot wait for it.
    showCreate->set(false);
    // The new project is not opened: the reload brings it into the list.
    if (project) projects->loadProjects().detach();
}

// The match is exact. An absent status equals none of the literals, so it ends as Draft together
// with any value not named here.
ProjectRow::Status ProjectRow::status(const std::optional<std::string>& status, ResolvedLanguage lang) {
    if (status == "published") return {tr(lang, "Published", "منشور"), Theme::success};
    if (status == "hidden") return {tr(lang, "Hidden", "مخفي"), Theme::warning};
    if (status == "removed") return {tr(lang, "Removed", "محذوف"), Theme::danger};
    return {tr(lang, "Draft", "مسودة"), Color::secondary};
}

// Only "site" gets the globe; an absent or different release kind gets the box.
ProjectRow::Icon ProjectRow::icon(const std::optional<std::string>& releaseKind) {
    if (releaseKind == "site") return {"globe", Theme::sky};
    return {"shippingbox", Theme::accent};
}

// Any other status is passed on as the service wrote it, untranslated in both languages.
std::optional<std::string> ProjectRow::workspaceStatusText(const std::optional<std::string>& workspaceStatus) {
    if (!workspaceStatus || *workspaceStatus == "empty") return std::nullopt;
    return workspaceStatus;
}

// ---- the screen

View ProjectsRootView::body(Context& c, State& s) const {
    ProjectsStore* projects = &c.env<ProjectsStore>();
    const std::shared_ptr<platform::Field<bool>> showCreate = s.showCreate;
    // The destination closure below keeps this copy, so it does not refer back to the environment
    // when a row is opened later.
    const ProjectsDestinations destinations = shellDestinations(c);
    std::vector<View> parts{header(c, s), usageTiles(c), quickLinks(c)};
    for (View& banner : banners(c)) parts.push_back(std::move(banner));  // the access notice, the error
    parts.push_back(projectList(c, s));
    const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 15, std::move(parts))
                                                     .padding(Edges::horizontal, 18)
                                                     .padding(Edge::top, 10)
                                                     .padding(Edge::bottom, 30))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .toolbar(Visibility::hidden)
                          .refreshable([projects] { return projects->loadProjects(); })
                          .task([projects] { return loadIfEmpty(projects); })
                          .navigationDestination<ProjectSummary>([destinations](const ProjectSummary& project) {
                              // Each builder is tested on its own, because the shell may supply
                              // some and leave out others, and calling an empty std::function
                              // throws.
                              if (destinations.project) return destinations.project(project);
                              return View(PendingProjectPage{project});
                          })
                          .sheet(Binding<bool>::of(*showCreate), [showCreate, projects] {
                              // The callback captures the shared flag and the store, not this view
                              // or its State, so it holds no reference to either after the screen
                              // is gone.
                              auto onCreated = [showCreate, projects](const std::optional<ProjectSummary>& project) {
                                  created(showCreate, projects, project);
                              };
                              return View(CreateProjectSheet{onCreated})
                                  .presentationDetents({PresentationDetent::large})
                                  .presentationDragIndicator(Visibility::visible);
                          });
    // The stack wraps the finished page, so the links in the rows and the destination registered
    // on the page belong to the same navigation.
    return NavigationStack(page).tint(Theme::accent);
}

View ProjectsRootView::header(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<platform::Field<bool>> showCreate = s.showCreate;
    // The button shows a symbol without text, so the label gives screen readers its words.
    // Pressing it just sets the flag; the sheet itself is attached in body.
    const View plus = View(GlassCircle{"plus", 40, Color::primary, [showCreate] { showCreate->set(true); }})
                          .accessibilityLabel(tr(lang, "New project", "مشروع جديد"))
                          .accessibilityIdentifier("projects.new");
    return View(TalvoPageTitle{tr(lang, "My projects", "مشاريعي"),
                               tr(lang, "Build, publish and run your projects with Talvo.",
                                  "اِبْنِ، انشر، وأدر مشاريعك مع تالفو."),
                               "hammer", plus});
}

View ProjectsRootView::usageTiles(Context& c) const {
    // All three tiles are worked out from the stores on each build, and missing values have
    // already become a fallback in the static functions.
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& projects = c.env<ProjectsStore>();
    const AccountStore& session = c.env<AccountStore>();
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{projectCountText(projects), tr(lang, "projects", "مشروع"), "square.stack.3d.up", Theme::accent}),
        View(TalvoStatTile{storageText(projects), tr(lang, "storage", "مساحة"), "internaldrive", Theme::sky}),
        View(TalvoStatTile{planText(projects, session), tr(lang, "plan", "الخطة"), "creditcard", Theme::violet}),
    });
}

// Draws the pill without any behaviour. quickLinks wraps it in a link for the pushed screens and
// in a button for the workspace tab.
View ProjectsRootView::quickLink(Context&, const std::string& symbol, Color tint, const std::string& title) const {
    const View content = HStack(VAlign::center, 6, {
               View(ToolIcon{.symbol = symbol, .tint = tint, .size = 28, .iconScale = 0.48}),
               Text(title).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::primary),
           })
        .padding(Edges::horizontal, 10)
        .frame({.height = 40});
    return Theme::surfaceWithHairline(content, pill());
}

View ProjectsRootView::quickLinks(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The workspace entry switches the app's tab instead of pushing a page, which is why it is a
    // button and needs the navigation object.
    AppNavigation* navigation = &c.env<AppNavigation>();
    const ProjectsDestinations destinations = shellDestinations(c);
    // The shell's screen when it gave one, else the titled placeholder.
    const auto screen = [&destinations](std::function<View()> ProjectsDestinations::*which, PendingPage pending) {
        // The member pointer picks which builder to read, so one lambda serves GitHub, the
        // connections and the team. The result is a copy, so the link can keep it after the local
        // destinations are gone.
        if (destinations.*which) return destinations.*which;
        // The placeholder is captured by value for the same reason: the link calls this function
        // after quickLinks has returned.
        return std::function<View()>([pending] { return View(pending); });
    };
    // Capturing by reference is fine here because pushed is called only while the row below is
    // being built. The page builder, which lives longer, is moved into the link.
    const auto pushed = [&](const std::string& symbol, Color tint, const std::string& title, std::function<View()> page,
                            const std::string& id) {
        return NavigationLink(quickLink(c, symbol, tint, title), std::move(page))
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("projects.link." + id);
    };
    // The name reads the same in both languages, so it does not go through tr.
    const std::string github = "GitHub";
    const std::string connections = tr(lang, "Connections", "الاتصالات");
    const std::string team = tr(lang, "My team", "فريقي");
    // The pills scroll sideways, so longer titles in either language do not have to fit the
    // screen's width.
    return ScrollView(Axes::horizontal,
                      HStack(VAlign::center, 8, {
                                 pushed("chevron.left.forwardslash.chevron.right", Theme::sky, github,
                                        screen(&ProjectsDestinations::gitHub, PendingPage::gitHub()), "github"),
                                 pushed("server.rack", Theme::violet, connections,
                                        screen(&ProjectsDestinations::connections, PendingPage::connections()),
                                        "connections"),
                                 Button(quickLink(c, "desktopcomputer", Theme::teal, tr(lang, "Workspace", "مساحة العمل")),
                                        [navigation] { navigation->select(AppTab::workspace); })
                                     .buttonStyle(ButtonStyle::plain())
                                     .accessibilityIdentifier("projects.link.workspace"),
                                 pushed("person.2", Theme::orange, team,
                                        screen(&ProjectsDestinations::team, PendingPage::team()), "team"),
                             })
                          .padding(Edges::vertical, 2))
        .scrollIndicators(Visibility::hidden);
}

// Both banners can show at once, the access notice first. With neither, the vector is empty and
// body adds nothing between the links and the list.
std::vector<View> ProjectsRootView::banners(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AccountStore& session = c.env<AccountStore>();
    ProjectsStore* projects = &c.env<ProjectsStore>();
    std::vector<View> shown;
    if (!session.hasProjectsAccess())
        shown.push_back(View(TalvoNoticeBanner{tr(lang, "Project creation isn't enabled for this account yet. Contact the Talvo team.",
                                                  "إنشاء المشاريع غير مفعّل لهذا الحساب بعد. تواصل مع فريق تالفو."),
                                               Theme::warning}));
    // The retry starts a detached loadProjects, which clears the error as it begins, so the banner
    // goes away while the new attempt runs.
    if (const auto& error = projects->error())
        shown.push_back(View(TalvoErrorBanner{*error, [projects] { projects->loadProjects().detach(); }}));
    return shown;
}

View ProjectsRootView::projectList(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& projects = c.env<ProjectsStore>();
    const std::shared_ptr<platform::Field<bool>> showCreate = s.showCreate;
    // Loading and empty return their card at once; the list case leaves the switch and is built
    // below.
    switch (content(projects)) {
        case Content::loading: return View(TalvoLoadingCard{tr(lang, "Loading your projects…", "نجلب مشاريعك…")});
        case Content::empty:
            return View(TalvoEmptyState{"hammer", tr(lang, "No projects yet", "لا مشاريع بعد"),
                                        tr(lang, "Start an empty project, or import a GitHub repository from Connections.",
                                           "ابدأ مشروعًا فارغًا، أو استورد مستودع GitHub من الاتصالات."),
                                        tr(lang, "New project", "مشروع جديد"), [showCreate] { showCreate->set(true); }});
        case Content::list: break;
    }
    const auto& list = projects.projects();
    std::vector<View> rows;
    rows.reserve(list.size());
    // The project's id is the row's identity, so a row is matched to the same project after a
    // reload even if its position changed. Ids therefore have to be unique in the list.
    for (const ProjectSummary& project : list) rows.push_back(listEntry(c, project).id(Id(project.id)));
    // The subtitle counts the rows loaded here, while the usage tile prefers the service's figure,
    // so the two numbers can differ.
    return VStack(HAlign::leading, 15, {
        View(TalvoSectionHeader{.title = tr(lang, "All projects", "كل المشاريع"), .subtitle = decimal(static_cast<std::int64_t>(list.size()))}),
        LazyVStack(HAlign::center, 10, std::move(rows)),
    });
}

// The link carries the whole record as its value, and body's destination for ProjectSummary turns
// it into a page. The delete action takes its own copy of the record, since a reload can replace
// the list this reference points into before the menu is used.
View ProjectsRootView::listEntry(Context& c, const ProjectSummary& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* projects = &c.env<ProjectsStore>();
    // Deleting asks nothing: the row's menu is the confirmation.
    return NavigationLink(View(ProjectRow{project}), AnyValue(project))
        .buttonStyle(TalvoPressStyle{.scale = 0.99, .pressedOpacity = 0.86})
        .contextMenu({MenuItem::button(tr(lang, "Delete", "حذف"),
                                       [projects, project] { projects->deleteProject(project).detach(); }, "trash",
                                       ButtonRole::destructive)})
        .accessibilityIdentifier("projects.row." + project.id);
}

// ---- one row

View ProjectRow::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The tag is worked out before layout, so its text and colour come from the same decision.
    const Status tag = status(project.status, lang);
    const Icon symbol = icon(project.releaseKind);
    // A project without a download count shows 0. The date follows, and both counters are present
    // in every row.
    std::vector<View> counters{
        HStack(VAlign::center, 3, {Image(Symbol{"arrow.down"}), Text(std::to_string(project.downloadCount.value_or(0)))}),
        Text(relativeDateText(project.updatedAt)),
    };
    // The workspace status is added last, so the downloads and the date keep their places whether
    // or not it is there.
    if (const auto workspace = workspaceStatusText(project.workspaceStatus)) counters.push_back(Text(*workspace));
    // The fallback text stands in for an absent summary only; an empty one is drawn as an empty
    // line. The title and the summary are held to one line each, so long texts are cut instead of
    // making the row taller.
    const View row = HStack(VAlign::center, 12, {
               View(ToolIcon{.symbol = symbol.symbol, .tint = symbol.tint, .size = 44, .iconScale = 0.44}),
               VStack(HAlign::leading, 4, {
                   HStack(VAlign::center, 6, {
                       Text(outsideText(project.title)).font(Font::system(14.5, Weight::semibold)).foregroundStyle(Color::primary).lineLimit(1),
                       View(TalvoTag{tag.text, std::nullopt, tag.tint}),
                   }),
                   Text(project.summary.value_or(tr(lang, "No summary", "بدون وصف")))
                       .font(Font::system(11.5))
                       .foregroundStyle(Hierarchy::secondary)
                       .lineLimit(1),
                   HStack(VAlign::center, 10, std::move(counters)).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary),
               }),
               Spacer(2),
               Image(Symbol{"chevron.forward"}).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::tertiary),
           })
        .padding(12);
    return Theme::surfaceWithHairline(row, roundedBox(18));
}

}  // namespace talvo
