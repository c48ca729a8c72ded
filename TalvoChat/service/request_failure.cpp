/*
 * Reads a stored exception and answers what callers ask of it: whether it is a service error, its
 * status, and the text to show. The questions about status go through serviceErrorOf, which
 * rethrows the exception to learn its type. Texts go through failureText, which silences
 * cancellations, and then requestFailureText, which chooses the wording by type.
 */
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
    // Reached for a failure of another type; it is swallowed here, as the caller asked only
    // whether it is a service error.
    return std::nullopt;
}

std::optional<std::int64_t> statusOf(const std::exception_ptr& failure) {
    const auto error = serviceErrorOf(failure);
    // Also none for an error the client raised itself, such as invalid_path, which has no status.
    return error ? error->status : std::nullopt;
}

bool isNotFound(const std::exception_ptr& failure) {
    const auto error = serviceErrorOf(failure);
    // The code counts alone, so "not_found" sent with another status is treated the same.
    return error && (error->status == 404 || error->code == "not_found");
}

std::optional<std::string> failureText(const std::exception_ptr& failure, ResolvedLanguage language) {
    if (!failure || isCancellation(failure)) return std::nullopt;
    return requestFailureText(failure, language);
}

std::string transportFailureText(platform::TransportFailure failure, const std::string& systemText, ResolvedLanguage language) {
    using platform::TransportFailure;
    // One sentence a failure kind in both languages: the transport's own text names ports and
    // timings (and reads differently on every run); it is kept only for a failure of no kind.
    switch (failure) {
    case TransportFailure::cannotConnect:
        return tr(language, "Could not connect to the server.", "تعذّر الاتصال بالخادم: رفض الاتصال أو لا طريق إليه.");
    case TransportFailure::hostNotFound:
        return tr(language, "A server with that name could not be found.", "تعذّر العثور على الخادم بهذا الاسم.");
    case TransportFailure::connectionLost:
        return tr(language, "The connection was lost before the answer was complete.", "انقطع الاتصال قبل أن يكتمل الرد.");
    case TransportFailure::secureConnection:
        return tr(language, "A secure connection to the server could not be made.", "تعذّر إنشاء اتصال آمن بالخادم.");
    case TransportFailure::timedOut: return tr(language, "The request timed out.", "انتهت مهلة الطلب قبل أن يصل الرد.");
    case TransportFailure::other: break;
    }
    // The empty Arabic result is a signal to the caller: localizedMessage and requestFailureText
    // both test for it and use a general Arabic sentence instead.
    return language == ResolvedLanguage::english ? systemText : std::string();
}

std::string requestFailureText(const std::exception_ptr& failure, ResolvedLanguage language) {
    try {
        // The pointer must not be null, as rethrowing a null one is undefined; failureText checks
        // that before calling.
        std::rethrow_exception(failure);
    } catch (const AppAPIError& e) {
        return e.localizedMessage(language);
    } catch (const platform::HttpError& e) {
        const std::string text = transportFailureText(e.failure(), e.what(), language);
        // An empty text leaves the handler and ends at the general sentence below.
        if (!text.empty()) return text;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return tr(language, "The request couldn't be completed.", "تعذّر إكمال الطلب.");
}

}  // namespace talvo
