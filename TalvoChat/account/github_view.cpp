/*
 * Draws the GitHub screen from two sources: the account store, which holds the connection, the
 * repositories and the action messages, and the shared Form, which holds what the user types and
 * the outcome of imports. The body stacks the banners and the status card, then the repository
 * card when the service reports a connection or the connect card when it does not, and last the
 * latest import. linkToken and importRepo are coroutines that hold a Running while they wait for
 * the service, so the form is busy during either, and they write their results back into it. The
 * web sign-in happens outside the app, so its result shows only once the status is loaded again.
 */
#include "TalvoChat/account/github_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/bidi.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Form = GitHubView::Form;

// These wrappers let a button start a store call and detach it. They hold the store by raw
// pointer, so it must outlive every task begun here.
Task<void> loadStatus(AccountStore* session) { co_await session->loadGitHubStatus(); }
Task<void> disconnect(AccountStore* session) { co_await session->disconnectGitHub(); }
Task<void> loadMore(AccountStore* session) { co_await session->loadMoreGitHubRepos(); }
// The text is owned by the coroutine, so typing on after the search has started does not alter it.
Task<void> search(AccountStore* session, std::string text) { co_await session->loadGitHubRepos(true, std::move(text)); }

// Counts one token link or import for as long as it runs.
struct Running {
    // Shared ownership keeps the form alive until the destructor has lowered the count, even if
    // the screen has gone by then. A count is used rather than a flag because tasks can overlap:
    // with two imports running it is 2, the first to end leaves 1, and busy() stays true until the
    // second ends.
    std::shared_ptr<Form> form;
    // The body must go through the member form, as the parameter f has already been moved from.
    explicit Running(std::shared_ptr<Form> f) : form(std::move(f)) { form->running.set(form->running.peek() + 1); }
    // Runs on every way out of the scope, an exception from the awaited call included, so the
    // count cannot stay raised after a task has ended.
    ~Running() { form->running.set(form->running.peek() - 1); }
    // A copy would lower the count a second time for a single raise.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// The service's page that connects the account through GitHub's own sign-in.
void openConnectPage(const TalvoAppAPI& api, const OpenURLAction& openURL) {
    // When no absolute URL can be formed, the tap does nothing.
    if (const auto url = api.absoluteURL(std::string("/api/github/connect"))) openURL(*url);
}

}  // namespace

// The result is empty only when the service gave neither name; importRepo then has nothing to ask
// for and returns, while repositoryRow shows a placeholder. Example: "octo/demo" with name "demo"
// gives "octo/demo", and a missing full name gives "demo".
std::optional<std::string> GitHubView::importName(const GitHubRepo& repo) {
    if (repo.fullName) return repo.fullName;
    return repo.name;
}

// A refused token leaves the field and the open section as they are, so the user can correct the
// text and try again.
Task<void> GitHubView::linkToken(std::shared_ptr<Form> form, AccountStore* session) {
    bool linked = false;
    {
        // The inner block ends the busy state as soon as the answer is in, before the form is
        // changed below; linked is declared outside it to carry the answer over.
        const Running running{form};
        // Sent as typed; the service judges it.
        linked = co_await session->connectGitHubToken(form->pat.peek());
    }
    if (linked) {
        // The token is never shown again, not even masked.
        form->pat.set("");
        // Folds the section through the same field the disclosure is bound to, so it is closed if
        // the connect card returns later, for example after a disconnect.
        form->showPAT.set(false);
    }
}

// The repository is taken by value because the store's list may be replaced by a search or refresh
// while the import runs. The language is the one in force at the tap, and the closing message uses
// it even if the setting changes meanwhile.
Task<void> GitHubView::importRepo(std::shared_ptr<Form> form, AccountStore* session, GitHubRepo repo,
                                  ResolvedLanguage lang) {
    const auto name = importName(repo);
    if (!name) co_return;
    // A second tap on a repository already on its way would only lose the first answer.
    if (session->importingRepos.peek().count(*name)) co_return;
    // Raised only after both early returns, so a tap that starts nothing does not make the rows
    // flash their spinners.
    const Running running{form};
    auto project = co_await session->importGitHubRepo(*name);
    // Noted before the move, so the test below does not depend on a moved-from object.
    const bool done = project.has_value();
    // Set on failure too: an empty value takes the card of an earlier import off the screen, so
    // that it is not mistaken for the result of this one.
    form->imported.set(std::move(project));
    if (done)
        form->message.set(tr(lang, "Imported. Preparing the workspace may take a moment.",
                             "تم الاستيراد. قد يستغرق تجهيز مساحة العمل لحظات."));
}

