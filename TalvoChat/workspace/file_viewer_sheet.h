#pragma once
// One text file of a workspace in a monospaced editor: loaded from the computer, edited
// unless the companion marks it read-only, and saved whole. Before a save the file on the
// computer is read again; when it no longer holds what was loaded, the user is asked
// before it is overwritten.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/computer_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/view.h"

namespace talvo {

class ComputerStore;

struct FileViewerSheet {
    RemoteWorkspace workspace;
    RemoteFileEntry entry;

    struct Viewer : platform::Observable {
        platform::Field<std::optional<RemoteFile>> file;
        platform::Field<std::string> content;
        platform::Field<std::string> original;  // as last loaded or saved
        platform::Field<bool> isLoading{true};
        platform::Field<bool> isSaving{false};
        platform::Field<std::optional<std::string>> loadError;
        platform::Field<std::optional<std::string>> saveError;
        platform::Field<bool> showDiscard{false};
        platform::Field<bool> showSaved{false};
        platform::Field<bool> showConflict{false};  // the file changed on the computer since it was loaded
        // What the computer held when the file was last read or written here.
        std::string onComputer;

        bool isDirty() const { return content.get() != original.get(); }
        bool isLocked() const;
    };
    using Shared = std::shared_ptr<Viewer>;
    struct State {
        Shared viewer = std::make_shared<Viewer>();
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const FileViewerSheet&) const = default;

    static platform::Task<void> load(Shared viewer, ComputerStore* computer, std::string workspaceID, std::string path);
    // Saves the editor's text; unless `overwrite`, first checks that the computer still
    // holds what was loaded, and asks (showConflict) when it does not.
    static platform::Task<void> save(Shared viewer, ComputerStore* computer, std::string workspaceID, std::string path,
                                     bool overwrite);

private:
    ui::View fileHeader(ui::Context& c, const RemoteFile& file) const;
    ui::View editorBody(ui::Context& c, const Shared& viewer) const;
    ui::View savedToast(ui::Context& c) const;
};

}  // namespace talvo
