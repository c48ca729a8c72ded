/*
 * Draws the page of one published project and carries out what a reader does there: liking,
 * following, commenting, moderating and reporting. The view keeps one shared page object per
 * handle and slug; operations write its fields and the drawing methods read them. Liking,
 * following, commenting and moderating post to the service and then run the load again, so flags
 * and counts come from its answer and are not adjusted locally. The content method picks between
 * loading, failure and the project, and the methods it calls for the project rely on that check
 * when they dereference the envelope.
 */
#include "TalvoChat/explore/public_project_view.h"

#include "TalvoChat/explore/explore_support.h"
#include "TalvoChat/explore/public_profile_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Caps the rows in versionsCard. The list is cut in the order it arrives, with no sorting here, so
// of 11 versions the first 8 appear.
constexpr std::size_t versionsShown = 8;

// Built outside the awaiting expressions: the compiler mishandles braced lists inside co_await.
JSONObject socialBody(const std::string& action, const std::string& key = {}, const std::string& value = {}) {
    // The action is put in every body, the extra pair only when a key is named. So
    // socialBody("like") has one entry, and socialBody("comment", "body", text) has two. The test
    // is on the key, so an empty value with a key is still sent.
    JSONObject object;
    object["action"] = JSONValue(action);
    if (!key.empty()) object[key] = JSONValue(value);
    return object;
}

// Goes by the presence of a token alone; whether the service still accepts it shows up when a
// request fails.
bool signedIn(const AccountStore& session) { return session.token().has_value(); }

}  // namespace

// ---- state and operations

PublicProjectPage::PublicProjectPage(std::string handle, std::string slug, TalvoAppAPI& api)
    : handle(std::move(handle)), slug(std::move(slug)), api(api) {}

// Returns a copy, so an operation can go on using the project's id after an await even if a load
// has replaced the envelope meanwhile. An absent envelope and an envelope without a project both
// give nullopt, and the operations that need an id then stop.
std::optional<PublicProject> PublicProjectPage::project() const {
    const auto& e = envelope.peek();
    if (!e || !e->project) return std::nullopt;
    return e->project;
}

// The shared pointer is taken by value here and in the other operations, so the coroutine keeps
// the page alive while it is suspended, even if the view has moved on to another project.
Task<void> PublicProjectPage::load(std::shared_ptr<PublicProjectPage> page) {
    // Numbers the loads so that the latest one wins whatever order the answers come in. If a
    // refresh starts while load 1 is waiting, it takes number 2; when load 1 resumes, 1 no longer
    // equals 2 and it leaves without writing anything.
    const std::uint64_t generation = ++page->loadGeneration_;
    // A project already shown stays on screen while it reloads.
    page->isLoading = !page->envelope.peek().has_value();
    // Clearing the error here is why an operation that fails returns without reloading: a load
    // would wipe the message it has just reported.
    page->error = std::nullopt;
    auto answer = co_await platform::settle(page->api.getPublicProject(page->handle, page->slug, std::nullopt));
    if (generation != page->loadGeneration_) co_return;  // a newer load decides
    if (answer) {
        page->envelope = std::move(answer.value);
    } else {
        // The envelope is not touched on failure. A project loaded earlier therefore stays on
        // screen, and the full failure view is left for a page that has no project to show.
        showFailure(page->error, answer.failure);
    }
    // Comes after the generation check, so a load that has been overtaken cannot end the loading
    // state of the one that replaced it.
    page->isLoading = false;
}

// The caller passes in the sign-in state because the coroutine has no view context to read it
// from. A signed-out call ends before anything is sent, matching the disabled heart in socialBar.
Task<void> PublicProjectPage::like(std::shared_ptr<PublicProjectPage> page, bool signedIn) {
    const auto project = page->project();
    if (!project || !signedIn) co_return;
    // Stays set through both the post and the reload. Since canSend reads it, a comment cannot be
    // sent from the button during that time, and each way out below has to clear it or sending
    // would stay blocked.
    page->actionBusy = true;
    // The service decides whether this likes or unlikes.
    const auto liked = co_await platform::settle(page->api.postProjectSocial(project->id, socialBody("like")));
    if (!liked) {
        showFailure(page->error, liked.failure);
        page->actionBusy = false;
        co_return;
    }
    // The new heart state and like count arrive with this reload. If the reload itself fails, it
    // reports through the page's error and still returns here, so the busy flag is cleared either
    // way.
    co_await load(page);
    page->actionBusy = false;
}

