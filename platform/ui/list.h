#pragma once
// Lists and forms: sections with headers and footers, rows with separators, row backgrounds
// and insets, swipe actions, pull to refresh and search.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {

struct SwipeAction {
    std::string title;
    std::string systemImage;
    ButtonRole role = ButtonRole::none;
    std::optional<Color> tint;
    std::function<void()> action;
};

enum class ListStyle : std::uint8_t { automatic, plain, insetGrouped, grouped };

// Rows and Sections, scrolled; `.listStyle` picks the look (automatic: inset grouped).
View List(std::vector<View> rows);
View Section(std::vector<View> rows, View header = EmptyView(), View footer = EmptyView());
View Section(std::string header, std::vector<View> rows, View footer = EmptyView());
// A section whose rows are made only as they come into view: for lists of thousands.
View Section(std::string header, LazyRows rows, View footer = EmptyView());
// A settings form: a grouped list.
View Form(std::vector<View> rows);

// The platform's grouped colours.
Color groupedBackgroundColor();
Color groupedRowColor();
Color separatorColor();

}  // namespace talvo::ui
