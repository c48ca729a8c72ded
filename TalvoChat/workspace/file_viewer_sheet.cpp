/*
 * Shows one file of the connected computer in a sheet, where it can be read, copied, edited and
 * written back. On appearing, the sheet runs load, which fills the shared Viewer state; body,
 * fileHeader and editorBody draw from that state. Besides the text being edited, the state keeps
 * the text last known to be on the computer, and save compares the two sides before it writes. If
 * the file has changed there, save stops and raises a flag for an alert, whose Overwrite button
 * calls save again without the comparison.
 */
#include "TalvoChat/workspace/file_viewer_sheet.h"

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/async/settle.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/read_only_input.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Haptic;
using platform::Task;
using Viewer = FileViewerSheet::Viewer;
using Shared = FileViewerSheet::Shared;

namespace {

// How long the saved toast stays.
constexpr platform::Duration savedToastTime{1600};

// Started detached from save, so it takes its handle to the state by value; a reference could
// dangle during the sleep.
Task<void> hideToastLater(Shared viewer) {
    // A cancelled sleep is swallowed, so the flag below is cleared in that case too and the toast
    // can't stay up for good.
    try {
        co_await platform::sleep(savedToastTime);
    } catch (const platform::Cancelled&) {
    }
    withAnimation(Animation::easeIn(0.2), [viewer] { viewer->showSaved = false; });
}

}  // namespace

// Before a file has loaded, only a running save counts. Locking during a save matters because save
// takes its copy of the text at the start and records that copy as the saved state at the end;
// typing in between would make the two differ.
bool Viewer::isLocked() const {
    const auto& f = file.get();
    return (f && f->readOnly) || isSaving.get();
}

// Runs as the sheet's task and again from the Retry button of a failed load. The parameters are
// taken by value because the caller may be gone before the read finishes; the store is a plain
// pointer and must outlive the call.
Task<void> FileViewerSheet::load(Shared v, ComputerStore* computer, std::string workspaceID, std::string path) {
    // Set before the first wait, so a retry replaces the old error with the loading screen
    // straight away.
    v->isLoading = true;
    v->loadError = std::nullopt;
    // settle hands back the outcome instead of throwing, so cancellation, success and failure are
    // told apart with plain checks below.
    auto file = co_await platform::settle(computer->readFile(std::move(workspaceID), std::move(path)));
    if (file.cancelled()) co_return;  // the sheet went away
    if (file) {
        v->content = file->content;
        v->original = file->content;
        v->onComputer = file->content;
        // Comes last because it moves the file out of the result, and the three lines above still
        // read the content from there.
        v->file = std::move(file.value);
    } else {
        v->loadError = computer->errorMessage(file.failure);
    }
    // Reached after success and after failure alike; editorBody then chooses between the error and
    // the editor.
    v->isLoading = false;
}

// Ends in one of three ways: conflict, failure or success. Each of them clears isSaving before
// returning, which unlocks the editor and the Save button; a new early exit has to do the same.
Task<void> FileViewerSheet::save(Shared v, ComputerStore* computer, std::string workspaceID, std::string path,
                                 bool overwrite) {
    v->isSaving = true;
    v->saveError = std::nullopt;
    // One copy, taken before the first wait, is what gets written and what is later recorded as
    // saved.
    const std::string text = v->content.peek();
    std::exception_ptr failure;
    if (!overwrite) {
        // Someone (an editor, a build) may have changed the file since it was opened here.
        const auto now = co_await platform::settle(computer->readFile(workspaceID, path));
        // The comparison is with the text last seen on the computer, not with the edited one. Say
        // the file was opened as "a" and edited here to "ab": if the computer still has "a", the
        // write goes ahead; if it now has "x", nothing is written and the question is raised.
        if (now && now->content != v->onComputer) {
            v->isSaving = false;
            v->showConflict = true;
            co_return;
        }
        // If the check itself failed, its error is carried over and the write is skipped, because
        // nobody knows what would be replaced.
        failure = now.failure;
    }
    if (!failure) {
        // The last use of the ID and the path, so they can be moved; the read above had to copy
        // them.
        const auto written = co_await platform::settle(computer->writeFile(std::move(workspaceID), std::move(path), text, false));
        failure = written.failure;
    }
    // Neither original nor onComputer changes here, so another attempt starts from the same
    // comparison, and the edited text stays in place.
    if (failure) {
        v->saveError = computer->errorMessage(failure);
        workspaceHaptic(computer->settings, Haptic::notificationWarning);
        v->isSaving = false;
        co_return;
    }
    // Both records move on to the text just written. If onComputer kept the old "a" after "ab" was
    // saved, the next save would read "ab" back and report this sheet's own write as a conflict.
    v->original = text;
    v->onComputer = text;
    workspaceHaptic(computer->settings, Haptic::notificationSuccess);
    withAnimation(Animation::easeOut(0.2), [v] { v->showSaved = true; });
    // Not awaited, so isSaving is cleared at once and not only after the toast's 1.6 seconds.
    hideToastLater(v).detach();
    v->isSaving = false;
}