// Takes the creator's handle from creatorRow, which is read from the loaded envelope and not from
// the page's own handle. It makes no checks of its own; showsFollow decides whether the button is
// offered.
Task<void> PublicProjectPage::toggleFollow(std::shared_ptr<PublicProjectPage> page, std::string creator) {
    const auto toggled = co_await platform::settle(page->api.toggleFollow(std::move(creator)));
    if (!toggled) {
        showFailure(page->error, toggled.failure);
        co_return;
    }
    co_await load(page);
}

Task<void> PublicProjectPage::postComment(std::shared_ptr<PublicProjectPage> page) {
    const auto project = page->project();
    if (!project) co_return;
    // The trimmed text is both what is tested and what is sent, so a draft of spaces makes no
    // request, and spaces around a real comment are not posted.
    const std::string text = trimmed(page->comment.peek());
    if (text.empty()) co_return;
    page->actionBusy = true;
    const auto posted = co_await platform::settle(page->api.postProjectSocial(project->id, socialBody("comment", "body", text)));
    if (!posted) {
        showFailure(page->error, posted.failure);
        page->actionBusy = false;  // the draft stays as typed
        co_return;
    }
    // Cleared once the service has accepted the comment and before the reload. If the reload then
    // fails, the posted text is not left in the field to be sent a second time.
    page->comment = std::string();
    co_await load(page);
    page->actionBusy = false;
}

// The action word goes to the service unchanged along with the comment's id, so callers must pass
// one that it understands. The comment is taken by value because the list it came from may be
// replaced while the request is under way.
Task<void> PublicProjectPage::moderate(std::shared_ptr<PublicProjectPage> page, ProjectComment comment, std::string action) {
    const auto project = page->project();
    if (!project) co_return;
    const auto moderated =
        co_await platform::settle(page->api.postProjectSocial(project->id, socialBody(action, "commentId", comment.id)));
    if (!moderated) {
        showFailure(page->error, moderated.failure);
        co_return;
    }
    co_await load(page);
}

// Unlike the operations above, this one does not reload after success.
Task<void> PublicProjectPage::submitReport(std::shared_ptr<PublicProjectPage> page) {
    const auto project = page->project();
    if (!project) co_return;
    // Sent exactly as typed: an empty note is "".
    const auto reported =
        co_await platform::settle(page->api.reportProject(project->id, page->reportReason.peek(), page->reportNote.peek()));
    if (!reported) {
        showFailure(page->error, reported.failure);
        co_return;
    }
    // Closes the sheet, whose visibility is bound to this field in body. A failed report returns
    // before this point, so the sheet stays open with the chosen reason and the note intact.
    page->showReportSheet = false;
}

// ---- decisions

PublicProjectView::ReleaseKind PublicProjectView::releaseKindLabel(const std::string& releaseKind, ResolvedLanguage lang) {
    // The match is exact and case-sensitive: "site" gives the live site label with a globe, while
    // "Site" falls through to the general project label. tagRow skips an absent kind, so there the
    // fallback serves values that are present but not listed.
    if (releaseKind == "site") return {tr(lang, "Live site", "موقع حيّ"), "globe"};
    if (releaseKind == "app") return {tr(lang, "App", "تطبيق"), "shippingbox"};
    if (releaseKind == "code") return {tr(lang, "Source", "شيفرة"), "shippingbox"};
    return {tr(lang, "Project", "مشروع"), "shippingbox"};
}

