#pragma once
// The settings block that shows whether the phone is linked, unlinks it, opens the
// service's device page, or starts a link in the account link sheet.
#include <string>

#include "platform/ui/view.h"

namespace talvo {

struct DeviceLinkSection {
    struct State {
        bool showLinkSheet = false;
    };
    ui::View body(ui::Context& c, State& s) const;

    // The service's device page: the default web base URL with "/dashboard/devices".
    static std::string devicesPageURL();
};

}  // namespace talvo
