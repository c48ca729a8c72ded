#pragma once
// The form that creates a new, empty project: title, summary, description, project type
// and visibility. It hands the created project to its presenter and nothing more.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/model/project_records.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class ProjectsStore;

class CreateProjectSheet {
public:
    using OnCreated = std::function<void(const std::optional<ProjectSummary>&)>;

    struct Intent {
        const char* id;
        const char* glyph;
        const char* title;
        const char* subtitle;
    };
    // The project types offered; their texts exist in Arabic only and show in both languages.
    static constexpr std::array<Intent, 3> intents{{
        {"desktop", "▣", "تطبيق سطح مكتب", "يُبنى ملف exe/dmg للتنزيل"},
        {"web", "◈", "موقع ويب", "صفحة حيّة على رابط عام"},
        {"library", "⌘", "مكتبة برمجية", "حزمة أو شيفرة للتنزيل"},
    }};

    struct State {
        std::string title;
        std::string summary;
        std::string description;
        std::string visibility = "public";
        std::string intent = "desktop";
        ui::FocusState<bool> focused;
    };

    OnCreated onCreated;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const CreateProjectSheet&) const { return true; }

    // The create button works once the title holds more than blanks.
    static bool canCreate(const State& s);
    // Creates the project from the fields as typed; a success plays its haptic and reaches
    // onCreated, even after the sheet has closed.
    static void create(ProjectsStore* projects, const State& s, OnCreated onCreated);

private:
    ui::View fields(ui::Context& c, State& s) const;
    ui::View intentSection(ui::Context& c, State& s) const;
    ui::View intentCard(const Intent& intent, State& s) const;
    ui::View visibilitySection(ui::Context& c, State& s) const;
    ui::View footer(ui::Context& c, State& s) const;
};

}  // namespace talvo
