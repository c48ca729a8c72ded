#pragma once
// The decisions of the computer tab and the workspace screens, apart from their views so
// that tests call them directly: which screen the tab shows, the system percentages and
// their texts, the workspace search, the terminal presets, workspace paths and names, file
// icons and the editor's line count.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/foundation/language.h"

namespace talvo {

// ---- the computer tab ----

enum class ComputerTabScreen { onboarding, reaching, unreachable, dashboard };
ComputerTabScreen computerTabScreen(bool paired, bool hasStatus, bool refreshing);

// The three shares the system tiles show, in percent.
struct SystemPercentages {
    double processor = 0;  // capped at 100
    double memory = 0;     // not capped: a used size above the total reads above 100
    double disk = 0;
};
SystemPercentages systemPercentages(const ComputerStatus& status);

// A percentage as its whole part and "%" ("99%" for 99.9). The value is clamped into a range
// a whole number holds before it is converted (not a number counts as 0). Its digits are the
// language's.
std::string percentText(double percent, ResolvedLanguage language = ResolvedLanguage::english);

// ---- the workspace list ----

// Every workspace whose name, or else whose path, holds the trimmed query; case is ignored
// and accents are not. An empty trimmed query gives the list unchanged.
std::vector<RemoteWorkspace> filteredWorkspaces(const std::vector<RemoteWorkspace>& workspaces,
                                                const std::string& query);
// From five workspaces on, and also with fewer while a query still filters the list, so a
// query the user typed can always be seen and cleared.
bool showsWorkspaceSearch(std::size_t workspaceCount, const std::string& query);

// ---- the overview ----

// The script names in plain text order of their canonical forms (no locale, no case folding).
std::vector<std::string> sortedScriptNames(const std::map<std::string, std::string>& scripts);
// The terminal command that runs one package script. The name comes from the computer's
// package file, so it is quoted for the shell as one word: `npm run -- 'name'`, each "'"
// written as '\'' ; no name can add a command or an option.
std::string scriptRunCommand(const std::string& scriptName);
inline constexpr const char* gitStatusCommand = "git status";

// ---- workspace paths ----
// Relative to the workspace root, components joined by "/", no leading "/"; empty is the root.

// The components of a path; empty and "." components are dropped.
std::vector<std::string> pathComponents(std::string_view path);
// A path made of the parent's components and the name.
std::string childPath(std::string_view parent, std::string_view name);
// The folder above: the last component dropped ("a//b/" gives "a", "src" the root).
std::string parentPath(std::string_view path);
// A name for a new or renamed entry: not empty, not "." or "..", no "/" or "\".
bool isValidEntryName(std::string_view name);

struct FileIcon {
    std::string symbol;
    std::string colorHex;  // empty: the accent colour
    bool operator==(const FileIcon&) const = default;
};
FileIcon fileIcon(std::string_view fileExtension, bool isDirectory);

// ---- the editor ----

// The pieces the text splits into at each "\n": an empty text is one line, a trailing
// newline adds one.
std::size_t lineCount(std::string_view text);

}  // namespace talvo
