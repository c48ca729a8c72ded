/*
 * Shows one folder of a workspace and sends the user's changes to the computer. Navigation, the
 * hidden-files switch and the refresh button only change fields of the shared Browser; the task
 * that body ties to loadKey then runs load, and content draws the directory or the error that load
 * leaves. A begin method sets a pending value, which opens its dialog, and the dialog's button
 * starts the matching submit method, whose request goes through runOperation. Closing a dialog
 * clears its pending values, so the bindings in dialogs first set copies aside for the submit
 * methods. A second task moves a clock tick that keeps the relative times current.
 */
#include "TalvoChat/workspace/files_browser_view.h"

#include <chrono>

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/file_viewer_sheet.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/async/clock.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Haptic;
using platform::Task;
using Browser = FilesBrowserView::Browser;
using Shared = FilesBrowserView::Shared;
using CreateKind = FilesBrowserView::CreateKind;

// Joins the three values with bars: folder "src" with hidden files off and token 3 gives
// "src|false|3". Pressing refresh makes it "src|false|4", which differs although the folder is the
// same.
std::string Browser::loadKey() const {
    return path.get() + "|" + (showHidden.get() ? "true" : "false") + "|" + std::to_string(refreshToken.get());
}

namespace {

// Starts no request itself: the new token changes loadKey, and the task in body does the listing.
void newListing(Browser& b) { b.refreshToken = b.refreshToken.peek() + 1; }

// Counts one create, rename or delete for as long as it runs.
struct Working {
    // Shares ownership, so the browser is still there when the destructor lowers the count.
    Shared browser;
    // The parameter has been moved from by the time the body runs, so the count is raised through
    // the member.
    explicit Working(Shared b) : browser(std::move(b)) { browser->working = browser->working.peek() + 1; }
    // Runs on every way out of the scope, so a failed operation lowers the count as well.
    ~Working() { browser->working = browser->working.peek() - 1; }
    // A copy would lower the count a second time for a single raise.
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
};

// Ends one file operation: the folder is listed again on success, the error alert opens
// on failure.
Task<void> runOperation(Shared browser, ComputerStore* computer, Task<void> operation) {
    // Declared outside the block because it is read after the count has gone down again.
    std::exception_ptr failure;
    {
        // The inner scope ends the count before the alert opens or the new listing is asked for,
        // so the header's spinner does not stand for either.
        const Working working{browser};
        // The outcome comes back as a value, so a failure is handled below as an ordinary branch
        // instead of leaving this coroutine as an exception.
        const auto done = co_await platform::settle(std::move(operation));
        failure = done.failure;
    }
    // On failure the rows stay as they were: no new listing is asked for and no success haptic is
    // played.
    if (failure) {
        browser->operationError = computer->errorMessage(failure);
        co_return;
    }
    newListing(*browser);
    workspaceHaptic(computer->settings, Haptic::notificationSuccess);
}

// A file is created by writing empty content to its path. The strings are taken by value, so the
// coroutine owns them however long the caller's own last.
Task<void> createEmptyFile(ComputerStore* computer, std::string id, std::string path) {
    co_await computer->writeFile(std::move(id), std::move(path), std::string(), true);
}

// One row of the listing; a value of its own so that rows whose entry did not change are
// not built again.
struct FileRow {
    RemoteFileEntry entry;
    std::string modifiedText;  // relative to now: written by the listing at each tick of its clock
    // The language travels as a plain value because body does not look at its context; being part
    // of the comparison, a change of language also makes the row differ.
    bool arabic = false;
    FilesBrowserView::Actions actions;
    bool operator==(const FileRow&) const = default;

