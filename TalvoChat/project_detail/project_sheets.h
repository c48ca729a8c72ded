#pragma once
// The project page's form sheets: publishing with its release shape, and editing the
// project's title, summary and description. Each runs one ProjectsStore operation and
// shows the store's error in its own banner when it fails.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/project_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class ProjectsStore;

class PublishProjectSheet {
public:
    struct Kind {
        const char* value;
        const char* symbol;
        const char* english;
        const char* arabic;
    };
    static const std::vector<Kind>& releaseKinds();
    static const std::vector<Kind>& visibilities();

    // Shared with the publish task, which may finish after the sheet closed.
    struct Form : platform::Observable {
        platform::Field<std::string> releaseKind{"app"};
        platform::Field<std::string> visibility{"public"};
        platform::Field<std::string> label;
        platform::Field<std::string> notes;
        platform::Field<std::optional<std::string>> resultURL;
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ProjectSummary project;
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const PublishProjectSheet&) const = default;

    static void fillFromProject(Form& form, const ProjectSummary& project, ProjectsStore& store);
    // The label sent: as typed, or "v1.0.0" when empty.
    static std::string labelToSend(const std::string& label);
    static platform::Task<void> publish(ProjectsStore* store, std::shared_ptr<Form> form);

private:
    ui::View kindTile(ui::Context& c, const std::shared_ptr<Form>& form, const Kind& kind) const;
    ui::View publishedBlock(ui::Context& c, const std::string& url) const;
};

class EditProjectSheet {
public:
    struct Form : platform::Observable {
        platform::Field<std::string> title, summary, description;
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ProjectSummary project;
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const EditProjectSheet&) const = default;

    static void fillFromProject(Form& form, const ProjectSummary& project, ProjectsStore& store);
    static platform::Task<void> save(ProjectsStore* store, std::shared_ptr<Form> form, ui::EnvironmentAction dismiss);
};

}  // namespace talvo
