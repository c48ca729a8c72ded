/*
 * Builds the overview page of one workspace as a scrolling column of cards, from the workspace
 * value it holds and the status kept in the computer store. It runs no command itself: the Git
 * shortcut and a script's play button put a command into the terminal preset binding and then
 * switch the tab binding to the terminal. Taps come after the cards are built, so the actions
 * capture copies of bindings and strings and a plain pointer to the settings, which must outlive
 * the page.
 */
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// The padding goes on before the surface is drawn, so it lies inside the card's edge. The details
// and scripts cards pass the same 15, 0.68 and 19 to look alike; the computer card is tighter and
// fainter with 13, 0.55 and 17.
View cardLook(View content, double padding, double opacity, double radius) {
    return Theme::surfaceWithHairline(content.padding(padding), Theme::rounded(radius),
                                      {.fill = Theme::surface.opacity(opacity)});
}

struct DetailRow {
    std::string symbol{}, label{}, value{};
    bool code = false;             // monospaced, always left to right
    std::function<void()> copy{};  // a copy button when set
};

// The value keeps to one line and is cut in the middle, so a long path still shows how it begins
// and which folder it ends in.
View detailRow(const DetailRow& r) {
    View value = Text(r.value)
                     .font(r.code ? mono(10.5) : Font::system(11.5))
                     .foregroundStyle(Hierarchy::primary)
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle);
    // Wrapped before the row is put together, so the fixed direction covers the value alone and
    // not the symbol or label beside it.
    if (r.code) value = leftToRight(value);
    std::vector<View> parts{
        Image(Symbol{r.symbol}).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary).frame({.width = 17}),
        Text(r.label)
            .font(Font::system(11.5))
            .foregroundStyle(Hierarchy::secondary)
            .frame({.minWidth = 60, .alignment = Alignment::leading}),
        value, Spacer(2)};
    // An unset copy is an empty std::function, which tests false. The identifier is fixed, which
    // fits while the path row alone passes a copy action; a second such row would share it.
    if (r.copy)
        parts.push_back(Button(Image(Symbol{"doc.on.doc"}).font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary),
                               r.copy)
                            .buttonStyle(ButtonStyle::plain())
                            .accessibilityIdentifier("overview.copyPath"));
    return HStack(VAlign::center, 9, std::move(parts));
}

}  // namespace

View WorkspaceOverviewTab::body(Context& c) const {
    ComputerStore& computer = c.env<ComputerStore>();
    std::vector<View> parts{detailsCard(c), shortcutRow(c)};
    // An empty script map would leave a card with a heading and no rows, so the card is dropped;
    // the details card still shows the count of 0.
    if (!workspace.scripts.empty()) parts.push_back(scriptsCard(c));
    if (const auto& status = computer.status()) parts.push_back(computerCard(c, *status));
    parts.push_back(Spacer(16));
    // The inner frame caps the column at 620 and the outer one takes the full width, which centres
    // the column on a wide screen: of 1000 points, 968 are left after the side padding, so 174
    // stay free on either side.
    return ScrollView(VStack(HAlign::center, 14, std::move(parts))
                          .frame({.maxWidth = 620})
                          .frame({.maxWidth = Infinity})
                          .padding(Edges::horizontal, 16)
                          .padding(Edge::top, 4)
                          .padding(Edge::bottom, 24))
        .scrollIndicators(Visibility::hidden)
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively);
}

View WorkspaceOverviewTab::detailsCard(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    AppSettings* settings = &c.env<AppSettings>();
    std::vector<View> header{HStack(VAlign::center, 6,
                                    {Image(Symbol{"info.circle"}), Text(tr(lang, "Project details", "تفاصيل المشروع"))})
                                 .font(Font::system(13.5, Weight::semibold)),
                             Spacer()};
    // A Git workspace without a known branch shows the word "git" in the badge.
    if (workspace.isGit)
        header.push_back(HStack(VAlign::center, 4,
                                {Image(Symbol{"arrow.triangle.branch"}), leftToRight(Text(outsideText(workspace.gitBranch.value_or("git"))))})
                             .font(mono(10, Weight::medium))
                             .foregroundStyle(Hierarchy::secondary)
                             .padding(Edges::horizontal, 7)
                             .frame({.height = 22})
                             .background(Theme::capsule().fill(Theme::surface))
                             .accessibilityIdentifier("overview.branch"));
    // The copy action owns this string and puts the path on the pasteboard as it is, while the row
    // shows what outsideText makes of it.
    const std::string path = workspace.path;
    return cardLook(
        VStack(HAlign::leading, 11,
               {HStack(VAlign::center, std::move(header)), Divider().opacity(0.5),
                detailRow({"folder", tr(lang, "Path", "المسار"), outsideText(path), true,
                           [settings, path] {
                               platform::setPasteboardString(path);
                               workspaceHaptic(*settings, platform::Haptic::impactLight);
                           }}),
                detailRow({.symbol = "clock", .label = tr(lang, "Last modified", "آخر تعديل"),
                           .value = isoDateTimeText(workspace.modifiedAt, lang)}),
                detailRow({.symbol = "curlybraces", .label = tr(lang, "Scripts", "الأوامر"),
                           .value = countText(static_cast<std::int64_t>(workspace.scripts.size()), lang)})}),
        15, 0.68, 19);
}

