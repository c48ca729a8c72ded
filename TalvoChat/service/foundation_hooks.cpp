/*
 * Connects the settings' base URL and the views' picture loading to the service client through
 * callbacks that hold it by reference, so the client must outlive both.
 */
#include "TalvoChat/service/foundation_hooks.h"

#include "TalvoChat/foundation/app_settings.h"
#include "platform/async/task.h"

namespace talvo {

void handWebBaseURL(AppSettings& settings, TalvoAppAPI& api) {
    settings.setWebBaseURLHook([&api](const std::string& url) { api.setBaseURL(url); });
}

ServiceImageSource serviceImageSource(TalvoAppAPI& api) {
    return ServiceImageSource{
        .fetch = [&api](std::string address) { return api.fetchImageData(std::move(address)); },
        .absoluteURL = [&api](const std::optional<std::string>& text) { return api.absoluteURL(text); },
    };
}

}  // namespace talvo
