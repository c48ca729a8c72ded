#pragma once
// Inline markdown of one block text (code spans, strong and emphasised text,
// strikethrough, links) turned into attributed runs. Block syntax stays literal and
// line breaks stay line breaks; the markdown view only styles and draws the runs.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace talvo {

// One run of a text's inline parse. Its text and link target are views into the memory
// of the InlineRuns it came from, valid as long as those runs are.
struct InlineRun {
    std::string_view text;
    bool code = false;
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    // Only http, https and mailto targets: links from replies are outside input, and a
    // link with any other target is kept as plain text.
    std::optional<std::string_view> link;

    bool operator==(const InlineRun&) const = default;
};

// The runs of one text, kept with their texts and link targets in one piece of memory
// that the list owns: a parse allocates once, however many runs it gives. Moving the
// list keeps every view into it valid; destroying it ends them.
class InlineRuns {
public:
    using value_type = InlineRun;
    using iterator = const InlineRun*;
    using const_iterator = const InlineRun*;

    InlineRuns() = default;
    InlineRuns(InlineRuns&& other) noexcept : runs_(std::exchange(other.runs_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    InlineRuns& operator=(InlineRuns&& other) noexcept {
        std::swap(runs_, other.runs_);
        std::swap(size_, other.size_);
        return *this;
    }
    InlineRuns(const InlineRuns&) = delete;
    InlineRuns& operator=(const InlineRuns&) = delete;
    ~InlineRuns() { std::free(runs_); }

    const InlineRun* begin() const { return runs_; }
    const InlineRun* end() const { return runs_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const InlineRun& operator[](std::size_t i) const { return runs_[i]; }

    // The same runs, wherever their texts are kept.
    bool operator==(std::span<const InlineRun> other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }
    bool operator==(const InlineRuns& other) const { return *this == std::span<const InlineRun>(other.runs_, other.size_); }

private:
    friend class InlineRunsMaker;  // the parse, which writes the runs and their texts in place
    InlineRun* runs_ = nullptr;
    std::size_t size_ = 0;
};

// Adjacent runs always differ in some attribute. Never fails: syntax that does not
// close (an unmatched "*", "`" or "[") stays literal text.
InlineRuns parseInlineMarkdown(std::string_view text);

// The face the view draws a run in: code wins over strong, strong over emphasis,
// so strong emphasised text is semibold, not italic.
enum class InlineFace { body, code, strong, italic };
InlineFace inlineFace(const InlineRun& run);

// Whether an outside link target may be opened: http, https or mailto, any case.
bool isAllowedLinkTarget(std::string_view url);

}  // namespace talvo
