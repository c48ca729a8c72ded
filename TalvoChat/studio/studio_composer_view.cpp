/*
 * Builds the studio's input panel from the store's current values and turns taps into store calls.
 * The builders read the store and the settings from the context, while button and menu actions
 * keep a raw pointer to the store, which therefore has to outlive the views. The draft, the model,
 * the options and the attachments are changed in the store itself. Picked photos go to the
 * screen's binding instead, and State holds just whether the picker is open.
 */
#include "TalvoChat/studio/studio_composer_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/studio/studio_attachment_image.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/system/haptics.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/system_sheets.h"

namespace talvo {

using namespace ui;

// Searches the list in order, so with duplicate ids the first name wins. The fallback keeps the
// chip labelled when the selected id is not in the catalog, for example before its model has been
// discovered.
std::string StudioComposerView::selectedModelName(const std::vector<TalvoModel>& catalog, const std::string& id,
                                                  ResolvedLanguage lang) {
    for (const TalvoModel& model : catalog)
        if (model.id == id) return outsideText(lang == ResolvedLanguage::arabic ? model.arabicName : model.englishName);
    return outsideText(id);
}

// Decides whether the options button is drawn as active. It names the same three fields as
// optionsMenu, so a toggle added there has to be added here too, or the button would look idle
// while that option is on.
bool StudioComposerView::anyOption(const StudioStore& studio) {
    return studio.research() || studio.thinking() || studio.developerMode();
}

// The sending state is read at the moment of the tap, not taken from the drawn button. If a turn
// ends between drawing and tapping, the tap sends the draft rather than stopping anything.
void StudioComposerView::sendOrStop(StudioStore& studio, const FocusState<bool>& focused) {
    platform::impactHaptic(platform::ImpactStyle::light);
    // Stopping returns early, so the text field keeps its focus and the draft is not sent by the
    // same tap.
    if (studio.isSending.peek()) {
        studio.stopStreaming();
        return;
    }
    focused.set(false);
    studio.send(studio.draft.peek(), "send", std::nullopt, true);
}

// Returns two views, or three when images are waiting. The attachment row is left out rather than
// added empty, so the stack around the parts does not spend spacing on it.
std::vector<View> StudioComposerView::parts(Context& c, State& s) const {
    std::vector<View> column;
    if (!c.env<StudioStore>().attachments().empty()) column.push_back(attachmentRow(c));
    column.push_back(textField(c));
    column.push_back(controlRow(c, s));
    return column;
}

View StudioComposerView::body(Context& c, State& s) const { return VStack(HAlign::leading, 8, parts(c, s)); }

// Lays the waiting images out as thumbnails that scroll sideways, each with its own remove button.
View StudioComposerView::attachmentRow(Context& c) const {
    StudioStore* studio = &c.env<StudioStore>();
    const Shape thumb = Theme::rounded(12);
    std::vector<View> chips;
    for (const StudioImageRef& ref : studio->attachments()) {
        // The action runs after this loop has ended and may change the list that ref points into,
        // so it holds its own copy of the address.
        const std::string url = ref.url;
        const View remove = Button(Image(Symbol{"xmark"})
                                       .font(Font::system(7, Weight::bold))
                                       .foregroundStyle(Color::white)
                                       .frame(16, 16)
                                       .background(Color::black.opacity(0.65), Circle()),
                                   [studio, url] { studio->removeAttachment(url); })
                                .buttonStyle(ButtonStyle::plain())
                                .offset(4, -4)
                                .accessibilityIdentifier("composer.removeAttachment");
        // The order of the modifiers matters: the picture is cut to the rounded shape first and
        // the remove button is laid over it afterwards. The button is shifted 4 points out of the
        // corner and would lose its edge if the clipping came last.
        chips.push_back(View(StudioAttachmentImage{ref})
                            .frame(52, 52)
                            .clipped()
                            .clipShape(thumb)
                            .overlay(remove, Alignment::topTrailing)
                            .accessibilityIdentifier("composer.attachment"));
    }
    // The top padding gives the remove buttons room, as they rise above the thumbnails.
    return ScrollView(Axes::horizontal, HStack(VAlign::center, 7, std::move(chips)).padding(Edge::top, 3))
        .scrollIndicators(Visibility::hidden);
}

// Grows with its text from one line to seven.
View StudioComposerView::textField(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    // The field has no text of its own: it reads the draft from the store and writes each edit
    // back, so a draft set elsewhere, such as by a quick prompt, shows up here.
    const Binding<std::string> draft([studio] { return studio->draft(); }, [studio](const std::string& text) { studio->draft = text; });
    // Return inserts a line break: the field has no submit action.
    return TextField(tr(lang, "Ask the studio…", "اطلب من الاستوديو…"), draft, Axis::vertical)
        .lineLimit(1, 7)
        .font(Font::system(16))
        .focused(focused)
        .padding(Edges::horizontal, 2)
        .accessibilityIdentifier("composer.text");
}

// The spacer takes the free width and so keeps the send button at the far end, away from the three
// controls.
View StudioComposerView::controlRow(Context& c, State& s) const {
    return HStack(VAlign::center, 10, {
        photoButton(c, s),
        modelMenu(c),
        optionsMenu(c),
        Spacer(),
        sendButton(c),
    });
}

// Opens the photo picker by setting the flag in State, which the picker's binding watches. The
// action keeps a pointer to that flag, so State must outlive the view. The chosen images are
// handed to photoItems and do not reach the store from here. The button works with up to two
// attachments and is disabled from the third on.
View StudioComposerView::photoButton(Context& c, State& s) const {
    const StudioStore& studio = c.env<StudioStore>();
    platform::Field<bool>* picker = &s.showPhotoPicker;
    const Binding<std::vector<std::string>> picked = photoItems;
    return Button(Image(Symbol{"plus"})
                      .font(Font::system(21))
                      .frame(30, 30)
                      .contentShape(Circle()),
                  [picker] { picker->set(true); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(studio.attachments().size() > 2)
        .accessibilityIdentifier("composer.photos")
        .photosPicker(Binding<bool>::of(s.showPhotoPicker), int(StudioStore::maxAttachments),
                      [picked](std::vector<std::string> images) { picked.set(std::move(images)); });
}

// Builds the catalog anew from the discovered models each time it is called, so newly found models
// appear with the next build. The checkmark compares ids; when the selected id is not in the
// catalog, no item is checked and the chip shows the raw id.
View StudioComposerView::modelMenu(Context& c) const {
    const AppSettings& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = resolved(settings.language());
    StudioStore* studio = &c.env<StudioStore>();
    const std::vector<TalvoModel> catalog = TalvoModel::catalog(settings.discoveredModels());
    const std::string selected = studio->selectedModelID();
    std::vector<MenuItem> items;
    for (const TalvoModel& model : catalog) {
        // The catalog is local to this call, so the action copies the id instead of referring to
        // the model.
        const std::string id = model.id;
        items.push_back(MenuItem::button(outsideText(lang == ResolvedLanguage::arabic ? model.arabicName : model.englishName),
                                         [studio, id] { studio->selectedModelID = id; })
                            .checkmark(model.id == selected));
    }
    const View label = Theme::surfaceWithHairline(HStack(VAlign::center, 5, {
                           Circle().fill(Theme::accent).frame(6, 6),
                           Text(selectedModelName(catalog, selected, lang))
                               .font(Font::system(12, Weight::medium))
                               .foregroundStyle(Color::secondary)
                               .lineLimit(1),
                           Image(Symbol{"chevron.down"}).font(Font::system(7.5, Weight::bold)).foregroundStyle(Color::tertiary),
                       })
                           .padding(Edges::horizontal, 8)
                           .frame({.height = 27}), Theme::capsule(),
                               {.fill = Theme::elevatedSurface.opacity(0.75),
                                .border = Theme::faintHairline,
                                .borderWidth = 0.7});
    return Menu(label, std::move(items)).accessibilityIdentifier("composer.model");
}

// The icon and its colour both follow anyOption, so an active option is visible without opening
// the menu.
View StudioComposerView::optionsMenu(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    const bool on = anyOption(*studio);
    // Makes one toggle from a pointer to a store field. The outer lambda may capture by reference
    // because it is called only while the menu is being built; the inner one runs later and
    // therefore copies the store pointer and the field pointer.
    const auto option = [&](const char* english, const char* arabic, platform::Field<bool> StudioStore::*field) {
        return MenuItem::toggle(tr(lang, english, arabic), (studio->*field)(), [studio, field](bool now) { (studio->*field) = now; });
    };
    return Menu(Image(Symbol{on ? "slider.horizontal.3" : "slider.horizontal.2.square"})
                    .font(Font::system(14, Weight::medium))
                    .foregroundStyle(on ? Theme::accent : Color::secondary)
                    .frame(28, 28),
                {
                    option("Web research", "بحث ويب", &StudioStore::research),
                    option("Think harder", "تفكير أعمق", &StudioStore::thinking),
                    option("Developer mode", "وضع المطور", &StudioStore::developerMode),
                })
        .accessibilityIdentifier("composer.options");
}

// One button serves both actions, and its icon, font and label follow the sending state. With
// canSend false and a turn running it is lit, shows the stop icon and stays enabled; with both
// false it is grey and disabled. The identifier is the same in both modes, so a test has to tell
// them apart by the label.
View StudioComposerView::sendButton(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    const bool sending = studio->isSending();
    const bool lit = studio->canSend() || sending;
    const FocusState<bool> focus = focused;
    return Button(Image(Symbol{sending ? "stop.fill" : "arrow.up"})
                      .font(sending ? Font::system(12, Weight::bold) : Font::system(17, Weight::semibold))
                      .foregroundStyle(lit ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary))
                      .frame(34, 34)
                      .background(lit ? ShapeStyle(Theme::accentGradient()) : ShapeStyle(Theme::surface), Circle()),
                  [studio, focus] { sendOrStop(*studio, focus); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(!sendEnabled(studio->canSend(), sending))
        .accessibilityLabel(sending ? tr(lang, "Stop", "إيقاف") : tr(lang, "Send", "إرسال"))
        .accessibilityIdentifier("composer.send");
}

}  // namespace talvo
