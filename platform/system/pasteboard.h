#pragma once
// The general pasteboard (the system clipboard): text, and pictures as encoded image bytes.
#include <optional>
#include <string>

namespace talvo::platform {

// The clipboard's text, or none when it holds no text. Main thread only.
std::optional<std::string> pasteboardString();
void setPasteboardString(const std::string& text);

// The clipboard's picture as encoded image bytes (PNG, JPEG, ... as the program that copied it
// offered them; a picture offered only as pixels comes as PNG), or none when it holds no
// picture. The bytes are not checked to decode. Main thread only.
std::optional<std::string> pasteboardImage();
// Puts encoded image bytes of `mimeType` ("image/png") on the clipboard, as they are.
void setPasteboardImage(const std::string& bytes, const std::string& mimeType = "image/png");

}  // namespace talvo::platform
