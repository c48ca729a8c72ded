/*
 * Holds the decisions behind the workspace screens as plain functions that keep no state of their
 * own between calls, apart from a constant icon table. The path helpers share one form: childPath
 * and parentPath split on "/", drop empty parts and join the rest, so their results have no
 * leading, trailing or doubled slash. Missing sizes and numbers out of range are turned into
 * something that can be shown instead of being reported as errors.
 */
#include "TalvoChat/workspace/workspace_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "TalvoChat/foundation/search_match.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/workspace/time_texts.h"

namespace talvo {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The canonical composed form, so that a precomposed and a decomposed accent compare alike.
icu::UnicodeString composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString in = unicode(text);
    // The composed form is only a sort key, so when ICU cannot supply a normalizer the plain text
    // takes its place and the names still get an order.
    if (U_FAILURE(status) || !nfc) return in;
    icu::UnicodeString out = nfc->normalize(in, status);
    return U_FAILURE(status) ? in : out;
}

}  // namespace

// A known status outranks a running refresh, so the dashboard stays up while it reloads.
// WorkspaceView::dashboard relies on this when it reads the status unchecked.
ComputerTabScreen computerTabScreen(bool paired, bool hasStatus, bool refreshing) {
    if (!paired) return ComputerTabScreen::onboarding;
    if (hasStatus) return ComputerTabScreen::dashboard;
    return refreshing ? ComputerTabScreen::reaching : ComputerTabScreen::unreachable;
}

SystemPercentages systemPercentages(const ComputerStatus& s) {
    SystemPercentages p;
    // A load of 2 on 8 processors gives 25, and 12 on 8 gives 150, cut to 100. With a count of 0
    // the share stays 0 and nothing is divided by zero.
    if (s.cpuCount >= 1) p.processor = std::min(s.cpuLoad / static_cast<double>(s.cpuCount) * 100.0, 100.0);
    if (s.memoryTotal >= 1)
        p.memory = static_cast<double>(s.memoryUsed) / static_cast<double>(s.memoryTotal) * 100.0;
    // An unknown total leaves the share at 0, but an unknown free size counts as 0 free and reads
    // as 100. With 500 total and 125 free, 375 are used, which gives 75.
    const std::int64_t total = s.diskTotal.value_or(0);
    const std::int64_t free = s.diskFree.value_or(0);
    if (total >= 1) {
        // Taken apart in floating point: a free size far below zero cannot overflow the difference.
        const double used = std::max(static_cast<double>(total) - static_cast<double>(free), 0.0);
        p.disk = used / static_cast<double>(total) * 100.0;
    }
    return p;
}

std::string percentText(double percent, ResolvedLanguage language) {
    // Far inside what a 64-bit whole number holds; a companion reporting more is wrong anyway.
    constexpr double limit = 1e15;
    // Must come before the clamp: clamp passes NaN through, and converting that to a whole number
    // is undefined.
    if (std::isnan(percent)) percent = 0;
    percent = std::clamp(percent, -limit, limit);
    return countText(static_cast<std::int64_t>(percent), language) + "%";
}

std::vector<RemoteWorkspace> filteredWorkspaces(const std::vector<RemoteWorkspace>& workspaces,
                                                const std::string& query) {
    const SearchQuery search(query);
    if (search.isEmpty()) return workspaces;
    std::vector<RemoteWorkspace> out;
    for (const auto& w : workspaces)
        if (search.matches(w.name) || search.matches(w.path)) out.push_back(w);
    return out;
}

bool showsWorkspaceSearch(std::size_t workspaceCount, const std::string& query) {
    return workspaceCount >= 5 || !query.empty();
}

std::vector<std::string> sortedScriptNames(const std::map<std::string, std::string>& scripts) {
    std::vector<std::pair<icu::UnicodeString, std::string>> keyed;
    for (const auto& [name, command] : scripts) keyed.emplace_back(composed(name), name);
    // Code point order of the composed forms (UTF-16 order differs above the BMP).
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Capitals come before small letters and digits compare one by one, so "Test" precedes
        // "build" and "test10" precedes "test2".
        return a.first.compareCodePointOrder(b.first) < 0;
    });
    std::vector<std::string> out;
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

std::string scriptRunCommand(const std::string& scriptName) {
    std::string quoted;
    for (char ch : scriptName) {
        // The shell has no escape inside single quotes, so the quoted part is closed, an escaped
        // quote added and a new part opened: it's becomes 'it'\''s'.
        if (ch == '\'') quoted += "'\\''";
        else quoted.push_back(ch);
    }
    return "npm run -- '" + quoted + "'";
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without the min, a missing slash would give npos, and end + 1 would wrap to 0 and start
        // the loop over.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

namespace {
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}
}  // namespace

// The name may hold several components: "src" and "lib/a.ts" give "src/lib/a.ts". A ".." is kept
// as a component, not resolved.
std::string childPath(std::string_view parent, std::string_view name) {
    auto parts = pathComponents(parent);
    for (auto& p : pathComponents(name)) parts.push_back(std::move(p));
    return joined(parts);
}

std::string parentPath(std::string_view path) {
    // Only empty components go: "./src" goes up to ".", as the companion names it.
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    // The root has no components, and pop_back on an empty vector is undefined; the check makes
    // the root its own parent.
    if (!parts.empty()) parts.pop_back();
    return joined(parts);
}

bool isValidEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

FileIcon fileIcon(std::string_view fileExtension, bool isDirectory) {
    if (isDirectory) return {"folder.fill", ""};
    // The table holds small letters without a dot, so "TS" finds the "ts" row while ".ts" would
    // fall through to the plain document icon.
    const std::string ext = asciiLowercased(fileExtension);
    struct Row {
        std::vector<std::string_view> extensions;
        FileIcon icon;
    };
    static const std::vector<Row> table = {
        {{"swift"}, {"swift", "#F97316"}},
        {{"ts", "tsx", "js", "jsx", "mjs", "cjs"}, {"curlybraces", "#38BDF8"}},
        {{"json", "yaml", "yml", "toml"}, {"list.bullet.rectangle", "#FACC15"}},
        {{"md", "mdx", "txt"}, {"doc.text", "#94A3B8"}},
        {{"png", "jpg", "jpeg", "gif", "webp", "svg", "heic"}, {"photo", "#FB7185"}},
        {{"css", "scss", "sass", "less"}, {"paintbrush", "#A78BFA"}},
        {{"html", "htm"}, {"globe", "#FB923C"}},
        {{"sh", "zsh", "bash"}, {"terminal", "#34D399"}},
        {{"lock"}, {"lock", "#F59E0B"}},
    };
    for (const auto& row : table)
        if (std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end()) return row.icon;
    return {"doc", "#60A5FA"};
}

// Only "\n" is counted, so "\r\n" is one break: "a\r\nb" has two lines.
std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace talvo
