#pragma once
// A recogniser's words as a transcription shows them: its filler and noise marks left out,
// the sentence begun with a capital, and the words English always writes with one ("I",
// "Mr.", "Monday", "U.S.") written so.
#include <string>
#include <string_view>

namespace talvo::platform {

// `raw`: the decoder's words, lower case, separated by spaces; fillers in <> or [] or ++,
// alternative pronunciations marked "(2)". Returns "" when no word is left.
std::string formatTranscription(std::string_view raw);

} // namespace talvo::platform
