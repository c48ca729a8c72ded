// TalvoChat: the app in one phone-sized window. Links of the app's scheme given as
// arguments, or forwarded by a later start with the same profile, go to the scene.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/activity/activity_overlay.h"
#include "platform/activity/live_activity_service.h"
#include "platform/activity/widget_host.h"
#include "platform/app/app_links.h"
#include "platform/app/process_support.h"
#include "platform/app/profile_lock.h"
#include "platform/app/scene_phase_feed.h"
#include "platform/app/single_instance.h"
#include "platform/system/scene.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/graph.h"
#include "platform/ui/window_host.h"

#include <QGuiApplication>
#include <QStringList>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments() {
    std::vector<std::string> out;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) out.push_back(all[i].toStdString());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    namespace tp = talvo::platform;
    tp::markStartupPhase("process start");
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("talvo.app"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvoChat"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TalvoChat"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.talvo.chat"));

    tp::markStartupPhase("Qt");
    const std::vector<std::string> links = tp::appLinksIn(arguments());

    // A second start with the same profile hands its links to the first one and ends.
    std::optional<tp::SingleInstance> instance;
    if (const auto socket = tp::SingleInstance::defaultSocketPath()) {
        instance.emplace(*socket);
        if (instance->forward(links)) return 0;
    }
    // Whatever the socket did, only one copy runs on a profile (both would write the
    // conversation file): one that finds the profile held hands its links over once the
    // holder listens, or says why it stops.
    tp::ProfileLock profile(tp::ProfileLock::profileFolders());
    if (!profile.held()) {
        if (instance && instance->forwardPatiently(links, std::chrono::seconds(5))) return 0;
        std::fputs("TalvoChat is already running with this profile; it could not be reached, so this copy stops.\n",
                   stderr);
        return 1;
    }
    tp::markStartupPhase("single instance");

    talvo::ui::detail::ensureFonts();
    tp::markStartupPhase("fonts");
    talvo::TalvoChatApp app;
    talvo::ui::WindowHost host(app.rootContent());
    QWindow* window = host.window();
    tp::ScenePhaseFeed phase(window);
    tp::quitOnTerminationSignals();
    tp::reportFirstFrameIfAsked(window, [&host] { host.graph().update(); });

    if (instance) {
        instance->listen([](const std::string& link) { tp::Scene::shared().open(link); },
                         [window] {
                             if (window->visibility() == QWindow::Minimized) window->showNormal();
                             window->raise();
                             window->requestActivate();
                         });
    }
    host.show();
    tp::markStartupPhase("window");

    // Live activities show outside the window, drawn by the widget library, which is opened
    // when the first activity is there to show; without it the app runs on and says why.
    auto loadWidgets = [] {
        auto widgets = std::make_shared<const tp::WidgetLibrary>(tp::WidgetLibrary::loadDefault());
        if (!widgets->loaded())
            std::fprintf(stderr, "TalvoChat: live activities are not shown: %s\n", widgets->error().c_str());
        return std::shared_ptr<const tp::WidgetLibrary>(std::move(widgets));
    };
    const talvo::AppSettings& settings = app.settings;
    tp::ActivityOverlay activities(
        tp::LiveActivityService::shared(), tp::ActivityOverlay::LibraryLoader(loadWidgets),
        {.language = [&settings] { return std::string(talvo::isRightToLeft(talvo::resolved(settings.language())) ? "ar" : "en"); },
         .dark = [&settings, &host] {
             const auto appearance = settings.appearance();
             if (appearance == talvo::AppAppearance::system)
                 return host.graph().environment().colorScheme == talvo::ui::ColorScheme::dark;
             return appearance == talvo::AppAppearance::dark;
         },
         .openApp = [window] {
             if (window->visibility() == QWindow::Minimized) window->showNormal();
             window->raise();
             window->requestActivate();
         }});
    for (const std::string& link : links) tp::Scene::shared().open(link);
    return application.exec();
}
