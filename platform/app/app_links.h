#pragma once
// Links of the app's own scheme as the desktop hands them to the program.
#include <string>
#include <string_view>
#include <vector>

namespace talvo::platform {

// The longest link taken; pairing links are a few hundred bytes.
inline constexpr std::size_t maxAppLinkBytes = 4096;

// A "talvo:" URL (scheme case-insensitive) of valid UTF-8 with no spaces or control
// characters, at most maxAppLinkBytes long. Anything else is not ours to open.
bool isAppLink(std::string_view text);

// The app links among the program's arguments, in order; everything else is ignored.
std::vector<std::string> appLinksIn(const std::vector<std::string>& arguments);

}  // namespace talvo::platform
