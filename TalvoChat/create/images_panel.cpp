/*
 * Draws the image generation form and the grid of finished images. The body reads status, error,
 * progress and images from CreateStore, while the prompt, quality and size being edited live in
 * the panel's State. Chips and menu items write their key into that State, and the button passes
 * the State to the store as a detached task. Nothing comes back to the panel directly: a charge,
 * an error or a new image shows up only through what the store holds when the body runs again.
 */
#include "TalvoChat/create/images_panel.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/ui/menu.h"

#include <array>

namespace talvo {

using namespace ui;

namespace {

// What a quality costs when the service does not say.
constexpr std::int64_t defaultFastCost = 30;
constexpr std::int64_t defaultHQCost = 120;

// One selectable choice: the key kept in State and sent to the store, its title in both languages,
// and a symbol.
struct Option {
    const char* value;
    const char* english;
    const char* arabic;
    const char* symbol;
};
// The first key matches State's starting quality, so one chip is lit from the start. A key is
// compared, sent and used in the accessibility identifier as it stands, so a change here must
// reach all of those.
constexpr std::array<Option, 2> qualities{{{"fast", "Fast", "سريع", "bolt"}, {"hq", "HQ", "دقة عالية", "sparkles"}}};
// The symbols are empty because the size menu reads only titles. The same titles are repeated in
// sizeTitle, so a new or renamed size has to be added in both places.
constexpr std::array<Option, 3> sizes{{{"square", "Square", "مربع", ""},
                                       {"portrait", "Portrait", "طولي", ""},
                                       {"landscape", "Landscape", "عرضي", ""}}};

}  // namespace

// Turns a size key into the title shown on the closed menu. A key that is neither portrait nor
// landscape reads as Square, which is also State's default.
std::string ImagesPanel::sizeTitle(const std::string& size, ResolvedLanguage lang) {
    if (size == "portrait") return tr(lang, "Portrait", "طولي");
    if (size == "landscape") return tr(lang, "Landscape", "عرضي");
    return tr(lang, "Square", "مربع");
}

// Shows 0 while the store has no charge to report, so the tile is never blank.
std::string ImagesPanel::lastChargeText(const CreateStore& create) {
    return std::to_string(create.lastImageCredits().value_or(0));
}

// Each cost falls back on its own: with no credits at all the text is "30/120", and with only an
// HQ cost of 200 it is "30/200".
std::string ImagesPanel::costsText(const ImageStatusEnvelope& status) {
    const auto fast = status.credits ? status.credits->fast : std::nullopt;
    const auto hq = status.credits ? status.credits->hq : std::nullopt;
    return std::to_string(fast.value_or(defaultFastCost)) + "/" + std::to_string(hq.value_or(defaultHQCost));
}

// Whitespace alone does not count as a prompt: "   " trims to nothing and leaves the button
// disabled.
bool ImagesPanel::canGenerate(const State& s) { return !trimmed(s.prompt).empty(); }

// Gives up the field's focus first, then starts the request without waiting for it. The caller
// gets no result, so success and failure are both read from the store.
void ImagesPanel::generate(CreateStore* create, const State& s) {
    s.focused.set(false);
    // The prompt goes as typed; the panel keeps its choices.
    create->generateImage(s.prompt, s.quality, s.size).detach();
}

View ImagesPanel::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // The button's action runs long after this call has returned, so it holds pointers to the
    // store and the State. Both must outlive the view. Reading through the pointer also sends the
    // choices as they are at the tap, not as they were when the body ran.
    State* state = &s;
    std::vector<View> parts{View(TalvoSectionHeader{.title = tr(lang, "Image generation", "توليد الصور"),
                                                    .subtitle = tr(lang, "One concurrent image per account.", "صورة واحدة متزامنة لكل حساب.")})};
    // Without a status there are no figures to show, so the tiles are left out rather than filled
    // with defaults.
    if (const auto& status = create->imageStatus()) parts.push_back(creditTiles(c, *status));
    parts.push_back(View(TalvoField{.label = tr(lang, "Describe the image", "وصف الصورة"),
                                    .text = Binding<std::string>::to(s.prompt),
                                    .placeholder = tr(lang, "A cat riding a bicycle on the moon…", "قطة تقود دراجة على القمر…"),
                                    .axis = Axis::vertical,
                                    .ltr = lang == ResolvedLanguage::english})
                        .focused(s.focused)
                        .accessibilityIdentifier("images.prompt"));
    parts.push_back(optionsRow(c, s));
    // The banner's action clears the store's error, which is the very value that put the banner
    // here.
    if (const auto& error = create->imageError())
        parts.push_back(View(TalvoErrorBanner{*error, [create] { create->imageError = std::nullopt; }})
                            .accessibilityIdentifier("images.error"));
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Generate image", "ولّد الصورة"), .icon = "photo.badge.plus",
                                            .loading = create->generatingImage(), .enabled = canGenerate(s),
                                            .action = [create, state] { generate(create, *state); }})
                        .accessibilityIdentifier("images.generate"));
    parts.push_back(results(c));
    return VStack(HAlign::leading, 13, std::move(parts));
}

