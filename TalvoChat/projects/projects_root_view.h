#pragma once
// The projects tab: the account's projects with the plan's usage, quick links to GitHub,
// connections, the workspace tab and the team, a project's page per row (deleted from the
// row's context menu) and the sheet that creates a new project.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/project_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class ProjectsStore;

class ProjectsRootView {
public:
    struct State {
        // Shared with the creation sheet's callback, which may run after this screen went.
        std::shared_ptr<platform::Field<bool>> showCreate = std::make_shared<platform::Field<bool>>(false);
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ProjectsRootView&) const = default;

    // The usage tiles' values.
    static std::string projectCountText(const ProjectsStore& projects);
    static std::string storageText(const ProjectsStore& projects);
    static std::string planText(const ProjectsStore& projects, const AccountStore& session);
    // Which of the three contents shows.
    enum class Content { loading, empty, list };
    static Content content(const ProjectsStore& projects);
    // Closes the sheet and, when a project came back, reloads the list.
    static void created(const std::shared_ptr<platform::Field<bool>>& showCreate, ProjectsStore* projects,
                        const std::optional<ProjectSummary>& project);

private:
    ui::View header(ui::Context& c, State& s) const;
    ui::View usageTiles(ui::Context& c) const;
    ui::View quickLinks(ui::Context& c) const;
    ui::View quickLink(ui::Context& c, const std::string& symbol, ui::Color tint, const std::string& title) const;
    std::vector<ui::View> banners(ui::Context& c) const;
    ui::View projectList(ui::Context& c, State& s) const;
    ui::View listEntry(ui::Context& c, const ProjectSummary& project) const;
};

// One project in the list.
struct ProjectRow {
    struct Status {
        std::string text;
        ui::Color tint;
    };
    static Status status(const std::optional<std::string>& status, ResolvedLanguage language);
    struct Icon {
        std::string symbol;
        ui::Color tint;
    };
    static Icon icon(const std::optional<std::string>& releaseKind);
    // The counters row's status text: absent for no status and for "empty".
    static std::optional<std::string> workspaceStatusText(const std::optional<std::string>& workspaceStatus);

    ProjectSummary project;
    ui::View body(ui::Context& c) const;
    bool operator==(const ProjectRow&) const = default;
};

}  // namespace talvo
