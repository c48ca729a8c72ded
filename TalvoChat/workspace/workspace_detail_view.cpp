/*
 * Builds the page of one workspace and defines the names of its tabs. The header, the switch and
 * the content are stacked over one shared Model: the picker writes the model's tab, and the
 * content reads it to decide which of the three mounted tabs can be seen and touched. A command
 * travels from the overview to the terminal through the model's terminalPreset. The page selects
 * its workspace in the ComputerStore when it appears, and its refresh button starts a task that
 * nothing here waits for.
 */
#include "TalvoChat/workspace/workspace_detail_view.h"

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/files_browser_view.h"
#include "TalvoChat/workspace/terminal_view.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "platform/ui/bidi.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using Model = WorkspaceDetailView::Model;

std::string_view rawValue(WorkspaceTab tab) {
    switch (tab) {
        case WorkspaceTab::overview: return "overview";
        case WorkspaceTab::files: return "files";
        case WorkspaceTab::terminal: return "terminal";
    }
    // Reached only by a value outside the enumeration, since each tab returns from the switch.
    return "overview";
}

// Inverts rawValue by trying each tab in turn, so there is no second table to keep in step.
// "files" finds its tab, while "Files" gives none. A new tab is found only once it is listed in
// allWorkspaceTabs.
std::optional<WorkspaceTab> workspaceTab(std::string_view raw) {
    for (WorkspaceTab t : allWorkspaceTabs())
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

// The order here is also the order of the segments in the switch. The list is built on first use
// and lives until the program ends, so the reference stays valid.
const std::vector<WorkspaceTab>& allWorkspaceTabs() {
    static const std::vector<WorkspaceTab> all{WorkspaceTab::overview, WorkspaceTab::files, WorkspaceTab::terminal};
    return all;
}

std::string title(WorkspaceTab tab, ResolvedLanguage lang) {
    switch (tab) {
        case WorkspaceTab::overview: return tr(lang, "Overview", "نظرة");
        case WorkspaceTab::files: return tr(lang, "Files", "الملفات");
        case WorkspaceTab::terminal: return tr(lang, "Terminal", "الطرفية");
    }
    return {};
}

namespace {
// The button detaches this task, which holds a plain pointer across its suspension, so the store
// must outlive the refresh.
platform::Task<void> refreshStatus(ComputerStore* computer) { co_await computer->refresh(false); }
}  // namespace

View WorkspaceDetailView::body(Context& c, State& s) const {
    ComputerStore* computer = &c.env<ComputerStore>();
    const std::shared_ptr<Model> model = s.model;
    // The appear handler runs after this call has returned, so it captures this copy instead of
    // reaching the member through the view.
    const RemoteWorkspace w = workspace;
    return VStack(HAlign::center, 0, {header(c), tabSwitch(c, model), content(c, model)})
        .background(Fill(Theme::background).ignoresSafeArea())
        .onAppear([computer, w] { computer->selectWorkspace(w); })
        .onChange<WorkspaceTab>(model->tab(), [] { resignFocus(); });
}

View WorkspaceDetailView::header(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    ComputerStore* store = &computer;
    AppSettings* settings = &c.env<AppSettings>();
    const EnvironmentAction dismiss = c.environment().dismiss;
    // Drives both the colour of the dot and the word beside it, so the two can't disagree. After
    // them comes the branch if one is known, otherwise the path, held left to right in an Arabic
    // layout too.
    const bool connected = computer.isConnected();
    View connectionLine =
        HStack(VAlign::center, 5,
               {Circle().fill(connected ? Color::green : Color::orange).frame(5, 5),
                Text(connected ? tr(lang, "Online", "متصل") : tr(lang, "Offline", "غير متاح")).font(Font::system(10)),
                Text("·").foregroundStyle(Hierarchy::tertiary),
                leftToRight(Text(outsideText(workspace.gitBranch.value_or(workspace.path)))
                                .font(mono(10))
                                .foregroundStyle(Hierarchy::tertiary)
                                .lineLimit(1))
                    .accessibilityIdentifier("detail.location")})
            .foregroundStyle(Hierarchy::secondary);
    return HStack(VAlign::center, 12,
                  {View(GlassCircle{"xmark", 40, Color::primary,
                                    [settings, dismiss] {
                                        workspaceHaptic(*settings, platform::Haptic::impactLight);
                                        dismiss();
                                    }})
                       .accessibilityLabel(tr(lang, "Close", "إغلاق")),
                   Image(Symbol{workspace.isGit ? "folder.fill" : "folder"})
                       .font(Font::system(16, Weight::medium))
                       .foregroundStyle(Theme::accent)
                       .frame(40, 40)
                       .background(Theme::rounded(12).fill(Theme::accent.opacity(0.1))),
                   VStack(HAlign::leading, 2,
                          {Text(outsideText(workspace.name)).font(Font::system(16, Weight::bold, Design::rounded)).lineLimit(1),
                           connectionLine}),
                   Spacer(4),
                   Button(Image(Symbol{"arrow.clockwise"})
                              .font(Font::system(13, Weight::semibold))
                              .foregroundStyle(Hierarchy::secondary)
                              .frame(36, 36)
                              .background(Circle().fill(Theme::surface)),
                          [store] { refreshStatus(store).detach(); })
                       .buttonStyle(ButtonStyle::plain())
                       .accessibilityLabel(tr(lang, "Refresh", "تحديث"))})
        .padding(Edges::horizontal, 16)
        .padding(Edge::top, 10)
        .padding(Edge::bottom, 12);
}

View WorkspaceDetailView::tabSwitch(Context& c, const std::shared_ptr<Model>& model) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    std::vector<PickerOption<WorkspaceTab>> options;
    for (WorkspaceTab t : allWorkspaceTabs()) options.push_back({t, title(t, lang), {}});
    // The binding writes the choice straight into the model, where body's change handler and
    // content pick it up, so the picker needs no handler of its own.
    return Picker(tr(lang, "Section", "القسم"), Binding<WorkspaceTab>::of(model->tab), std::move(options))
        .pickerStyle(PickerStyle::segmented)
        .padding(Edges::horizontal, 16)
        .padding(Edge::bottom, 10);
}

View WorkspaceDetailView::content(Context&, const std::shared_ptr<Model>& model) const {
    const WorkspaceTab current = model->tab();
    // Hides a tab without unmounting it, which would lose its state. Opacity alone would leave an
    // unseen tab open to taps and screen readers, so those are switched off too. With files
    // current, files gets opacity 1 and zIndex 1, the other two get 0 and 0.
    auto hosted = [current](View v, WorkspaceTab t) {
        const bool shown = t == current;
        return v.opacity(shown ? 1 : 0).allowsHitTesting(shown).accessibilityHidden(!shown).zIndex(shown ? 1 : 0);
    };
    Binding<WorkspaceTab> tab = Binding<WorkspaceTab>::of(model->tab);
    // The overview and the terminal get the same binding. The overview sets a command in it, and
    // the terminal's adoptPreset takes it over and clears it, so one preset is adopted once.
    Binding<std::optional<std::string>> preset = Binding<std::optional<std::string>>::of(model->terminalPreset);
    return ZStack(Alignment::center,
                  {hosted(View(WorkspaceOverviewTab{workspace, tab, preset}), WorkspaceTab::overview),
                   hosted(View(FilesBrowserView{workspace}), WorkspaceTab::files),
                   hosted(View(TerminalView{workspace, preset}), WorkspaceTab::terminal)})
        .frame({.maxWidth = Infinity, .maxHeight = Infinity});
}

}  // namespace talvo
