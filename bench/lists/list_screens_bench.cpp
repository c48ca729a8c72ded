// The list screens beside the gallery in the table of lists: projects, AI employees and designs
// at 100, 1,000 and 10,000 items, at 393 x 852 points, scale 3. For each, the first frame of the
// screen (evaluated, laid out and painted; median of 3 fresh screens) and scroll steps of 120
// points down to an end and back, each with its frame and each checked to have moved what is
// shown. Signed out, so no screen's load replaces the list it was given.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/create/create_root_view.h"
#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/employees_view.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/projects/projects_root_view.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "bench/support/list_screen.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::borrowed;

// Each field is a constant or comes from the index alone, so a given count yields the same list on
// every run and figures can be compared. Row 6, for example, is hidden (6 % 4 = 2), a desktop
// release (even), with 42 downloads and a ready workspace (6 % 5 = 1).
std::vector<ProjectSummary> projects(int count) {
    const char* statuses[] = {"published", "draft", "hidden", "removed"};
    // The list gets its full size here and the loop fills it in place, so the reference to each
    // element stays valid. count must not be negative: the cast would turn it into a huge size.
    // Zero gives an empty list.
    std::vector<ProjectSummary> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ProjectSummary& p = list[std::size_t(i)];
        p.id = "proj-" + std::to_string(i);
        p.slug = "project-" + std::to_string(i);
        // Arabic and English titles alternate, so neighbouring rows lay out text in both
        // directions.
        p.title = i % 2 ? "Project number " + std::to_string(i) : "مشروع رقم " + std::to_string(i);
        p.summary = "A small site with a booking form and a gallery.";
        p.status = statuses[i % 4];
        p.visibility = "public";
        p.kind = "multi";
        p.releaseKind = i % 2 ? "site" : "desktop";
        p.downloadCount = i * 7;
        p.updatedAt = "2026-12-14T09:30:00Z";
        p.workspaceStatus = i % 5 ? "ready" : "empty";
    }
    return list;
}

// Roles repeat every 4 rows and the paused status every 7. As these share no factor, each role
// also turns up paused: rows 0, 7, 14 and 21 are a developer, a support, a marketer and a
// designer.
std::vector<Employee> employees(int count) {
    const char* roles[] = {"developer", "designer", "marketer", "support"};
    std::vector<Employee> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Employee& e = list[std::size_t(i)];
        e.id = "emp-" + std::to_string(i);
        e.name = i % 2 ? "Nora Khalid " + std::to_string(i) : "سارة أحمد " + std::to_string(i);
        e.role = roles[i % 4];
        e.status = i % 7 ? "active" : "paused";
        e.briefTime = "09:00";
        e.dailyCreditLimit = 200;
    }
    return list;
}

std::vector<DesignSummary> designs(int count) {
    std::vector<DesignSummary> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DesignSummary& d = list[std::size_t(i)];
        d.id = "des-" + std::to_string(i);
        d.title = i % 2 ? "Launch poster " + std::to_string(i) : "ملصق الإطلاق " + std::to_string(i);
        d.width = 1080;
        // Every third design, from row 0 on, is 1080 x 1920; the others are square, so the list
        // mixes two aspect ratios.
        d.height = i % 3 ? 1080 : 1920;
        d.pack = "social";
        d.revision = i % 4;
        d.updatedAt = "2026-12-14T09:30:00Z";
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    TalvoAppAPI api;
    AppSettings settings;
    settings.language = AppLanguage::english;
    AccountStore account(makeAppAccountService(api), nullptr);
    AppNavigation navigation;
    ProjectsStore projectStore(account, api);
    CreateStore createStore(account, api);
    // Captures by reference, so the settings, navigation and stores have to be declared above it
    // and outlive every screen built through it.
    const auto hosted = [&](View screen) {
        return screen.environmentObject(borrowed(settings))
            .environmentObject(borrowed(account))
            .environmentObject(borrowed(navigation))
            .environmentObject(borrowed(projectStore))
            .environmentObject(borrowed(createStore));
    };

    using talvo::bench::measureListScreen;
    bool moved = true;
    // The call stands left of && on purpose: with moved first, one list that stood still would
    // short-circuit the rest and their measurements would be skipped. fill assigns a whole new
    // list, so sizes do not add up from one to the next.
    moved = measureListScreen({.name = "projects",
                               .fill = [&](int n) { projectStore.projects = projects(n); },
                               .screen = [&] { return hosted(View(ProjectsRootView{})); }}) && moved;
    moved = measureListScreen({.name = "employees",
                               .fill = [&](int n) { createStore.employees = employees(n); },
                               .screen = [&] { return hosted(View(EmployeesView{})); }}) && moved;
    // Shares createStore with the employees measurement, and nothing here clears the employees
    // that one filled in.
    moved = measureListScreen({.name = "designs",
                               .fill = [&](int n) { createStore.designs = designs(n); },
                               .screen = [&] { return hosted(View(CreateRootView{})); }}) && moved;
    // One list that failed to move is enough for exit status 1.
    return moved ? 0 : 1;
}
