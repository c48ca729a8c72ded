/*
 * Filters a project's files by the search text and builds one lazy card from the rest, or returns
 * the caller's empty view when nothing is left.
 */
#include "TalvoChat/project_detail/workspace_file_list.h"

#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/search_match.h"

namespace talvo {

using namespace ui;

std::vector<WorkspaceFileNode> matchingFiles(const std::vector<WorkspaceFileNode>& files, const std::string& search) {
    const SearchQuery query(search);
    // An empty query filters nothing, so the list comes back whole.
    if (query.isEmpty()) return files;
    std::vector<WorkspaceFileNode> kept;
    for (const WorkspaceFileNode& node : files)
        if (query.matches(node.path)) kept.push_back(node);
    return kept;
}

View workspaceFileList(const std::vector<WorkspaceFileNode>& files, const WorkspaceFileList& list) {
    const std::vector<WorkspaceFileNode> shown = matchingFiles(files, list.search);
    if (shown.empty()) return list.emptyState;
    std::vector<View> rows;
    // A file adds two views, its row and a divider, so 3 files reserve 6.
    rows.reserve(shown.size() * 2);
    for (const WorkspaceFileNode& node : shown) {
        rows.push_back(list.row(node).id(Id(node.path)));
        rows.push_back(Divider().opacity(0.25));
    }
    return View(TalvoCard{8, LazyVStack(list.rowAlignment, 0, std::move(rows))});
}

}  // namespace talvo
