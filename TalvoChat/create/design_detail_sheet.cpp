/*
 * Shows one design and runs the requests its buttons start. load fills a shared Model, the view
 * methods build the page from it, and the buttons that call the service start detached tasks that
 * write their results back there. Edits and exports are counted by begin and end, which drive
 * busy; loading has its own flag, while scoring and deletion touch neither. Failures of loading,
 * editing, exporting and deleting share the one error field. Apart from load, the operations
 * return at once until a design is in the Model.
 */
#include "TalvoChat/create/design_detail_sheet.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/share_sheet.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/design_records.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"

#include <algorithm>
#include <cctype>

namespace talvo {

using namespace ui;
using platform::Task;
using namespace std::chrono_literals;

namespace {

constexpr double previewCornerRadius = 20;
constexpr double patchButtonSize = 34;
// How far a disabled control's text fades in the view layer.
constexpr double disabledOpacity = 0.45;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return text;
}

}  // namespace

// ---- the model

void DesignDetailSheet::Model::begin() {
    // Each begin needs exactly one end. With an edit and an export under way the count is 2; the
    // first end makes it 1 and busy stays true, the second makes it 0 and clears it.
    ++running;
    busy = true;
}

void DesignDetailSheet::Model::end() {
    // The test before the decrement stops a stray end from making the count -1. The next begin
    // would then reach 0 and its end -1, and busy would stay set.
    if (running > 0 && --running == 0) busy = false;
}

// The sentence is trimmed only for this test, so blanks alone do not count as an edit, while
// applyPatch sends the untrimmed text. A running export also blocks editing, since it holds busy.
bool DesignDetailSheet::canPatch(const Model& m) { return !trimmed(m.patchText()).empty() && !m.busy(); }

// Anything but the three names tested here, png included, falls to image/png. The same answer
// serves as the Accept header of the request and the content type of the shared item, so the two
// agree.
std::string DesignDetailSheet::mediaType(const std::string& format) {
    if (format == "jpeg") return "image/jpeg";
    if (format == "svg") return "image/svg+xml";
    if (format == "pdf") return "application/pdf";
    return "image/png";
}

// Separators and control bytes become dashes, then leading dots go. The title "..Sale 5/6"
// exported as jpeg becomes "..Sale 5-6", then "Sale 5-6", then "Sale 5-6.jpg". Bytes are compared
// as unsigned, since those of an Arabic letter in UTF-8 are negative where char is signed and
// would be replaced like control characters.
std::string DesignDetailSheet::exportFileName(const DesignSummary& design, const std::string& format) {
    std::string name = trimmed(design.title.value_or(""));
    // The title comes from the service: it names a file, never a folder.
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ch = '-';
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    // Tested after the dots are removed, so a title of dots alone also becomes Design, as a
    // missing one does.
    if (name.empty()) name = "Design";
    return name + "." + (format == "jpeg" ? std::string("jpg") : format);
}

// ---- the operations

namespace {

// The design in the format, as the service exports it; the id is checked as a path segment
// here, so that a refused one fails the task like a failed request.
Task<std::string> exportedBytes(TalvoAppAPI* api, std::string designID, std::string format) {
    const std::string type = DesignDetailSheet::mediaType(format);
    std::string path = "/designs/" + TalvoAppAPI::encodePathValue(designID) + "/export";
    QueryItems query;
    query.emplace_back(std::string("format"), format);
    query.emplace_back(std::string("scale"), std::string("2.0"));
    query.emplace_back(std::string("transparent"), std::string("0"));
    HeaderMap headers;
    headers.emplace(std::string("Accept"), type);  // what the format is, not JSON
    co_return co_await api->getData(std::move(path), std::move(query), std::move(headers), Timeout(120s));
}

}  // namespace

Task<void> DesignDetailSheet::load(std::shared_ptr<Model> m, TalvoAppAPI* api, std::string designID) {
    // The flag also starts out true, so a page drawn before this task runs shows the loading card
    // and not the error banner.
    m->isLoading = true;
    m->error = std::nullopt;
    // settle hands a failed request back as a value with its failure, so the code below still runs
    // and isLoading is cleared on both paths.
    auto answer = co_await platform::settle(api->getDesign(designID));
    if (answer) {
        m->design = std::move(answer->design);
        m->document = std::move(answer->document);
    } else {
        showFailure(m->error, answer.failure);
    }
    m->isLoading = false;
}

