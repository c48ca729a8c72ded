/*
 * Builds a project's overview tab as one scrolling column of cards, reading the project it was
 * given and the shared ProjectsStore on each evaluation. The tab holds no project data of its own.
 * Publishing and editing are only requested, by setting bindings that the owner of the tab acts
 * on, while unpublish, verify and restore call the store directly as detached tasks. Cards with
 * nothing to show fall back to a placeholder line instead of disappearing.
 */
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/controls_input.h"

namespace talvo {

using namespace ui;

namespace {

// Plain ASCII digits with no grouping, in both languages: 12345 gives "12345". Container sizes are
// cast to std::int64_t by the callers to fit this signature.
std::string decimal(std::int64_t n) { return std::to_string(n); }

View emptyText(const std::string& text) {
    return Text(text).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary);
}

// Gives the tab's cards one look and one width. The unbounded maximum width makes a card with a
// single short line as wide as a full one, and the leading alignment keeps that line at the
// reading edge. The items are taken by value, so callers move their vector in and must not use it
// afterwards.
View card(double spacing, std::vector<View> items) {
    return View(TalvoCard{16, VStack(HAlign::leading, spacing, std::move(items))
                                  .frame({.maxWidth = Infinity, .alignment = Alignment::leading})});
}

}  // namespace

// Accepts the counts either at the top level or under an "analytics" key. One level is unwrapped
// and no more. The key's mere presence decides, so whatever value sits there becomes the source,
// and lookups then happen in it alone.
JSONValue ProjectOverviewTab::analyticsSource(const JSONValue& analytics) {
    if (std::optional<JSONValue> inner = analytics["analytics"]) return std::move(*inner);
    return analytics;
}

// Both view counts must be present and readable as integers, or there is no result at all; likes
// are optional and count as 0. So {"analytics": {"views7": 3, "views30": 10}} gives 3, 10 and 0,
// while {"views7": 3} gives nullopt and the analytics card leaves out its tiles.
std::optional<ProjectOverviewTab::ViewCounts> ProjectOverviewTab::viewCounts(const JSONValue& analytics) {
    const JSONValue source = analyticsSource(analytics);
    const std::optional<JSONValue> views7 = source["views7"];
    const std::optional<JSONValue> views30 = source["views30"];
    if (!views7 || !views30 || !views7->intValue() || !views30->intValue()) return std::nullopt;
    const std::optional<JSONValue> likes = source["likes"];
    return ViewCounts{*views7->intValue(), *views30->intValue(), likes ? likes->intValue().value_or(0) : 0};
}

View ProjectOverviewTab::body(Context& c, State& s) const {
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 13, {
                                          counterRow(c),
                                          liveSiteCard(c),
                                          detailsCard(c),
                                          analyticsCard(c, s),
                                          versionsCard(c),
                                      })
                                          .padding(Edges::horizontal, 16)
                                          .padding(Edge::bottom, 30))
        .scrollIndicators(Visibility::hidden);
}

// Mixes two sources: downloads come from the project record, with a missing count shown as 0,
// while the other two tiles are the sizes of lists the store holds now.
View ProjectOverviewTab::counterRow(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& store = c.env<ProjectsStore>();
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{decimal(project.downloadCount.value_or(0)), tr(lang, "downloads", "تنزيل"),
                           "arrow.down.circle", Theme::sky}),
        View(TalvoStatTile{decimal(std::int64_t(store.assets().size())), tr(lang, "assets", "ملف"), "doc.on.doc",
                           Theme::accent}),
        View(TalvoStatTile{decimal(std::int64_t(store.workspaceFiles().size())), tr(lang, "files", "ملف مساحة"),
                           "folder", Theme::violet}),
    });
}