    View body(Context&) const {
        const ResolvedLanguage lang = arabic ? ResolvedLanguage::arabic : ResolvedLanguage::english;
        const FileIcon icon = fileIcon(entry.fileExtension, entry.isDirectory);
        // An icon without a colour of its own takes the theme's accent.
        const Color tint = icon.colorHex.empty() ? Theme::accent : colorFromHex(icon.colorHex);
        std::vector<View> parts{
            Image(Symbol{icon.symbol})
                .font(Font::system(14, Weight::medium))
                .foregroundStyle(tint)
                .frame(34, 34)
                .background(Theme::rounded(10).fill(tint.opacity(0.11))),
            VStack(HAlign::leading, 2,
                   {Text(outsideText(entry.name))
                        .font(Font::system(13.5, entry.isDirectory ? Weight::medium : Weight::regular))
                        .foregroundStyle(Hierarchy::primary)
                        .lineLimit(1)
                        .truncationMode(TruncationMode::middle),
                    HStack(VAlign::center, 6,
                           {Text(FilesBrowserView::kindOrSizeText(entry, arabic)).font(Font::system(10)),
                            Text("·"), Text(modifiedText).font(Font::system(10))})
                        .foregroundStyle(Hierarchy::tertiary)}),
            Spacer(4)};
        if (entry.isDirectory)
            parts.push_back(
                Image(Symbol{"chevron.forward"}).font(Font::system(10, Weight::semibold)).foregroundStyle(Hierarchy::tertiary));
        // The button and menu closures capture these copies rather than the row itself, so they do
        // not depend on how long this FileRow value lives.
        const RemoteFileEntry e = entry;
        const FilesBrowserView::Actions a = actions;
        View row = Button(HStack(VAlign::center, 11, std::move(parts))
                              .padding(Edges::horizontal, 16)
                              .frame({.height = 54})
                              .contentShape(Rectangle()),
                          [a, e] { a.open(e); })
                       .buttonStyle(TalvoPressStyle{.scale = 0.99, .pressedOpacity = 0.9})
                       .contextMenu({MenuItem::button(tr(lang, "Rename", "إعادة التسمية"), [a, e] { a.rename(e); }, "pencil"),
                                     MenuItem::button(tr(lang, "Delete", "حذف"), [a, e] { a.delete_(e); }, "trash",
                                                      ButtonRole::destructive),
                                     MenuItem::divider(),
                                     MenuItem::button(tr(lang, "Copy path", "نسخ المسار"), [a, e] { a.copyPath(e); },
                                                      "doc.on.doc")})
                       .accessibilityIdentifier("file.row." + entry.path);
        return VStack(HAlign::leading, 0, {row, Divider().opacity(0.35).padding(Edge::leading, 58)});
    }
};

View circleIcon(const std::string& symbol, double size) {
    // The label colour itself: a menu's label would otherwise take the tint.
    return Image(Symbol{symbol})
        .font(Font::system(size, Weight::semibold))
        .foregroundStyle(Color::secondary)
        .frame(32, 32)
        .background(Circle().fill(Theme::surface));
}

}  // namespace

// ---- operations ----

Task<void> FilesBrowserView::load(Shared browser, ComputerStore* computer, std::string workspaceID) {
    // Takes a number for this listing, then waits. When two listings overlap, say 4 and 5,
    // newestLoad is 5, so the answer to 4 fails the check below even if it arrives last.
    const std::uint64_t mine = ++browser->newestLoad;
    // Kept because path may change during the wait; the answer is judged against the folder that
    // was asked for.
    const std::string requested = browser->path.peek();
    // The directory is not cleared here, so the rows already shown stay in place while a refresh
    // runs.
    browser->isLoading = true;
    browser->errorMessage = std::nullopt;
    // Both tests are needed: the path can change before the listing for the new folder has taken
    // its number, and a refresh takes a new number without changing the path.
    auto current = [&] { return mine == browser->newestLoad && browser->path.peek() == requested; };
    auto listed = co_await platform::settle(computer->listDirectory(std::move(workspaceID), requested));
    // A cancelled listing leaves no error text. It lowers the loading flag only if no newer
    // listing has started, since the flag then belongs to that one.
    if (listed.cancelled()) {
        if (mine == browser->newestLoad) browser->isLoading = false;
        co_return;
    }
    // isLoading is left alone here, because the listing that replaces this one looks after it.
    if (!current()) co_return;
    if (listed) {
        // Copied out first, because the next statement moves the listing that contains it.
        const std::string companionPath = listed->path;
        browser->directory = std::move(listed.value);
        browser->errorMessage = std::nullopt;
        // The companion's form of the path wins; the changed key lists the folder once more.
        if (companionPath != requested) browser->path = companionPath;
    } else {
        // The last good directory stays in its field, but content looks at the error first and
        // shows that instead.
        browser->errorMessage = computer->errorMessage(listed.failure);
    }
    browser->isLoading = false;
}