// The file marked as primary wins; otherwise the first listed file stands in, so files a and b
// with no primary give a. With neither, nullopt makes actionButtons leave out the download button.
std::optional<PublicFile> PublicProjectView::downloadFile(const PublicProject& project) {
    if (project.primaryDownload) return project.primaryDownload;
    if (project.files && !project.files->empty()) return project.files->front();
    return std::nullopt;
}

// The filename is preferred and the platform stands in when it is absent: "app.zip" gives
// "Download · app.zip", and a file with no filename but platform "windows" gives "Download ·
// windows".
std::string PublicProjectView::downloadTitle(const PublicFile& file, ResolvedLanguage lang) {
    return tr(lang, "Download", "تنزيل") + " · " + file.filename.value_or(file.platform.value_or(""));
}

std::string PublicProjectView::fileSizeText(std::optional<std::int64_t> size) {
    // Absent, zero and negative sizes all count as unknown and show a dash. Sizes from 1 to 1023
    // are written as exact bytes, so 700 gives "700 B"; 1024 is the first value handed to the
    // general formatter.
    if (!size || *size < 1) return "—";
    if (*size < 1024) return std::to_string(*size) + " B";
    return byteCountText(*size);
}

std::string PublicProjectView::descriptionText(const PublicProject& project) {
    // Presence decides, not content: a description that is present but empty is returned as it is,
    // the summary is not consulted, and content then leaves out the card.
    if (project.description) return *project.description;
    return project.summary.value_or("");
}

// Requires the creator's handle because that is what toggleFollow sends. The project's owner gets
// no button; an envelope without viewer details is treated as not being the owner's, so the button
// shows.
bool PublicProjectView::showsFollow(const PublicProjectEnvelope& envelope, bool signedIn) {
    if (!signedIn || !envelope.creator || !envelope.creator->handle) return false;
    return !(envelope.viewer && envelope.viewer->owner.value_or(false));
}

PublicProjectView::CommentPermissions PublicProjectView::commentPermissions(const ProjectComment& comment,
                                                                           const PublicProjectEnvelope& envelope,
                                                                           bool signedIn, bool admin) {
    // Sign-in is tested first, so a signed-out reader gets default-built permissions whatever the
    // other flags say. After that, an admin or the project's owner may delete and hide any
    // comment, while its writer may delete it but not hide it: mine true with no moderator role
    // gives delete_ true and hide false.
    if (!signedIn) return {};
    const bool moderator = admin || (envelope.viewer && envelope.viewer->owner.value_or(false));
    return {.delete_ = moderator || comment.mine.value_or(false), .hide = moderator};
}

std::string PublicProjectView::authorText(const ProjectComment& comment) {
    // A name that is present is used even when empty; otherwise the handle is shown after "@", as
    // in "@sam". A comment without an author gives a bare "@".
    if (comment.author && comment.author->name) return *comment.author->name;
    return "@" + (comment.author ? comment.author->handle.value_or("") : std::string());
}

// Uses the same trimming as postComment, so the button and the operation agree on what a blank
// draft is. postComment does not look at the busy flag itself, so a caller has to ask here first.
bool PublicProjectView::canSend(const PublicProjectPage& page) {
    return !trimmed(page.comment()).empty() && !page.actionBusy();
}

const std::vector<PublicProjectView::ReportReason>& PublicProjectView::reportReasons() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Each row pairs an untranslated key with its English and Arabic wording.
    static const std::vector<ReportReason> table{
        {"spam", "Spam", "محتوى مزعج"},
        {"harmful", "Harmful", "محتوى ضار"},
        {"copyright", "Copyright", "مخالفة حقوق"},
        {"other", "Other", "أخرى"},
    };
    return table;
}

// ---- the page

