#pragma once
// The pairing sheet: connects the phone to the companion on the user's computer.
#include "platform/ui/view.h"

namespace talvo {

struct ComputerConnectView {
    ui::View body(ui::Context& c) const;
    bool operator==(const ComputerConnectView&) const = default;
};

}  // namespace talvo
