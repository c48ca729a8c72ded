#pragma once
// The page of one of the account's projects: a header with its icon, title, state and
// address, a picker over the five tabs (overview, agent, files, data, settings) above the
// selected tab, a toolbar menu (refresh, publish, edit, delete) and the sheets and the
// delete confirmation the tabs ask for. Everything shown comes from the ProjectsStore.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/project_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class ProjectsStore;

class ProjectDetailView {
public:
    enum class Tab { overview, agent, files, data, settings };
    static const std::vector<Tab>& allTabs();
    static std::string rawValue(Tab tab);
    static std::string title(Tab tab, ResolvedLanguage lang);

    // The page's flags, shared with the tasks and sheets that outlive one evaluation.
    struct Flags : platform::Observable {
        platform::Field<Tab> tab{Tab::overview};
        platform::Field<bool> showPublish{false};
        platform::Field<bool> showEdit{false};
        platform::Field<bool> showDelete{false};
        platform::Field<bool> showNewFile{false};
    };
    struct State {
        std::shared_ptr<Flags> flags = std::make_shared<Flags>();
    };

    ProjectSummary project;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ProjectDetailView&) const = default;

    // The loaded detail's project when the store holds one, else the page's own.
    static ProjectSummary currentProject(const ProjectsStore& store, const ProjectSummary& opened);
    // The status line under the title: the state word and, with a slug, "· @handle/slug".
    static std::string statusLine(const ProjectSummary& project, const std::optional<std::string>& handle,
                                  ResolvedLanguage lang);
    // The site's live address, else the detail's; an empty first choice means none.
    static std::optional<std::string> liveAddress(const ProjectsStore& store);

private:
    ui::View header(ui::Context& c, const ProjectSummary& current) const;
    ui::View tabPicker(ui::Context& c, const std::shared_ptr<Flags>& flags) const;
    ui::View tabContent(ui::Context& c, const std::shared_ptr<Flags>& flags, const ProjectSummary& current) const;
    std::vector<ui::ToolbarItem> toolbar(ui::Context& c, const std::shared_ptr<Flags>& flags,
                                  const ProjectSummary& current) const;
};

}  // namespace talvo