View PublicProjectView::body(Context& c, State& s) const {
    // The page lives in the view's state, so redrawing keeps the loaded project and any typed
    // draft. It is replaced when the handle or slug differs; without that comparison, a view
    // reused for another project would go on showing the previous one.
    if (!s.page || s.page->handle != handle || s.page->slug != slug)
        s.page = std::make_shared<PublicProjectPage>(handle, slug, c.env<TalvoAppAPI>());
    // The closures below copy this pointer, so each goes on working with the page it was drawn for
    // even after the state has been given a new one.
    const std::shared_ptr<PublicProjectPage> page = s.page;
    const View column = VStack(HAlign::leading, 16, {content(c, page)})
                            .padding(Edges::horizontal, 18)
                            .padding(Edge::top, 12)
                            .padding(Edge::bottom, 32);
    // The refresh and task hooks return the load itself, leaving the framework to run it and wait
    // for it, whereas the buttons further down detach theirs.
    return ScrollView(Axes::vertical, column)
        .scrollIndicators(Visibility::hidden)
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle("")
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
        .refreshable([page] { return PublicProjectPage::load(page); })
        .task([page] { return PublicProjectPage::load(page); })
        .sheet(Binding<bool>::of(page->showReportSheet), [page] {
            return View(ProjectReportSheet{page}).presentationDetents({PresentationDetent::medium});
        });
}

// The loading state is tested before the envelope. In the other order, a first load still waiting
// for its answer would have no project and would appear as a failure.
View PublicProjectView::content(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // This title has one form in both languages.
    if (page->isLoading()) return View(TalvoLoadingCard{"جارٍ التحميل…"});
    const auto& envelope = page->envelope();
    // Also reached when the service answers without a project. No error is recorded in that case,
    // so the message is empty and the general wording is used.
    if (!envelope || !envelope->project) {
        const std::string message = page->error().value_or("");
        return View(TalvoErrorBanner{message.empty() ? tr(lang, "Couldn't load the project.", "تعذّر تحميل المشروع.") : message,
                                     [page] { PublicProjectPage::load(page).detach(); }})
            .accessibilityIdentifier("project.failed");
    }
    // From here on the envelope and its project are known to exist; header, creatorRow and
    // socialBar dereference them without testing again. This is a reference into the page's field,
    // so button closures copy the values they need and do not hold on to it.
    const PublicProject& project = *envelope->project;
    std::vector<View> blocks;
    // A failed operation adds a banner above the project and does not replace it. Dismissing the
    // banner just empties the error field.
    if (const auto& error = page->error())
        blocks.push_back(dismissibleErrorBanner(lang, *error, [page] { page->error = std::nullopt; }, "project.error"));
    blocks.push_back(header(c, page));
    blocks.push_back(socialBar(c, page));
    blocks.push_back(actionButtons(c, project));
    if (!descriptionText(project).empty()) blocks.push_back(descriptionCard(project));
    // These tests are also preconditions: screenshots and filesCard dereference their lists
    // directly. Leaving out an empty section also avoids a heading with nothing under it.
    if (project.screenshots && !project.screenshots->empty()) blocks.push_back(screenshots(c, project));
    if (project.files && !project.files->empty()) blocks.push_back(filesCard(c, project));
    if (envelope->versions && !envelope->versions->empty()) blocks.push_back(versionsCard(c, *envelope->versions));
    blocks.push_back(commentsCard(c, page));
    return VStack(HAlign::leading, 16, std::move(blocks));
}

View PublicProjectView::header(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const PublicProject project = *page->envelope()->project;
    const Shape shape = Theme::rounded(22);
    // The cover's minimum and maximum height are both 190, so the layout does not shift with the
    // picture's proportions. Fill mode lets the picture spill over, and clipping cuts it to the
    // rounded shape.
    std::vector<View> rows{
        Theme::surfaceWithHairline(View(TalvoRemoteImage{project.coverUrl, ContentMode::fill})
                                       .frame({.minWidth = 0, .maxWidth = Infinity, .minHeight = 190, .maxHeight = 190}),
                                   shape, {.fill = std::nullopt, .clipsContent = true}),
        tagRow(c, project),
        Text(outsideText(project.title)).font(Font::system(24, Weight::bold, Design::rounded)).fixedSize(false, true),
    };
    // creatorRow dereferences the creator, so it may be called only after this test.
    if (page->envelope()->creator) rows.push_back(creatorRow(c, page));
    rows.push_back(metaRow(c, project));
    return VStack(HAlign::leading, 12, std::move(rows));
}

