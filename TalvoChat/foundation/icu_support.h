#pragma once
// ICU glue for the foundation's own sources; not for wider inclusion.
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace talvo::icu_support {

// The device's regional locale: ICU's default, taken from the session's locale
// settings. The bare C/POSIX locale reads as US English, which is what such a
// session shows elsewhere (the POSIX variant would sort capitals apart and drop
// digit grouping).
icu::Locale deviceLocale();

inline icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace talvo::icu_support
