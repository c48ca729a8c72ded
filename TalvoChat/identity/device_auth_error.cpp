/*
 * Turns each error kind of the device key, the link and the web sign-in into Arabic or English
 * text, and turns an error answer of the service into an account error. Both constructors build
 * the Arabic text once for what() and keep the kind and the service's own words, so message() can
 * build the text again in another language. Failed web answers enter through fromAnswer, which
 * weighs the HTTP status against the code in the body.
 */
#include "TalvoChat/identity/device_auth_error.h"

#include "talvo_build_config.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace talvo {
namespace {

// Shared by the constructor and message(), so what() and the Arabic message() come from the same
// strings. The server text is used only for the server kind.
std::string deviceText(DeviceAuthError::Kind kind, const std::string& server, ResolvedLanguage language) {
    using K = DeviceAuthError::Kind;
    switch (kind) {
    case K::server: return server;
    // The default base URL is appended after the language is chosen, so both languages end with
    // the same address.
    case K::invalidURL:
        return tr(language, "Invalid API URL. Use ", "عنوان API غير صالح. استخدم ") + TALVO_DEFAULT_API_BASE_URL;
    case K::keyUnavailable:
        return tr(language, "Couldn't create the device key. Please try again.", "تعذّر إنشاء مفتاح الجهاز. أعد المحاولة.");
    case K::invalidResponse:
        return tr(language, "Talvo returned an unreadable response.", "وصل رد غير مفهوم من خادم تالفو.");
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default, which
    // lets compilers that check enum switches report a newly added kind that has no text.
    return server;
}

// The account counterpart of deviceText, with the same contract: a new kind needs its own case
// here, or its message falls through to the server text, which is empty for every kind but server.
std::string accountText(AccountAuthError::Kind kind, const std::string& server, ResolvedLanguage language) {
    using K = AccountAuthError::Kind;
    switch (kind) {
    case K::server: return server;
    case K::invalidEmail: return tr(language, "Enter a valid email address.", "أدخل بريدًا إلكترونيًا صحيحًا.");
    case K::notInvited:
        return tr(language, "This email isn't invited yet. Request access from the Talvo team and try again.",
                  "هذا البريد غير مدعو بعد. اطلب دعوة من فريق تالفو ثم أعد المحاولة.");
    case K::invalidCode:
        return tr(language, "That code is incorrect or expired. Request a new code.",
                  "الرمز غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا.");
    case K::rateLimited:
        return tr(language, "Too many requests right now. Wait a moment and try again.",
                  "طلبات كثيرة الآن. انتظر قليلًا ثم أعد المحاولة.");
    case K::expired:
        return tr(language, "The link request expired. Please start again.", "انتهت صلاحية طلب الربط. أعد المحاولة من جديد.");
    case K::denied: return tr(language, "The device link request was denied.", "تم رفض طلب ربط الجهاز.");
    case K::sessionFailed:
        return tr(language, "Couldn't create a sign-in session. Please try again.", "تعذّر إنشاء جلسة الدخول. أعد المحاولة.");
    case K::timeout:
        return tr(language, "Approval hasn't arrived yet. Finish approving, then try again.",
                  "لم تصل الموافقة بعد. أكمل الموافقة ثم أعد المحاولة.");
    case K::serviceUnavailable:
        return tr(language, "Email sign-in isn't available on the server right now. Use the link page.",
                  "دخول البريد غير مهيأ على الخادم الآن. استخدم صفحة الربط.");
    case K::network:
        return tr(language, "Couldn't reach Talvo. Check your connection and try again.",
                  "تعذّر الاتصال بتالفو. تحقق من الشبكة ثم أعد المحاولة.");
    }
    return server;
}

}  // namespace

// The base class is initialised first, so deviceText reads serverMessage before the last
// initialiser moves it away.
DeviceAuthError::DeviceAuthError(Kind kind, std::string serverMessage)
    : std::runtime_error(deviceText(kind, serverMessage, ResolvedLanguage::arabic)),
      kind_(kind),
      serverMessage_(std::move(serverMessage)) {}

std::string DeviceAuthError::message(ResolvedLanguage language) const {
    return deviceText(kind_, serverMessage_, language);
}

AccountAuthError::AccountAuthError(Kind kind, std::string serverMessage)
    : std::runtime_error(accountText(kind, serverMessage, ResolvedLanguage::arabic)),
      kind_(kind),
      serverMessage_(std::move(serverMessage)) {}

std::string AccountAuthError::message(ResolvedLanguage language) const {
    return accountText(kind_, serverMessage_, language);
}

// Checks run from most to least specific, and their order decides the result. A 401 with
// "invalid_code" gives invalidCode, because the table is consulted before the status; a 401 with
// an unlisted code gives sessionFailed.
AccountAuthError AccountAuthError::fromAnswer(std::string_view body, int status, Kind fallback) {
    std::optional<std::string> code;
    // With exceptions turned off, a body that isn't JSON, such as an HTML error page or an empty
    // one, parses to a discarded value. That is not an object, so code stays empty and the status
    // decides.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        const auto found = parsed.find("error");
        if (found != parsed.end() && found->is_string()) code = found->get<std::string>();
    }
    // Status 429 wins over whatever the body says, so a throttled request is never reported as a
    // wrong code.
    if (status == 429) return AccountAuthError(Kind::rateLimited);
    if (code) {
        // Several service codes share one kind, since the user has the same next step for each.
        // The comparison is exact and case-sensitive.
        static const std::pair<std::string_view, Kind> table[] = {
            {"rate_limited", Kind::rateLimited},
            {"invalid_email", Kind::invalidEmail},
            {"not_invited", Kind::notInvited},
            {"invite_required", Kind::notInvited},
            {"invalid_code", Kind::invalidCode},
            {"code_invalid", Kind::invalidCode},
            {"invalid_otp", Kind::invalidCode},
            {"invalid_verification_code", Kind::invalidCode},
            {"expired", Kind::expired},
            {"code_expired", Kind::expired},
            {"device_code_expired", Kind::expired},
            {"not_found", Kind::expired},
            {"invalid_device_code", Kind::expired},
            {"email_not_configured", Kind::serviceUnavailable},
            {"unauthorized", Kind::sessionFailed},
        };
        for (const auto& [text, kind] : table)
            if (*code == text) return AccountAuthError(kind);
    }
    // From here on the code is absent or unlisted, so the status class is the better guide.
    if (status >= 500) return AccountAuthError(Kind::serviceUnavailable);
    if (status == 401 || status == 403) return AccountAuthError(Kind::sessionFailed);
    // An unlisted code becomes the message itself: a 400 with "foo" shows "foo" in either
    // language. An empty code says nothing, so it goes to the fallback.
    if (code && !code->empty()) return server(*code);
    return AccountAuthError(fallback);
}

}  // namespace talvo
