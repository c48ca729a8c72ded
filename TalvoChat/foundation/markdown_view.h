#pragma once
// The markdown renderer of assistant replies: the reply is parsed into blocks (while it
// streams, only from its last unsettled block on) and each block is drawn with its own look; inline styling comes from the runs
// of the inline parser. Links in a reply open only as http, https or mailto.
// `View(MarkdownMessageView{...}).textSelection(ui::TextSelection::enabled)` makes the text of
// every block selectable (paragraphs, headings, lists, quotes, code, table cells).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoChat/foundation/markdown_blocks.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

namespace platform {
template <class T>
class Task;
}

// Created once on first use and shared.
const ui::Font& markdownBodyFont();  // system 16.5, regular
const ui::Font& markdownCodeFont();  // system 15, monospaced

// The block text's runs styled for drawing: code in the code font on Theme.surface, strong
// in semibold 16.5, emphasis in the italic body font (code over strong over emphasis),
// links in Theme.accent with their target kept. Run fonts are absolute sizes.
std::vector<ui::TextRun> inlineMarkdown(std::string_view text);

// The streaming cursor appended to a reply that is still arriving: a reply is parsed with it
// after its text while streaming.
inline constexpr std::string_view markdownStreamingCursor = " \u258D";

// An open-URL action that hands only http, https and mailto targets on to `outer` and
// refuses everything else, app links ("talvo:") included: a reply is outside input and
// must never drive the app.
ui::OpenURLAction replyLinkOpener(ui::OpenURLAction outer);

struct MarkdownAside;

struct MarkdownMessageView {
    std::string text{};
    bool isStreaming = false;
    // The text kept elsewhere and shared, in place of `text` (a long reply is not copied).
    std::shared_ptr<const std::string> sharedText = nullptr;

    std::string_view shownText() const { return sharedText ? std::string_view(*sharedText) : std::string_view(text); }

    struct State {
        ui::OpenURLAction outer;
        ui::OpenURLAction filtered;
        // While the text grows only its end is parsed again, and a block that did not change
        // keeps the very view it had, so the layer neither evaluates nor lays it out again.
        // The blocks are the rows of a lazy stack that lets those far out of sight go: a reply
        // much longer than the screen keeps views and measures only near what is shown.
        MarkdownStreamParser parser;
        std::vector<MarkdownBlock> shownBlocks;
        std::vector<ui::View> blockViews;
        // A settled reply too long to parse within a frame, unless it streamed here, is parsed
        // on a worker thread, its first part shown until then (markdown_view.cpp).
        std::shared_ptr<MarkdownAside> aside;
        std::shared_ptr<platform::Task<void>> asideParse;
        platform::Field<int> asideParsed{0};
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const MarkdownMessageView& o) const { return isStreaming == o.isStreaming && shownText() == o.shownText(); }
    // Whether a reply of this length is parsed on a worker once settled.
    static bool parsedAside(std::size_t length, bool streaming);

private:
    std::vector<ui::View>& asideBlockViews(State& s) const;
};

struct MarkdownBlockView {
    MarkdownBlock block;
    ui::View body(ui::Context& c) const;
    bool operator==(const MarkdownBlockView&) const = default;
};

struct CodeBlockView {
    std::optional<std::string> language;
    std::string code;

    struct State {
        platform::Field<bool> copied{false};
        // One reset per copy; the first to finish clears the flag.
        std::vector<std::shared_ptr<platform::Task<void>>> resets;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const CodeBlockView&) const = default;

    // The copy button's action: pasteboard, light impact haptic, "Copied" for 1.6 s.
    void copyCode(State& s) const;
    // The header's label: the language lowercased, "code" when there is none.
    static std::string label(const std::optional<std::string>& language);
    static constexpr double copiedSeconds = 1.6;
};

struct MarkdownTableView {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    ui::View body(ui::Context& c) const;
    bool operator==(const MarkdownTableView&) const = default;
};

}  // namespace talvo
