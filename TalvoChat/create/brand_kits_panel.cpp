/*
 * Draws the account's brand kits as cards, with an empty state or an error banner when needed, and
 * the sheet that adds a kit. The panel and its sheet share one form: the inputs write into it,
 * saving reads it, and its flag opens and closes the sheet. The kits and the error text come from
 * the store, which also carries out creation and deletion. Both run as detached tasks, so the
 * buttons return at once and the outcome shows through the store and the form.
 */
#include "TalvoChat/create/brand_kits_panel.h"

#include "TalvoChat/create/create_store.h"
#include "TalvoChat/create/create_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;
using UIFont = ui::Font;
using platform::Field;

namespace {

// The shared pointer is taken by value, so the coroutine holds the form alive across the wait. The
// store is a plain pointer and has to outlive the call.
Task<void> runSave(CreateStore* create, std::shared_ptr<BrandKitsPanel::Form> form) {
    // The name goes as typed and the colours exactly as typed: the service judges them.
    const bool saved = co_await create->createBrandKit(form->name.peek(), BrandKitsPanel::tokens(*form));
    // After a failure the form is left as it was: the sheet stays open with the input in place,
    // ready for another try.
    if (!saved) co_return;
    // The flag is what the sheet is bound to, so clearing it closes the sheet. Only the name is
    // emptied; the colours and fonts stay as the starting point for the next kit.
    form->showAdd = false;
    form->name = std::string();
    // Whatever the haptics setting.
    platform::notificationHaptic(platform::NotificationFeedback::success);
}

View fieldLabel(const std::string& text) { return createCaption(text, 10); }

// The swatch and the text field use the same field, so the swatch is drawn from the text as typed,
// finished or not. The input is held left to right because a hex colour reads that way in the
// Arabic layout too. The id only completes the accessibility identifier: "bg" gives
// "brandKit.color.bg".
View colorField(const std::string& label, Field<std::string>& value, const std::string& id) {
    return VStack(HAlign::leading, 5, {
        fieldLabel(label),
        HStack(VAlign::center, 6, {
                   Theme::surfaceWithHairline(roundedBox(6).fill(colorFromHex(value())).frame(24, 24), roundedBox(6),
                                              {.fill = std::nullopt}),
                   TextField("#RRGGBB", Binding<std::string>::of(value))
                       .font(UIFont::system(11, Weight::regular, Design::monospaced))
                       .textInputAutocapitalization(TextInputAutocapitalization::characters)
                       .autocorrectionDisabled()
                       .environment(LayoutDirection::leftToRight)
                       .accessibilityIdentifier("brandKit.color." + id),
               })
            .padding(Edges::horizontal, 9)
            .frame({.height = 38})
            .background(roundedBox(10).fill(Theme::surface)),
    });
}

View fontField(const std::string& label, Field<std::string>& value, const std::string& id) {
    std::vector<MenuItem> items;
    // The menu actions run after this function has returned, so they keep a pointer to the field
    // itself. The field must therefore outlive the menu; it belongs to the form, which the sheet
    // holds by shared pointer.
    Field<std::string>* bound = &value;
    for (const auto& font : BrandKitsPanel::fonts) {
        const std::string fontID = font.id;
        items.push_back(MenuItem::button(font.title, [bound, fontID] { bound->set(fontID); }));
    }
    // The field stores the font's id while the closed menu shows its title: choosing "Cairo"
    // stores "cairo".
    return VStack(HAlign::leading, 5, {
        fieldLabel(label),
        Menu(dropDownLabel(BrandKitsPanel::fontTitle(value()),
                           {.textSize = 12.5, .horizontalPadding = 11, .height = 40, .cornerRadius = 10}),
             std::move(items))
            .accessibilityIdentifier("brandKit.font." + id),
    });
}

}  // namespace

// ---- decisions

std::vector<std::string> BrandKitsPanel::swatchValues(const JSONValue& tokens) {
    // Tokens that are not an object give no swatches. A key that is missing or holds no scalar is
    // skipped, so the result may be shorter than the key list and a position does not tell which
    // key a colour came from: with only "bg" and "accent" present, "accent" is at index 1.
    std::vector<std::string> values;
    if (tokens.kind() != JSONValue::Kind::object) return values;
    for (const char* key : swatchKeys)
        if (const auto member = tokens[key])
            if (auto text = member->scalarText()) values.push_back(std::move(*text));
    return values;
}

