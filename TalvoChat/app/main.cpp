// TalvoChat: the app in one phone-sized window. Links of the app's scheme given as
// arguments, or forwarded by a later start with the same profile, go to the scene.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/shell/startup_problem_view.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/activity/activity_overlay.h"
#include "platform/activity/live_activity_service.h"
#include "platform/activity/widget_host.h"
#include "platform/app/app_links.h"
#include "platform/app/process_support.h"
#include "platform/app/profile_lock.h"
#include "platform/app/scene_phase_feed.h"
#include "platform/app/single_instance.h"
#include "platform/app/window_place.h"
#include "platform/store/defaults.h"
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

// A data folder that cannot be written would lose every chat and setting without a word:
// the app says so in a window of its own, and on its error output, and ends.
int showStartupProblem(const talvo::platform::ProfileLock& profile) {
    namespace ui = talvo::ui;
    const talvo::ResolvedLanguage lang = talvo::resolvedLanguageFromDefaults();
    const bool rtl = talvo::isRightToLeft(lang);
    std::fprintf(stderr, "TalvoChat: %s\n",
                 talvo::StartupProblemView::message(profile.unusableFolder().string(), profile.folderError(),
                                                     talvo::ResolvedLanguage::english)
                     .c_str());
    ui::detail::ensureFonts();
    ui::WindowHost host(ui::View(talvo::StartupProblemView{.folder = profile.unusableFolder().string(),
                                                           .why = profile.folderError(),
                                                           .quit = [] { QCoreApplication::exit(1); }})
                            .environmentLanguage(rtl ? "ar" : "en")
                            .environment(rtl ? ui::LayoutDirection::rightToLeft : ui::LayoutDirection::leftToRight));
    talvo::platform::quitOnTerminationSignals();
    host.show();
    QGuiApplication::exec();
    return 1;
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
    if (!profile.held() && !profile.heldElsewhere()) return showStartupProblem(profile);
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
    host.followDesktopAppearance();  // "System" appearance and Reduce Motion are the desktop's
    tp::keepWindowPlace(host, tp::Defaults::standard());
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