// Two separate facts steer this card. The project's status decides whether the heading offers
// Publish, and the site's own published flag decides whether Unpublish appears. The heading is
// built before the site check, so an unpublished project with no build still offers Publish above
// the placeholder.
View ProjectOverviewTab::liveSiteCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    // The binding is copied into the action so that the closure does not depend on this tab value,
    // which may be gone by the time of the tap.
    const Binding<bool> publish = showPublish;
    TalvoSectionHeader heading{.title = tr(lang, "Live site", "الموقع الحيّ")};
    if (project.status != "published") {
        heading.actionTitle = tr(lang, "Publish", "نشر");
        heading.action = [publish] { publish.set(true); };
    }
    std::vector<View> items{View(std::move(heading))};
    const auto& site = store->site();
    if (!site) {
        items.push_back(emptyText(tr(lang, "No site build yet. Import files or build with the agent.",
                                     "لا يوجد بناء موقع بعد. استورد ملفات أو ابنِ عبر الوكيل.")));
        return card(10, std::move(items));
    }
    // Must stay below the check above, because siteTags dereferences the store's site without
    // testing it.
    items.push_back(siteTags(c));
    if (site->runtime && site->runtime->status)
        items.push_back(Text(tr(lang, "Runtime", "التشغيل") + ": " + *site->runtime->status)
                            .font(Font::system(10.5))
                            .foregroundStyle(Hierarchy::secondary));
    std::vector<View> buttons;
    // Only the site's own address counts here. The page header also falls back to the detail's
    // address, so it can offer a link while this card has no Open button.
    if (const auto url = projectLinkURL(store->api(), site->liveUrl)) {
        const OpenURLAction open = c.environment().openURL;
        buttons.push_back(View(TalvoSecondaryButton{tr(lang, "Open live", "فتح الحيّ"), "safari", std::nullopt,
                                                    [open, url = *url] { open(url); }})
                              .accessibilityIdentifier("overview.openLive"));
    }
    // A missing flag counts as not published, so Unpublish needs an explicit true.
    if (site->published.value_or(false))
        buttons.push_back(View(TalvoSecondaryButton{tr(lang, "Unpublish", "إلغاء النشر"), "eye.slash", std::nullopt,
                                                    [store] { store->unpublish().detach(); }}));
    buttons.push_back(View(TalvoSecondaryButton{tr(lang, "Verify", "تحقق"), "checkmark.shield", std::nullopt,
                                                [store] { store->verifyRooms().detach(); }}));
    // No least length of its own: at the default width the three buttons need all but a point
    // of the row, and the spacer's usual eight cut two of them short.
    buttons.push_back(Spacer(0));
    items.push_back(HStack(VAlign::center, 8, std::move(buttons)));
    return card(10, std::move(items));
}

// Precondition: the store holds a site. The state inside that site may still be absent, in which
// case only the status tag is shown.
View ProjectOverviewTab::siteTags(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& state = c.env<ProjectsStore>().site()->site;
    const std::optional<std::string> status = state ? state->status : std::nullopt;
    // An absent status never equals "ready", so it gets the "Not ready" text and the warning
    // colour. A status such as "building" is shown untranslated, also in the warning colour; only
    // "ready" turns the tag to the success colour.
    std::vector<View> tags{View(TalvoTag{status.value_or(tr(lang, "Not ready", "غير جاهز")), "circle.fill",
                                         status == "ready" ? Theme::success : Theme::warning})};
    if (state && state->entryPath) tags.push_back(View(TalvoTag{*state->entryPath, "doc", Theme::sky}));
    if (state && state->sizeBytes)
        tags.push_back(View(TalvoTag{projectSizeText(state->sizeBytes), "internaldrive", Theme::accent}));
    return HStack(VAlign::center, 7, std::move(tags));
}

