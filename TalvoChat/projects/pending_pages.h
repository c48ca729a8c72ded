#pragma once
// Stand-ins for pages the projects tab opens that other sections build: the team always,
// and a project's page, GitHub and the connections where the environment has no
// ProjectsDestinations. Each shows its title (the project page also opens the project in
// the store, as the real one does).
#include <string>

#include "TalvoChat/model/project_records.h"
#include "platform/ui/view.h"

namespace talvo {

struct PendingPage {
    std::string english;
    std::string arabic;
    std::string icon;

    static PendingPage gitHub() { return {"GitHub", "GitHub", "chevron.left.forwardslash.chevron.right"}; }
    static PendingPage connections() { return {"Connections", "الاتصالات", "server.rack"}; }
    static PendingPage team() { return {"My team", "فريقي", "person.2"}; }

    ui::View body(ui::Context& c) const;
    bool operator==(const PendingPage&) const = default;
};

struct PendingProjectPage {
    ProjectSummary project;
    ui::View body(ui::Context& c) const;
    bool operator==(const PendingProjectPage&) const = default;
};

}  // namespace talvo
