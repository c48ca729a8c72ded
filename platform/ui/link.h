#pragma once
// Links that open a URL and the button that opens the share sheet.
#include <string>

#include "platform/ui/system_sheets.h"
#include "platform/ui/view.h"

namespace talvo::ui {

// A tinted text or label that hands `url` to the environment's openURL when tapped.
View Link(std::string title, std::string url);
View Link(View label, std::string url);

// A button that presents the share sheet for `item`.
View ShareLink(View label, ShareItem item);
View ShareLink(std::string title, ShareItem item);

}  // namespace talvo::ui