// The loop has no exit of its own; it lasts as long as the task that body attaches it to.
Task<void> FilesBrowserView::keepTimesCurrent(Shared browser) {
    for (;;) {
        // tickSeconds is read afresh for each wait: 1 gives 1000 ms, 30 gives 30000 ms. A value
        // changed during a wait counts from the next one.
        co_await platform::sleep(std::chrono::milliseconds(std::int64_t(browser->tickSeconds * 1000)));
        browser->clockTick = browser->clockTick.peek() + 1;
    }
}

// Only the path is set; the changed loadKey brings the parent's listing. The header disables its
// button at the root, where the path is empty.
void FilesBrowserView::goUp(Browser& b, const AppSettings& settings) {
    b.path = parentPath(b.path.peek());
    workspaceHaptic(settings, Haptic::impactLight);
}

// A folder becomes the current path and is listed through loadKey; a file goes into openedFile,
// which presents the viewer sheet and leaves the listing as it is.
void FilesBrowserView::open(Browser& b, const AppSettings& settings, const RemoteFileEntry& entry) {
    workspaceHaptic(settings, Haptic::impactLight);
    if (entry.isDirectory) b.path = entry.path;
    else b.openedFile = entry;
}

// Setting createKind is what opens the dialog, and it also picks the dialog's title. The name is
// emptied so that the field does not start with older text.
void FilesBrowserView::beginCreate(Browser& b, const AppSettings& settings, CreateKind kind) {
    b.createKind = kind;
    b.newName = std::string();
    workspaceHaptic(settings, Haptic::impactLight);
}

void FilesBrowserView::beginRename(Browser& b, const AppSettings& settings, const RemoteFileEntry& entry) {
    b.renameTarget = entry;
    // The field holds what it shows: a name's controls as their marks.
    b.renameName = controlsShown(entry.name);
    workspaceHaptic(settings, Haptic::impactLight);
}

// Only opens the confirmation; the request is sent by submitDelete.
void FilesBrowserView::beginDelete(Browser& b, const RemoteFileEntry& entry) { b.deleteTarget = entry; }

// Works whether the dialog closes before or after its button's action runs. If it closed first,
// createKind is empty and the kind and name come from the closed copies; if it is still open, the
// live values are used and cleared here.
Task<void> FilesBrowserView::submitCreate(Shared b, ComputerStore* computer, std::string workspaceID) {
    const ResolvedLanguage lang = resolved(computer->settings.language.peek());
    // The values of the open dialog, else those it closed with.
    const std::optional<CreateKind> kind = b->createKind.peek() ? b->createKind.peek() : b->closedCreateKind;
    // Chosen by the same test as the kind, so the two come from the same moment and an old name is
    // not paired with a new kind.
    const std::string typed = b->createKind.peek() ? b->newName.peek() : b->closedNewName;
    // Used up at once, so a second call with no dialog open finds no kind and ends below.
    b->closedCreateKind.reset();
    if (!kind) co_return;
    const std::string name = trimmed(typed);
    // Checked after trimming, so spaces around a name do not count. A refused name sends nothing
    // and is reported through the same alert as a failed request.
    if (!isValidEntryName(name)) {
        b->operationError = tr(lang, "Invalid name. Do not use / or \\ or . or ..", "اسم غير صالح. لا تستخدم / أو \\ أو . أو ..");
        co_return;
    }
    // Fixed before the request is sent, so moving to another folder while it runs does not change
    // where the item is created.
    const std::string target = childPath(b->path.peek(), name);
    b->createKind = std::nullopt;
    b->newName = std::string();
    Task<void> request = *kind == CreateKind::folder ? computer->createFolder(workspaceID, target)
                                                     : createEmptyFile(computer, workspaceID, target);
    co_await runOperation(b, computer, std::move(request));
}