// Handlers and tasks outlive this call, so they capture copies of the state handle, ID, path and
// dismiss action, never the context or the sheet itself.
View FileViewerSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore* computer = &c.env<ComputerStore>();
    AppSettings* settings = &c.env<AppSettings>();
    const Shared v = s.viewer;
    const std::string id = workspace.id;
    const std::string path = entry.path;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const bool dirty = v->isDirty();
    // Close, and Escape: with unsaved edits, first the question.
    const auto close = [v, dismiss] {
        // Asked again at the moment of closing, since the value of dirty above is only as fresh as
        // the last build.
        if (v->isDirty()) v->showDiscard = true;
        else dismiss();
    };

    std::vector<View> column;
    // There is no header until a file has arrived, so while loading or after a failed first load
    // the column starts with the divider.
    if (const auto& file = v->file()) column.push_back(fileHeader(c, *file));
    column.push_back(Divider().opacity(0.4));
    column.push_back(editorBody(c, v).frame({.maxWidth = Infinity, .maxHeight = Infinity}));

    std::vector<ToolbarItem> items{ToolbarItem{
        ToolbarPlacement::topBarLeading,
        Button(Image(Symbol{"xmark"}), close)
            .accessibilityLabel(tr(lang, "Close", "إغلاق"))
            .accessibilityIdentifier("viewer.close")}};
    // Copies the text as it stands in the editor, unsaved edits included.
    std::vector<View> trailing{Button(Image(Symbol{"doc.on.doc"}),
                                      [v, settings] {
                                          platform::setPasteboardString(v->content.peek());
                                          workspaceHaptic(*settings, Haptic::impactLight);
                                      })
                                   .disabled(v->content().empty())
                                   .accessibilityLabel(tr(lang, "Copy", "نسخ"))
                                   .accessibilityIdentifier("viewer.copy")};
    // Save is offered only while there are unsaved edits. During a save its label becomes a
    // spinner and the button is disabled, which keeps a second save from starting beside the
    // first.
    if (dirty) {
        View label = v->isSaving() ? ProgressView().controlSize(ControlSize::small)
                                   : Text(tr(lang, "Save", "حفظ")).font(Font::body().weighted(Weight::semibold));
        trailing.push_back(Button(label, [v, computer, id, path] { save(v, computer, id, path, false).detach(); })
                               .disabled(v->isSaving())
                               .accessibilityIdentifier("viewer.save")
                               .keyboardShortcut(KeyboardShortcut::save));
    }
    items.push_back(ToolbarItem{ToolbarPlacement::topBarTrailing, HStack(VAlign::center, 14, std::move(trailing))});

    View page = VStack(HAlign::center, 0, std::move(column))
                    .overlay(v->showSaved() ? savedToast(c) : EmptyView(), Alignment::top)
                    .background(Fill(Theme::background).ignoresSafeArea())
                    .navigationTitle(outsideText(entry.name))
                    .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                    .toolbar(std::move(items));
    // With unsaved edits the interactive dismissal is blocked, so leaving goes through close and
    // its question. Discard calls dismiss directly, because close would find the edits and ask
    // again. Cancel in the conflict alert has no action: the edits stay, and the next Save
    // compares with the computer afresh.
    return onExitCommand(NavigationStack(page), close)
        .tint(Theme::accent)
        .interactiveDismissDisabled(dirty)
        .task([v, computer, id, path] { return load(v, computer, id, path); })
        .alert(tr(lang, "Discard changes?", "تجاهل التعديلات؟"), Binding<bool>::of(v->showDiscard),
               {AlertAction{tr(lang, "Discard", "تجاهل"), ButtonRole::destructive, [dismiss] { dismiss(); }},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
               tr(lang, "Your changes have not been saved yet.", "لم تُحفظ التعديلات بعد."))
        .alert(tr(lang, "The file changed on the computer", "تغيّر الملف على الكمبيوتر"), Binding<bool>::of(v->showConflict),
               {AlertAction{tr(lang, "Overwrite", "استبدال"), ButtonRole::destructive,
                            [v, computer, id, path] { save(v, computer, id, path, true).detach(); }},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}}},
               tr(lang, "It was changed there after you opened it. Replace it with your version?",
                  "تغيّر هناك بعد أن فتحته. هل تستبدله بنسختك؟"));
}

