/*
 * Builds the create tab from the store's fields and a small shared state, and turns taps into
 * store calls or state changes. body puts the title, the switch, an optional notice and one
 * section into a scrolling page, then attaches the loading tasks and two sheets to it. The static
 * functions decide what shows without building views, so the views ask them instead of repeating
 * the conditions. Results do not come back to this class: a load or delete writes to CreateStore,
 * and the page is drawn from those fields. The sheets open and close through showGenerate and
 * selectedDesignID.
 */
#include "TalvoChat/create/create_root_view.h"

#include "TalvoChat/create/brand_kits_panel.h"
#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/create/design_detail_sheet.h"
#include "TalvoChat/create/generate_design_sheet.h"
#include "TalvoChat/create/images_panel.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/segmented_avatar.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/task.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Used for both the card's surface and its clip shape; the two must agree, or the image's corners
// would stick out past the outline.
constexpr double cardCornerRadius = 17;

// The three loads run one after another, and a failed one does not stop the next, since the store
// keeps failures in its fields. Designs go first for a reason: loadDesigns clears designsError
// when it starts, and loadBrandKits writes its failures into the same field. The other way round,
// a brand kit failure would be wiped before anyone read it. The kits are needed on the designs tab
// too, for the count in designStats.
Task<void> loadOnAppear(CreateStore* create) {
    co_await create->loadDesigns();
    co_await create->loadBrandKits();
    co_await create->loadImageStatus();
}

// As on appearing, the kits must come after the designs to keep their failure text. The pull
// gesture gets the whole task, which ends when the last of the three loads has ended.
Task<void> refreshAll(CreateStore* create) {
    co_await create->loadDesigns();
    co_await create->loadImageStatus();
    co_await create->loadBrandKits();
}

}  // namespace

// ---- decisions

bool CreateRootView::showsStudioNotice(const CreateStore& create, const AccountStore& session) {
    // A locked studio shows the notice whatever the account says. Missing access alone counts only
    // with a token, so a signed-out user with an unlocked store sees no notice.
    return create.studioLocked() || (!session.hasStudioAccess() && session.token().has_value());
}

// The loading state needs an empty list. With 12 designs on screen a reload still gives grid, so
// the cards stay while it runs; with none it gives loading, then empty once the flag falls. A
// failed first load also ends as empty, with the error banner above it.
CreateRootView::Content CreateRootView::designsContent(const CreateStore& create) {
    if (create.designsLoading() && create.designs().empty()) return Content::loading;
    if (create.designs().empty()) return Content::empty;
    return Content::grid;
}

// A design 1080 wide at revision 3 with no height reads "1080 × 0 · v3".
std::string CreateRootView::designCaption(const DesignSummary& design) {
    return decimalOrZero(design.width) + " × " + decimalOrZero(design.height) + " · v" + decimalOrZero(design.revision);
}

std::string CreateRootView::designTitle(const DesignSummary& design, ResolvedLanguage lang) {
    return design.title ? *design.title : tr(lang, "Design", "تصميم");
}

// The generation flag falls before the id is set, so this step does not leave both sheet bindings
// on at once. The state can be const because it holds pointers: the writes go to the fields they
// share.
void CreateRootView::created(const State& s, const DesignSummary& design) {
    s.showGenerate->set(false);
    s.selectedDesignID->set(design.id);
}

// ---- the page

