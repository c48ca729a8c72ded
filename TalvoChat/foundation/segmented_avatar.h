#pragma once
// The capsule segmented picker and the round avatar of the shared interface kit.
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "TalvoChat/foundation/theme.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

namespace segmented_detail {
// A segment's tap: nothing when it is already selected; otherwise a selection haptic
// and the write inside the control's spring. Returns whether it wrote.
bool select(const std::function<bool()>& isSelected, const std::function<void()>& write);
ui::View segment(const std::string& symbol, const std::string& title, bool selected, ui::Color tint,
                 std::function<void()> tap);
ui::View track(std::vector<ui::View> segments);
}  // namespace segmented_detail

// Selects one of `items` (value, symbol name or "" for none, title). Values are only
// compared for equality.
template <class T>
struct TalvoSegmented {
    std::vector<std::tuple<T, std::string, std::string>> items;
    ui::Binding<T> selection;
    ui::Color tint = Theme::accent;

    ui::View body(ui::Context&) const {
        const T current = selection.get();
        std::vector<ui::View> segments;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& [value, symbol, title] = items[i];
            const ui::Binding<T> binding = selection;
            const T v = value;
            segments.push_back(segmented_detail::segment(symbol, title, current == value, tint, [binding, v] {
                segmented_detail::select([&] { return binding.get() == v; }, [&] { binding.set(v); });
            }).id(ui::Id(int(i))));
        }
        return segmented_detail::track(std::move(segments));
    }
};

// A round picture of a person that falls back to coloured initials.
struct TalvoAvatar {
    std::string name;
    std::optional<std::string> url;
    double size = 40;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoAvatar&) const = default;

    // Up to two initials: the first character of each of the first two space-separated
    // pieces, upper-cased; the product's initial for a blank name.
    static std::string initials(std::string_view name);
    static ui::View placeholder(const std::string& name, double size);
};

}  // namespace talvo
