/*
 * Turns ICU's process-wide default locale into one fit for regional formatting.
 */
#include "TalvoChat/foundation/icu_support.h"

#include <cstring>

namespace talvo::icu_support {

icu::Locale deviceLocale() {
    const icu::Locale& current = icu::Locale::getDefault();
    const char* language = current.getLanguage();
    // The null test comes first, since strcmp must not be given a null pointer.
    if (language == nullptr || *language == '\0' || std::strcmp(current.getName(), "en_US_POSIX") == 0 ||
        std::strcmp(language, "c") == 0)
        return icu::Locale("en_US");
    return current;
}

}  // namespace talvo::icu_support
