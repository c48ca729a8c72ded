#pragma once
// A long paragraph of prose with a decorated run every ~58 characters, alternately a link and
// inline code: the text whose decorations cost the most to place as it grows.
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::test {

// About `bytes` of such a paragraph.
inline std::vector<ui::TextRun> decoratedParagraph(std::size_t bytes) {
    std::vector<ui::TextRun> runs;
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        runs.push_back({.text = "plain words of a long answer that wraps across lines "});
        if (i % 2) runs.push_back({.text = "a link", .link = "https://talvo.example/" + std::to_string(i)});
        else runs.push_back({.text = "code()", .background = ui::Color::hex("#EEEEEE")});
        size += runs[runs.size() - 2].text.size() + runs.back().text.size();
    }
    return runs;
}

}  // namespace talvo::test
