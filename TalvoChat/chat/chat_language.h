#pragma once
// The language the chat's texts are chosen by. The foundation owns the real rule;
// until its header is part of the build the chat carries the same two-case enum.
#if __has_include("TalvoChat/foundation/language.h")
#include "TalvoChat/foundation/language.h"
#else
#include <string>

namespace talvo {

enum class ResolvedLanguage { arabic, english };

inline std::string tr(ResolvedLanguage language, const char* english, const char* arabic) {
    return language == ResolvedLanguage::arabic ? arabic : english;
}

}  // namespace talvo
#endif
