#pragma once
// Opening links in the user's browser or mail program. Only http, https and
// mailto are ever handed on; anything else (file:, javascript:, custom schemes)
// is refused, whoever wrote the link.
#include <functional>
#include <string>

namespace talvo::platform {

// Whether openURL would hand the text on: a valid http or https URL with a host,
// or a mailto URL with an address part.
bool isOpenableURL(const std::string& url);
// The narrower rule for links other people wrote into their public records: a valid
// http or https URL with a host, nothing else (not even mailto).
bool isWebURL(const std::string& url);

// Opens the URL; false when it is refused or the desktop could not open it.
bool openURL(const std::string& url);

// Tests capture what would be opened: the opener receives each accepted URL
// (already filtered) and its answer is openURL's result. An empty function
// restores the desktop.
using URLOpener = std::function<bool(const std::string& url)>;
void setURLOpenerForTesting(URLOpener opener);

}  // namespace talvo::platform
