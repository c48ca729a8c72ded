#pragma once
// Small UTF-8 text helpers shared by the app's holders and clients.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo {

// True for the code points the app treats as white space or line breaks when it
// trims user input: tab, the line breaks U+000A-U+000D, U+0085, U+2028, U+2029, and
// every space separator (U+0020, U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000).
bool isWhitespaceOrNewline(char32_t c);

// The text without leading and trailing white space and line breaks.
std::string trimmed(std::string_view text);

// ASCII-only lowercase; other bytes are kept as they are.
std::string asciiLowercased(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);

// User-perceived characters (extended grapheme clusters) of UTF-8 text: the one count the
// app uses wherever a limit or a counter is "characters".
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters (the whole text when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

}  // namespace talvo