Task<void> DesignDetailSheet::applyPatch(std::shared_ptr<Model> m, TalvoAppAPI* api, CreateStore* create) {
    const std::optional<DesignSummary> design = m->design.peek();
    // Returning before begin keeps the count balanced.
    if (!design) co_return;
    m->begin();
    m->error = std::nullopt;
    // The sentence goes as typed, with the revision last answered.
    auto answer = co_await platform::settle(api->patchDesign(design->id, m->patchText.peek(), {}, design->revision));
    if (!answer) {
        // patchText is not cleared here, so the sentence stays in the field and can be sent again.
        showFailure(m->error, answer.failure);
    } else {
        // No view context reaches this task, so the language is read from the defaults, at the
        // time the answer arrives.
        const ResolvedLanguage lang = resolvedLanguageFromDefaults();
        // Storing the answered design also stores its revision, which the next edit sends and
        // preview passes to its image.
        m->design = std::move(answer->design);
        m->document = std::move(answer->document);
        m->patchText = std::string();
        m->notice = tr(lang, "Edit applied.", "طُبّق التعديل.");
        platform::notificationHaptic(platform::NotificationFeedback::success);
        // Awaited before end, so busy covers the reload of the list as well as the edit.
        co_await create->loadDesigns();
    }
    m->end();
}

Task<void> DesignDetailSheet::loadScore(std::shared_ptr<Model> m, TalvoAppAPI* api) {
    const std::optional<DesignSummary> design = m->design.peek();
    if (!design) co_return;
    // A failed score is only a missing one.
    auto score = co_await platform::settle(api->scoreDesign(design->id, "poster"));
    // Assigned without testing for success, and no error is set; the card appears only if there is
    // a value.
    m->score = std::move(score.value);
}

Task<void> DesignDetailSheet::exportDesign(std::shared_ptr<Model> m, TalvoAppAPI* api, std::string format) {
    // This copy is used again after the await: file name and subject come from the design the
    // export was asked for, even if an edit replaces the field meanwhile.
    const std::optional<DesignSummary> design = m->design.peek();
    if (!design) co_return;
    // Exports may overlap, as the menu is not disabled by busy; a plain flag would be cleared by
    // whichever ended first.
    m->begin();
    auto bytes = co_await platform::settle(exportedBytes(api, design->id, format));
    if (bytes) {
        ShareItem item;
        item.bytes = std::move(*bytes);
        item.contentType = mediaType(format);
        item.fileName = exportFileName(*design, format);
        item.subject = design->title.value_or("");
        m->exported = std::move(item);
        // Raised last: the share sheet's builder reads exported, and would give an empty view if
        // the item were not there yet.
        m->showShare = true;
    } else {
        showFailure(m->error, bytes.failure);
    }
    m->end();
}

Task<bool> DesignDetailSheet::deleteDesign(std::shared_ptr<Model> m, TalvoAppAPI* api, CreateStore* create) {
    const std::optional<DesignSummary> design = m->design.peek();
    if (!design) co_return false;
    const auto deleted = co_await platform::settle(api->deleteDesign(design->id));
    if (!deleted) {
        // The design is still there: say so and keep the sheet open.
        showFailure(m->error, deleted.failure);
        co_return false;
    }
    // The sheet closes only after this reload has ended, since the delete button dismisses on the
    // returned value.
    co_await create->loadDesigns();
    co_return true;
}

// ---- the sheet

View DesignDetailSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The closures below copy this pointer, which keeps the Model alive for a task that ends after
    // the sheet has gone. The store and client are captured as raw pointers, so those objects must
    // outlive the tasks.
    const std::shared_ptr<Model> m = s.model;
    CreateStore* create = &c.env<CreateStore>();
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    const EnvironmentAction dismiss = c.environment().dismiss;
    const std::optional<DesignSummary>& design = m->design();
    const std::string title = design && design->title ? *design->title : tr(lang, "Design", "تصميم");

    std::vector<ToolbarItem> toolbar{ToolbarItem{ToolbarPlacement::topBarLeading,
                                                 Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                     .accessibilityIdentifier("designDetail.close")}};
    if (design)
        toolbar.push_back(ToolbarItem{
            ToolbarPlacement::topBarTrailing,
            Button(Image(Symbol{"trash"}),
                   [m, api, create, dismiss] {
                       // The lambda captures nothing and gets everything as parameters. A
                       // coroutine copies its parameters into its frame, whereas captures stay in
                       // the lambda object, here a temporary that is gone once this statement
                       // ends; used after a suspension, they would dangle.
                       [](std::shared_ptr<Model> m, TalvoAppAPI* api, CreateStore* create, EnvironmentAction dismiss) -> Task<void> {
                           const bool gone = co_await deleteDesign(m, api, create);
                           if (gone) dismiss();
                       }(m, api, create, dismiss)
                                                                                                      .detach();
                   },
                   ButtonRole::destructive)
                .accessibilityLabel(tr(lang, "Delete", "حذف"))
                .accessibilityIdentifier("designDetail.delete")});

    const std::string id = designID;
    const View page = ScrollView(Axes::vertical, content(c, s))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle(title)
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar(std::move(toolbar))
                          .task([m, api, id] { return load(m, api, id); })
                          .sheet(Binding<bool>::of(m->showShare), [m] {
                              if (const auto& item = m->exported.peek()) return View(TalvoShareSheet{{*item}});
                              return View(EmptyView());
                          });
    return NavigationStack(page).tint(Theme::accent);
}

View DesignDetailSheet::content(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const Model& m = *s.model;
    View shown = EmptyView();
    // Loading is tested first: design is also empty during the first load, which would otherwise
    // show as a failure.
    if (m.isLoading())
        shown = View(TalvoLoadingCard{"جارٍ التحميل…"});  // the same text in both languages
    else if (const auto& design = m.design(); !design)
        shown = View(TalvoErrorBanner{m.error().value_or(tr(lang, "Couldn't load the design.", "تعذّر تحميل التصميم.")), {}});
    else
        shown = designView(c, s, *design);
    return VStack(HAlign::leading, 14, {shown}).padding(16).padding(Edge::bottom, 30);
}

View DesignDetailSheet::designView(Context& c, State& s, const DesignSummary& design) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const Model& m = *s.model;
    std::vector<View> parts{
        preview(design),
        tagRow(design),
        View(TalvoSectionHeader{.title = tr(lang, "Edit with a sentence", "عدّل بالكلام")}),
        editRow(c, s),
    };
    if (const auto& notice = m.notice()) parts.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    if (const auto& error = m.error())
        parts.push_back(View(TalvoErrorBanner{*error, {}}).accessibilityIdentifier("designDetail.error"));
    parts.push_back(actionRow(c, s));
    if (const auto& score = m.score()) parts.push_back(scoreCard(c, *score));
    // The document came with the design, so showing it needs no request; the button only flips
    // this flag.
    if (m.showDocument())
        if (const auto& document = m.document()) parts.push_back(View(TalvoJSONView{*document, 400}).textSelection(TextSelection::enabled));
    return VStack(HAlign::leading, 14, std::move(parts));
}

// The path is built from the id and the scale, so it stays the same after an edit. The revision
// passed beside it is the argument that tells one rendering from the next.
View DesignDetailSheet::preview(const DesignSummary& design) const {
    // The picture's own backdrop is square; the cut rounds both.
    const View picture = View(TalvoAuthorizedImage{TalvoAppAPI::designExportPath(design.id, 2), ContentMode::fit, design.revision})
                             .frame({.maxWidth = Infinity})
                             .background(Theme::insetSurface);
    return Theme::surfaceWithHairline(picture, roundedBox(previewCornerRadius),
                                      {.fill = std::nullopt, .clipsContent = true})
        .accessibilityIdentifier("designDetail.preview");
}

