#pragma once
// Pieces the create and employee screens share: where a design's rendering is fetched
// from, the failure text of the screens' own requests, the caption and drop-down looks.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace talvo {

// An absent number as 0, in plain decimal digits.
std::string decimalOrZero(const std::optional<std::int64_t>& n);

// The identifier of the device's time zone ("Asia/Riyadh"); "UTC" when it is unknown.
std::string deviceTimeZoneID();

// Free-text fields follow the interface language: the shared field's `ltr` flag forces
// one direction or the other, so these screens pass `lang == english` for "natural".

// The small semibold caption over a group of choices.
ui::View createCaption(const std::string& text, double size = 11);

// The label of a drop-down menu: its text, a flexible space and a chevron on a surface.
struct DropDownLook {
    double textSize = 13;
    double chevronSize = 10;
    double horizontalPadding = 12;
    double height = 42;
    double cornerRadius = 12;
    bool outlined = true;
};
ui::View dropDownLabel(const std::string& text, DropDownLook look = {});

}  // namespace talvo
