#pragma once
// An editor screen whose text lives in its own view state, as a screen would keep it: the
// benchmarks of typing and of large files measure the same editor.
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

}  // namespace talvo::bench
