#pragma once
// The search field and the labelled field of the shared interface kit. The caller owns the
// text (through its binding) and the actions; the search field keeps only its own focus.
#include <functional>
#include <string>

#include "platform/ui/binding.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

// A capsule search box; its clear control empties the text and runs `onSubmit` again.
struct TalvoSearchField {
    std::string placeholder;
    ui::Binding<std::string> text;
    std::function<void()> onSubmit;

    struct State {
        ui::FocusState<bool> focused;
    };
    ui::View body(ui::Context& c, State& s) const;

    // The clear control's action.
    static void clear(const ui::Binding<std::string>& text, const std::function<void()>& onSubmit);
};

// A labelled text input. `ltr` forces the input's direction either way, whatever the
// interface language: true for Latin-script data (names, addresses, codes), false for free text.
struct TalvoField {
    std::string label{};
    ui::Binding<std::string> text{};
    std::string placeholder{};
    bool secure = false;
    ui::Axis axis = ui::Axis::horizontal;
    ui::KeyboardType keyboard = ui::KeyboardType::automatic;
    ui::TextInputAutocapitalization autocapitalization = ui::TextInputAutocapitalization::sentences;
    bool ltr = true;
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo
