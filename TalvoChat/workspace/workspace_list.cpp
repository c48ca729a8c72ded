// The dashboard's workspace section: header with the reload button, the search field, and
// the rows, the empty card or the no-results notice.
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// Lets the button handler return at once while the reload goes on. The detached task holds only a
// pointer, so the store must outlive it.
platform::Task<void> reloadWorkspaces(ComputerStore* computer) { co_await computer->refreshWorkspaces(false); }

// The count is the number of all workspaces, not of those matching the search, so typing a query
// leaves it unchanged.
View listHeader(ResolvedLanguage lang, ComputerStore* computer, std::size_t count) {
    return HStack(VAlign::center,
                  {VStack(HAlign::leading, 2,
                          {Text(tr(lang, "Workspaces", "مساحات العمل")).font(Font::system(17, Weight::bold, Design::rounded)),
                           Text(std::to_string(count) + tr(lang, " projects on the computer", " مشروعًا على الكمبيوتر"))
                               .font(Font::system(11))
                               .foregroundStyle(Hierarchy::secondary)}),
                   Spacer(),
                   Button(Image(Symbol{"arrow.clockwise"})
                              .font(Font::system(12.5, Weight::semibold))
                              .foregroundStyle(Hierarchy::secondary)
                              .frame(34, 34)
                              .background(Circle().fill(Theme::surface)),
                          [computer] { reloadWorkspaces(computer).detach(); })
                       .buttonStyle(TalvoPressStyle{.scale = 0.92, .pressedOpacity = 0.86})
                       .accessibilityLabel(tr(lang, "Refresh workspaces", "تحديث مساحات العمل"))})
        .padding(Edge::top, 6);
}

View searchField(ResolvedLanguage lang, Binding<std::string> query) {
    std::vector<View> parts{
        Image(Symbol{"magnifyingglass"}).font(Font::system(12.5, Weight::medium)).foregroundStyle(Hierarchy::secondary),
        TextField(tr(lang, "Search projects", "ابحث في المشاريع"), query)
            .font(Font::system(14))
            .autocorrectionDisabled()
            .textInputAutocapitalization(TextInputAutocapitalization::never)
            .accessibilityIdentifier("workspaces.search")};
    // The clear button is there only while the field has text. Its handler empties the same
    // binding that workspaceListSection reads for filtering, so clearing the field also resets the
    // list's query.
    if (!query.get().empty())
        parts.push_back(Button(Image(Symbol{"xmark.circle.fill"}).font(Font::system(14)).foregroundStyle(Hierarchy::tertiary),
                               [query] { query.set(""); })
                            .buttonStyle(ButtonStyle::plain())
                            .accessibilityLabel(tr(lang, "Clear search", "مسح البحث")));
    const View content = HStack(VAlign::center, 8, std::move(parts))
        .padding(Edges::horizontal, 12)
        .frame({.height = 38});
    return Theme::surfaceWithHairline(content, Theme::capsule(), {.fill = Theme::surface.opacity(0.75)});
}

// The caller adds this badge for Git workspaces only. If the branch isn't known the badge still
// appears and reads "git"; with branch "main" it reads "main".
View branchBadge(const RemoteWorkspace& w) {
    return Text(outsideText(w.gitBranch.value_or("git")))
        .font(mono(9, Weight::medium))
        .foregroundStyle(Hierarchy::secondary)
        .lineLimit(1)
        .padding(Edges::horizontal, 5)
        .frame({.height = 17})
        .background(Theme::capsule().fill(Theme::surface));
}