View CreateRootView::body(Context& c, State& s) const {
    // The closures below keep this pointer or copies of the shared fields, not the context or the
    // state reference, which belong to this one call.
    CreateStore* create = &c.env<CreateStore>();
    const std::shared_ptr<platform::Field<bool>> showGenerate = s.showGenerate;
    const std::shared_ptr<platform::Field<std::optional<std::string>>> selected = s.selectedDesignID;
    // Copies three shared pointers, not the values behind them. A design reported by the sheet
    // therefore changes the same fields this page reads.
    const State shared = s;

    std::vector<View> parts{pageTitle(c), sectionSwitch(c, s)};
    // The notice is added between the switch and the section and replaces neither, so the tabs can
    // still be used while it shows.
    if (showsStudioNotice(*create, c.env<AccountStore>())) parts.push_back(studioNotice(c));
    switch (s.tab->get()) {
        case Tab::designs: parts.push_back(designsSection(c, s)); break;
        case Tab::images: parts.push_back(View(ImagesPanel{})); break;
        case Tab::brand: parts.push_back(View(BrandKitsPanel{})); break;
    }

    // Presents the plain id field as the optional item the sheet wants. Reading turns an id "a1"
    // into an item holding "a1", and no id into no item. Writing goes the other way: when the
    // sheet is dismissed and sets no item, the id is cleared, so a later tap on the same card is a
    // change again.
    const Binding<std::optional<DesignIdentifier>> detailItem(
        [selected]() -> std::optional<DesignIdentifier> {
            if (const auto& id = selected->get()) return DesignIdentifier{*id};
            return std::nullopt;
        },
        [selected](const std::optional<DesignIdentifier>& item) {
            selected->set(item ? std::optional<std::string>(item->id) : std::nullopt);
        });

    // The refresh and the first load hang on the page as a whole, not on a section, so they fetch
    // designs, kits and image status whichever tab is chosen.
    const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 15, std::move(parts))
                                                     .padding(Edges::horizontal, 18)
                                                     .padding(Edge::top, 10)
                                                     .padding(Edge::bottom, 30))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .toolbar(Visibility::hidden)
                          .refreshable([create] { return refreshAll(create); })
                          .task([create] { return loadOnAppear(create); })
                          .sheet(Binding<bool>::of(*showGenerate),
                                 [shared] {
                                     // The sheet hands over the finished design, and created swaps
                                     // this sheet for that design's detail.
                                     return View(GenerateDesignSheet{[shared](const DesignSummary& design) {
                                                created(shared, design);
                                            }})
                                         .presentationDetents({PresentationDetent::large})
                                         .presentationDragIndicator(Visibility::visible);
                                 })
                          .sheet(detailItem, [](const DesignIdentifier& item) {
                              // Gets the id alone, so the detail sheet does not depend on a
                              // summary that a reload of the list may have replaced.
                              return View(DesignDetailSheet{item.id})
                                  .presentationDetents({PresentationDetent::large})
                                  .presentationDragIndicator(Visibility::visible);
                          });
    return NavigationStack(page).tint(Theme::accent);
}

View CreateRootView::pageTitle(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoPageTitle{tr(lang, "Create", "أنشئ"),
                               tr(lang, "Designs, images and brand identity with Talvo.",
                                  "تصاميم وصور وهوية بصرية بمساعدة تالفو."),
                               "paintbrush.pointed", std::nullopt});
}

// The control is bound straight to the tab field that body switches on, so choosing a segment
// needs no further handler. A new tab needs an entry here and a case in body.
View CreateRootView::sectionSwitch(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoSegmented<Tab>{{
                                        {Tab::designs, "rectangle.on.rectangle", tr(lang, "Designs", "التصاميم")},
                                        {Tab::images, "photo", tr(lang, "Images", "الصور")},
                                        {Tab::brand, "swatchpalette", tr(lang, "Brand", "الهوية")},
                                    },
                                    Binding<Tab>::of(*s.tab), Theme::accent})
        .accessibilityIdentifier("create.sections");
}

View CreateRootView::studioNotice(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoNoticeBanner{tr(lang, "Studio and design aren't enabled for this account yet. Ask the Talvo team for access.",
                                     "الاستوديو والتصميم غير مفعّلين لهذا الحساب بعد. اطلب التفعيل من فريق تالفو."),
                                  Theme::warning})
        .accessibilityIdentifier("create.studioNotice");
}

// ---- the designs section

View CreateRootView::designsSection(Context& c, State& s) const {
    // Top to bottom: header, figures, any error banners, then the list. The banners stand beside
    // the list and do not replace it, so designs loaded earlier stay visible after a failed
    // reload.
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    const std::shared_ptr<platform::Field<bool>> showGenerate = s.showGenerate;
    // The empty state has its own button; with designs the header carries the same one.
    const bool hasDesigns = designsContent(*create) == Content::grid;
    std::vector<View> parts{
        View(TalvoSectionHeader{.title = tr(lang, "My designs", "تصاميمي"),
                                .subtitle = tr(lang, "Your latest saved designs.", "آخر التصاميم المحفوظة في حسابك."),
                                .actionTitle = hasDesigns ? std::optional<std::string>(tr(lang, "New design", "تصميم جديد")) : std::nullopt,
                                .action = [showGenerate] { showGenerate->set(true); }}),
        designStats(c),
    };
    // The retry is detached because a button's action cannot await. loadDesigns clears the error
    // as it starts, so the banner goes at once and returns only if something fails again.
    if (const auto& error = create->designsError())
        parts.push_back(View(TalvoErrorBanner{*error, [create] { create->loadDesigns().detach(); }})
                            .accessibilityIdentifier("create.designsError"));
    // A failed delete from a card's menu says so here; the control only hides the text.
    if (const auto& error = create->designError())
        parts.push_back(View(TalvoErrorBanner{*error, [create] { create->designError = std::nullopt; }})
                            .accessibilityIdentifier("create.designError"));
    // Added last and in all cases; designList itself decides between the loading card, the empty
    // state and the grid.
    parts.push_back(designList(c, s));
    return VStack(HAlign::leading, 12, std::move(parts));
}

