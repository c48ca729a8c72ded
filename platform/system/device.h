#pragma once
// What the app may say about the machine it runs on.
#include <string>

namespace talvo::platform {

// The host's name, as the user named the machine; "Linux" when it has none.
std::string deviceName();
// The app's version from the build ("0.1.0").
std::string appVersion();

}  // namespace talvo::platform
