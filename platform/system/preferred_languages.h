#pragma once
// The user's preferred interface languages, as the desktop session states them.
#include <optional>
#include <string>
#include <vector>

namespace talvo::platform {

// Language tags, most preferred first, language code first ("ar-EG", "en-US").
// Read from the session's locale settings (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> preferredLanguages();

// Tests pin the list so that results do not depend on the machine; nullopt restores
// the session's own list.
void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

}  // namespace talvo::platform
