/*
 * Shows a project's workspace files in a sheet with a text filter, and lets the user open, add,
 * reload and delete them. Opening the sheet, pull to refresh and the reload button all run load,
 * which fills a shared Listing that the drawing code reads back. A row does not act by itself: it
 * sets selectedPath to bring up the editor, or deleteTarget to bring up the confirmation, and the
 * deletion starts from there. A finished deletion edits the local list instead of asking the
 * service again. Tasks hold the Listing by shared pointer, so it stays valid until they end.
 */
#include "TalvoChat/studio/studio_files_sheet.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "TalvoChat/project_detail/workspace_file_list.h"
#include "TalvoChat/project_detail/workspace_file_sheets.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/system/haptics.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

// Replaces the list with the service's answer. A failed load leaves the files already held in
// place, so a reload that goes wrong does not empty the screen. The listing and the project ID are
// taken by value because the coroutine runs on after its caller has returned; api and session are
// plain pointers and have to outlive it.
Task<void> StudioFilesSheet::load(TalvoAppAPI* api, AccountStore* session, std::shared_ptr<Listing> listing,
                                  std::string projectID) {
    listing->isLoading = true;
    listing->error = std::nullopt;
    // settle hands a failure back as a value to test, so the code below runs on to the line that
    // ends the loading state.
    auto answer = co_await platform::settle(api->getWorkspace(projectID));
    if (answer) {
        // An answer without a files field counts as an empty workspace.
        listing->files = answer->files.value_or(std::vector<WorkspaceFileNode>{});
    } else if (statusOf(answer.failure) == 401) {
        // 401 means the service did not accept the sign-in. The session is cleared only while it
        // still has a token, and no text goes to the banner.
        if (session->token.peek()) session->clearSession();
    } else {
        showFailure(listing->error, answer.failure);
    }
    listing->isLoading = false;
}

// Deletes on the service first and touches the local list only after that succeeded. On failure
// the row stays and the error field gets the failure.
Task<void> StudioFilesSheet::remove(TalvoAppAPI* api, std::shared_ptr<Listing> listing, std::string projectID,
                                    std::string path) {
    const auto deleted = co_await platform::settle(api->deleteWorkspaceFile(projectID, path));
    if (!deleted) {
        showFailure(listing->error, deleted.failure);
        co_return;
    }
    // The row is matched by path, not by position, since a reload may have replaced the list while
    // the request was under way.
    listing->files.mutate([&](std::vector<WorkspaceFileNode>& files) {
        std::erase_if(files, [&](const WorkspaceFileNode& node) { return node.path == path; });
    });
    platform::notificationHaptic(platform::NotificationFeedback::success);
}

View StudioFilesSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* session = &c.env<AccountStore>();
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    const std::shared_ptr<Listing> listing = s.listing;
    const EnvironmentAction dismiss = c.environment().dismiss;
    const std::string id = projectID;
    const auto reload = [api, session, listing, id] { load(api, session, listing, id).detach(); };

    const View content = VStack(HAlign::leading, 12, {
        View(TalvoSearchField{tr(lang, "Filter files…", "تصفية الملفات…"), Binding<std::string>::of(s.search), {}})
            .accessibilityIdentifier("studioFiles.filter"),
        fileList(c, s),
        listing->error() ? View(TalvoErrorBanner{*listing->error(), {}}).accessibilityIdentifier("studioFiles.error")
                         : EmptyView(),
        Text(tr(lang, "Tap any file to edit or delete it. Saving writes directly into the project workspace.",
                "اضغط أي ملف لتعديله أو حذفه. الحفظ يكتب مباشرة في مساحة المشروع."))
            .font(Font::system(10.5))
            .foregroundStyle(Hierarchy::tertiary),
    });

    std::vector<AlertAction> deleteActions;
    const std::optional<WorkspaceFileNode>& target = s.deleteTarget();
    if (target) {
        // Copied out because the action clears deleteTarget before it calls remove, and target
        // refers to that same field.
        const std::string path = target->path;
        platform::Field<std::optional<WorkspaceFileNode>>* pending = &s.deleteTarget;
        deleteActions.push_back({tr(lang, "Delete " + path, "حذف " + path), ButtonRole::destructive, [api, listing, id, path, pending] {
                                     // Clearing the target also turns the confirming binding
                                     // false; the deletion then goes on with the copied path.
                                     pending->set(std::nullopt);
                                     remove(api, listing, id, path).detach();
                                 }});
    }
    platform::Field<std::optional<WorkspaceFileNode>>* pending = &s.deleteTarget;
    deleteActions.push_back({tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [pending] { pending->set(std::nullopt); }});
    // The dialog has no flag of its own: it is up exactly while a delete target is set. Storing
    // false clears the target; storing true does nothing, as there would be no file to delete.
    const Binding<bool> confirming([pending] { return pending->get().has_value(); },
                                   [pending](const bool& on) {
                                       if (!on) pending->set(std::nullopt);
                                   });

    platform::Field<bool>* newFile = &s.showNewFile;
    const View screen =
        ScrollView(Axes::vertical, content.padding(16).frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
            .scrollIndicators(Visibility::hidden)
            .refreshable([api, session, listing, id] { return load(api, session, listing, id); })
            .background(Fill(Theme::background).ignoresSafeArea())
            .navigationTitle(title)
            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
            .toolbar({
                ToolbarItem{ToolbarPlacement::navigationBarLeading,
                            Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); }).accessibilityIdentifier("studioFiles.close")},
                ToolbarItem{ToolbarPlacement::navigationBarTrailing,
                            HStack(VAlign::center, 12, {
                                Button(Image(Symbol{"plus"}), [newFile] { newFile->set(true); })
                                    .accessibilityIdentifier("studioFiles.new"),
                                Button(Image(Symbol{"arrow.clockwise"}), reload)
                                    .disabled(listing->isLoading())
                                    .accessibilityIdentifier("studioFiles.reload"),
                            })},
            })
            .sheet(Binding<std::optional<StudioFileIdentifier>>::of(s.selectedPath),
                   [id](const StudioFileIdentifier& file) {
                       return View(WorkspaceFileEditorSheet{id, file.path}).presentationDetents({PresentationDetent::large});
                   })
            .sheet(
                Binding<bool>::of(s.showNewFile),
                [id] { return View(NewWorkspaceFileSheet{id}).presentationDetents({PresentationDetent::large}); },
                reload)
            .confirmationDialog(tr(lang, "Delete this file?", "حذف الملف؟"), confirming, DialogVisibility::visible,
                                std::move(deleteActions), target ? target->path : std::string());
    // Here and in refreshable the task is returned and not detached, so the view layer holds it
    // and can tell when the load ends.
    return NavigationStack(screen).tint(Theme::accent).task([api, session, listing, id] { return load(api, session, listing, id); });
}

