#pragma once
// The page of one workspace, shown as a full-screen cover from the computer tab: its header,
// the three-way switch and the overview, files and terminal tabs, all three kept mounted so
// each keeps its state while another is shown.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

enum class WorkspaceTab { overview, files, terminal };

std::string_view rawValue(WorkspaceTab tab);
// The tab whose raw value is exactly the text, else none.
std::optional<WorkspaceTab> workspaceTab(std::string_view raw);
const std::vector<WorkspaceTab>& allWorkspaceTabs();
std::string title(WorkspaceTab tab, ResolvedLanguage lang);

struct WorkspaceDetailView {
    RemoteWorkspace workspace;

    struct Model : platform::Observable {
        platform::Field<WorkspaceTab> tab{WorkspaceTab::overview};
        platform::Field<std::optional<std::string>> terminalPreset;
    };
    struct State {
        std::shared_ptr<Model> model = std::make_shared<Model>();
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const WorkspaceDetailView&) const = default;

private:
    ui::View header(ui::Context& c) const;
    ui::View tabSwitch(ui::Context& c, const std::shared_ptr<Model>& model) const;
    ui::View content(ui::Context& c, const std::shared_ptr<Model>& model) const;
};

// The overview: details, shortcuts, package scripts and the computer card. It runs nothing:
// its shortcuts only switch the tab or prepare a command in the terminal.
struct WorkspaceOverviewTab {
    RemoteWorkspace workspace;
    ui::Binding<WorkspaceTab> tab;
    ui::Binding<std::optional<std::string>> terminalPreset;
    ui::View body(ui::Context& c) const;

private:
    ui::View detailsCard(ui::Context& c) const;
    ui::View shortcutRow(ui::Context& c) const;
    ui::View scriptsCard(ui::Context& c) const;
    ui::View computerCard(ui::Context& c, const ComputerStatus& status) const;
};

}  // namespace talvo