// Picks live or closed values in the same way as submitCreate.
Task<void> FilesBrowserView::submitRename(Shared b, ComputerStore* computer, std::string workspaceID) {
    const ResolvedLanguage lang = resolved(computer->settings.language.peek());
    // A copy, not a reference: renameTarget is cleared below while the entry's path is still
    // needed.
    const std::optional<RemoteFileEntry> target = b->renameTarget.peek() ? b->renameTarget.peek() : b->closedRenameTarget;
    const std::string typed = b->renameTarget.peek() ? b->renameName.peek() : b->closedRenameName;
    b->closedRenameTarget.reset();
    if (!target) co_return;
    const std::string name = trimmed(typed);
    // The last test belongs to beginRename, which fills the field with the shown form of the name.
    // Leaving that text untouched must count as no change, or the marks standing in for control
    // characters would be written into the real name.
    if (!isValidEntryName(name) || name == target->name || name == controlsShown(target->name)) {
        b->operationError = tr(lang, "Enter a different, valid name.", "أدخل اسمًا مختلفًا وصالحًا.");
        co_return;
    }
    // Within the entry's own folder: a rename never moves it elsewhere.
    const std::string to = childPath(parentPath(target->path), name);
    b->renameTarget = std::nullopt;
    b->renameName = std::string();
    // The whole new path is sent, not just the name: renaming docs/a.txt to b.txt asks for
    // docs/b.txt.
    co_await runOperation(b, computer, computer->renameItem(workspaceID, target->path, to));
}

Task<void> FilesBrowserView::submitDelete(Shared b, ComputerStore* computer, std::string workspaceID) {
    // The entry as the user confirmed it, live or from the closed copy. It is copied because
    // deleteTarget is cleared before the request is built.
    const std::optional<RemoteFileEntry> target = b->deleteTarget.peek() ? b->deleteTarget.peek() : b->closedDeleteTarget;
    b->closedDeleteTarget.reset();
    if (!target) co_return;
    b->deleteTarget = std::nullopt;
    // Never recursive: the companion refuses a folder that still holds anything.
    co_await runOperation(b, computer, computer->deleteItem(workspaceID, target->path, false));
}

// Filters what has already been received and keeps its order: ".git" is left out, "a.git" stays.
// The test for an empty name comes first because front() may not be called on an empty string.
std::vector<RemoteFileEntry> FilesBrowserView::visibleEntries(const RemoteDirectory& directory, bool showHidden) {
    if (showHidden) return directory.entries;
    std::vector<RemoteFileEntry> out;
    out.reserve(directory.entries.size());
    for (const auto& e : directory.entries)
        if (e.name.empty() || e.name.front() != '.') out.push_back(e);
    return out;
}

std::string FilesBrowserView::kindOrSizeText(const RemoteFileEntry& entry, bool arabic) {
    // A folder's size field is not looked at.
    if (entry.isDirectory) return arabic ? "مجلد" : "Folder";
    return sizeText(entry.size, arabic ? ResolvedLanguage::arabic : ResolvedLanguage::english);
}

// ---- the screen ----

View FilesBrowserView::body(Context& c, State& s) const {
    AppSettings* settings = &c.env<AppSettings>();
    ComputerStore* computer = &c.env<ComputerStore>();
    const Shared browser = s.browser;
    // Built once and kept in the state, so each rebuild hands the rows the same actions; rows are
    // compared with their actions included, and new closures each time could make unchanged rows
    // look different.
    if (!s.actions) {
        // A plain pointer is enough, because the state that keeps these actions also owns the
        // browser.
        Browser* b = browser.get();
        s.actions = Actions{
            .open = [b, settings](const RemoteFileEntry& e) { open(*b, *settings, e); },
            .rename = [b, settings](const RemoteFileEntry& e) { beginRename(*b, *settings, e); },
            .delete_ = [b](const RemoteFileEntry& e) { beginDelete(*b, e); },
            .copyPath =
                [settings](const RemoteFileEntry& e) {
                    platform::setPasteboardString(e.path);
                    workspaceHaptic(*settings, Haptic::impactLight);
                },
        };
    }
    const std::string id = workspace.id;
    // The first task is keyed by loadKey, so a change of folder, hidden-files choice or token runs
    // load again. The second has no key and keeps ticking through such changes.
    View screen = VStack(HAlign::center, 0,
                         {headerBar(c, browser), Divider().opacity(0.4),
                          content(c, browser, *s.actions).frame({.maxWidth = Infinity, .maxHeight = Infinity})})
                      .task(AnyValue(browser->loadKey()), [browser, computer, id] { return load(browser, computer, id); })
                      .task([browser] { return keepTimesCurrent(browser); });
    return dialogs(c, browser, std::move(screen));
}

View FilesBrowserView::headerBar(Context& c, const Shared& browser) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    AppSettings* settings = &c.env<AppSettings>();
    Browser* b = browser.get();
    const std::string path = browser->path();
    // Paths are relative to the workspace, so the empty path is its root, shown as "/".
    const bool atRoot = path.empty();
    std::vector<View> parts{
        Button(Image(Symbol{"chevron.backward"})
                   .font(Font::system(13, Weight::semibold))
                   .foregroundStyle(atRoot ? ShapeStyle(Hierarchy::secondary).opacity(0.35) : ShapeStyle(Hierarchy::primary))
                   .frame(32, 32)
                   .background(Circle().fill(Theme::surface)),
               [b, settings] { goUp(*b, *settings); })
            .buttonStyle(ButtonStyle::plain())
            .disabled(atRoot)
            .accessibilityLabel(tr(lang, "Parent folder", "مجلد أعلى")),
        VStack(HAlign::leading, 1,
               {Text(outsideText(workspace.name)).font(Font::system(10.5, Weight::medium)).foregroundStyle(Hierarchy::secondary),
                leftToRight(Text(outsideText("/" + path))
                                .font(mono(11))
                                .lineLimit(1)
                                .truncationMode(TruncationMode::middle)
                                .accessibilityIdentifier("files.path"))}),
        Spacer(6)};
    // Stands for create, rename and delete requests; a listing under way does not raise this
    // count.
    if (browser->isWorking()) parts.push_back(ProgressView().controlSize(ControlSize::small));
    parts.push_back(
        Menu(circleIcon("plus", 14),
             {MenuItem::button(tr(lang, "New file", "ملف جديد"), [b, settings] { beginCreate(*b, *settings, CreateKind::file); },
                               "doc.badge.plus"),
              MenuItem::button(tr(lang, "New folder", "مجلد جديد"),
                               [b, settings] { beginCreate(*b, *settings, CreateKind::folder); }, "folder.badge.plus")})
            .accessibilityLabel(tr(lang, "Add file or folder", "إضافة ملف أو مجلد")));
    parts.push_back(Menu(circleIcon("ellipsis", 14),
                         {MenuItem::toggle(tr(lang, "Show hidden files", "إظهار الملفات المخفية"), browser->showHidden(),
                                           [b](bool on) { b->showHidden = on; }, "eye")})
                        .accessibilityLabel(tr(lang, "File options", "خيارات الملفات")));
    parts.push_back(Button(circleIcon("arrow.clockwise", 13),
                           [b, settings] {
                               newListing(*b);
                               workspaceHaptic(*settings, Haptic::impactLight);
                           })
                        .buttonStyle(ButtonStyle::plain())
                        .accessibilityLabel(tr(lang, "Refresh", "تحديث")));
    return HStack(VAlign::center, 8, std::move(parts)).padding(Edges::horizontal, 14).padding(Edges::vertical, 9);
}

// The order of the checks matters: loading, then error, then rows. Once the first two are passed a
// directory is held, which the dereference below relies on.
View FilesBrowserView::content(Context& c, const Shared& browser, const Actions& actions) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore* computer = &c.env<ComputerStore>();
    Browser* b = browser.get();
    const auto& directory = browser->directory();
    const bool loading = browser->isLoading();
    // The second half covers the build before load has first run, when there is neither a listing
    // nor an error. With an earlier directory held, loading does not hide the rows.
    if ((loading && !directory) || (!directory && !browser->errorMessage()))
        return loadingState(tr(lang, "Reading files…", "نقرأ الملفات…"));
    if (const auto& error = browser->errorMessage())
        return failedState(lang, "exclamationmark.triangle.fill", 24, *error, [b] { newListing(*b); });
    const std::vector<RemoteFileEntry> entries = visibleEntries(*directory, browser->showHidden());
    // Judged after filtering, so a folder holding nothing but dot entries also reads as empty
    // while hidden files are off.
    if (entries.empty())
        return VStack(HAlign::center, 9,
                      {Image(Symbol{"folder"}).font(Font::system(28, Weight::light)).foregroundStyle(Hierarchy::tertiary),
                       Text(tr(lang, "This folder is empty", "هذا المجلد فارغ")).font(Font::system(12.5)).foregroundStyle(Hierarchy::secondary)});
    std::vector<View> rows;
    rows.reserve(entries.size());
    const bool arabic = lang == ResolvedLanguage::arabic;
    browser->clockTick();  // the times below are read again as the clock moves
    // Read once, so all rows are measured against the same moment.
    const auto now = platform::currentClock().wallTime();
    bool secondsShown = false;
    for (const auto& e : entries) {
        // An entry changed 40 seconds ago sets the flag, one changed 5 minutes ago does not. A
        // date that cannot be parsed is skipped here, though its row is still built.
        if (const auto at = parseInternetDate(e.modifiedAt); at && now - *at < std::chrono::minutes(1)) secondsShown = true;
        // Identified by path, so a row keeps its identity when the listing's order changes or
        // other entries come and go.
        rows.push_back(View(FileRow{e, isoRelativeTimeText(e.modifiedAt, lang), arabic, actions}).id(Id(e.path)));
    }
    // A plain member rather than a Field, so writing it while the view is being built does not
    // count as an observed change. One entry under a minute old is enough to make the whole
    // listing tick every second.
    b->tickSeconds = secondsShown ? 1 : 30;
    const std::string id = workspace.id;
    const Shared shared = browser;
    // Pulling to refresh awaits load itself instead of changing the token; load's own numbering
    // settles any overlap with the keyed task.
    return ScrollView(LazyVStack(HAlign::leading, 0, std::move(rows)).padding(Edge::bottom, 16))
        .scrollIndicators(Visibility::hidden)
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively)
        .refreshable([shared, computer, id] { return load(shared, computer, id); })
        .accessibilityIdentifier("files.list");
}

