#pragma once
// A lazy grid whose cells are made on demand (a gallery of thousands), beside the grid of
// views made up front in view.h. Kept out of view.h, which every screen includes.
#include <optional>
#include <vector>

#include "platform/ui/view.h"

namespace talvo::ui {

// Cells made only when their row comes near the visible area, in reading order: cell i has
// identity `cells.ids[i]` and is `cells.make(i)`, as a lazy stack's rows.
View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, LazyRows cells,
               HAlign alignment = HAlign::center);

}  // namespace talvo::ui
