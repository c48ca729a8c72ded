/*
 * Lays out simple titled pages: both bodies hand their texts to page, which builds a scrolling
 * column with the title block and repeats the title in the navigation bar. The project variant
 * takes its texts from the record and adds a task that loads the detail through the store.
 */
#include "TalvoChat/projects/pending_pages.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;

namespace {

View page(const std::string& title, std::optional<std::string> subtitle, const std::string& icon) {
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 15, {View(TalvoPageTitle{title, std::move(subtitle), icon, std::nullopt})})
                                          .padding(Edges::horizontal, 18)
                                          .padding(Edge::top, 10)
                                          .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle(title)
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_);
}

}  // namespace

View PendingPage::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return page(tr(lang, english, arabic), std::nullopt, icon);
}

View PendingProjectPage::body(Context& c) const {
    ProjectsStore* projects = &c.env<ProjectsStore>();
    // The task keeps its own copy of the record, so it needs nothing of this view once it runs.
    const ProjectSummary opened = project;
    return page(project.title, project.summary, "hammer").task([projects, opened] { return projects->loadDetail(opened); });
}

}  // namespace talvo
