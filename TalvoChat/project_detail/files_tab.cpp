/*
 * Draws a project's files tab: a filter field, the workspace's file list, and a card that starts
 * sandbox jobs and lists them. Files and jobs are read from ProjectsStore, and job starts,
 * refreshes and ingests go back to it as detached tasks. Tapping a file stores its path in the
 * tab's state, which opens the editor sheet attached to the whole tab. The plus button merely sets
 * a flag that belongs to the tab's owner.
 */
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/project_detail/workspace_file_list.h"
#include "TalvoChat/project_detail/workspace_file_sheets.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/ui/bidi.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

// One button of the jobs card: what is sent to the store, its symbol and its label in both
// languages.
struct JobKind {
    // Passed to runJob as it stands and also used in the button's accessibility identifier.
    // canIngest compares against "build_site", so changing that entry would mean changing the test
    // there too.
    const char* kind;
    const char* symbol;
    const char* english;
    const char* arabic;
};
// The buttons appear in this order.
constexpr JobKind jobKinds[] = {
    {"install", "shippingbox", "Install", "تثبيت"},
    {"test", "checkmark.seal", "Test", "اختبار"},
    {"api_test", "network", "API", "API"},
    {"build_site", "hammer", "Build", "بناء"},
    {"deploy_server", "server.rack", "Deploy", "تشغيل"},
};

}  // namespace

// Maps a job's status to its symbol and colour. An empty optional equals none of the strings, so a
// job without a status gets the clock, and so does any status not named here. Failed, error and
// timeout look alike; the status text in the row tells them apart.
ProjectFilesTab::JobLook ProjectFilesTab::jobLook(const std::optional<std::string>& status) {
    if (status == "passed") return {"checkmark.circle.fill", Theme::success};
    if (status == "failed" || status == "error" || status == "timeout") return {"xmark.circle.fill", Theme::danger};
    if (status == "running") return {"circle.dotted", Theme::accent};
    return {"clock", Color::secondary, true};
}

// Both parts must match, so a build that is still running or has failed is not offered, nor is a
// passed test. A missing kind or status compares unequal and gives false.
bool ProjectFilesTab::canIngest(const WorkspaceJob& job) { return job.kind == "build_site" && job.status == "passed"; }

View ProjectFilesTab::body(Context& c, State& s) const {
    // Copied so that the sheet's closure owns the id and does not depend on this view still being
    // there when a file is opened.
    const std::string projectID = project.id;
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 12, {
                                          header(c, s),
                                          filesBlock(c, s),
                                          jobsBlock(c),
                                      })
                                          .padding(Edges::horizontal, 16)
                                          .padding(Edge::bottom, 30))
        .scrollIndicators(Visibility::hidden)
        .sheet(Binding<std::optional<FileIdentifier>>::of(s.selectedPath), [projectID](const FileIdentifier& file) {
            // Built when selectedPath holds a file; clearing that field closes the sheet again.
            return View(WorkspaceFileEditorSheet{projectID, file.path}).presentationDetents({PresentationDetent::large});
        });
}

View ProjectFilesTab::header(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The binding is copied into the closure, so the press reaches the owner's flag without going
    // through this view. The filter text, by contrast, stays in the tab's own state, where
    // filesBlock reads it.
    const Binding<bool> newFile = showNewFile;
    return HStack(VAlign::center, 8, {
        View(TalvoSearchField{tr(lang, "Filter files…", "تصفية الملفات…"), Binding<std::string>::to(s.search), {}})
            .accessibilityIdentifier("files.filter"),
        View(GlassCircle{"plus", 40, Color::primary, [newFile] { newFile.set(true); }})
            .accessibilityIdentifier("files.new"),
    });
}

// The loading card appears only while there are no files to show, so a reload keeps the current
// list in view. An empty list with no load running ends in the "No files" state.
View ProjectFilesTab::filesBlock(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& store = c.env<ProjectsStore>();
    const auto& files = store.workspaceFiles();
    // The loading title exists in Arabic only and shows in both languages.
    if (store.workspaceLoading() && files.empty()) return View(TalvoLoadingCard{"جارٍ التحميل…"});
    // The row function borrows c, s and this by reference, so it may be called only while they are
    // alive and must not be kept for later.
    return workspaceFileList(
        files, {.search = s.search,
                .emptyState = View(TalvoEmptyState{"folder", tr(lang, "No files", "لا ملفات"),
                                                   tr(lang, "Import a repository or ask the agent to create files.",
                                                      "استورد مستودعًا أو اطلب من الوكيل إنشاء الملفات."),
                                                   std::nullopt, {}}),
                .row = [&](const WorkspaceFileNode& node) { return fileRow(c, s, node); },
                .rowAlignment = HAlign::leading});
}

