#pragma once
// Activity spinners and progress bars.
#include <cstdint>
#include <string>

#include "platform/ui/view.h"

namespace talvo::ui {

enum class ControlSize : std::uint8_t { mini, small, regular, large };

// A spinner, sized by `.controlSize` and coloured by `.tint` (grey by default).
View ProgressView();
// A spinner with a caption below it.
View ProgressView(std::string label);
// A bar filled to value/total (clamped to 0...1), in the tint colour.
View ProgressView(double value, double total = 1);
View ProgressView(std::string label, double value, double total = 1);

// The spinner's diameter for a control size.
double spinnerDiameter(ControlSize s);

}  // namespace talvo::ui