View ProjectOverviewTab::detailsCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const Binding<bool> edit = showEdit;
    std::vector<View> items{
        View(TalvoSectionHeader{.title = tr(lang, "Details", "التفاصيل"), .actionTitle = tr(lang, "Edit", "تعديل"),
                                .action = [edit] { edit.set(true); }}),
        Text(project.summary.value_or(tr(lang, "No summary yet.", "لا ملخص بعد.")))
            .font(Font::system(13, Weight::medium)),
    };
    if (project.description && !project.description->empty())
        items.push_back(Text(*project.description)
                            .font(Font::system(12.5))
                            .foregroundStyle(Hierarchy::secondary)
                            .lineSpacing(3));
    // Cuts by grapheme, not by byte, so a character is never split. An id of "a1b2c3d4e5f6" is
    // shown as "ID a1b2c3d4…".
    const std::string shortID(graphemePrefix(project.id, 8));
    items.push_back(HStack(VAlign::center, 10, {
                               Text("ID " + shortID + "…"),
                               Text(project.visibility.value_or("draft")),
                               Text(project.kind.value_or("multi")),
                           })
                        .font(Font::system(9.5, Weight::regular, Design::monospaced))
                        .foregroundStyle(Hierarchy::tertiary));
    return card(8, std::move(items));
}

// Has three outcomes: a placeholder when analytics are missing or empty, tiles plus the raw data
// when viewCounts succeeds, and the raw data alone when it does not. Data in an unexpected shape
// therefore stays readable.
View ProjectOverviewTab::analyticsCard(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& analytics = c.env<ProjectsStore>().analytics();
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "Analytics", "التحليلات")})};
    if (!analytics || analytics->isEmpty()) {
        items.push_back(emptyText(tr(lang, "No analytics yet.", "لا بيانات تحليلات بعد.")));
        return card(8, std::move(items));
    }
    if (const auto counts = viewCounts(*analytics))
        items.push_back(HStack(VAlign::center, 8, {
            View(TalvoStatTile{decimal(counts->views7), tr(lang, "views 7d", "مشاهدات ٧ أيام"), "eye", Theme::accent}),
            View(TalvoStatTile{decimal(counts->views30), tr(lang, "views 30d", "مشاهدات ٣٠ يوم"), "eye.circle",
                               Theme::violet}),
            View(TalvoStatTile{decimal(counts->likes), tr(lang, "likes", "إعجاب"), "heart", Theme::teal}),
        }));
    // The open state is bound to the tab's State rather than a local, so it survives
    // re-evaluation. The viewer gets the whole value, including the wrapper that viewCounts looks
    // through.
    items.push_back(DisclosureGroup(Text(tr(lang, "All data", "كل البيانات"))
                                        .font(Font::system(11, Weight::semibold))
                                        .foregroundStyle(Hierarchy::secondary),
                                    Binding<bool>::to(s.allData),
                                    View(TalvoJSONView{*analytics, 220}).padding(Edge::top, 5)));
    return card(8, std::move(items));
}

View ProjectOverviewTab::versionsCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "Versions", "الإصدارات")})};
    const auto& versions = store->versions();
    // No early return is needed: with an empty list the loop below adds nothing and the
    // placeholder stands alone.
    if (versions.empty()) items.push_back(emptyText(tr(lang, "No versions yet.", "لا إصدارات بعد.")));
    // Rows keep the store's order. Each restore action captures its own copy of the version, since
    // the loop's reference points into a list that may be replaced before the tap. The row's
    // identity is the version id, so ids need to be distinct within the list.
    for (const ProjectVersion& version : versions) {
        items.push_back(HStack(VAlign::center, {
                                   VStack(HAlign::leading, 1, {
                                       Text(version.label.value_or(version.id)).font(Font::system(12.5, Weight::semibold)),
                                       Text(relativeDateText(version.createdAt))
                                           .font(Font::system(10))
                                           .foregroundStyle(Hierarchy::tertiary),
                                   }),
                                   Spacer(),
                                   View(TalvoSecondaryButton{tr(lang, "Restore", "استرجاع"), "clock.arrow.counterclockwise",
                                                             std::nullopt,
                                                             [store, version] { store->restoreVersion(version).detach(); }}),
                               })
                            .id(Id(version.id)));
    }
    return card(8, std::move(items));
}

}  // namespace talvo