// Wraps the screen in the viewer sheet and the four dialogs. Each one is open exactly while its
// optional field holds a value, so there are no separate flags to keep in step.
View FilesBrowserView::dialogs(Context& c, const Shared& browser, View screen) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    // Captured as a plain pointer by the detached requests below, so the store has to outlive
    // them; the browser is captured as a shared pointer and kept alive by them.
    ComputerStore* computer = &c.env<ComputerStore>();
    Browser* b = browser.get();
    const Shared shared = browser;
    const std::string id = workspace.id;
    const RemoteWorkspace w = workspace;

    // Each flag closes its dialog by clearing the pending values, kept for the button that closed it.
    Binding<bool> creating([b] { return b->createKind.get().has_value(); },
                           [b](const bool& on) {
                               // Opening is done by the begin methods, which set the value itself;
                               // there is nothing to do for true.
                               if (on) return;
                               // The copies must be taken before the fields are cleared. If a
                               // submit method has already cleared them, the empty kind is copied,
                               // and no finished request is left behind to be sent again.
                               b->closedCreateKind = b->createKind.peek();
                               b->closedNewName = b->newName.peek();
                               b->createKind = std::nullopt;
                               b->newName = std::string();
                           });
    Binding<bool> renaming([b] { return b->renameTarget.get().has_value(); },
                           [b](const bool& on) {
                               if (on) return;
                               b->closedRenameTarget = b->renameTarget.peek();
                               b->closedRenameName = b->renameName.peek();
                               b->renameTarget = std::nullopt;
                               b->renameName = std::string();
                           });
    // Nothing is typed in this dialog, so the entry alone is kept.
    Binding<bool> deleting([b] { return b->deleteTarget.get().has_value(); },
                           [b](const bool& on) {
                               if (on) return;
                               b->closedDeleteTarget = b->deleteTarget.peek();
                               b->deleteTarget = std::nullopt;
                           });
    // No copy is kept on closing, as the OK button has no action that would need the text.
    Binding<bool> failed([b] { return b->operationError.get().has_value(); },
                         [b](const bool& on) {
                             if (!on) b->operationError = std::nullopt;
                         });

    // With no dialog pending this is false, so the closed alert carries the file title.
    const bool folder = browser->createKind() == CreateKind::folder;
    // Used in the create dialog's message: "src/app" reads "/src/app", while at the root, where
    // the path is empty, the workspace's name stands in for it.
    const std::string path = browser->path();
    // The target is tested first because this text is built even while no deletion is pending.
    const std::string deleteMessage =
        browser->deleteTarget() ? tr(lang, "Will delete ", "سيُحذف ") + leftToRightRun(browser->deleteTarget()->path) : std::string();
    return screen
        .sheet<RemoteFileEntry>(Binding<std::optional<RemoteFileEntry>>::of(browser->openedFile),
                                [w](const RemoteFileEntry& e) { return View(FileViewerSheet{w, e}); })
        .alert(folder ? tr(lang, "New folder", "مجلد جديد") : tr(lang, "New file", "ملف جديد"), creating,
               {AlertAction{tr(lang, "Create", "إنشاء"), ButtonRole::none,
                            [shared, computer, id] { submitCreate(shared, computer, id).detach(); }},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
               tr(lang, "Created inside: ", "سيُنشأ داخل: ") + leftToRightRun("/" + (path.empty() ? workspace.name : path)),
               {AlertTextField{tr(lang, "Name", "الاسم"), Binding<std::string>::of(browser->newName), false,
                               TextInputAutocapitalization::never, true}})
        .alert(tr(lang, "Rename", "إعادة التسمية"), renaming,
               {AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none,
                            [shared, computer, id] { submitRename(shared, computer, id).detach(); }},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
               {}, {AlertTextField{tr(lang, "New name", "الاسم الجديد"), Binding<std::string>::of(browser->renameName), false,
                                   TextInputAutocapitalization::never, true}})
        .confirmationDialog(tr(lang, "Delete this item?", "حذف العنصر؟"), deleting, DialogVisibility::visible,
                            {AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive,
                                         [shared, computer, id] { submitDelete(shared, computer, id).detach(); }},
                             AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
                            deleteMessage)
        .alert(tr(lang, "Operation failed", "تعذّر تنفيذ العملية"), failed,
               {AlertAction{tr(lang, "OK", "حسنًا"), ButtonRole::cancel, {}}}, browser->operationError().value_or(""));
}

}  // namespace talvo
