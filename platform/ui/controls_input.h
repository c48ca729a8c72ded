#pragma once
// Controls that edit a value: switches, pickers, steppers and disclosure groups.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo::ui {

// A switch: the label leading, the switch trailing (mirrored in right-to-left). Tapping the
// row flips the binding; `.tint` colours the switch when on.
View Toggle(std::string title, Binding<bool> isOn);
View Toggle(View label, Binding<bool> isOn);

enum class PickerStyle : std::uint8_t { automatic, menu, inline_, segmented };

template <class T>
struct PickerOption {
    T value;
    std::string title;
    std::string systemImage;
};

// One option as the picker shows it.
struct PickerChoice {
    std::string title;
    std::string systemImage;
};

namespace detail {
// The picker works on the index of the selected choice (-1: none of them).
View picker(std::string title, Binding<int> selectedIndex, std::vector<PickerChoice> choices);
}  // namespace detail

// Picks one of `options`; the style comes from `.pickerStyle` (automatic is the menu).
template <class T>
View Picker(std::string title, Binding<T> selection, std::vector<PickerOption<T>> options) {
    auto values = std::make_shared<std::vector<T>>();
    std::vector<PickerChoice> choices;
    for (auto& o : options) {
        values->push_back(o.value);
        choices.push_back({std::move(o.title), std::move(o.systemImage)});
    }
    Binding<int> index(
        [selection, values] {
            const T current = selection.get();
            for (std::size_t i = 0; i < values->size(); ++i)
                if ((*values)[i] == current) return int(i);
            return -1;
        },
        [selection, values](const int& i) {
            if (i >= 0 && std::size_t(i) < values->size()) selection.set((*values)[std::size_t(i)]);
        });
    return detail::picker(std::move(title), std::move(index), std::move(choices));
}

// Minus and plus buttons that move `value` by `step`, kept within minimum...maximum.
View Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step = 1);

// A label row with a chevron that turns when expanded; the content shows below it then.
View DisclosureGroup(View label, Binding<bool> isExpanded, View content);
View DisclosureGroup(std::string title, Binding<bool> isExpanded, View content);

}  // namespace talvo::ui