// An id outside the list is returned unchanged, so a font this list does not know still gets a
// readable label.
std::string BrandKitsPanel::fontTitle(const std::string& id) {
    for (const auto& font : fonts)
        if (id == font.id) return font.title;
    return id;
}

// Seven values come from the form; "muted", "border" and "onAccent" are fixed because the sheet
// has no input for them. The key names are a contract with the card, which looks up the swatch
// keys, "fontDisplay" and "fontBody"; a key renamed here alone would vanish from the preview.
std::map<std::string, std::string> BrandKitsPanel::tokens(const Form& form) {
    return {
        {"bg", form.bg.peek()},
        {"surface", form.surface.peek()},
        {"fg", form.fg.peek()},
        {"muted", "#9CA3AF"},
        {"border", "#2A2A35"},
        {"accent", form.accent.peek()},
        {"accent2", form.accent2.peek()},
        {"onAccent", "#FFFFFF"},
        {"fontDisplay", form.displayFont.peek()},
        {"fontBody", form.bodyFont.peek()},
    };
}

// Trimming is only for the test: a name of blanks keeps the button disabled. The colours play no
// part here.
bool BrandKitsPanel::canSave(const Form& form) { return !trimmed(form.name()).empty(); }

// Moves the caller's share of the form into the task and returns without waiting, so the caller
// learns nothing of the result from this call.
void BrandKitsPanel::saveKit(CreateStore* create, std::shared_ptr<Form> form) { runSave(create, std::move(form)).detach(); }

// Starts the deletion straight away, without a question to the user, and does not wait for it.
void BrandKitsPanel::deleteKit(CreateStore* create, const BrandKit& kit) { create->deleteBrandKit(kit).detach(); }

// ---- the panel

View BrandKitsPanel::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // A copy of the shared pointer, so the closures below own the form too and do not depend on
    // this call's references.
    const std::shared_ptr<Form> form = s.form;
    // One action serves both the header's button and the empty state's; it only sets the flag, and
    // the sheet's binding does the rest.
    const auto open = [form] { form->showAdd = true; };
    std::vector<View> parts{View(TalvoSectionHeader{.title = tr(lang, "Brand kits", "الهويات البصرية"),
                                                    .subtitle = tr(lang, "Colors and fonts designs reuse.", "ألوان وخطوط تتذكرها التصاميم."),
                                                    .actionTitle = tr(lang, "Add", "إضافة"), .action = open})};
    const auto& kits = create->brandKits();
    if (kits.empty()) {
        parts.push_back(View(TalvoEmptyState{"swatchpalette", tr(lang, "No brand kit yet", "لا هوية محفوظة"),
                                             tr(lang, "Add colors and fonts for consistent designs.", "أضف ألوانك وخطوطك لتصاميم متسقة."),
                                             tr(lang, "Add brand kit", "إضافة هوية"), open}));
    } else {
        // Each card is identified by its kit's id and not by its position, so a card stays tied to
        // its kit when another one is added or removed.
        for (const BrandKit& kit : kits) parts.push_back(kitCard(c, kit).id(Id(kit.id)));
    }
    // Dismissing the banner clears the error in the store itself, so it also goes from the add
    // sheet, which reads the same value.
    if (const auto& error = create->designsError())
        parts.push_back(View(TalvoErrorBanner{*error, [create] { create->designsError = std::nullopt; }})
                            .accessibilityIdentifier("brandKits.error"));
    // The sheet gets the form and not the panel, so its inputs, Save and Close all act on the
    // state that this binding watches.
    return VStack(HAlign::leading, 12, std::move(parts))
        .sheet(Binding<bool>::of(form->showAdd), [form] { return View(AddBrandKitSheet{form}); });
}