View WorkspaceOverviewTab::shortcutRow(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    AppSettings* settings = &c.env<AppSettings>();
    const Binding<WorkspaceTab> tabBinding = tab;
    const Binding<std::optional<std::string>> preset = terminalPreset;
    // The builder may capture by reference because it is called only before this function returns;
    // the button action it makes outlives the call and captures by value. The symbol also ends the
    // identifier, as in "overview.shortcut.folder", so two tiles must not share one.
    auto tile = [&](const std::string& symbol, const std::string& title, std::function<void()> action) {
        View label = Theme::surfaceWithHairline(VStack(HAlign::center, 7,
                            {Image(Symbol{symbol}).font(Font::system(17, Weight::medium)).foregroundStyle(Theme::accent),
                             Text(title).font(Font::system(11.5, Weight::medium)).foregroundStyle(Hierarchy::primary)})
                         .frame({.maxWidth = Infinity})
                         .frame({.height = 68}), Theme::rounded(17), {.fill = Theme::surface.opacity(0.7)})
                         .contentShape(Theme::rounded(17));
        return Button(label,
                      [settings, action] {
                          workspaceHaptic(*settings, platform::Haptic::impactLight);
                          action();
                      })
            .buttonStyle(TalvoPressStyle{.scale = 0.96, .pressedOpacity = 0.86})
            .accessibilityIdentifier("overview.shortcut." + symbol);
    };
    return HStack(VAlign::center, 9,
                  {tile("folder", tr(lang, "Files", "الملفات"), [tabBinding] { tabBinding.set(WorkspaceTab::files); }),
                   tile("terminal", tr(lang, "Terminal", "الطرفية"), [tabBinding] { tabBinding.set(WorkspaceTab::terminal); }),
                   tile("arrow.triangle.branch", "Git", [tabBinding, preset] {
                       // The command is set first, so it is already there when the tab switch
                       // brings up the terminal. The plain Terminal tile leaves the preset as it
                       // is.
                       preset.set(std::string(gitStatusCommand));
                       tabBinding.set(WorkspaceTab::terminal);
                   })});
}

View WorkspaceOverviewTab::scriptsCard(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    AppSettings* settings = &c.env<AppSettings>();
    const Binding<WorkspaceTab> tabBinding = tab;
    const Binding<std::optional<std::string>> preset = terminalPreset;
    std::vector<View> rows{HStack(VAlign::center,
                                  {HStack(VAlign::center, 6,
                                          {Image(Symbol{"terminal"}), Text(tr(lang, "Project scripts", "أوامر المشروع"))})
                                       .font(Font::system(13.5, Weight::semibold)),
                                   Spacer(),
                                   Text("package.json").font(mono(9.5)).foregroundStyle(Hierarchy::tertiary)})};
    for (const std::string& name : sortedScriptNames(workspace.scripts)) {
        // sortedScriptNames returns the names exactly as the map spells them, not their normalized
        // forms, so at() finds each one; a changed spelling would make it throw.
        const std::string command = workspace.scripts.at(name);
        View run = Button(Image(Symbol{"play.fill"})
                              .font(Font::system(9, Weight::bold))
                              .foregroundStyle(Theme::accent)
                              .frame(28, 28)
                              .background(Circle().fill(Theme::accent.opacity(0.1))),
                          [settings, tabBinding, preset, name] {
                              // Scripts are started by name through npm, so for "build" the preset
                              // is npm run -- 'build' and not the command text shown in the row.
                              // It is set before the tab switch, as in the Git tile.
                              preset.set(scriptRunCommand(name));
                              tabBinding.set(WorkspaceTab::terminal);
                              workspaceHaptic(*settings, platform::Haptic::impactLight);
                          })
                       .buttonStyle(ButtonStyle::plain())
                       .accessibilityLabel(tr(lang, "Run script", "تشغيل الأمر"))
                       .accessibilityIdentifier("overview.run." + name);
        // Names are map keys and so unique, which makes them fit as row ids and as the ending of
        // the play button's identifier.
        rows.push_back(HStack(VAlign::center, 9,
                              {leftToRight(Text(name)
                                               .font(mono(11.5, Weight::medium))
                                               .foregroundStyle(Theme::accent)
                                               .frame({.minWidth = 58, .alignment = Alignment::leading})),
                               leftToRight(Text(command).font(mono(10.5)).foregroundStyle(Hierarchy::secondary).lineLimit(1)),
                               Spacer(2), run})
                           .padding(Edges::vertical, 2)
                           .id(Id(name)));
    }
    return cardLook(VStack(HAlign::leading, 10, std::move(rows)), 15, 0.68, 19);
}

// The figures come from the status, the dot from the store's own online flag. The two are read
// separately, so a status can still be shown beside an orange dot when the computer is not online.
View WorkspaceOverviewTab::computerCard(Context& c, const ComputerStatus& status) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    return cardLook(
        HStack(VAlign::center, 11,
               {Image(Symbol{"desktopcomputer"})
                    .font(Font::system(16))
                    .foregroundStyle(Color::white)
                    .frame(36, 36)
                    .background(Circle().fill(Theme::accent)),
                VStack(HAlign::leading, 2,
                       {Text(outsideText(status.hostname)).font(Font::system(13, Weight::semibold)),
                        Text(status.osName + " · " + sizeText(status.memoryUsed, lang) + " / " +
                             sizeText(status.memoryTotal, lang))
                            .font(Font::system(10))
                            .foregroundStyle(Hierarchy::secondary)
                            .lineLimit(1)}),
                Spacer(), Circle().fill(computer.isOnline() ? Color::green : Color::orange).frame(7, 7)}),
        13, 0.55, 17)
        .accessibilityIdentifier("overview.computer");
}

}  // namespace talvo