View PublicProjectView::tagRow(Context& c, const PublicProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> tags;
    if (project.releaseKind) {
        const ReleaseKind kind = releaseKindLabel(*project.releaseKind, lang);
        tags.push_back(View(TalvoTag{kind.label, kind.symbol, Theme::accent}));
    }
    // The project's kind is shown exactly as the service sends it, without translation, unlike the
    // release kind above.
    if (project.kind) tags.push_back(View(TalvoTag{*project.kind, std::nullopt, Theme::sky}));
    if (project.visibility == "public") tags.push_back(View(TalvoTag{tr(lang, "Public", "عام"), "globe", Theme::success}));
    return HStack(VAlign::center, 7, std::move(tags));
}

View PublicProjectView::creatorRow(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const AccountStore& session = c.env<AccountStore>();
    const PublicProjectEnvelope& envelope = *page->envelope();
    const PublicCreator& creator = *envelope.creator;
    const std::string handle = creator.handle.value_or("");
    // Without a name, handle "sam" is shown as "@sam", while the avatar is given the bare "sam".
    const std::string shownName = creator.name ? *creator.name : "@" + handle;
    const View identity = HStack(VAlign::center, 8, {
        View(TalvoAvatar{creator.name.value_or(handle), page->api.absoluteURL(creator.avatarUrl), 30}),
        VStack(HAlign::leading, 1, {
            Text(shownName).font(Font::system(12.5, Weight::semibold)).foregroundStyle(Color::primary),
            Text("@" + handle).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
        }),
        Image(Symbol{"chevron.forward"}).font(Font::system(10, Weight::semibold)).foregroundStyle(Hierarchy::tertiary),
    });
    std::vector<View> row{
        NavigationLink(identity, std::function<View()>([handle] { return View(PublicProfileView{handle}); }))
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("project.creator"),
        Spacer(4),
    };
    // showsFollow has confirmed that the handle is present, so the button cannot pass on the empty
    // fallback set above.
    if (showsFollow(envelope, signedIn(session))) {
        // Reflects the last loaded answer. Tapping does not flip it here; the label changes when
        // the reload after toggleFollow brings a new envelope.
        const bool following = envelope.viewer && envelope.viewer->following.value_or(false);
        const Shape shape = Theme::capsule();
        row.push_back(Button(Text(following ? tr(lang, "Following", "متابع") : tr(lang, "Follow", "متابعة"))
                                 .font(Font::system(11, Weight::semibold))
                                 .foregroundStyle(following ? ShapeStyle(Hierarchy::secondary) : ShapeStyle(Color::white))
                                 .padding(Edges::horizontal, 11)
                                 .frame({.height = 30})
                                 .background(shape.fill(following ? Theme::surface : Theme::accent)),
                             [page, handle] { PublicProjectPage::toggleFollow(page, handle).detach(); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityIdentifier("project.follow"));
    }
    return HStack(VAlign::center, 8, std::move(row));
}

View PublicProjectView::metaRow(Context& c, const PublicProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const OpenURLAction open = c.environment().openURL;
    // The button's action runs after this drawing pass has ended, so it captures the service
    // pointer, a copy of the URL and the open action, not the context or the project reference.
    // actionButtons and filesCard do the same.
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    std::vector<View> row{
        Text(relativeDateText(project.publishedAt)),
        Text("·"),
        Text(std::to_string(project.downloads.value_or(0)) + " " + tr(lang, "downloads", "تنزيل")),
        Spacer(),
    };
    // An empty address is treated like a missing one, here and in actionButtons, so no button
    // appears without somewhere to go.
    if (project.liveUrl && !project.liveUrl->empty()) {
        const std::optional<std::string> live = project.liveUrl;
        row.push_back(Button(HStack(VAlign::center, 4, {Image(Symbol{"arrow.up.right.square"}), Text(tr(lang, "Visit site", "زيارة الموقع"))})
                                 .font(Font::system(11, Weight::semibold))
                                 .foregroundStyle(Theme::accent),
                             [api, live, open] { openCreatorLink(*api, live, open); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityIdentifier("project.visit"));
    }
    return HStack(VAlign::center, 10, std::move(row)).font(Font::system(11)).foregroundStyle(Hierarchy::tertiary);
}

View PublicProjectView::socialBar(Context& c, const std::shared_ptr<PublicProjectPage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const bool isSignedIn = signedIn(c.env<AccountStore>());
    const PublicProjectEnvelope& envelope = *page->envelope();
    // A missing social record becomes an empty one, whose absent counts then show as 0.
    const PublicSocial social = envelope.social.value_or(PublicSocial{});
    const bool liked = envelope.viewer && envelope.viewer->liked.value_or(false);
    const auto label = [](const std::string& symbol, std::int64_t count) {
        return HStack(VAlign::center, 5, {Image(Symbol{symbol}), Text(std::to_string(count))});
    };
    // The heart is built apart from the label helper because its symbol takes its own colour from
    // the liked flag, while the comment and follower figures inherit the bar's style.
    const View heart = HStack(VAlign::center, 5, {
        Image(Symbol{liked ? "heart.fill" : "heart"}).foregroundStyle(liked ? ShapeStyle(Theme::danger) : ShapeStyle(Hierarchy::secondary)),
        Text(std::to_string(social.likes.value_or(0))),
    });
    std::vector<View> row{
        Button(heart, [page, isSignedIn] { PublicProjectPage::like(page, isSignedIn).detach(); })
            .buttonStyle(ButtonStyle::plain())
            .disabled(!isSignedIn)
            .accessibilityLabel(tr(lang, "Like", "إعجاب"))
            .accessibilityIdentifier("project.like"),
        label("bubble.left", social.comments.value_or(0)),
        label("person.2", social.followers.value_or(0)),
        Spacer(),
    };
    // Reporting is offered to signed-in readers. The menu item merely raises the flag bound to the
    // sheet in body; the request is sent later by submitReport.
    if (isSignedIn)
        row.push_back(Menu(Image(Symbol{"ellipsis"}).font(Font::system(14, Weight::semibold)).foregroundStyle(Hierarchy::secondary)
                               .frame(30, 30),
                           {MenuItem::button(tr(lang, "Report", "إبلاغ"), [page] { page->showReportSheet = true; }, "flag")})
                          .accessibilityLabel(tr(lang, "More", "المزيد"))
                          .accessibilityIdentifier("project.more"));
    const Shape shape = Theme::capsule();
    const View content = HStack(VAlign::center, 10, std::move(row))
        .font(Font::system(12, Weight::medium))
        .foregroundStyle(Hierarchy::secondary)
        .padding(Edges::horizontal, 14)
        .frame({.height = 42});
    return Theme::surfaceWithHairline(content, shape);
}

View PublicProjectView::actionButtons(Context& c, const PublicProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const OpenURLAction open = c.environment().openURL;
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    std::vector<View> buttons;
    // The choice of file is made by downloadFile, so this button can open the same file as a row
    // in filesCard.
    if (const auto file = downloadFile(project)) {
        const std::optional<std::string> url = file->downloadUrl;
        buttons.push_back(View(TalvoPrimaryButton{.title = downloadTitle(*file, lang), .icon = "arrow.down.circle.fill",
                                                  .action = [api, url, open] { openCreatorLink(*api, url, open); }})
                              .accessibilityIdentifier("project.download"));
    }
    if (project.liveUrl && !project.liveUrl->empty()) {
        const std::optional<std::string> url = project.liveUrl;
        buttons.push_back(View(TalvoSecondaryButton{tr(lang, "Open live site", "فتح الموقع الحيّ"), "safari", std::nullopt,
                                                    [api, url, open] { openCreatorLink(*api, url, open); }})
                              .accessibilityIdentifier("project.live"));
    }
    if (project.githubUrl && !project.githubUrl->empty()) {
        const std::optional<std::string> url = project.githubUrl;
        buttons.push_back(View(TalvoSecondaryButton{"GitHub", "chevron.left.forwardslash.chevron.right", std::nullopt,
                                                    [api, url, open] { openCreatorLink(*api, url, open); }})
                              .accessibilityIdentifier("project.github"));
    }
    return VStack(HAlign::center, 8, std::move(buttons));
}

View PublicProjectView::descriptionCard(const PublicProject& project) const {
    return View(TalvoCard{16, Text(descriptionText(project)).font(Font::system(13.5)).lineSpacing(4).fixedSize(false, true)
                                  .frame({.maxWidth = Infinity, .alignment = Alignment::leading})});
}

View PublicProjectView::screenshots(Context& c, const PublicProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> shots;
    // The URL also serves as the picture's identity, which ties it to the image and not to its
    // position in the row.
    for (const std::string& url : *project.screenshots)
        shots.push_back(View(TalvoRemoteImage{url, ContentMode::fill}).frame(220, 140).clipShape(Theme::rounded(16)).id(Id(url)));
    return VStack(HAlign::leading, 8, {
        View(TalvoSectionHeader{.title = tr(lang, "Screenshots", "صور")}),
        ScrollView(Axes::horizontal, HStack(VAlign::center, 10, std::move(shots))).scrollIndicators(Visibility::hidden),
    });
}

View PublicProjectView::filesCard(Context& c, const PublicProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const OpenURLAction open = c.environment().openURL;
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Files", "الملفات")})};
    for (const PublicFile& file : *project.files) {
        // The role fills in for a missing filename here and for a missing platform below. With no
        // filename, role "installer", platform "mac" and size 700, the row reads "installer" over
        // "mac · 700 B".
        const std::string name = file.filename.value_or(file.role.value_or("file"));
        const std::string detail = file.platform.value_or(file.role.value_or("")) + " · " + fileSizeText(file.size);
        const std::optional<std::string> url = file.downloadUrl;
        const View label = HStack(VAlign::center, 10, {
            View(ToolIcon{.symbol = "doc.zipper", .tint = Theme::sky, .size = 32, .iconScale = 0.45}),
            VStack(HAlign::leading, 1, {
                Text(name).font(Font::system(12.5, Weight::medium)).foregroundStyle(Color::primary).lineLimit(1),
                Text(detail).font(Font::system(10)).foregroundStyle(Hierarchy::secondary),
            }),
            Spacer(),
            Image(Symbol{"arrow.down.circle"}).foregroundStyle(Theme::accent),
        });
        // The row's identity and its accessibility identifier share one fallback: the file's id,
        // or the displayed name when there is no id.
        rows.push_back(Button(label, [api, url, open] { openCreatorLink(*api, url, open); })
                           .buttonStyle(TalvoPressStyle{.scale = 0.99, .pressedOpacity = 0.86})
                           .accessibilityIdentifier("project.file." + file.id.value_or(name))
                           .id(Id(file.id.value_or(name))));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 10, std::move(rows))});
}

View PublicProjectView::versionsCard(Context& c, const std::vector<ProjectVersion>& versions) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Versions", "الإصدارات")})};
    // Both bounds are needed: the first stops at the end of a short list, the second at the cap.
    for (std::size_t i = 0; i < versions.size() && i < versionsShown; ++i) {
        const ProjectVersion& v = versions[i];
        std::vector<View> text{Text(v.label.value_or(v.id)).font(Font::system(12.5, Weight::semibold))};
        if (v.notes && !v.notes->empty())
            text.push_back(Text(*v.notes).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary).lineLimit(2));
        // The date shown is the publication date, with the creation date in its place for a
        // version that has none.
        rows.push_back(HStack(VAlign::center, std::nullopt, {
                           VStack(HAlign::leading, 1, std::move(text)),
                           Spacer(),
                           Text(mediumDateText(v.publishedAt ? v.publishedAt : v.createdAt))
                               .font(Font::system(10))
                               .foregroundStyle(Hierarchy::tertiary),
                       })
                           .id(Id(v.id)));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

}  // namespace talvo