// Builds one row: name and badge, then path, then script count and time of last change. A tap
// selects the workspace in the store and in the binding; the context menu copies its path and
// selects nothing.
View workspaceRow(Context& c, const RemoteWorkspace& w, Binding<std::optional<RemoteWorkspace>> selected) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    // The tap and menu handlers run long after this call, so they capture pointers to the settings
    // and the store instead of the context. Both objects must live as long as the row can be
    // tapped.
    AppSettings* settings = &c.env<AppSettings>();
    ComputerStore* computer = &c.env<ComputerStore>();
    std::vector<View> firstLine{
        Text(outsideText(w.name)).font(Font::system(14.5, Weight::semibold)).foregroundStyle(Hierarchy::primary).lineLimit(1)};
    if (w.isGit) firstLine.push_back(branchBadge(w));
    std::vector<View> thirdLine;
    // A workspace without scripts shows no count at all, so the row never reads "0 scripts".
    if (!w.scripts.empty())
        thirdLine.push_back(Text(std::to_string(w.scripts.size()) + tr(lang, " scripts", " أوامر"))
                                .font(Font::system(10))
                                .foregroundStyle(Hierarchy::secondary));
    // Added in every case, so the third line is never empty. If modifiedAt is absent or
    // unreadable, the missing text stands in its place.
    thirdLine.push_back(
        Text(isoRelativeTimeText(w.modifiedAt, lang)).font(Font::system(10)).foregroundStyle(Hierarchy::tertiary));
    // The content shape covers the whole rounded card, so a tap on the gap left by the spacer
    // counts as well as one on the text.
    View card = Theme::surfaceWithHairline(HStack(VAlign::center, 12,
                       {Image(Symbol{w.isGit ? "folder.fill" : "folder"})
                            .font(Font::system(17, Weight::medium))
                            .foregroundStyle(Theme::accent)
                            .frame(43, 43)
                            .background(Theme::rounded(13).fill(Theme::accent.opacity(0.1))),
                        VStack(HAlign::leading, 3,
                               {HStack(VAlign::center, 6, std::move(firstLine)),
                                leftToRight(Text(outsideText(w.path)).font(mono(10.5)).foregroundStyle(Hierarchy::tertiary).lineLimit(1)),
                                HStack(VAlign::center, 8, std::move(thirdLine))}),
                        Spacer(4),
                        Image(Symbol{"chevron.forward"})
                            .font(Font::system(11, Weight::semibold))
                            .foregroundStyle(Hierarchy::tertiary)})
                    .padding(13), Theme::rounded(18), {.fill = Theme::surface.opacity(0.72)})
                    .contentShape(Theme::rounded(18));
    // The handler captures a copy of the workspace, because w refers to an element of the caller's
    // local filtered list, which is gone by the time of a tap.
    return Button(card,
                  [settings, computer, w, selected] {
                      workspaceHaptic(*settings, platform::Haptic::impactLight);
                      // The store is told before the binding is set, so code reacting to the
                      // binding comes after the store's selection. WorkspaceDetailView makes the
                      // same selection again when it appears.
                      computer->selectWorkspace(w);
                      selected.set(w);
                  })
        .buttonStyle(TalvoPressStyle{.scale = 0.985, .pressedOpacity = 0.86})
        .contextMenu({MenuItem::button(tr(lang, "Copy path", "نسخ المسار"),
                                       [settings, path = w.path] {
                                           // The clipboard gets the stored path itself, not the
                                           // outsideText form that the row displays.
                                           platform::setPasteboardString(path);
                                           workspaceHaptic(*settings, platform::Haptic::impactLight);
                                       },
                                       "doc.on.doc")})
        .accessibilityIdentifier("workspace.row." + w.id);
}

// Shown only when the store holds no workspaces, whatever the query, so it explains how to add
// some instead of mentioning the search.
View emptyCard(ResolvedLanguage lang) {
    // The hint keeps a flexible width but takes its full height, so it wraps onto more lines in a
    // narrow card instead of being cut.
    return VStack(HAlign::leading, 7,
                  {HStack(VAlign::center, 6,
                          {Image(Symbol{"folder"}), Text(tr(lang, "No projects yet", "لا توجد مشاريع بعد"))})
                       .font(Font::system(13.5, Weight::semibold)),
                   Text(tr(lang, "Add a root when starting the companion with --root, then refresh.",
                           "أضف جذرًا عند تشغيل المساعد باستخدام --root، ثم اضغط تحديث."))
                       .font(Font::system(11.5))
                       .foregroundStyle(Hierarchy::secondary)
                       .fixedSize(false, true)})
        .padding(15)
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .background(Theme::rounded(17).fill(Theme::surface.opacity(0.6)));
}

// Stands in for the rows when workspaces exist but the query matches none of them.
View noResults(ResolvedLanguage lang) {
    return VStack(HAlign::center, 7,
                  {Image(Symbol{"magnifyingglass"}).font(Font::system(18, Weight::light)).foregroundStyle(Hierarchy::tertiary),
                   Text(tr(lang, "No results", "لا توجد نتائج"))
                       .font(Font::system(12.5, Weight::medium))
                       .foregroundStyle(Hierarchy::secondary)})
        .frame({.maxWidth = Infinity})
        .padding(Edges::vertical, 22);
}

}  // namespace

// Puts the section together from the store's current list and the query. The query binding is
// shared with the search field and the selected binding with the rows, so both report back to the
// caller without callbacks.
View workspaceListSection(Context& c, Binding<std::string> query, Binding<std::optional<RemoteWorkspace>> selected) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    // Refers to the store's own list and is used only during this call. What the rows need later
    // they copy.
    const std::vector<RemoteWorkspace>& all = computer.workspaces();
    // Read once, so the filter and the rule for showing the search field work on the same text.
    const std::string text = query.get();
    const std::vector<RemoteWorkspace> shown = filteredWorkspaces(all, text);

    std::vector<View> parts{listHeader(lang, &computer, all.size())};
    // The rule gets the total and the query, not the number of matches. With 20 workspaces and a
    // query matching none it still receives 20, so a shrinking result can't by itself take the
    // field away while someone types.
    if (showsWorkspaceSearch(all.size(), text)) parts.push_back(searchField(lang, query));
    if (!shown.empty()) {
        // The workspace's id becomes the row's identity, so a row stays the same one when
        // filtering moves it to another position. Ids must therefore be unique within the list.
        for (const auto& w : shown) parts.push_back(workspaceRow(c, w, selected).id(Id(w.id)));
    } else if (all.empty()) {
        // An empty store also gives an empty filtered list, so it has to be told apart from a
        // failed search here.
        parts.push_back(emptyCard(lang));
    } else {
        // Workspaces exist but none passed the filter, for example 12 in the store and 0 shown.
        parts.push_back(noResults(lang));
    }
    // A group adds no layout of its own, so the caller's container arranges and spaces the header,
    // field and rows.
    return Group(std::move(parts));
}

}  // namespace talvo
