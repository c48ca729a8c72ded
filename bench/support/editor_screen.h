#pragma once
// An editor screen whose text lives in its own view state, as a screen would keep it: the
// benchmarks of typing and of large files measure the same editor; and the files they open.
#include <cstddef>
#include <string>

#include "platform/ui/binding.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo::bench {

struct EditorScreen {
    const std::string* initial;
    std::string title = "file.txt";
    struct State {
        std::string text;
        bool loaded = false;
    };
    ui::View body(ui::Context&, State& s) const {
        using namespace talvo::ui;
        if (!s.loaded) {
            s.text = *initial;
            s.loaded = true;
        }
        return VStack(HAlign::leading, 8, {
            Text(title).font(Font::headline()),
            TextEditor(Binding<std::string>::to(s.text)).font(Font::system(13, Weight::regular, Design::monospaced)),
        }).padding(16);
    }
};

// Lines of code, to at least `bytes` (some 75 bytes a line).
inline std::string codeLines(std::size_t bytes) {
    std::string s;
    s.reserve(bytes + 100);
    for (int i = 0; s.size() < bytes; ++i)
        s += "    int value" + std::to_string(i) + " = compute(" + std::to_string(i) + ", \"line of code\");  // note\n";
    return s;
}

// One line of prose words, to at least `bytes`.
inline std::string proseLine(std::size_t bytes) {
    static const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog,", "and", "then",
                                  "runs", "far", "away."};
    std::string s;
    s.reserve(bytes + 16);
    for (std::size_t i = 0; s.size() < bytes; ++i) {
        s += words[i % 14];
        s += ' ';
    }
    return s;
}

}  // namespace talvo::bench