View DesignDetailSheet::tagRow(const DesignSummary& design) const {
    // A design of 1080 by 1350 at revision 3 reads "1080 × 1350" and "v3"; with all three numbers
    // absent it reads "0 × 0" and "v0".
    std::vector<View> tags{
        // Width before height in both languages.
        View(TalvoTag{decimalOrZero(design.width) + " × " + decimalOrZero(design.height), "aspectratio", Theme::accent})
            .environment(LayoutDirection::leftToRight),
        View(TalvoTag{"v" + decimalOrZero(design.revision), "clock.arrow.circlepath", Theme::violet}),
    };
    if (design.pack && !design.pack->empty()) tags.push_back(View(TalvoTag{*design.pack, std::nullopt, Theme::sky}));
    tags.push_back(Spacer());
    return HStack(VAlign::center, 8, std::move(tags));
}

View DesignDetailSheet::editRow(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<Model> m = s.model;
    CreateStore* create = &c.env<CreateStore>();
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    // One reading of busy picks the face, a spinner or the wand. canPatch is false while busy too,
    // so the button cannot be pressed under the spinner either.
    const bool busy = m->busy();
    // Without a sentence the button cannot be pressed and reads so: the whole face fades, as a
    // disabled control's text does (the busy face is its own).
    const View face = busy ? ZStack({Circle().fill(Theme::accent.opacity(0.12)), smallActivityIndicator()})
                           : ZStack({Circle().fill(Theme::accent),
                                     Image(Symbol{"wand.and.stars"}).font(Font::system(13, Weight::bold)).foregroundStyle(Color::white)})
                                 .opacity(canPatch(*m) ? 1 : disabledOpacity);
    return HStack(VAlign::center, 8, {
        TextField(tr(lang, "Make the title bigger…", "اجعل العنوان أكبر…"), Binding<std::string>::of(m->patchText), Axis::vertical)
            .lineLimit(1, 3)
            .font(Font::system(13))
            .padding(EdgeInsets{8, 11, 8, 11})
            .background(roundedBox(12).fill(Theme::insetSurface))
            .accessibilityIdentifier("designDetail.patchText"),
        Button(face.frame(patchButtonSize, patchButtonSize), [m, api, create] { applyPatch(m, api, create).detach(); })
            .buttonStyle(ButtonStyle::plain())
            .disabled(!canPatch(*m))
            .accessibilityLabel(tr(lang, "Apply edit", "طبّق التعديل"))
            .accessibilityIdentifier("designDetail.applyPatch"),
    });
}

View DesignDetailSheet::actionRow(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<Model> m = s.model;
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    std::vector<MenuItem> formats;
    for (const char* format : exportFormats) {
        // The lower-case name goes into the closure and on to the request; upper is for the label
        // alone. For jpeg the menu reads JPEG, the query carries jpeg and the file ends in .jpg.
        const std::string f = format;
        formats.push_back(MenuItem::button(upper(f), [m, api, f] { exportDesign(m, api, f).detach(); }));
    }
    const View exportLabel = HStack(VAlign::center, 4, {Image(Symbol{"square.and.arrow.up"}), Text(tr(lang, "Export", "تصدير"))})
                                 .font(Font::system(12.5, Weight::semibold))
                                 .foregroundStyle(Theme::accent);
    return HStack(VAlign::center, 8, {
        View(TalvoSecondaryButton{tr(lang, "Score", "تقييم"), "checkmark.seal", std::nullopt,
                                  [m, api] { loadScore(m, api).detach(); }})
            .accessibilityIdentifier("designDetail.score"),
        View(TalvoSecondaryButton{tr(lang, "Document", "المستند"), "curlybraces", std::nullopt,
                                  [m] { m->showDocument = !m->showDocument.peek(); }})
            .accessibilityIdentifier("designDetail.document"),
        Spacer(),
        Menu(exportLabel, std::move(formats)).accessibilityIdentifier("designDetail.export"),
    });
}

View DesignDetailSheet::scoreCard(Context& c, const JSONValue& score) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The score is shown as the JSON it arrived as, without picking fields from it.
    return View(TalvoCard{16, VStack(HAlign::leading, 6, {
                                  View(TalvoSectionHeader{.title = tr(lang, "Design score", "تقييم التصميم")}),
                                  View(TalvoJSONView{score, 220}).textSelection(TextSelection::enabled),
                              })})
        .accessibilityIdentifier("designDetail.scoreCard");
}

}  // namespace talvo
