#pragma once
// Inline markdown of one block text (code spans, strong and emphasised text,
// strikethrough, links) turned into attributed runs. Block syntax stays literal and
// line breaks stay line breaks; the markdown view only styles and draws the runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

struct InlineRun {
    std::string text;
    bool code = false;
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    // Only http, https and mailto targets: links from replies are outside input, and a
    // link with any other target is kept as plain text.
    std::optional<std::string> link;

    bool operator==(const InlineRun&) const = default;
};

// Adjacent runs always differ in some attribute. Never fails: syntax that does not
// close (an unmatched "*", "`" or "[") stays literal text.
std::vector<InlineRun> parseInlineMarkdown(std::string_view text);

// The face the view draws a run in: code wins over strong, strong over emphasis,
// so strong emphasised text is semibold, not italic.
enum class InlineFace { body, code, strong, italic };
InlineFace inlineFace(const InlineRun& run);

// Whether an outside link target may be opened: http, https or mailto, any case.
bool isAllowedLinkTarget(std::string_view url);

}  // namespace talvo
