#pragma once
// The sheets that act on one file of a project's workspace on the service: the editor
// (load, edit, save, delete; binary files are shown as not editable) and the new-file form.
// They talk through the service client directly and then ask the ProjectsStore to reload
// the workspace of the project it holds.
#include <memory>
#include <optional>
#include <string>

#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class ProjectsStore;
class TalvoAppAPI;

class WorkspaceFileEditorSheet {
public:
    struct Editor : platform::Observable {
        platform::Field<std::string> content;
        platform::Field<std::string> original;
        platform::Field<bool> binary{false};
        platform::Field<bool> isLoading{true};
        // A load that failed for another reason than a missing file: nothing to edit or save.
        platform::Field<bool> loadFailed{false};
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    };

    std::string projectID;
    std::string path;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const WorkspaceFileEditorSheet&) const = default;

    static bool showsSave(const Editor& editor);
    static platform::Task<void> load(TalvoAppAPI* api, std::shared_ptr<Editor> editor, std::string projectID,
                                     std::string path);
    static platform::Task<void> save(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Editor> editor,
                                     std::string projectID, std::string path);
    static platform::Task<void> remove(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Editor> editor,
                                       std::string projectID, std::string path, ui::EnvironmentAction dismiss);
};

class NewWorkspaceFileSheet {
public:
    struct Form : platform::Observable {
        platform::Field<std::string> path;
        platform::Field<std::string> content;
        platform::Field<bool> busy{false};
        platform::Field<std::optional<std::string>> error;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    std::string projectID;

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const NewWorkspaceFileSheet&) const = default;

    static bool canCreate(const Form& form);
    static platform::Task<void> create(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Form> form,
                                       std::string projectID, ui::EnvironmentAction dismiss);
};

}  // namespace talvo