View GitHubView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const std::shared_ptr<Form> form = s.form;
    const auto& github = session.github();

    std::vector<View> content{View(TalvoPageTitle{
        "GitHub",
        tr(lang, "Connect your account and import a repository as a project.", "اربط حسابك، واستورد مستودعًا كمشروع."),
        "chevron.left.forwardslash.chevron.right",
        View(GlassCircle{"arrow.clockwise", 40, Color::primary, [store] { loadStatus(store).detach(); }})
            .accessibilityLabel(tr(lang, "Refresh", "تحديث"))
            .accessibilityIdentifier("github.reload")})};
    // The three banners are independent and can show together: the first two carry the store's
    // messages, the third the form's own note after an import.
    if (const auto& error = session.actionError()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& notice = session.actionNotice()) content.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    if (const auto& message = form->message()) content.push_back(View(TalvoNoticeBanner{*message, Theme::warning}));
    content.push_back(statusCard(c));
    // Both a status not loaded yet and a status without the connected field count as not
    // connected. So on first opening, the connect card appears below the loading card until the
    // service confirms a connection.
    content.push_back(github && github->connected == true ? repositoryCard(c, form) : connectCard(c, form));
    // Tied to the form and not to the connection, so the last import stays visible after a
    // disconnect.
    if (const auto& project = form->imported()) content.push_back(lastImportCard(c, *project));

    // The pull gesture and the page's task hand their coroutine back to the UI, whereas the
    // refresh button in the title starts the same load and lets it go.
    return accountPage({.navigationTitle = "GitHub"}, std::move(content))
        .refreshable([store] { return store->loadGitHubStatus(); })
        .task([store] { return store->loadGitHubStatus(); });
}

View GitHubView::statusCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const auto& github = session.github();
    // This card stays until the store holds a status; the refresh button in the title is there
    // meanwhile to ask again.
    if (!github) return View(TalvoLoadingCard{tr(lang, "Checking the connection…", "نفحص الربط…")});

    const bool connected = github->connected == true;
    std::vector<View> lines{Text(connected ? tr(lang, "Connected", "مرتبط") : tr(lang, "Not connected", "غير مرتبط"))
                                .font(Font::system(14, Weight::semibold))};
    // The second line is the login when there is one. The server hint needs both no login and
    // enabled given as false; if enabled is merely missing, the card shows the first line alone.
    if (github->login)
        lines.push_back(Text("@" + *github->login)
                            .font(Font::system(11, Weight::regular, Design::monospaced))
                            .foregroundStyle(Hierarchy::secondary));
    else if (github->enabled == false)
        lines.push_back(Text(tr(lang, "GitHub integration isn't configured on the server.", "تكامل GitHub غير مضبوط على الخادم."))
                            .font(Font::system(10.5))
                            .foregroundStyle(Hierarchy::secondary));
    std::vector<View> headline{
        Image(Symbol{connected ? "checkmark.seal.fill" : "link.badge.plus"})
            .font(Font::system(16))
            .foregroundStyle(connected ? Theme::success : Theme::warning),
        VStack(HAlign::leading, 2, std::move(lines)),
        Spacer(),
    };
    // A connection reported without a kind is tagged "oauth".
    if (connected) headline.push_back(View(TalvoTag{github->authKind.value_or("oauth"), std::nullopt, Theme::sky}));

    std::vector<View> rows{HStack(VAlign::center, 9, std::move(headline))};
    // Without a connection there is nothing to disconnect, and refreshing is left to the title's
    // button and the pull gesture.
    if (connected)
        rows.push_back(HStack(VAlign::center, 8, {
            View(TalvoSecondaryButton{tr(lang, "Refresh", "تحديث"), "arrow.clockwise", std::nullopt,
                                      [store] { loadStatus(store).detach(); }})
                .accessibilityIdentifier("github.refresh"),
            View(TalvoSecondaryButton{tr(lang, "Disconnect", "فصل"), "link.badge.minus", ButtonRole::destructive,
                                      [store] { disconnect(store).detach(); }})
                .accessibilityIdentifier("github.disconnect"),
        }));
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

