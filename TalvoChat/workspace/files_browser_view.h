#pragma once
// The files tab of a workspace: one folder at a time, down into folders and back up, a file
// opened in the viewer sheet, new files and folders, rename, delete and copy path. Every
// path it holds or sends is relative to the workspace root.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/computer_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/action.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;
class ComputerStore;

struct FilesBrowserView {
    RemoteWorkspace workspace;

    enum class CreateKind { file, folder };

    // The browser's state, shared with the requests it starts.
    struct Browser : platform::Observable {
        platform::Field<std::string> path;
        platform::Field<std::optional<RemoteDirectory>> directory;
        platform::Field<bool> isLoading{false};
        platform::Field<std::optional<std::string>> errorMessage;
        platform::Field<std::optional<RemoteFileEntry>> openedFile;
        platform::Field<bool> showHidden{false};
        platform::Field<std::uint64_t> refreshToken{0};  // a new value lists the folder again
        platform::Field<std::optional<CreateKind>> createKind;
        platform::Field<std::string> newName;
        platform::Field<std::optional<RemoteFileEntry>> renameTarget;
        platform::Field<std::string> renameName;
        platform::Field<std::optional<RemoteFileEntry>> deleteTarget;
        platform::Field<std::optional<std::string>> operationError;
        platform::Field<int> working{0};  // create, rename and delete requests under way
        // Moves as the clock does, so that the rows' "so long ago" texts are written again.
        platform::Field<std::uint64_t> clockTick{0};
        double tickSeconds = 30;  // how often: every second while a shown time is under a minute old
        bool isWorking() const { return working.get() > 0; }

        // The pending values as they stood when their dialog closed: its button then acts on them.
        std::optional<CreateKind> closedCreateKind;
        std::string closedNewName;
        std::optional<RemoteFileEntry> closedRenameTarget;
        std::string closedRenameName;
        std::optional<RemoteFileEntry> closedDeleteTarget;

        // The newest listing; an older one's answer is dropped.
        std::uint64_t newestLoad = 0;
        // Path, hidden-files choice and refresh token: a change lists the folder again.
        std::string loadKey() const;
    };
    using Shared = std::shared_ptr<Browser>;

    struct Actions {
        ui::Action<void(const RemoteFileEntry&)> open, rename, delete_, copyPath;
        bool operator==(const Actions&) const = default;
    };
    struct State {
        Shared browser = std::make_shared<Browser>();
        std::optional<Actions> actions;
    };

    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const FilesBrowserView&) const = default;

    // Lists the current folder. A cancelled listing says nothing; an answer that comes after
    // a newer listing started, or for a folder no longer shown, is dropped.
    static platform::Task<void> load(Shared browser, ComputerStore* computer, std::string workspaceID);
    // Moves the clock tick while the listing is on screen.
    static platform::Task<void> keepTimesCurrent(Shared browser);
    static void goUp(Browser& browser, const AppSettings& settings);
    static void open(Browser& browser, const AppSettings& settings, const RemoteFileEntry& entry);
    static void beginCreate(Browser& browser, const AppSettings& settings, CreateKind kind);
    static void beginRename(Browser& browser, const AppSettings& settings, const RemoteFileEntry& entry);
    static void beginDelete(Browser& browser, const RemoteFileEntry& entry);
    static platform::Task<void> submitCreate(Shared browser, ComputerStore* computer, std::string workspaceID);
    static platform::Task<void> submitRename(Shared browser, ComputerStore* computer, std::string workspaceID);
    static platform::Task<void> submitDelete(Shared browser, ComputerStore* computer, std::string workspaceID);
    // The entries shown: dot entries only while hidden files are asked for.
    static std::vector<RemoteFileEntry> visibleEntries(const RemoteDirectory& directory, bool showHidden);
    // "Folder", or the file's size text.
    static std::string kindOrSizeText(const RemoteFileEntry& entry, bool arabic);

private:
    ui::View headerBar(ui::Context& c, const Shared& browser) const;
    ui::View content(ui::Context& c, const Shared& browser, const Actions& actions) const;
    ui::View dialogs(ui::Context& c, const Shared& browser, ui::View content) const;
};

}  // namespace talvo
