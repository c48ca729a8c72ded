#pragma once
// The studio's look into the workspace of the project the open thread works on: the files
// with a filter, the file editor, a new file and deleting one after a confirmation. It reads
// and deletes through the service client itself and keeps its own copy of the list.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/workspace_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

struct StudioFilesSheet {
    std::string projectID;
    std::string title;

    struct Listing : platform::Observable {
        platform::Field<std::vector<WorkspaceFileNode>> files;
        platform::Field<bool> isLoading{true};  // from creation until the first load ends
        platform::Field<std::optional<std::string>> error;
    };
    struct StudioFileIdentifier {
        std::string path;
        bool operator==(const StudioFileIdentifier&) const = default;
    };
    struct State {
        std::shared_ptr<Listing> listing = std::make_shared<Listing>();
        platform::Field<std::string> search;
        platform::Field<std::optional<StudioFileIdentifier>> selectedPath;
        platform::Field<std::optional<WorkspaceFileNode>> deleteTarget;
        platform::Field<bool> showNewFile{false};
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const StudioFilesSheet&) const = default;

    static platform::Task<void> load(TalvoAppAPI* api, AccountStore* session, std::shared_ptr<Listing> listing,
                                     std::string projectID);
    static platform::Task<void> remove(TalvoAppAPI* api, std::shared_ptr<Listing> listing, std::string projectID,
                                       std::string path);

private:
    ui::View fileList(ui::Context& c, State& s) const;
    ui::View fileRow(ui::Context& c, State& s, const WorkspaceFileNode& node) const;
};

}  // namespace talvo
