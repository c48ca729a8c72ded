/*
 * Makes the service client's own errors and turns an error into the sentence the user reads. A
 * failure raised on this side gets a fixed code and an English message but no status.
 * localizedMessage later reads that code back to choose the Arabic wording, so a code changed in a
 * factory must be changed there too. An error that holds a status came from an answer and is
 * worded from its message, its status or its code, in that order.
 */
#include "TalvoChat/service/app_api_error.h"

#include "TalvoChat/service/request_failure.h"
#include "platform/net/http.h"

#include <string_view>

namespace talvo {

namespace {

// The client's safety refusals keep what they refused after this separator, so that
// the Arabic text can name it too.
constexpr std::string_view separator = ": ";

// Cuts at the first separator, so the fixed English sentences below must not hold ": " themselves.
// "A request header holds control characters: X-Name" gives "X-Name"; a message without the
// separator gives an empty subject.
std::string subjectOf(const std::optional<std::string>& message) {
    if (!message) return {};
    const auto at = message->find(separator);
    return at == std::string::npos ? std::string() : message->substr(at + separator.size());
}

}  // namespace

AppAPIError::AppAPIError(std::optional<std::int64_t> s, std::optional<std::string> c, std::optional<std::string> m,
                         std::optional<std::int64_t> r)
    : status(s), code(std::move(c)), message(std::move(m)), retryAfter(r) {}

std::string AppAPIError::errorDescription() const {
    if (message) return *message;
    if (code) return *code;
    return "HTTP " + std::to_string(status.value_or(0));
}

AppAPIError AppAPIError::insecureURL(const std::string& url) {
    return {std::nullopt, "insecure_url", "The service address is not secure (use https)" + std::string(separator) + url};
}

AppAPIError AppAPIError::invalidPath(const std::string& value) {
    return {std::nullopt, "invalid_path", "This value cannot be part of a request path" + std::string(separator) + "\"" + value + "\""};
}

AppAPIError AppAPIError::invalidHeader(const std::string& name) {
    return {std::nullopt, "invalid_header", "A request header holds control characters" + std::string(separator) + name};
}

// A size cap becomes the too_large code and drops the transport's text. Other failures keep that
// text as the message and their kind beside it, from which localizedMessage picks a sentence.
AppAPIError AppAPIError::fromTransport(const platform::HttpError& error) {
    if (error.kind() == platform::HttpErrorKind::tooLarge) return tooLarge();
    AppAPIError e = network(error.what());
    e.transportFailure = error.failure();
    return e;
}

std::string AppAPIError::localizedMessage(ResolvedLanguage lang) const {
    // Comes before the message is used, so the service's bare "Not found." is translated. A 404
    // with a more telling message and another code passes on and shows that message.
    if (status == 404 && (message == "Not found." || code == "not_found"))
        return tr(lang, "The requested item wasn't found.", "لم يتم العثور على العنصر المطلوب.");
    // English needs no branch here: the message of these errors is already the English sentence
    // and is returned further down.
    if (!status && code && lang == ResolvedLanguage::arabic) {
        if (*code == "insecure_url")
            return "عنوان الخدمة غير آمن (استخدم https): " + subjectOf(message);
        if (*code == "invalid_path") return "لا تصلح هذه القيمة جزءًا من مسار الطلب: " + subjectOf(message);
        if (*code == "invalid_header") return "ترويسة الطلب فيها محارف تحكم: " + subjectOf(message);
        if (*code == "too_large") return "الرد أكبر من أن يُعرض.";
    }
    if (!status && code == "network") {
        const std::string text =
            transportFailureText(transportFailure.value_or(platform::TransportFailure::other), message.value_or(""), lang);
        if (!text.empty()) return text;
        // Reached for a failure of no known kind, whose transport text is English and was
        // therefore held back.
        if (lang == ResolvedLanguage::arabic) return "تعذّر الاتصال بالخدمة. تحقق من الشبكة ثم أعد المحاولة.";
    }
    // The service's own words win over the sentences by status: a 403 with the message "Plan
    // expired" shows "Plan expired" in both languages.
    if (message && !message->empty()) return *message;
    if (status) {
        switch (*status) {
        case 401: return tr(lang, "Your session ended. Sign in again.", "انتهت الجلسة. سجّل الدخول مرة أخرى.");
        case 403: return tr(lang, "This feature isn't available for your account.", "هذه الميزة غير متاحة لحسابك.");
        case 404: return tr(lang, "The requested item wasn't found.", "لم يتم العثور على العنصر المطلوب.");
        case 429: return tr(lang, "Too many requests. Wait a moment and retry.", "طلبات كثيرة الآن. انتظر قليلًا ثم أعد المحاولة.");
        case 503: return tr(lang, "The service isn't configured right now. Try later.", "الخدمة غير مهيأة الآن. أعد المحاولة لاحقًا.");
        default: break;
        }
    }
    if (code && !code->empty()) return *code;
    return tr(lang, "The request couldn't be completed.", "تعذّر إكمال الطلب.");
}

}  // namespace talvo
