#include "TalvoChat/service/request_failure.h"

#include "TalvoChat/service/app_api_error.h"

namespace talvo {

std::string requestFailureText(const std::exception_ptr& failure, ResolvedLanguage language) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppAPIError& e) {
        return e.localizedMessage(language);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return tr(language, "The request couldn't be completed.", "تعذّر إكمال الطلب.");
}

}  // namespace talvo