// The last charge comes from the store, while the remaining credits and the costs come from the
// status passed in. A status without a remaining figure shows 0.
View ImagesPanel::creditTiles(Context& c, const ImageStatusEnvelope& status) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const CreateStore& create = c.env<CreateStore>();
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{lastChargeText(create), tr(lang, "last charge", "كريدت آخر صورة"), "bolt", Theme::warning}),
        View(TalvoStatTile{compactCountText(status.remaining.value_or(0)), tr(lang, "remaining", "متبقٍ"),
                           "gauge.with.dots.needle.50percent", Theme::success}),
        View(TalvoStatTile{costsText(status), tr(lang, "fast/HQ", "سريع/دقيق"), "photo.stack", Theme::violet}),
    });
}

View ImagesPanel::optionsRow(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    State* state = &s;
    std::vector<View> row;
    for (const Option& q : qualities) {
        // Copied into a string so that the closure owns its key and the comparison is by content,
        // not by pointer.
        const std::string value = q.value;
        row.push_back(View(TalvoChip{tr(lang, q.english, q.arabic), q.symbol, s.quality == value, Theme::accent,
                                     [state, value] { state->quality = value; }})
                          .accessibilityIdentifier("images.quality." + value));
    }
    row.push_back(Spacer());
    std::vector<MenuItem> items;
    for (const Option& option : sizes) {
        const std::string value = option.value;
        items.push_back(MenuItem::button(tr(lang, option.english, option.arabic), [state, value] { state->size = value; }));
    }
    // The closed menu shows the chosen size itself, since its items carry no mark for the current
    // one.
    const View label = Theme::surfaceWithHairline(HStack(VAlign::center, 4, {
                           Image(Symbol{"aspectratio"}).font(Font::system(10)),
                           Text(sizeTitle(s.size, lang)).font(Font::system(11.5, Weight::semibold)),
                           Image(Symbol{"chevron.down"}).font(Font::system(8, Weight::bold)),
                       })
                           .foregroundStyle(Color::secondary)  // not tinted by the menu's button
                           .padding(Edges::horizontal, 10)
                           .frame({.height = 30}), pill());
    row.push_back(Menu(label, std::move(items)).accessibilityIdentifier("images.size"));
    return HStack(VAlign::center, 7, std::move(row));
}

View ImagesPanel::results(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& images = c.env<CreateStore>().generatedImages();
    if (images.empty())
        return View(TalvoEmptyState{"photo.on.rectangle.angled", tr(lang, "No images yet", "لا صور بعد"),
                                    tr(lang, "Generated images appear here.", "ستظهر الصور التي تولّدها هنا."), std::nullopt, {}});
    std::vector<View> cells;
    for (const CreateStore::GeneratedImage& image : images)
        cells.push_back(VStack(HAlign::leading, 4, {
                                   View(TalvoAuthorizedImage{image.url, ContentMode::fill})
                                       .frame({.height = 140, .maxWidth = Infinity})
                                       .clipped()
                                       .clipShape(roundedBox(14)),
                                   Text(image.prompt).font(Font::system(9.5)).foregroundStyle(Hierarchy::secondary).lineLimit(2),
                               })
                            .id(Id(image.id)));
    // Columns are at least 130 wide with 9 between them, so two need 269 and three need 408. The 9
    // passed to the grid below is the gap between rows, kept equal to the column gap.
    GridItem column = GridItem::adaptive(130);
    column.spacing = 9;
    return LazyVGrid({column}, 9, std::move(cells));
}

}  // namespace talvo