// The first two figures count what the store holds now, not totals reported by the service.
// loadDesigns asks with a limit of 60, and the kits read 0 until their load has succeeded.
View CreateRootView::designStats(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const CreateStore& create = c.env<CreateStore>();
    const AccountStore& session = c.env<AccountStore>();
    return HStack(VAlign::center, 9, {
        View(TalvoStatTile{std::to_string(create.designs().size()), tr(lang, "designs", "تصميم"), "rectangle.on.rectangle",
                           Theme::violet}),
        View(TalvoStatTile{std::to_string(create.brandKits().size()), tr(lang, "kits", "هوية"), "swatchpalette", Theme::teal}),
        View(TalvoStatTile{session.planName(), tr(lang, "plan", "الخطة"), "creditcard", Theme::accent}),
    });
}

View CreateRootView::designList(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<platform::Field<bool>> showGenerate = s.showGenerate;
    // The loading and empty cases return their own view; only grid leaves the switch and reaches
    // designGrid.
    switch (designsContent(c.env<CreateStore>())) {
        case Content::loading: return View(TalvoLoadingCard{tr(lang, "Loading designs…", "نجلب التصاميم…")});
        case Content::empty:
            return View(TalvoEmptyState{"paintbrush.pointed", tr(lang, "No designs yet", "لا تصاميم بعد"),
                                        tr(lang, "Describe an idea and the studio will generate a design.",
                                           "صف فكرة وسيولّد الاستوديو تصميمًا جاهزًا."),
                                        tr(lang, "New design", "تصميم جديد"), [showGenerate] { showGenerate->set(true); }})
                .accessibilityIdentifier("create.empty");
        case Content::grid: break;
    }
    return designGrid(c, s);
}

View CreateRootView::designGrid(Context& c, State& s) const {
    // Tagging a card with its design's id ties it to the design and not to its position, which
    // matters because a new design is put at the front and shifts the others.
    std::vector<View> cards;
    for (const DesignSummary& design : c.env<CreateStore>().designs())
        cards.push_back(designCard(c, s, design).id(Id(design.id)));
    // As many columns as fit at a width of at least 148, with 11 between columns and 11 between
    // rows. On a page 360 wide the side padding leaves 324: two columns need 148 + 11 + 148 = 307,
    // while three would need 466.
    GridItem column = GridItem::adaptive(148);
    column.spacing = 11;
    return LazyVGrid({column}, 11, std::move(cards));
}

View CreateRootView::designCard(Context& c, State& s, const DesignSummary& design) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    const std::shared_ptr<platform::Field<std::optional<std::string>>> selected = s.selectedDesignID;
    // The export path is made from the design's id, so it stays the same when the design changes.
    // The revision is passed beside it to tell the image view which state of the design is meant.
    const View face =
        Theme::surfaceWithHairline(VStack(HAlign::leading, 0, {
                   View(TalvoAuthorizedImage{TalvoAppAPI::designExportPath(design.id, 1), ContentMode::fill, design.revision})
                       .frame({.height = 128, .maxWidth = Infinity})
                       .clipped(),
                   VStack(HAlign::leading, 3, {
                              Text(designTitle(design, lang))
                                  .font(Font::system(12.5, Weight::semibold))
                                  .foregroundStyle(Hierarchy::primary)
                                  .lineLimit(1),
                              // Width before height in both languages.
                              Text(designCaption(design))
                                  .font(Font::system(9.5))
                                  .foregroundStyle(Hierarchy::tertiary)
                                  .environment(LayoutDirection::leftToRight),
                          })
                       .padding(10)
                       .frame({.maxWidth = Infinity, .alignment = Alignment::leading}),
               }), roundedBox(cardCornerRadius))
            .clipShape(roundedBox(cardCornerRadius));
    // The design parameter refers into the store's list, which is replaced on a load or a delete.
    // The button and menu closures can run after that, so they hold copies: the id for opening,
    // the whole record for deleting.
    const std::string id = design.id;
    // Tapping only sets the selected id; the sheet binding in body does the opening. The delete is
    // detached and reports through the store: on success the card leaves the list, on failure
    // designError brings up its banner.
    return Button(face, [selected, id] { selected->set(id); })
        .buttonStyle(TalvoPressStyle{.scale = 0.98, .pressedOpacity = 0.86})
        .contextMenu({MenuItem::button(tr(lang, "Delete", "حذف"), [create, design] { create->deleteDesign(design).detach(); },
                                       "trash", ButtonRole::destructive)})
        .accessibilityIdentifier("create.design." + design.id);
}

}  // namespace talvo
