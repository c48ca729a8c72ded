/*
 * Loads, edits, saves and deletes one workspace file, and creates new ones, through two sheets.
 * The bodies draw from a shared Editor or Form, and their buttons start static coroutines that
 * write results back into that same object. Those coroutines hold it by shared_ptr and take ids
 * and paths by value, so they don't depend on the sheet value that started them. For a save,
 * create or delete the service call comes first, and the store reloads the workspace only if that
 * call succeeded.
 */
#include "TalvoChat/project_detail/workspace_file_sheets.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/app_api_error.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/system/haptics.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"
#include "platform/ui/keyboard.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Built on this side so that a missing file gives the same message whether the service replied
// with status 404 or with an answer that holds no file.
AppAPIError fileNotFound() { return AppAPIError(404, std::string("file_not_found"), std::nullopt, std::nullopt); }

}  // namespace

// ---- the editor

bool WorkspaceFileEditorSheet::showsSave(const Editor& editor) {
    // Compares whole texts instead of keeping a changed flag: typing turns "a" into "ab" and shows
    // Save, and deleting the b hides it again. The other three tests keep Save away while there is
    // no editable text.
    return !editor.binary() && !editor.loadFailed() && !editor.isLoading() && editor.content() != editor.original();
}

// Also serves as the retry after a failure, so it resets both flags before asking. A missing file
// and a failed load both leave a message, but only the failed load sets loadFailed and locks the
// text.
Task<void> WorkspaceFileEditorSheet::load(TalvoAppAPI* api, std::shared_ptr<Editor> editor, std::string projectID,
                                          std::string path) {
    editor->isLoading = true;
    editor->loadFailed = false;
    auto answer = co_await platform::settle(api->getWorkspaceFile(projectID, path));
    // A cancelled load writes nothing more, so isLoading stays true and no error appears.
    if (answer.cancelled()) co_return;
    // A missing file is not a failure of the load: the editor starts empty and Save creates it.
    if (answer && answer->file) {
        editor->binary = answer->file->binary.value_or(false);
        editor->content = answer->file->content.value_or("");
        // Starting equal to content keeps Save hidden until the first edit. A file that came
        // without content counts as empty text.
        editor->original = editor->content.peek();
        editor->error = std::nullopt;
    } else if (answer || statusOf(answer.failure) == 404) {
        // Content and original are untouched here. On a first load both are empty, so typing one
        // character is enough to show Save.
        editor->error = fileNotFound().localizedMessage(resolvedLanguageFromDefaults());
    } else {
        // Nothing trustworthy to edit: saving now would overwrite the file with a blank.
        editor->loadFailed = true;
        showFailure(editor->error, answer.failure);
    }
    // Cleared last, after the result fields are set, so the body leaves the progress view with the
    // outcome already in place.
    editor->isLoading = false;
}

Task<void> WorkspaceFileEditorSheet::save(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Editor> editor,
                                          std::string projectID, std::string path) {
    // Copied before the wait, because the user can go on typing during the request. If "ab" is
    // sent and the text is "abc" when the answer comes, original becomes "ab" and the two still
    // differ.
    const std::string sent = editor->content.peek();
    const auto saved = co_await platform::settle(api->saveWorkspaceFile(projectID, path, sent));
    if (!saved) {
        showFailure(editor->error, saved.failure);
        co_return;
    }
    // What the service now holds is what was sent; edits typed meanwhile keep Save shown.
    editor->original = sent;
    platform::notificationHaptic(platform::NotificationFeedback::success);
    co_await store->loadWorkspace();
}

Task<void> WorkspaceFileEditorSheet::remove(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Editor> editor,
                                            std::string projectID, std::string path, EnvironmentAction dismiss) {
    const auto deleted = co_await platform::settle(api->deleteWorkspaceFile(projectID, path));
    if (!deleted) {
        showFailure(editor->error, deleted.failure);
        co_return;
    }
    // The reload is awaited before the sheet closes, so dismissal comes after loadWorkspace has
    // finished. A failed delete returns earlier and leaves the sheet open with its banner.
    co_await store->loadWorkspace();
    dismiss();
}

View WorkspaceFileEditorSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    (void)c.env<AccountStore>();  // the sheet belongs under the signed-in session
    ProjectsStore* store = &c.env<ProjectsStore>();
    TalvoAppAPI* api = &store->api();
    const std::shared_ptr<Editor> editor = s.editor;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const std::string id = projectID, file = path;

    View content;
    // Tested before binary, which still has its default of false until the first answer arrives.
    if (editor->isLoading()) {
        content = ProgressView().frame({.maxWidth = Infinity, .maxHeight = Infinity});
    } else if (editor->binary()) {
        content = View(TalvoEmptyState{"doc.badge.gearshape", tr(lang, "Binary file", "ملف ثنائي"),
                                       tr(lang, "This file can't be edited as text.", "لا يمكن تحرير هذا الملف كنص."),
                                       std::nullopt, {}});
    } else {
        // File text reads left to right whatever letter it starts with.
        content = directionFixedInput(TextEditor(Binding<std::string>::of(editor->content))
                                          .typesTabs()
                                          .font(Font::system(12, Weight::regular, Design::monospaced))
                                          .scrollContentBackground(Visibility::hidden)
                                          .background(Theme::insetSurface))
                      .environment(LayoutDirection::leftToRight)
                      .disabled(editor->loadFailed())
                      .padding(8)
                      .accessibilityIdentifier("fileEditor.text");
    }
    std::function<void()> retry;
    // The retry depends on loadFailed, not on the error: after a missing file or a failed save it
    // stays an empty function.
    if (editor->loadFailed()) retry = [api, editor, id, file] { load(api, editor, id, file).detach(); };
    const View banner = editor->error()
                            ? View(TalvoErrorBanner{*editor->error(), retry}).accessibilityIdentifier("fileEditor.error").padding(12)
                            : EmptyView();

    std::vector<View> trailing;
    if (showsSave(*editor))
        trailing.push_back(Button(Text(tr(lang, "Save", "حفظ")).fontWeight(Weight::semibold),
                                  [api, store, editor, id, file] { save(api, store, editor, id, file).detach(); })
                               .accessibilityIdentifier("fileEditor.save")
                               .keyboardShortcut(KeyboardShortcut::save));
    // Added in every state, so a binary file or one that failed to load can still be deleted.
    trailing.push_back(Menu(Image(Symbol{"ellipsis.circle"}),
                            {MenuItem::button(tr(lang, "Delete file", "حذف الملف"),
                                              [api, store, editor, id, file, dismiss] {
                                                  remove(api, store, editor, id, file, dismiss).detach();
                                              },
                                              "trash", ButtonRole::destructive)})
                           .accessibilityIdentifier("fileEditor.menu"));

    const View screen = ZStack(Alignment::bottom, {content, banner})
                            .navigationTitle(outsideText(path))
                            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                            .toolbar({
                                ToolbarItem{ToolbarPlacement::navigationBarLeading,
                                            Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                .accessibilityIdentifier("fileEditor.close")},
                                ToolbarItem{ToolbarPlacement::navigationBarTrailing,
                                            HStack(VAlign::center, 12, std::move(trailing))},
                            });
    return NavigationStack(screen).tint(Theme::accent).task([api, editor, id, file] { return load(api, editor, id, file); });
}

// ---- a new file

bool NewWorkspaceFileSheet::canCreate(const Form& form) { return !form.busy() && !trimmed(form.path()).empty(); }

// The disabled Create button applies canCreate before this runs: a path of spaces alone is
// refused, while " a.txt" passes and keeps its space.
Task<void> NewWorkspaceFileSheet::create(TalvoAppAPI* api, ProjectsStore* store, std::shared_ptr<Form> form,
                                         std::string projectID, EnvironmentAction dismiss) {
    // Set before the request so that canCreate turns false and the button is disabled; a second
    // tap would send the file again.
    form->busy = true;
    // The path goes exactly as typed.
    const auto saved = co_await platform::settle(api->saveWorkspaceFile(projectID, form->path.peek(), form->content.peek()));
    if (!saved) {
        showFailure(form->error, saved.failure);
        // Opens the form again with the typed text intact, so the user can correct it and press
        // Create once more.
        form->busy = false;
        co_return;
    }
    co_await store->loadWorkspace();
    dismiss();
    // Cleared only after dismiss(), so Create stays disabled through the reload as well.
    form->busy = false;
}

View NewWorkspaceFileSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    (void)c.env<AccountStore>();
    ProjectsStore* store = &c.env<ProjectsStore>();
    TalvoAppAPI* api = &store->api();
    const std::shared_ptr<Form> form = s.form;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const std::string id = projectID;
    // The path field is fixed left to right in any interface language. The content field follows
    // the interface language, unlike the editor's text, which is fixed left to right.
    std::vector<View> column{
        View(TalvoField{.label = tr(lang, "Path", "المسار"), .text = Binding<std::string>::of(form->path),
                        .placeholder = "src/app.tsx", .ltr = true})
            .accessibilityIdentifier("newFile.path"),
        View(TalvoField{.label = tr(lang, "Content", "المحتوى"), .text = Binding<std::string>::of(form->content),
                        .placeholder = "…", .axis = Axis::vertical, .ltr = !isRightToLeft(lang)})
            .accessibilityIdentifier("newFile.content"),
    };
    if (const auto& error = form->error()) column.push_back(View(TalvoErrorBanner{*error, {}}));
    const View screen =
        ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(column))
                                       .padding(18)
                                       .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
            .background(Fill(Theme::background).ignoresSafeArea())
            .navigationTitle(tr(lang, "New file", "ملف جديد"))
            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
            .toolbar({
                ToolbarItem{ToolbarPlacement::navigationBarLeading,
                            Button(tr(lang, "Cancel", "إلغاء"), [dismiss] { dismiss(); })
                                .accessibilityIdentifier("newFile.cancel")},
                ToolbarItem{ToolbarPlacement::navigationBarTrailing,
                            Button(tr(lang, "Create", "إنشاء"),
                                   [api, store, form, id, dismiss] { create(api, store, form, id, dismiss).detach(); })
                                .disabled(!canCreate(*form))
                                .accessibilityIdentifier("newFile.create")},
            });
    return NavigationStack(screen).tint(Theme::accent);
}

}  // namespace talvo