// A changed file is marked twice, by the colour of its icon and by a dot before the size. Missing
// changed and binary flags count as false.
View ProjectFilesTab::fileRow(Context&, State& s, const WorkspaceFileNode& node) const {
    const bool changed = node.changed.value_or(false);
    std::vector<View> row{
        Image(Symbol{node.binary.value_or(false) ? "doc" : "doc.text"})
            .font(Font::system(11))
            .foregroundStyle(changed ? ShapeStyle(Theme::warning) : ShapeStyle(Hierarchy::secondary))
            .frame({.width = 16}),
        Text(outsideText(node.path)).font(Font::system(11.5, Weight::regular, Design::monospaced)).lineLimit(1),
        Spacer(4),
    };
    if (changed) row.push_back(Circle().fill(Theme::warning).frame(5, 5));
    row.push_back(Text(projectSizeText(node.size)).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary));
    // Points at the field in the state itself, so that a tap writes where the tab's sheet is
    // bound. The state must outlive the button.
    platform::Field<std::optional<FileIdentifier>>* selected = &s.selectedPath;
    // Copied because the node belongs to a list that the store may replace before the tap.
    const std::string path = node.path;
    // The equal minimum and maximum fix the row at 34 high, and the rectangular content shape
    // makes the empty stretch in the middle take taps as well.
    return Button(HStack(VAlign::center, 7, std::move(row))
                      .padding(Edges::horizontal, 7)
                      .frame({.minHeight = 34, .maxHeight = 34})
                      .contentShape(Rectangle()),
                  [selected, path] { selected->set(FileIdentifier{path}); })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier("files.row." + node.path);
}

// Puts the start buttons, the job list, any error and the refresh button on one card, in that
// order.
View ProjectFilesTab::jobsBlock(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    std::vector<View> buttons;
    for (const JobKind& job : jobKinds) {
        const std::string kind = job.kind;
        buttons.push_back(Button(Theme::surfaceWithHairline(HStack(VAlign::center, 4, {
                                         Image(Symbol{job.symbol}).font(Font::system(9.5)),
                                         Text(tr(lang, job.english, job.arabic)).font(Font::system(11, Weight::semibold)),
                                     })
                                     .foregroundStyle(Hierarchy::secondary)
                                     .padding(Edges::horizontal, 10)
                                     .frame({.height = 30}), Capsule(RoundedCornerStyle::continuous),
                                         {.fill = Theme::insetSurface}),
                                 [store, kind] { store->runJob(kind).detach(); })
                              .buttonStyle(ButtonStyle::plain())
                              .accessibilityIdentifier("files.job." + kind));
    }
    std::vector<View> column{
        View(TalvoSectionHeader{.title = tr(lang, "Jobs", "المهام"),
                                .subtitle = tr(lang, "Install, test and build inside the sandbox.", "تشغيل واختبار وبناء داخل sandbox.")}),
        ScrollView(Axes::horizontal, HStack(VAlign::center, 7, std::move(buttons))).scrollIndicators(Visibility::hidden),
    };
    const auto& jobs = store->workspaceJobs();
    if (jobs.empty())
        column.push_back(Text(tr(lang, "No jobs yet.", "لا مهام بعد.")).font(Font::system(11)).foregroundStyle(Hierarchy::secondary));
    // The job's id gives the row its identity, so a job keeps its row when a refresh brings a new
    // status or puts others before it.
    for (const WorkspaceJob& job : jobs) column.push_back(jobRow(c, job).id(Id(job.id)));
    // Added below the rows, so jobs fetched earlier stay visible when there is an error.
    if (const auto& failure = store->jobsError())
        column.push_back(View(TalvoErrorBanner{*failure, {}}));
    column.push_back(Button(HStack(VAlign::center, 4, {
                                    Image(Symbol{"arrow.clockwise"}),
                                    Text(tr(lang, "Refresh jobs", "تحديث المهام")),
                                })
                                .font(Font::system(11, Weight::semibold))
                                .foregroundStyle(Theme::accent),
                            [store] { store->loadJobs().detach(); })
                         .buttonStyle(ButtonStyle::plain())
                         .accessibilityIdentifier("files.refreshJobs"));
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(column))
                                  .frame({.maxWidth = Infinity, .alignment = Alignment::leading})});
}

View ProjectFilesTab::jobRow(Context& c, const WorkspaceJob& job) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const JobLook look = jobLook(job.status);
    const Color ink = look.color;
    // The second line prefers the error to the command: a job with command "make" and error "exit
    // 2" shows "exit 2", and one with neither shows an empty line. A job without a kind is titled
    // "job". Symbol and status share one colour so that they read as one signal.
    std::vector<View> row{
        Image(Symbol{look.symbol}).font(Font::system(11)).foregroundStyle(ink),
        VStack(HAlign::leading, 1, {
            Text(job.kind.value_or("job")).font(Font::system(11.5, Weight::semibold)),
            Text(job.error.value_or(job.command.value_or("")))
                .font(Font::system(9.5))
                .foregroundStyle(Hierarchy::secondary)
                .lineLimit(1),
        }),
        Spacer(),
        Text(job.status.value_or("")).font(Font::system(9.5, Weight::semibold)).foregroundStyle(ink),
    };
    if (canIngest(job)) {
        // The closure keeps its own copy of the id, as the job is only a reference into the
        // store's list.
        const std::string id = job.id;
        row.push_back(Button(Text(tr(lang, "Ingest", "استيعاب")).font(Font::system(9.5, Weight::semibold)),
                             [store, id] { store->ingestBuild(id).detach(); })
                          .accessibilityIdentifier("files.ingest." + job.id));
    }
    return HStack(VAlign::center, 8, std::move(row)).padding(Edges::vertical, 2);
}

}  // namespace talvo