View FileViewerSheet::fileHeader(Context& c, const RemoteFile& file) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    std::string language = file.language;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // for instance -61 for the byte 0xC3; hence the cast to unsigned char first.
    for (char& ch : language) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<View> info{Text(language)
                               .font(mono(9.5, Weight::semibold))
                               .foregroundStyle(Theme::accent)
                               .padding(Edges::horizontal, 7)
                               .frame({.height = 20})
                               .background(Theme::capsule().fill(Theme::accent.opacity(0.1)))};
    // Depends on the file alone and not on isLocked, so the badge doesn't flash up during a save.
    if (file.readOnly)
        info.push_back(HStack(VAlign::center, 4, {Image(Symbol{"lock.fill"}), Text(tr(lang, "Read only", "للقراءة فقط"))})
                           .font(Font::system(9.5, Weight::medium))
                           .foregroundStyle(Hierarchy::secondary));
    info.push_back(Spacer());
    info.push_back(Text(sizeText(file.size, lang)).font(mono(10)).foregroundStyle(Hierarchy::tertiary));
    info.push_back(Text("·").foregroundStyle(Hierarchy::tertiary));
    info.push_back(Text(isoRelativeTimeText(file.modifiedAt, lang)).font(Font::system(10)).foregroundStyle(Hierarchy::tertiary));
    // A long path is cut in the middle, which keeps both its first folders and the file name
    // readable.
    return VStack(HAlign::leading, 8,
                  {HStack(VAlign::center, 7, std::move(info)),
                   leftToRight(Text(outsideText(file.path))
                                   .font(mono(10))
                                   .foregroundStyle(Hierarchy::secondary)
                                   .lineLimit(1)
                                   .truncationMode(TruncationMode::middle))})
        .padding(Edges::horizontal, 16)
        .padding(Edges::vertical, 10);
}

// The order of the checks matters: loading comes first, then a load error, and the editor only
// when neither applies.
View FileViewerSheet::editorBody(Context& c, const Shared& v) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore* computer = &c.env<ComputerStore>();
    const std::string id = workspace.id;
    const std::string path = entry.path;
    if (v->isLoading()) return loadingState(tr(lang, "Opening file…", "نفتح الملف…"));
    if (const auto& error = v->loadError())
        return failedState(lang, "doc.text.magnifyingglass", 26, *error,
                           [v, computer, id, path] { load(v, computer, id, path).detach(); });
    std::vector<View> parts;
    // A failed save is reported above the editor and doesn't replace it, so the edited text stays
    // in view. The next save clears the message as it starts.
    if (const auto& error = v->saveError())
        parts.push_back(HStack(VAlign::center, 7,
                               {Image(Symbol{"exclamationmark.triangle.fill"}), Text(*error).lineLimit(2)})
                            .font(Font::system(10.5))
                            .foregroundStyle(Theme::danger)
                            .padding(Edges::horizontal, 14)
                            .padding(Edges::vertical, 8)
                            .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                            .background(Theme::danger.opacity(0.07))
                            .accessibilityIdentifier("viewer.saveError"));
    const std::size_t lines = lineCount(v->content());
    // A locked file reads as plainly as an editable one: it only refuses input. File text reads
    // left to right whatever letter it starts with.
    const View text = readOnlyInput(TextEditor(Binding<std::string>::of(v->content))
                                        .typesTabs()
                                        .font(mono(12.5))
                                        .autocorrectionDisabled()
                                        .textInputAutocapitalization(TextInputAutocapitalization::never)
                                        .scrollContentBackground(Visibility::hidden)
                                        .background(Theme::insetSurface),
                                    v->isLocked());
    // The badge has two paddings: the one before the background sizes the capsule, the 14 after it
    // hold the capsule away from the corner.
    View editor = leftToRight(directionFixedInput(text).accessibilityIdentifier("viewer.editor"))
                      .padding(Edges::horizontal, 10)
                      .padding(Edges::vertical, 8)
                      .overlay(Text(std::to_string(lines) + " lines")
                                   .font(mono(9.5))
                                   .foregroundStyle(Hierarchy::tertiary)
                                   .padding(Edges::horizontal, 8)
                                   .padding(Edges::vertical, 4)
                                   // Opaque, so that the text it floats over does not show through it.
                                   .background(Theme::capsule().fill(Theme::background))
                                   .padding(14)
                                   .accessibilityIdentifier("viewer.lines"),
                               Alignment::bottomTrailing);
    parts.push_back(editor.frame({.maxWidth = Infinity, .maxHeight = Infinity}));
    return VStack(HAlign::center, 0, std::move(parts));
}

// The transition plays because save and hideToastLater both change showSaved inside withAnimation;
// body draws this as an overlay, so the text beneath doesn't shift.
View FileViewerSheet::savedToast(Context& c) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    return HStack(VAlign::center, 6, {Image(Symbol{"checkmark.circle.fill"}), Text(tr(lang, "Saved", "تم الحفظ"))})
        .font(Font::system(12, Weight::medium))
        .foregroundStyle(Color::white)
        .padding(Edges::horizontal, 13)
        .frame({.height = 34})
        .background(Theme::capsule().fill(Color::green.opacity(0.92)))
        .padding(Edge::top, 8)
        .transition(Transition::moved(Edge::top).combined(Transition::fade()));
}

}  // namespace talvo
