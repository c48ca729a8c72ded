/*
 * Builds each error with its text in Arabic or English. Only the first preferred language counts,
 * and it is asked for again with each error. The chosen text is then stored in the error and does
 * not follow a later change of language.
 */
#include "platform/media/media_error.h"

#include "platform/system/preferred_languages.h"

#include <cctype>

namespace talvo::platform {
namespace {

bool deviceSpeaksArabic() {
    const auto languages = preferredLanguages();
    if (languages.empty()) return false;
    const std::string& tag = languages.front();
    // Matches "ar" as a whole language part in any letter case: "ar", "AR-EG" and "ar_SA" pass,
    // "arn" does not, as its third character is no separator. The size checks come first so that
    // no index runs past the end.
    return tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'a' &&
           std::tolower(static_cast<unsigned char>(tag[1])) == 'r' && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_');
}

} // namespace

MediaError makeMediaError(MediaError::Code code) {
    const bool arabic = deviceSpeaksArabic();
    auto text = [arabic](const char* english, const char* arabicText) { return std::string(arabic ? arabicText : english); };
    switch (code) {
    case MediaError::Code::noCaptureDevice:
        return {code, text("No audio input device is available.", "لا يوجد جهاز إدخال صوتي متاح.")};
    case MediaError::Code::captureFailed:
        return {code, text("The audio input device could not be opened.", "تعذّر فتح جهاز الإدخال الصوتي.")};
    case MediaError::Code::sessionFailed:
        return {code, text("The audio session could not be activated.", "تعذّر تفعيل جلسة الصوت.")};
    case MediaError::Code::recognizerFailed:
        return {code, text("Speech recognition failed.", "فشل التعرّف على الكلام.")};
    case MediaError::Code::cancelled:
        return {code, text("Speech recognition was cancelled.", "أُلغي التعرّف على الكلام.")};
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new code has no text.
    return {code, text("The operation could not be completed.", "تعذّر إكمال العملية.")};
}

} // namespace talvo::platform
