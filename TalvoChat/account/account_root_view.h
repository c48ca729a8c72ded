#pragma once
// The account section's screen.
#include "platform/ui/view.h"

namespace talvo {

struct AccountRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const AccountRootView&) const = default;
};

}  // namespace talvo
