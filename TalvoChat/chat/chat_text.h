#pragma once
// The chat's names for the foundation's UTF-8 text rules: trimming as the user sees white
// space, and counting by user-perceived characters (extended grapheme clusters).
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo::chat_text {

// The foundation's white space and line breaks.
bool isWhitespaceOrNewline(char32_t scalar);

// Trims white space and line breaks from both ends, or from the end only.
std::string_view trimmed(std::string_view text);
std::string_view trimmedEnd(std::string_view text);

bool isValidUTF8(std::string_view bytes);

// Grapheme clusters, by the foundation's one counter.
std::size_t characterCount(std::string_view text);
// The first `count` grapheme clusters (the whole text when it has fewer).
std::string_view characterPrefix(std::string_view text, std::size_t count);

}  // namespace talvo::chat_text
