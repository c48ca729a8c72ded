/*
 * Builds the chat client's errors and turns each one into a sentence for the user, in English or
 * Arabic. Each static factory fills the fields its kind uses and leaves the others zero or empty,
 * so a reader must look at the kind before the status, detail or text. The constructor renders the
 * English sentence once and keeps it for what(); the accessors for both languages render afresh
 * through textFor. That function chooses by kind first and, for http, then by status.
 */
#include "TalvoChat/chat/talvo_api_error.h"

#include "talvo_build_config.h"

namespace talvo {

TalvoAPIError::TalvoAPIError(Kind kind, int status, std::optional<std::string> detail, std::string text)
    : kind_(kind), status_(status), detail_(std::move(detail)), text_(std::move(text)) {
    // Must run in the body, after the initialiser list, because englishText() reads the kind,
    // status, detail and text of this same object. The result is stored because what() is noexcept
    // and returns a bare pointer, which needs a string that lives as long as the error.
    description_ = englishText();
}

TalvoAPIError TalvoAPIError::http(int status, std::optional<std::string> detail) {
    return TalvoAPIError(Kind::http, status, std::move(detail), {});
}

TalvoAPIError TalvoAPIError::malformedResponse(std::string text) {
    return TalvoAPIError(Kind::malformedResponse, 0, std::nullopt, std::move(text));
}

TalvoAPIError TalvoAPIError::transport(std::string text) {
    return TalvoAPIError(Kind::transport, 0, std::nullopt, std::move(text));
}

TalvoAPIError TalvoAPIError::invalidBaseURL() { return TalvoAPIError(Kind::invalidBaseURL, 0, std::nullopt, {}); }

TalvoAPIError TalvoAPIError::missingAPIKey() { return TalvoAPIError(Kind::missingAPIKey, 0, std::nullopt, {}); }

TalvoAPIError TalvoAPIError::tooLarge() { return TalvoAPIError(Kind::tooLarge, 0, std::nullopt, {}); }

namespace {

// The texts of both languages in one place, so they cannot drift apart.
std::string textFor(const TalvoAPIError& error, ResolvedLanguage lang) {
    switch (error.kind()) {
    case TalvoAPIError::Kind::http: {
        const int status = error.status();
        // The statuses with a sentence of their own come before the detail is looked at, so a 401
        // that carries a detail still shows only the linking advice. The detail stays readable
        // through detail().
        if (status == 401 || status == 403)
            return std::string(tr(lang, "This device is not linked or its session expired. Link it in Settings.",
                      "الجهاز غير مرتبط أو انتهت صلاحيته. اربط الجهاز من الإعدادات."));
        if (status == 402)
            return std::string(tr(lang, "Your Talvo balance is too low. Top up your account and try again.",
                      "رصيد تالفو غير كافٍ. اشحن حسابك من لوحة التحكم ثم أعد المحاولة."));
        if (status == 404)
            return std::string(tr(lang, "The model or endpoint was not found. Check the API URL and model.",
                      "لم يتم العثور على النموذج أو المسار. تحقق من عنوان API واسم النموذج."));
        if (status == 429)
            return std::string(tr(lang, "Too many requests right now. Wait a moment and retry.",
                      "طلبات كثيرة جدًا الآن. انتظر لحظات ثم أعد المحاولة."));
        if (status >= 500 && status <= 599)
            return std::string(tr(lang, "Talvo's server is busy. Please retry shortly.",
                      "خادم تالفو مشغول الآن. أعد المحاولة بعد قليل."));
        // An empty detail counts as none; otherwise the sentence would end in a bare colon.
        const bool hasDetail = error.detail() && !error.detail()->empty();
        // An error inside a successful answer (a streamed error chunk): its status says nothing.
        if (status >= 200 && status <= 299) {
            if (hasDetail)
                return std::string(tr(lang, "Talvo could not complete the request: ", "تعذّر إكمال الطلب: ")) + *error.detail();
            return std::string(tr(lang, "Talvo could not complete the request.", "تعذّر إكمال الطلب من تالفو."));
        }
        // Western digits in both languages.
        const std::string number = std::to_string(status);
        // With status 418 and detail "bad model" this gives "Talvo could not complete the request
        // (418): bad model"; without a detail the line below gives "Talvo could not complete the
        // request (418)."
        if (hasDetail)
            return std::string(tr(lang, "Talvo could not complete the request (", "تعذّر إكمال الطلب (")) + number + "): " +
                   *error.detail();
        return std::string(tr(lang, "Talvo could not complete the request (", "تعذّر إكمال الطلب من تالفو (")) + number + ").";
    }
    case TalvoAPIError::Kind::malformedResponse:
        return std::string(tr(lang, "Talvo returned an unreadable response. ", "وصل رد غير مفهوم من تالفو. ")) + error.text();
    case TalvoAPIError::Kind::transport:
        // The payload is appended as it stands after a prefix ending in a space, so an empty one
        // gets a complete sentence of its own.
        if (error.text().empty())
            return std::string(tr(lang, "Couldn't reach Talvo. Check your connection.",
                      "تعذّر الاتصال بتالفو. تحقق من اتصالك بالشبكة."));
        return std::string(tr(lang, "Couldn't reach Talvo. ", "تعذّر الاتصال بتالفو. ")) + error.text();
    case TalvoAPIError::Kind::invalidBaseURL:
        return std::string(tr(lang, "Invalid API URL. Use an address like ", "عنوان API غير صالح. استخدم عنوانًا مثل ")) +
               TALVO_DEFAULT_API_BASE_URL;
    case TalvoAPIError::Kind::missingAPIKey:
        return std::string(tr(lang, "Link this device to your Talvo account in Settings first.",
                  "اربط هذا الجهاز بحساب تالفو من الإعدادات."));
    case TalvoAPIError::Kind::tooLarge:
        return std::string(tr(lang, "The answer was too large to show.", "الرد أكبر من أن يُعرض."));
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return {};
}

}  // namespace

std::string TalvoAPIError::englishText() const { return textFor(*this, ResolvedLanguage::english); }

std::string TalvoAPIError::arabicText() const { return textFor(*this, ResolvedLanguage::arabic); }

}  // namespace talvo
