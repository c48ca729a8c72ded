#include "TalvoChat/shell/root_view.h"

#include <algorithm>
#include <cmath>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/camera_capture_view.h"
#include "TalvoChat/chat_screens/chat_file_notices.h"
#include "TalvoChat/chat_screens/chat_home_view.h"
#include "TalvoChat/chat_screens/composer_view.h"
#include "TalvoChat/chat_screens/conversation_view.h"
#include "TalvoChat/chat_screens/model_picker.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/create/create_root_view.h"
#include "TalvoChat/create/employees_view.h"
#include "TalvoChat/explore/explore_root_view.h"
#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/account/github_view.h"
#include "TalvoChat/account/mcp_connections_view.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity_screens/account_link_view.h"
#include "TalvoChat/projects/projects_destinations.h"
#include "TalvoChat/projects/projects_root_view.h"
#include "TalvoChat/project_detail/project_detail_view.h"
#include "TalvoChat/shell/onboarding_view.h"
#include "TalvoChat/shell/settings_sections.h"
#include "TalvoChat/shell/sidebar_view.h"
#include "TalvoChat/shell/top_bar_view.h"
#include "TalvoChat/studio/studio_root_view.h"
#include "TalvoChat/workspace/computer_connect_view.h"
#include "TalvoChat/workspace/workspace_view.h"
#include "platform/system/haptics.h"
#include "platform/system/scene.h"
#include "platform/ui/binding.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

// The screens of later sections that the projects tab pushes; one set for the app's life.
std::shared_ptr<ProjectsDestinations> projectsDestinations() {
    static const auto destinations = std::make_shared<ProjectsDestinations>(ProjectsDestinations{
        .project = [](const ProjectSummary& project) { return View(ProjectDetailView{project}); },
        .gitHub = [] { return View(GitHubView{}); },
        .connections = [] { return View(MCPConnectionsView{}); },
        .team = [] { return View(EmployeesView{}); },
    });
    return destinations;
}

}  // namespace

double SidebarDrag::sidebarWidth(double windowWidth) { return std::min(std::max(windowWidth * 0.86, 286.0), 330.0); }

bool SidebarDrag::isHorizontal(Size translation) {
    return std::abs(translation.width) > 0.75 * std::abs(translation.height);
}

bool SidebarDrag::startsInEdgeZone(bool rightToLeft, double startX, double windowWidth) {
    return rightToLeft ? startX > windowWidth - edgeZone : startX < edgeZone;
}

double SidebarDrag::progress(double base, double translationX, double direction, double width) {
    return std::clamp(base + direction * translationX / width, 0.0, 1.0);
}

double SidebarDrag::releaseSpeed(double predictedEndX, double currentX, double direction) {
    return (predictedEndX - currentX) * 4 * direction;
}

bool SidebarDrag::releaseOpens(bool wasOpen, double progress, double speed) {
    if (wasOpen) return progress >= 0.5 && speed >= -flickSpeed;
    return progress > 0.5 || (progress > 0.3 && speed > flickSpeed);
}

bool handleIncomingURL(const std::string& url, AppSettings& settings, AppNavigation& navigation,
                       ComputerStore& computer) {
    auto payload = ComputerPairingPayload::fromURL(url);
    if (!payload) return false;
    if (!settings.hasCompletedSetup.peek()) settings.hasCompletedSetup = true;
    navigation.select(AppTab::workspace);
    computer.pendingPairing = std::move(payload);
    computer.showPairingSheet = true;
    return true;
}

std::shared_ptr<EnvironmentLocale> environmentLocale(ResolvedLanguage language) {
    static const auto english = std::make_shared<EnvironmentLocale>(EnvironmentLocale{"en_US"});
    static const auto arabic = std::make_shared<EnvironmentLocale>(EnvironmentLocale{"ar_SA"});
    return language == ResolvedLanguage::arabic ? arabic : english;
}

