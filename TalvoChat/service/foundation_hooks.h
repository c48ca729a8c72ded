#pragma once
// Ties the settings and the pictures of the foundation to the service client, which sits
// above them and so cannot be reached from there. The app entry installs both; tests that
// run the holders as the app does install them too.
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/service/talvo_app_api.h"

namespace talvo {

class AppSettings;

// Hands the settings' web base URL to the client now and on every assignment.
void handWebBaseURL(AppSettings& settings, TalvoAppAPI& api = TalvoAppAPI::shared());

// The client's picture fetch and URL rule, for the environment of the app's views.
ServiceImageSource serviceImageSource(TalvoAppAPI& api = TalvoAppAPI::shared());

}  // namespace talvo