View StudioFilesSheet::fileList(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const Listing& listing = *s.listing;
    const auto& files = listing.files();
    // The card stands in only while there is nothing to show, so a reload keeps the rows visible.
    // isLoading starts out true, which makes the first drawing show the card and not the empty
    // state.
    if (listing.isLoading() && files.empty())
        return View(TalvoLoadingCard{tr(lang, "Reading project files…", "نقرأ ملفات المشروع…")});
    return workspaceFileList(
        files, {.search = s.search(),
                .emptyState = View(TalvoEmptyState{"folder", tr(lang, "No files", "لا ملفات"),
                                                   tr(lang, "Files created by the build appear here, and you can add one manually.",
                                                      "سيظهر هنا ما ينشئه البناء، ويمكنك إضافة ملف يدويًا."),
                                                   std::nullopt, {}}),
                .row = [&](const WorkspaceFileNode& node) { return fileRow(c, s, node); },
                .rowAlignment = HAlign::center});
}

View StudioFilesSheet::fileRow(Context& c, State& s, const WorkspaceFileNode& node) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Missing details get plain defaults: no changed flag means unchanged, no binary flag means
    // the text icon, and a missing size is formatted as 0.
    const bool changed = node.changed.value_or(false);
    // The actions run after this function has returned, so they take pointers to the state's
    // fields and copies of the path and node, not references to the arguments.
    platform::Field<std::optional<StudioFileIdentifier>>* selected = &s.selectedPath;
    platform::Field<std::optional<WorkspaceFileNode>>* pending = &s.deleteTarget;
    const std::string path = node.path;
    const auto open = [selected, path] { selected->set(StudioFileIdentifier{path}); };
    const View label = HStack(VAlign::center, 8, {
                           Image(Symbol{node.binary.value_or(false) ? "doc" : "doc.text"})
                               .font(Font::system(11))
                               .foregroundStyle(changed ? ShapeStyle(Theme::warning) : ShapeStyle(Hierarchy::secondary))
                               .frame({.width = 16})
                               .accessibilityIdentifier("studioFiles.icon." + path),
                           Text(path).font(Font::system(11.5, Weight::regular, Design::monospaced)).lineLimit(1),
                           Spacer(4),
                           Text(byteCountText(node.size.value_or(0))).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
                       })
                           .contentShape(Rectangle());
    // The menu's Delete only stores the node, which raises the confirmation in body; nothing is
    // removed from here.
    return HStack(VAlign::center, 6, {
               Button(label, open).buttonStyle(ButtonStyle::plain()).accessibilityIdentifier("studioFiles.row." + path),
               Menu(Image(Symbol{"ellipsis"})
                        .font(Font::system(13, Weight::semibold))
                        .foregroundStyle(Color::secondary)
                        .frame(28, 34),
                    {
                        MenuItem::button(tr(lang, "Edit", "تعديل"), open, "pencil"),
                        MenuItem::button(tr(lang, "Delete", "حذف"), [pending, node] { pending->set(node); }, "trash",
                                         ButtonRole::destructive),
                    })
                   .accessibilityIdentifier("studioFiles.menu." + path),
           })
        .padding(Edges::horizontal, 7)
        .frame({.minHeight = 38, .maxHeight = 38});
}

}  // namespace talvo
