/*
 * Forwards each call unchanged to the foundation's text functions, keeping no state or rules of
 * its own.
 */
#include "TalvoChat/chat/chat_text.h"

#include "TalvoChat/foundation/text_utils.h"

namespace talvo::chat_text {

// The talvo:: prefix matters: unqualified, the name would find this function first and call itself
// endlessly.
bool isWhitespaceOrNewline(char32_t c) { return talvo::isWhitespaceOrNewline(c); }

std::string_view trimmedEnd(std::string_view text) { return talvo::trimmedEnd(text); }

std::string_view trimmed(std::string_view text) { return talvo::trimmedView(text); }

bool isValidUTF8(std::string_view bytes) { return talvo::isValidUTF8(bytes); }

std::size_t characterCount(std::string_view text) { return graphemeCount(text); }

std::string_view characterPrefix(std::string_view text, std::size_t count) { return graphemePrefix(text, count); }

}  // namespace talvo::chat_text