View withAppPresentation(View content, const AppSettings& settings) {
    const ResolvedLanguage lang = resolved(settings.language());
    const bool rtl = isRightToLeft(lang);
    std::optional<ColorScheme> scheme;
    if (settings.appearance() == AppAppearance::light) scheme = ColorScheme::light;
    if (settings.appearance() == AppAppearance::dark) scheme = ColorScheme::dark;
    // One shape whatever the settings, so a change never rebuilds the content from scratch.
    return content.environmentLanguage(rtl ? "ar" : "en")
        .environment(rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight)
        .environmentObject(environmentLocale(lang))
        .tint(Theme::accent)
        .transformEnvironment([scheme](Environment& e) {
            if (scheme) e.colorScheme = *scheme;  // `system`: the host's scheme stays
        });
}

namespace {

const Animation sidebarSpring = Animation::spring(0.5, 1.0);

// The chat's own presentations: the model picker sheet and the camera cover. Made once, so
// that the chat screens holding them compare equal from one evaluation to the next.
const Action<View()>& modelPicker() {
    static const Action<View()> picker{[] { return View(ModelPickerView{}); }};
    return picker;
}

const Action<View(std::function<void(ImageAttachment)>)>& cameraCover() {
    static const Action<View(std::function<void(ImageAttachment)>)> cover{[](std::function<void(ImageAttachment)> onCapture) {
        return View(CameraCaptureView{[onCapture](const ImageAttachment& a) { onCapture(a); }});
    }};
    return cover;
}

View chatArea(const ChatStore& chat) {
    const Conversation* active = chat.activeConversation();
    if (!active || active->messages.empty()) {
        ChatHomeView home;
        home.modelPicker = modelPicker();
        return View(home);
    }
    return View(ConversationView{RootView::bottomID, RootView::scrollSpace});
}

View tabContent(AppTab tab, const ChatStore& chat) {
    switch (tab) {
        case AppTab::chat: {
            ComposerView composer;
            composer.modelPicker = modelPicker();
            composer.camera = cameraCover();
            // The chat area takes what the bar leaves. A geometry reader tells a stack nothing
            // of its flexibility, so a fill stands under it to claim the room.
            // The conversation file's notices stand above the composer, as the studio's errors do.
            return VStack(HAlign::center, 0,
                          {Fill(Color::clear).overlay(chatArea(chat)), View(ChatFileNotices{}),
                           View(composer).accessibilityIdentifier("root.composer")});
        }
        case AppTab::studio: return View(StudioRootView{});
        case AppTab::explore: return View(ExploreRootView{});
        case AppTab::create: return View(CreateRootView{});
        case AppTab::projects: return View(ProjectsRootView{}).environmentObject(projectsDestinations());
        case AppTab::account: return View(AccountRootView{});
        case AppTab::workspace: return View(WorkspaceView{});
    }
    return EmptyView();
}

// A turn of the event loop away: the frame being drawn is painted before it ends.
platform::Task<void> buildSidebarAfterFirstFrame(RootView::State* state) {
    co_await platform::runInBackground([] {});
    state->sidebarBuilt = true;
}

// What the sidebar and the column read of the holders, once per evaluation.
struct SidebarFacts {
    bool rtl = false;
    double direction = 1;  // -1 right to left: the column slides the other way
    bool open = false;
    std::optional<double> drag;  // the progress while a drag is under way
    bool shown = false;          // built once, then kept under the column
    double progress = 0;         // 0 closed, 1 open
};

// The holders the parts' actions write to.
struct RootHolders {
    AppNavigation* navigation;
    ChatStore* chat;
    AppSettings* settings;
    RootView::State* state;
};

SidebarFacts sidebarFacts(const ChatStore& chat, const RootView::State& s, bool rtl) {
    SidebarFacts f;
    f.rtl = rtl;
    f.direction = rtl ? -1 : 1;
    f.open = chat.showSidebar();
    f.drag = s.dragProgress();
    f.shown = f.open || f.drag || s.sidebarBuilt();
    f.progress = f.drag.value_or(f.open ? 1.0 : 0.0);
    return f;
}

// The drag that slides the column aside, from the edge zone or over the open sidebar.
DragGesture sidebarGesture(const SidebarFacts& f, RootHolders h, double windowWidth, double sidebarWidth) {
    DragGesture gesture;
    gesture.minimumDistance = 10;
    gesture.onChanged = [f, h, windowWidth, sidebarWidth](const DragValue& v) {
        RootView::State* state = h.state;
        // The base is taken once per drag: the movement is a total since the drag began,
        // so adding it to the progress of the last event would count it again.
        if (!state->dragBase)
            state->dragBase = state->dragProgress.peek().value_or(h.chat->showSidebar.peek() ? 1.0 : 0.0);
        if (!SidebarDrag::isHorizontal(v.translation)) return;
        if (!h.chat->showSidebar.peek() && !SidebarDrag::startsInEdgeZone(f.rtl, v.startLocation.x, windowWidth)) return;
        state->dragProgress =
            std::optional(SidebarDrag::progress(*state->dragBase, v.translation.width, f.direction, sidebarWidth));
    };
    gesture.onEnded = [f, h](const DragValue& v) {
        RootView::State* state = h.state;
        const bool wasOpen = h.chat->showSidebar.peek();
        const double progress = state->dragProgress.peek().value_or(wasOpen ? 1.0 : 0.0);
        const double speed = SidebarDrag::releaseSpeed(v.predictedEndLocation.x, v.location.x, f.direction);
        const bool opens = SidebarDrag::releaseOpens(wasOpen, progress, speed);
        state->dragBase.reset();
        withAnimation(sidebarSpring, [&] {
            h.chat->showSidebar = opens;
            state->dragProgress = std::nullopt;
        });
        if (opens != wasOpen && h.settings->hapticsEnabled.peek()) platform::selectionHaptic();
    };
    return gesture;
}

View sidebar(const SidebarFacts& f, const Binding<AppTab>& tab, const DragGesture& gesture, double width, double height) {
    return (f.shown ? View(SidebarView{tab, f.open || f.drag}) : EmptyView())
        .frame(width, height, Alignment::topLeading)
        .contentShape(Rectangle())
        .simultaneousGesture(gesture)
        .accessibilityHidden(!f.open);  // the column covers it
}

// The shade over the column while the sidebar shows; a tap on it closes the sidebar.
View dimming(const SidebarFacts& f, ChatStore* chat) {
    return Fill(Color::black.opacity(f.progress * 0.12))
        .ignoresSafeArea()
        .contentShape(Rectangle())
        .onTapGesture([chat] { chat->showSidebar = false; })
        .allowsHitTesting(f.open && !f.drag)
        .accessibilityIdentifier("root.dimming");
}

// The top bar over the current tab, slid aside by the sidebar's progress.
View mainColumn(const SidebarFacts& f, const Binding<AppTab>& tab, AppTab current, ChatStore* chat,
                const DragGesture& gesture, Size window, double sidebarWidth) {
    const double p = f.progress;
    return VStack(HAlign::center, 0,
                  {View(TopBarView{tab}),
                   tabContent(current, *chat).id(Id(std::string(rawValue(current)))).frame(
                       {.maxWidth = Infinity, .maxHeight = Infinity})})
        .accessibilityHidden(f.open)  // dimmed under the open sidebar
        .accessibilityIdentifier("root.column")
        .frame(window.width, window.height)
        .background(Fill(Theme::background).ignoresSafeArea())
        .overlay(dimming(f, chat))
        .clipShape(UnevenRoundedRectangle({p * 28, p * 28, 0, 0}, RoundedCornerStyle::continuous))
        .offset(p * sidebarWidth, 0)
        .simultaneousGesture(gesture)
        .animation(sidebarSpring, f.open);
}

View aurora() {
    return View(TalvoAurora{})
        .ignoresSafeArea()
        .allowsHitTesting(false)
        .transition(Transition::fade())
        .accessibilityIdentifier("root.aurora");
}

// Sidebar and top bar switch tabs plainly, without the haptic and spring of select().
Binding<AppTab> plainTabBinding(AppNavigation* nav) {
    return Binding<AppTab>([nav] { return nav->tab(); },
                           [nav](const AppTab& t) {
                               if (nav->tab.peek() != t) nav->tab = t;
                           });
}

// The sidebar under the column that slides aside, and the chat home's aurora over both.
View slidingLayers(const SidebarFacts& f, RootHolders h, AppTab tab, bool isChatHome) {
    const Binding<AppTab> tabBinding = plainTabBinding(h.navigation);
    return GeometryReader([=](const GeometryProxy& geo) {
        const double width = SidebarDrag::sidebarWidth(geo.size.width);
        const DragGesture gesture = sidebarGesture(f, h, geo.size.width, width);
        std::vector<View> layers{Fill(Theme::background).ignoresSafeArea(),
                                 sidebar(f, tabBinding, gesture, width, geo.size.height),
                                 mainColumn(f, tabBinding, tab, h.chat, gesture, geo.size, width)};
        if (isChatHome) layers.push_back(aurora());
        ChatStore* chat = h.chat;
        // Escape closes the open sidebar.
        return onExitCommand(ZStack(Alignment::topLeading, std::move(layers)).animation(Animation::easeOut(0.3), isChatHome),
                             [chat] {
                                 if (chat->showSidebar.peek())
                                     withAnimation(sidebarSpring, [&] { chat->showSidebar = false; });
                             });
    });
}

// The app-wide sheets (settings, account link, pairing) and the first-run cover.
View withAppSheets(View content, ChatStore& chat, ComputerStore& computer, RootHolders h) {
    AppSettings* prefs = h.settings;
    const Binding<bool> onboarding([prefs] { return !prefs->hasCompletedSetup(); },
                                   [prefs](const bool& shown) {
                                       if (!shown) prefs->hasCompletedSetup = true;
                                   });
    return content.sheet(Binding<bool>::of(chat.settingsRequested), [] { return View(SettingsView{}); })
        .sheet(Binding<bool>::of(chat.authRequested),
               [] {
                   return View(AccountLinkSheet{})
                       .presentationDetents({PresentationDetent::large})
                       .presentationDragIndicator(Visibility::visible);
               })
        .sheet(Binding<bool>::of(computer.showPairingSheet), [] { return View(ComputerConnectView{}); })
        .fullScreenCover(onboarding, [] { return View(OnboardingView{}).interactiveDismissDisabled(); });
}

// The display locale follows the language; the scene's phase changes save the chat and its
// incoming links reach the pairing; the sidebar is built after the first frame.
View withSceneHooks(View content, ResolvedLanguage lang, platform::Scene& sceneRef, ComputerStore& computer, RootHolders h) {
    platform::Scene* scene = &sceneRef;
    ComputerStore* pairing = &computer;
    AppSettings* prefs = h.settings;
    AppNavigation* nav = h.navigation;
    ChatStore* chatStore = h.chat;
    RootView::State* state = h.state;
    return content
        .onChange<ResolvedLanguage>(
            lang, [](const ResolvedLanguage&, const ResolvedLanguage& now) { setDisplayLocale(localeIdentifier(now)); },
            true)
        .onAppear([hooks = state->scene, scene, prefs, nav, chatStore, pairing] {
            if (!hooks->phaseObserver.isActive())
                hooks->phaseObserver = scene->phase.observe([scene, chatStore] {
                    // Every step away from the foreground saves; coming back does not.
                    if (scene->phase.peek() != platform::ScenePhase::active) chatStore->save();
                });
            if (!hooks->urlReceiver)
                hooks->urlReceiver = scene->onOpenURL([prefs, nav, pairing](const std::string& url) {
                    handleIncomingURL(url, *prefs, *nav, *pairing);
                });
        })
        .task([state] { return buildSidebarAfterFirstFrame(state); })
        .onDisappear([hooks = state->scene] {
            hooks->urlReceiver.reset();
            hooks->phaseObserver.reset();
        });
}

}  // namespace

View RootView::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& chat = c.env<ChatStore>();
    auto& computer = c.env<ComputerStore>();
    auto& navigation = c.env<AppNavigation>();

    const ResolvedLanguage lang = resolved(settings.language());
    const SidebarFacts facts = sidebarFacts(chat, s, isRightToLeft(lang));
    const AppTab tab = navigation.tab();
    const Conversation* active = chat.activeConversation();
    const bool isChatHome = tab == AppTab::chat && (!active || active->messages.empty());
    const RootHolders holders{&navigation, &chat, &settings, &s};

    View content = slidingLayers(facts, holders, tab, isChatHome);
    View root = withAppSheets(content.background(Fill(Theme::background).ignoresSafeArea()), chat, computer, holders);
    root = withSceneHooks(std::move(root), lang, c.env<platform::Scene>(), computer, holders);
    // The same presentation facts as the app's root content, so sheets and covers follow at once.
    return withAppPresentation(std::move(root), settings);
}
}  // namespace talvo
