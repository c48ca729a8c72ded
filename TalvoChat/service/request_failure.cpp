#include "TalvoChat/service/request_failure.h"

#include "TalvoChat/service/app_api_error.h"
#include "platform/net/http.h"

namespace talvo {

std::optional<AppAPIError> serviceErrorOf(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const AppAPIError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> statusOf(const std::exception_ptr& failure) {
    const auto error = serviceErrorOf(failure);
    return error ? error->status : std::nullopt;
}

bool isNotFound(const std::exception_ptr& failure) {
    const auto error = serviceErrorOf(failure);
    return error && (error->status == 404 || error->code == "not_found");
}

std::optional<std::string> failureText(const std::exception_ptr& failure, ResolvedLanguage language) {
    if (!failure || isCancellation(failure)) return std::nullopt;
    return requestFailureText(failure, language);
}

std::string transportFailureText(platform::TransportFailure failure, const std::string& systemText, ResolvedLanguage language) {
    using platform::TransportFailure;
    if (language == ResolvedLanguage::english) return systemText;
    switch (failure) {
    case TransportFailure::cannotConnect: return "تعذّر الاتصال بالخادم: رفض الاتصال أو لا طريق إليه.";
    case TransportFailure::hostNotFound: return "تعذّر العثور على الخادم بهذا الاسم.";
    case TransportFailure::connectionLost: return "انقطع الاتصال قبل أن يكتمل الرد.";
    case TransportFailure::secureConnection: return "تعذّر إنشاء اتصال آمن بالخادم.";
    case TransportFailure::timedOut: return "انتهت مهلة الطلب قبل أن يصل الرد.";
    case TransportFailure::other: break;
    }
    return {};
}

std::string requestFailureText(const std::exception_ptr& failure, ResolvedLanguage language) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppAPIError& e) {
        return e.localizedMessage(language);
    } catch (const platform::HttpError& e) {
        const std::string text = transportFailureText(e.failure(), e.what(), language);
        if (!text.empty()) return text;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return tr(language, "The request couldn't be completed.", "تعذّر إكمال الطلب.");
}

}  // namespace talvo
