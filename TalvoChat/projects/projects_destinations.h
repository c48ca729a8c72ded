#pragma once
// Screens the projects tab pushes that later sections build (a project's own page, GitHub,
// the connections, the team of AI employees). This folder may not use those sections, so the app shell puts their
// builders in the environment; where one is missing the tab shows a titled placeholder.
#include <functional>

#include "TalvoChat/model/project_records.h"
#include "platform/ui/view.h"

namespace talvo {

struct ProjectsDestinations {
    std::function<ui::View(const ProjectSummary&)> project;
    std::function<ui::View()> gitHub;
    std::function<ui::View()> connections;
    std::function<ui::View()> team;
};

}  // namespace talvo