View BrandKitsPanel::kitCard(Context& c, const BrandKit& kit) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    // A kit without a name shows the localized "Brand kit"; an empty name is not replaced. The
    // delete action captures a copy of the kit, because it runs after this call, when the
    // reference into the store's list may no longer hold.
    std::vector<View> rows{HStack(VAlign::center, 6, {
        Text(outsideText(kit.name.value_or(tr(lang, "Brand kit", "هوية")))).font(UIFont::system(14, Weight::semibold)),
        Spacer(),
        Button(Image(Symbol{"trash"}).font(UIFont::system(12)).foregroundStyle(Theme::danger),
               [create, kit] { deleteKit(create, kit); }, ButtonRole::destructive)
            .buttonStyle(ButtonStyle::plain())
            .accessibilityLabel(tr(lang, "Delete", "حذف"))
            .accessibilityIdentifier("brandKit.delete." + kit.id),
    })};
    // Tokens are optional: a kit without them is a card with just the name row.
    if (kit.tokens) {
        std::vector<View> swatches;
        for (const std::string& value : swatchValues(*kit.tokens))
            swatches.push_back(
                Theme::surfaceWithHairline(Circle().fill(colorFromHex(value)).frame(22, 22), Circle(),
                                           {.fill = std::nullopt}));
        // The spacer comes after the last swatch and before the font text, which pushes the text
        // to the far edge.
        swatches.push_back(Spacer());
        const auto display = (*kit.tokens)["fontDisplay"];
        const auto bodyFont = (*kit.tokens)["fontBody"];
        const auto displayText = display ? display->scalarText() : std::nullopt;
        const auto bodyText = bodyFont ? bodyFont->scalarText() : std::nullopt;
        // The fonts appear only when both are scalars, and as the stored ids, not the titles:
        // "ibm-plex-ar / cairo".
        if (displayText && bodyText)
            swatches.push_back(Text(*displayText + " / " + *bodyText)
                                   .font(UIFont::system(9.5, Weight::regular, Design::monospaced))
                                   .foregroundStyle(Hierarchy::tertiary)
                                   .lineLimit(1));
        rows.push_back(HStack(VAlign::center, 5, std::move(swatches)));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 8, std::move(rows))}).accessibilityIdentifier("brandKit." + kit.id);
}

// Static and fed by the form alone, so the sheet can be built without a panel object. The inputs
// bind straight to the form's fields; there is no separate draft to copy back on Save or discard
// on Close.
View BrandKitsPanel::addSheet(Context& c, std::shared_ptr<Form> form) {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    CreateStore* create = &c.env<CreateStore>();
    std::vector<View> parts{
        View(TalvoPageTitle{tr(lang, "New brand kit", "هوية جديدة"),
                            tr(lang, "Set the core colors and fonts.", "حدّد الألوان والخطوط الأساسية."), "swatchpalette",
                            std::nullopt}),
        View(TalvoField{.label = tr(lang, "Name", "الاسم"), .text = Binding<std::string>::of(form->name),
                        .placeholder = tr(lang, "My restaurant", "هوية مطعمي"), .ltr = lang == ResolvedLanguage::english})
            .accessibilityIdentifier("brandKit.name"),
        HStack(VAlign::center, 8, {
            colorField(tr(lang, "Background", "الخلفية"), form->bg, "bg"),
            colorField(tr(lang, "Surface", "السطح"), form->surface, "surface"),
            colorField(tr(lang, "Text", "النص"), form->fg, "fg"),
        }),
        HStack(VAlign::center, 8, {
            colorField(tr(lang, "Accent", "اللون الأساسي"), form->accent, "accent"),
            colorField(tr(lang, "Accent 2", "الثانوي"), form->accent2, "accent2"),
        }),
        fontField(tr(lang, "Display font", "خط العناوين"), form->displayFont, "display"),
        fontField(tr(lang, "Body font", "خط النصوص"), form->bodyFont, "body"),
    };
    // A failed save keeps the sheet open, so the reason has to appear here as well as on the panel
    // behind it. This banner gets an empty action, so the error is not cleared from here.
    if (const auto& error = create->designsError()) parts.push_back(View(TalvoErrorBanner{*error, {}}));
    // The action holds its own share of the form and reads the values when Save is tapped, not
    // when the button was built.
    parts.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Save brand kit", "حفظ الهوية"), .icon = "checkmark", .enabled = canSave(*form),
                                            .action = [create, form] { saveKit(create, form); }})
                        .accessibilityIdentifier("brandKit.save"));
    // Close only lowers the flag. It does not stop a save that is already running, which goes on
    // with its own share of the form.
    const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(parts)).padding(18))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle("")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Close", "إغلاق"), [form] { form->showAdd = false; })
                                                    .accessibilityIdentifier("brandKit.close")}});
    return NavigationStack(page).tint(Theme::accent);
}

}  // namespace talvo