View GitHubView::connectCard(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    // Copied by value, as the button's closure runs after this method has returned and cannot use
    // the context reference.
    const OpenURLAction openURL = c.environment().openURL;
    const TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    const auto& github = session.github();
    // True unless the service says otherwise: no status gives true, a status without enabled gives
    // true, and only enabled given as false gives false. It governs the web button alone; the
    // token section stays usable either way.
    const bool configured = !(github && github->enabled == false);

    const View oauthLabel = HStack(VAlign::center, 7, {
                                Image(Symbol{"arrow.up.right.square"}),
                                Text(tr(lang, "Continue to GitHub", "المتابعة إلى GitHub")),
                            })
                                .font(Font::system(13, Weight::semibold))
                                .foregroundStyle(Color::white)
                                .padding(Edges::horizontal, 14)
                                .frame({.height = 40})
                                .background(continuousCapsule().fill(Theme::accentGradient()));
    // The button passes no text along: the binding keeps form->pat up to date and linkToken reads
    // it when it starts. The loading mark follows the form's shared count, so an import still
    // under way shows here as well.
    const View tokenSection = VStack(HAlign::leading, 8, {
                                  View(TalvoField{.label = tr(lang, "Personal access token", "رمز الوصول"),
                                                  .text = Binding<std::string>::of(form->pat),
                                                  .placeholder = "ghp_…",
                                                  .secure = true,
                                                  .autocapitalization = TextInputAutocapitalization::never,
                                                  .ltr = true})
                                      .accessibilityIdentifier("github.token"),
                                  View(TalvoPrimaryButton{.title = tr(lang, "Link token", "ربط بالرمز"), .icon = "key.fill", .loading = form->busy(),
                                                          .action = [form, store] { linkToken(form, store).detach(); }})
                                      .accessibilityIdentifier("github.linkToken"),
                              })
                                  .padding(Edges::top, 6);
    return View(TalvoCard{
        16, VStack(HAlign::leading, 10, {
                View(TalvoSectionHeader{.title = tr(lang, "Connect account", "ربط الحساب"),
                                        .subtitle = tr(lang, "With GitHub OAuth or a personal access token.", "عبر GitHub OAuth أو رمز وصول شخصي.")}),
                Button(oauthLabel, [api, openURL] { openConnectPage(*api, openURL); })
                    .buttonStyle(ButtonStyle::plain())
                    .disabled(!configured)
                    .accessibilityIdentifier("github.oauth"),
                Text(tr(lang, "Return to the app and tap refresh after approving.", "عد إلى التطبيق واضغط تحديث بعد الموافقة."))
                    .font(Font::system(10.5))
                    .foregroundStyle(Hierarchy::secondary),
                Divider().opacity(0.4),
                DisclosureGroup(Text(tr(lang, "Use a personal access token", "استخدام رمز وصول شخصي"))
                                    .font(Font::system(12, Weight::semibold))
                                    .foregroundStyle(Hierarchy::secondary),
                                Binding<bool>::of(form->showPAT), tokenSection)
                    .tint(Color::secondary)
                    .accessibilityIdentifier("github.usePAT"),
            })});
}

