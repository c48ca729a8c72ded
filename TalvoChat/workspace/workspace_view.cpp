/*
 * Picks the computer tab's screen from the store's pairing, status and refresh state, and lays the
 * covers, the disconnect alert and the connecting card over it. The screens are handed bindings to
 * fields of the model, and body hangs the covers and the alert on those same fields, so a child
 * opens one by writing its field. Loading starts when the tab appears or when the dashboard is
 * pulled down. Callbacks and tasks hold the store by plain pointer, so it must outlive them.
 */
#include "TalvoChat/workspace/workspace_view.h"

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/qr_scanner_view.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;
using Model = WorkspaceView::Model;

namespace {

// Detached by refreshOnAppear, this may still run after the view is gone; the store behind the
// pointer has to live until it ends.
Task<void> refreshStatus(ComputerStore* computer) { co_await computer->refresh(false); }
Task<void> refreshList(ComputerStore* computer) { co_await computer->refreshWorkspaces(false); }


}  // namespace

void WorkspaceView::refreshOnAppear(ComputerStore& computer) {
    if (!computer.isPaired()) return;
    // At most one load is started here: without a status the workspaces are not asked for, even
    // when their list is empty.
    if (!computer.status.peek()) refreshStatus(&computer).detach();
    else if (computer.workspaces.peek().empty()) refreshList(&computer).detach();
}

Task<void> WorkspaceView::refreshAll(ComputerStore* computer) {
    co_await computer->refresh(false);
    // Starts only once the status refresh has finished, and the pull-to-refresh task ends only
    // after both.
    co_await computer->refreshWorkspaces(false);
}

void WorkspaceView::handleScannedPayload(const std::shared_ptr<Model>& model, ComputerStore& computer,
                                         const ComputerPairingPayload& payload) {
    // While a pairing is connecting, a scan changes nothing: the scanner flag and the pending
    // payload stay as they are.
    if (computer.isConnecting.peek()) return;
    model->showScanner = false;
    workspaceHaptic(computer.settings, platform::Haptic::notificationSuccess);
    // A code held up to the camera is not a decision: the pairing sheet names the host or
    // code and waits for the confirming tap, as it does for a pasted or opened link.
    computer.pendingPairing = payload;
    // Raised last, so the pending payload is in place when the sheet opens.
    computer.showPairingSheet = true;
}

View WorkspaceView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    ComputerStore* store = &computer;
    const std::shared_ptr<Model> model = s.model;

    // The frame fills the tab before the overlay is added, so the connecting card is placed over
    // the whole tab and not over the screen's own size. The chosen screen stays beneath it.
    View content = screen(c, model)
                       .frame({.maxWidth = Infinity, .maxHeight = Infinity})
                       .overlay(computer.isConnecting() ? connectingCard(c) : EmptyView());

    return content.background(Fill(Theme::background).ignoresSafeArea())
        .onAppear([store] { refreshOnAppear(*store); })
        .fullScreenCover(Binding<bool>::of(model->showScanner),
                         [model, store] {
                             // The scanner reports after body has returned, so both lambdas
                             // capture the model and the store pointer by value; the shared
                             // pointer keeps the model alive until then.
                             return View(QRScannerView{[model, store](const ComputerPairingPayload& p) {
                                 handleScannedPayload(model, *store, p);
                             }});
                         })
        .fullScreenCover<RemoteWorkspace>(Binding<std::optional<RemoteWorkspace>>::of(model->selectedWorkspace),
                                          [](const RemoteWorkspace& w) { return View(WorkspaceDetailView{w}); })
        .alert(tr(lang, "Disconnect this computer?", "قطع اتصال الكمبيوتر؟"), Binding<bool>::of(model->showDisconnect),
               {AlertAction{tr(lang, "Disconnect", "قطع الاتصال"), ButtonRole::destructive, [store] { store->disconnect(); }},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
               tr(lang, "You can reconnect any time with the same token.", "يمكنك إعادة الربط في أي وقت بنفس الرمز."));
}

View WorkspaceView::screen(Context& c, const std::shared_ptr<Model>& model) const {
    ComputerStore& computer = c.env<ComputerStore>();
    switch (computerTabScreen(computer.isPaired(), computer.status().has_value(), computer.isRefreshing())) {
        case ComputerTabScreen::onboarding:
            return ScrollView(computerOnboarding(c, Binding<bool>::of(model->showScanner)))
                .scrollIndicators(Visibility::hidden)
                .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively);
        case ComputerTabScreen::reaching:
            return VStack(HAlign::center, 14, {reachingScreen(c)});
        case ComputerTabScreen::unreachable:
            return VStack(HAlign::center, 16, {unreachableScreen(c)}).padding(20);
        case ComputerTabScreen::dashboard:
            // The dashboard leaves the switch because it alone gets pull-to-refresh below.
            break;
    }
    ComputerStore* store = &computer;
    return ScrollView(dashboard(c, model))
        .scrollIndicators(Visibility::hidden)
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively)
        .refreshable([store] { return refreshAll(store); });
}

View WorkspaceView::dashboard(Context& c, const std::shared_ptr<Model>& model) const {
    ComputerStore& computer = c.env<ComputerStore>();
    // Read without a check: screen() gets here only when computerTabScreen was told there is a
    // status. The copy gives the header and the tiles the same figures.
    const ComputerStatus status = *computer.status();
    std::vector<View> parts{computerHeaderCard(c, status, Binding<bool>::of(model->showDisconnect))};
    // Being offline does not take the dashboard away while a status is known; the notice goes
    // between the header and the tiles, which keep showing that status.
    if (!computer.isOnline()) parts.push_back(inlineUnreachableCard(c));
    parts.push_back(systemInfoGrid(c, status));
    parts.push_back(VStack(HAlign::leading, 11,
                           {workspaceListSection(c, Binding<std::string>::of(model->workspaceQuery),
                                                 Binding<std::optional<RemoteWorkspace>>::of(model->selectedWorkspace))}));
    parts.push_back(commandWarningLine(c));
    return VStack(HAlign::center, 16, std::move(parts))
        .frame({.maxWidth = 620})
        .frame({.maxWidth = Infinity})
        .padding(Edges::horizontal, 18)
        .padding(Edge::top, 8);
}

// A notice without a button: body lays it over the tab while isConnecting() is true and puts an
// empty view there otherwise.
View WorkspaceView::connectingCard(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    const View content = VStack(HAlign::center, 10,
                  {ProgressView(),
                   Text(tr(lang, "Connecting to your computer…", "نتصل بكمبيوترك…"))
                       .font(Font::system(12, Weight::medium))
                       .foregroundStyle(Hierarchy::secondary)})
        .padding(Edges::horizontal, 22)
        .padding(Edges::vertical, 18);
    return Theme::surfaceWithHairline(content, Theme::rounded(18), {.fill = Theme::elevatedSurface})
        .shadow(Color::black.opacity(0.12), 24, 0, 10)
        .accessibilityIdentifier("computer.connecting");
}

}  // namespace talvo
