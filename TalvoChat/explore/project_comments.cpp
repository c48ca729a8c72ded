// The public project page's comments card and its report sheet: both work on the page's
// state and reload the whole project after a change.
#include "TalvoChat/explore/explore_support.h"
#include "TalvoChat/explore/public_project_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/list.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

// Builds the card from the page's current envelope, which is dereferenced without a test: call it
// only once the page holds a loaded project. The header comes first, then the composer for a
// signed-in reader, then one row per comment.
View PublicProjectView::commentsCard(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AccountStore& session = c.env<AccountStore>();
    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Comments", "التعليقات")})};
    if (session.token()) rows.push_back(composer(c, page));
    const auto& comments = page->envelope()->comments;
    // A missing list and an empty one are treated alike, and both lead to the "No comments yet"
    // line. Each row takes the comment's id as its identity, so a reload that brings the same
    // comments back matches them to their existing rows.
    if (comments && !comments->empty()) {
        for (const ProjectComment& comment : *comments) rows.push_back(commentRow(c, page, comment).id(Id(comment.id)));
    } else {
        rows.push_back(Text(tr(lang, "No comments yet. Be the first.", "لا تعليقات بعد. كن الأول."))
                           .font(Font::system(11.5))
                           .foregroundStyle(Hierarchy::tertiary));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 12, std::move(rows))});
}

// The draft lives in the page's comment field, not in this view, so rebuilding the card keeps what
// was typed. The field starts at one line and grows to three.
View PublicProjectView::composer(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const View field = TextField(tr(lang, "Write a comment…", "اكتب تعليقًا…"), Binding<std::string>::of(page->comment), Axis::vertical)
                           .lineLimit(1, 3)
                           .font(Font::system(13))
                           .padding(Edges::horizontal, 11)
                           .padding(Edges::vertical, 8)
                           .background(Theme::rounded(12).fill(Theme::insetSurface))
                           .accessibilityIdentifier("project.comment.field");
    // The action holds the page by shared pointer, so the page stays alive until the detached post
    // has finished, even if the reader has left the screen. Whether the button can be pressed is
    // decided by canSend each time the card is built.
    const View send = Button(Image(Symbol{"arrow.up"})
                                 .font(Font::system(13, Weight::bold))
                                 .foregroundStyle(Color::white)
                                 .frame(34, 34)
                                 .background(Circle().fill(Theme::accent)),
                             [page] { PublicProjectPage::postComment(page).detach(); })
                          .buttonStyle(ButtonStyle::plain())
                          .disabled(!canSend(*page))
                          .accessibilityLabel(tr(lang, "Send", "إرسال"))
                          .accessibilityIdentifier("project.comment.send");
    return HStack(VAlign::center, 8, {field, send});
}

View PublicProjectView::commentRow(Context& c, const std::shared_ptr<PublicProjectPage>& page, const ProjectComment& comment) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AccountStore& session = c.env<AccountStore>();
    // The decision takes in the comment, the project's envelope, whether anyone is signed in and
    // whether that account is an administrator. Deleting and hiding are granted separately, so a
    // row can offer either, both or neither.
    const CommentPermissions allowed =
        commentPermissions(comment, *page->envelope(), session.token().has_value(), session.isAdmin());
    // A comment without a body still gets its row, with empty text under the author and date. The
    // text has a fixed vertical size, so a long comment makes the row taller instead of being cut
    // off.
    View row = VStack(HAlign::leading, 4, {
                   HStack(VAlign::center, 6, {
                       Text(authorText(comment)).font(Font::system(11.5, Weight::semibold)),
                       Text(relativeDateText(comment.createdAt)).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary),
                   }),
                   Text(comment.body.value_or("")).font(Font::system(12.5)).foregroundStyle(Hierarchy::secondary).fixedSize(false, true),
               })
                   .padding(Edges::vertical, 3)
                   .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                   .accessibilityIdentifier("project.comment." + comment.id);
    // Each entry captures its own copy of the comment. The parameter refers into the envelope's
    // list, which a reload replaces, while the menu action may run later than that.
    std::vector<MenuItem> entries;
    // No confirmation: the menu is the second step.
    if (allowed.delete_)
        entries.push_back(MenuItem::button(tr(lang, "Delete comment", "حذف التعليق"),
                                           [page, comment] { PublicProjectPage::moderate(page, comment, "delete-comment").detach(); },
                                           "trash", ButtonRole::destructive));
    if (allowed.hide)
        entries.push_back(MenuItem::button(tr(lang, "Hide comment", "إخفاء التعليق"),
                                           [page, comment] { PublicProjectPage::moderate(page, comment, "hide-comment").detach(); },
                                           "eye.slash"));
    // The menu is attached only when something is allowed, so a reader without rights doesn't get
    // an empty one.
    if (!entries.empty()) row = row.contextMenu(std::move(entries));
    return row;
}

// Edits the report directly in the page's fields: reason, note, error and the flag that shows the
// sheet. The closures hold the page through their own shared pointer, so they don't depend on this
// sheet value staying alive.
View ProjectReportSheet::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<PublicProjectPage> shown = page;
    std::vector<PickerOption<std::string>> reasons;
    // The stored choice is the reason's value, and only the label is translated. Switching the
    // language therefore doesn't alter a reason already picked.
    for (const auto& r : PublicProjectView::reportReasons()) reasons.push_back({r.value, tr(lang, r.english, r.arabic), ""});
    std::vector<View> rows;
    // The sheet covers the page: a failed report says so here.
    if (const auto& error = shown->error())
        rows.push_back(dismissibleErrorBanner(lang, *error, [shown] { shown->error = std::nullopt; }, "report.error")
                           .listRowBackground(Fill(Color::clear)));
    rows.push_back(Picker(tr(lang, "Reason", "السبب"), Binding<std::string>::of(shown->reportReason), std::move(reasons))
                       .accessibilityIdentifier("report.reason"));
    rows.push_back(TextField(tr(lang, "Additional details", "تفاصيل إضافية"), Binding<std::string>::of(shown->reportNote), Axis::vertical)
                       .accessibilityIdentifier("report.note"));
    // Cancel only lowers the flag and leaves the chosen reason and the note on the page. Report
    // only starts the submission; nothing in this sheet closes it at that point, so an error set
    // on the page can appear in the first row.
    const View form = Form({Section(std::move(rows))})
                          .navigationTitle(tr(lang, "Report project", "إبلاغ عن مشروع"))
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({
                              ToolbarItem{ToolbarPlacement::cancellationAction,
                                          Button(tr(lang, "Cancel", "إلغاء"), [shown] { shown->showReportSheet = false; })
                                              .accessibilityIdentifier("report.cancel")},
                              ToolbarItem{ToolbarPlacement::confirmationAction,
                                          Button(tr(lang, "Report", "إبلاغ"),
                                                 [shown] { PublicProjectPage::submitReport(shown).detach(); })
                                              .accessibilityIdentifier("report.submit")},
                          });
    return NavigationStack(form);
}

}  // namespace talvo