View GitHubView::repositoryCard(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const auto& repos = session.githubRepos();

    // The number under the heading counts the repositories the store holds at the moment, not all
    // that the account has while more can be loaded. The search reads the query when it is
    // submitted, so the list does not change with each key typed.
    std::vector<View> rows{
        View(TalvoSectionHeader{.title = tr(lang, "Repositories", "المستودعات"), .subtitle = std::to_string(repos.size())}),
        View(TalvoSearchField{tr(lang, "Search repos", "ابحث في المستودعات"), Binding<std::string>::of(form->query),
                              [form, store] { search(store, form->query.peek()).detach(); }})
            .accessibilityIdentifier("github.search"),
    };
    // A search without matches and an account without repositories look alike here. The search
    // field above is kept in both cases, so the user can change the text and search again.
    if (repos.empty()) {
        rows.push_back(Text(tr(lang, "No repositories shown.", "لا مستودعات ظاهرة."))
                           .font(Font::system(11))
                           .foregroundStyle(Hierarchy::secondary));
    } else {
        // The numeric id is the identity because names may be missing, and two rows showing the
        // same placeholder must still be told apart.
        for (const GitHubRepo& repo : repos) rows.push_back(repositoryRow(c, form, repo).id(Id(std::to_string(repo.id))));
        if (session.githubHasMore())
            rows.push_back(Button(Text(tr(lang, "Load more", "المزيد"))
                                      .font(Font::system(11.5, Weight::semibold))
                                      .foregroundStyle(Theme::accent),
                                  [store] { loadMore(store).detach(); })
                               .buttonStyle(ButtonStyle::plain())
                               .accessibilityIdentifier("github.more"));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

View GitHubView::repositoryRow(Context& c, const std::shared_ptr<Form>& form, const GitHubRepo& repo) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // The placeholder serves the label and the accessibility identifier only. It never reaches the
    // service, since importRepo works out the name again from the record.
    const std::string shown = importName(repo).value_or("repo");
    // The lock needs isPrivate given as true; a repository whose visibility is not given gets the
    // book.
    std::vector<View> row{
        Image(Symbol{repo.isPrivate == true ? "lock.fill" : "book.closed"})
            .font(Font::system(11))
            .foregroundStyle(Hierarchy::secondary),
        VStack(HAlign::leading, 1, {
            Text(shown).font(Font::system(11.5, Weight::medium)).lineLimit(1),
            Text(repo.language.value_or(std::string(missingValueText)) + " · " + relativeDateText(repo.updatedAt))
                .font(Font::system(9))
                .foregroundStyle(Hierarchy::tertiary),
        }),
        Spacer(),
    };
    // The tag only informs: an archived repository keeps its import button.
    if (repo.archived == true) row.push_back(View(TalvoTag{tr(lang, "Archived", "مؤرشف"), std::nullopt, Theme::warning}));
    // The form's count covers the whole screen, so one import turns the label of every row into a
    // spinner. The buttons are not disabled by it, which is why importRepo itself has to turn away
    // a repeated tap on the same repository.
    const View label = form->busy() ? ProgressView().controlSize(ControlSize::mini)
                                    : Text(tr(lang, "Import", "استيراد"))
                                          .font(Font::system(10.5, Weight::semibold))
                                          .foregroundStyle(Theme::accent);
    // The closure holds its own copy of the repository, as the reference points into the store's
    // list. The explicit accessibility label keeps the button named while its visible label is a
    // spinner.
    row.push_back(Button(label, [form, store, repo, lang] { importRepo(form, store, repo, lang).detach(); })
                      .buttonStyle(ButtonStyle::plain())
                      .accessibilityLabel(tr(lang, "Import", "استيراد"))
                      .accessibilityIdentifier("github.import." + shown));
    return HStack(VAlign::center, 8, std::move(row)).padding(Edges::vertical, 3);
}

View GitHubView::lastImportCard(Context& c, const ProjectSummary& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Taken as a pointer for the button's closure, which runs later, when the context passed in
    // here may no longer be valid.
    AppNavigation* navigation = &c.env<AppNavigation>();
    const View open = Text(tr(lang, "Open my projects", "افتح مشاريعي"))
                          .font(Font::system(12, Weight::semibold))
                          .foregroundStyle(Color::white)
                          .padding(Edges::horizontal, 13)
                          .frame({.height = 34})
                          .background(continuousCapsule().fill(Theme::accent));
    // The button switches to the projects tab and does not open the imported project itself. A
    // project without a summary leaves that text empty.
    return View(TalvoCard{16, VStack(HAlign::leading, 7, {
                                  View(TalvoSectionHeader{.title = tr(lang, "Last import", "آخر استيراد")}),
                                  Text(outsideText(project.title)).font(Font::system(14, Weight::semibold)),
                                  Text(project.summary.value_or(""))
                                      .font(Font::system(11.5))
                                      .foregroundStyle(Hierarchy::secondary),
                                  Button(open, [navigation] { navigation->select(AppTab::projects); })
                                      .buttonStyle(ButtonStyle::plain())
                                      .accessibilityIdentifier("github.openProjects"),
                              })});
}

}  // namespace talvo
