#pragma once
// The general pasteboard (the system clipboard), text only.
#include <optional>
#include <string>

namespace talvo::platform {

// The clipboard's text, or none when it holds no text. Main thread only.
std::optional<std::string> pasteboardString();
void setPasteboardString(const std::string& text);

}  // namespace talvo::platform
