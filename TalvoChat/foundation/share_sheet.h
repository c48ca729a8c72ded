#pragma once
// The system share sheet for a list of items, shown by the caller (usually in a sheet).
#include <vector>

#include "platform/ui/system_sheets.h"
#include "platform/ui/view.h"

namespace talvo {

// The items are fixed when the sheet is made: later changes of the caller's list are not
// taken up while it is open.
struct TalvoShareSheet {
    std::vector<ui::ShareItem> items;

    struct State {
        bool made = false;
        ui::ShareItem item;
    };
    ui::View body(ui::Context& c, State& s) const;

    // The one item the system sheet shares: the first item with bytes (a picture, a file)
    // titled by the texts when it has no subject of its own, else the texts one per line.
    static ui::ShareItem combined(const std::vector<ui::ShareItem>& items);
};

}  // namespace talvo
