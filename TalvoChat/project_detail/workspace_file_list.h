#pragma once
// The project workspace's file list as the files tab and the studio's files sheet show it:
// the files the search matches, each row with a hairline under it, in one card.
#include <functional>
#include <string>
#include <vector>

#include "TalvoChat/model/workspace_records.h"
#include "platform/ui/view.h"

namespace talvo {

// The files whose path the search matches (the rule of SearchQuery), in the list's order.
std::vector<WorkspaceFileNode> matchingFiles(const std::vector<WorkspaceFileNode>& files, const std::string& search);

struct WorkspaceFileList {
    std::string search;
    ui::View emptyState;  // shown when no file matches
    std::function<ui::View(const WorkspaceFileNode&)> row;
    ui::HAlign rowAlignment = ui::HAlign::leading;
};
ui::View workspaceFileList(const std::vector<WorkspaceFileNode>& files, const WorkspaceFileList& list);

}  // namespace talvo
