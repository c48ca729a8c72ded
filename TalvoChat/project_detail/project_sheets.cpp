/*
 * Builds two form sheets on a shared scrolling frame, one that publishes a project and one that
 * edits its texts. On appearing, a sheet copies the project's values into its form and clears the
 * store's error; the fields then write to the form through bindings. The main button starts a
 * detached coroutine that reads the form, awaits a ProjectsStore operation and either closes the
 * sheet or writes the outcome back to the form, which body() then shows. The coroutines share
 * ownership of the form but hold the store as a raw pointer, so the store must outlive them.
 */
#include "TalvoChat/project_detail/project_sheets.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The frame every form sheet of the page shares: a scrolling column on the background with
// an inline title and a leading button that only closes the sheet.
View formSheet(const std::string& title, const std::string& closeTitle, EnvironmentAction dismiss, double spacing,
               std::vector<View> content) {
    // The close button captures dismiss by value, so its handler stays valid after this function
    // has returned.
    const View column = ScrollView(Axes::vertical, VStack(HAlign::leading, spacing, std::move(content))
                                                       .padding(18)
                                                       .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
                            .scrollIndicators(Visibility::hidden)
                            .background(Fill(Theme::background).ignoresSafeArea())
                            .navigationTitle(title)
                            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                            .toolbar({ToolbarItem{ToolbarPlacement::navigationBarLeading,
                                                  Button(closeTitle, [dismiss] { dismiss(); })
                                                      .accessibilityIdentifier("sheet.close")}});
    return NavigationStack(column).tint(Theme::accent);
}

// The sheet closes whatever the outcome; a refusal stays in the store's error.
Task<void> unpublishAndClose(ProjectsStore* store, EnvironmentAction dismiss) {
    // Awaited before closing, so the sheet stays up while the call runs. Both parameters are
    // copies held by the coroutine, which therefore does not depend on the view that started it.
    co_await store->unpublish();
    dismiss();
}

}  // namespace

// ---- publish

const std::vector<PublishProjectSheet::Kind>& PublishProjectSheet::releaseKinds() {
    // Built on first use and kept from then on, so references to its entries stay valid. The value
    // is what the form stores and publish() sends, and it also ends the tile's accessibility
    // identifier; only the two names are ever shown.
    static const std::vector<Kind> kinds{
        {"site", "globe", "Site", "موقع"},
        {"app", "shippingbox", "App", "تطبيق"},
        {"code", "chevron.left.forwardslash.chevron.right", "Code", "شيفرة"},
        {"mixed", "square.stack.3d.up", "Mixed", "مختلط"},
    };
    return kinds;
}

// Same layout as the release kinds. The form starts on "public", so that value has to stay in this
// list for a chip to be selected when the sheet opens.
const std::vector<PublishProjectSheet::Kind>& PublishProjectSheet::visibilities() {
    static const std::vector<Kind> kinds{
        {"public", "globe", "Public", "عام"},
        {"unlisted", "link", "Unlisted", "برابط"},
    };
    return kinds;
}

// Runs on each appearance and resets only the release kind, with "app" for a project that has
// none. Visibility, label and notes keep what the form holds.
void PublishProjectSheet::fillFromProject(Form& form, const ProjectSummary& project, ProjectsStore& store) {
    form.releaseKind = project.releaseKind.value_or("app");
    // An error left by another screen would otherwise read as this sheet's failure.
    store.error = std::nullopt;
}

// The fallback is the same text as the label field's placeholder, so a field left empty sends what
// it appears to show.
std::string PublishProjectSheet::labelToSend(const std::string& label) { return label.empty() ? "v1.0.0" : label; }

// Ends in one of three ways: an address is stored in resultURL, a publish without an address
// stores an empty string there, and anything else copies the store's error. body() looks at
// whether resultURL holds a value, and publishedBlock() at whether that value is empty.
Task<void> PublishProjectSheet::publish(ProjectsStore* store, std::shared_ptr<Form> form) {
    // Noted before the await, since the store's open project may change while the call runs. With
    // no project open, a missing address without an error must not pass for a publish; it reaches
    // the last branch, which copies an empty error and shows nothing.
    const bool opened = store->detail.peek() && store->detail.peek()->project;
    const std::optional<std::string> address =
        co_await store->publish(form->releaseKind.peek(), form->visibility.peek(), labelToSend(form->label.peek()),
                                form->notes.peek());
    if (address) {
        form->resultURL = *address;
    } else if (opened && !store->error.peek()) {
        // Published, but the answer named no address: say so, with nothing to open.
        form->resultURL = std::string();
    } else {
        // Copied into the form because the banner reads the form's error, which later changes to
        // the store's error do not touch.
        form->error = store->error.peek();
    }
}

View PublishProjectSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Form> form = s.form;
    // The appear handler gets its own copy of the project, as it runs after body() has returned
    // and this sheet value may have been replaced by then.
    const ProjectSummary shown = project;

    std::vector<View> kindTiles;
    for (const Kind& kind : releaseKinds()) kindTiles.push_back(kindTile(c, form, kind));
    std::vector<View> chips;
    for (const Kind& v : visibilities()) {
        // An owned string for the tap handler to capture; the same text decides whether the chip
        // is drawn as selected.
        const std::string value = v.value;
        chips.push_back(View(TalvoChip{tr(lang, v.english, v.arabic), v.symbol, form->visibility() == value,
                                       Theme::accent, [form, value] { form->visibility = value; }})
                            .accessibilityIdentifier(std::string("publish.visibility.") + v.value));
    }
    std::vector<View> content{
        View(TalvoPageTitle{tr(lang, "Publish project", "نشر المشروع"),
                            tr(lang, "Choose the release shape, then publish.", "اختر شكل الإصدار ثم أكّد النشر."),
                            "paperplane", std::nullopt}),
        VStack(HAlign::leading, 7, {
            Text(tr(lang, "Release kind", "نوع الإصدار"))
                .font(Font::system(11, Weight::semibold))
                .foregroundStyle(Hierarchy::secondary),
            LazyVGrid({GridItem::flexible(10), GridItem::flexible(10)}, 7, std::move(kindTiles)),
        }),
        HStack(VAlign::center, 7, std::move(chips)),
        View(TalvoField{.label = tr(lang, "Label", "التسمية"), .text = Binding<std::string>::of(form->label),
                        .placeholder = "v1.0.0", .ltr = false})
            .accessibilityIdentifier("publish.label"),
        View(TalvoField{.label = tr(lang, "Release notes", "ملاحظات الإصدار"),
                        .text = Binding<std::string>::of(form->notes), .placeholder = tr(lang, "What's new?", "ما الجديد؟"),
                        .axis = Axis::vertical, .ltr = false})
            .accessibilityIdentifier("publish.notes"),
    };
    // A failed attempt sets only the error and leaves resultURL unset, so the banner appears above
    // a publish button that can be tapped again.
    if (const auto& error = form->error()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    // An empty string still counts as a result here. Once there is one, the result block takes the
    // button's place and the sheet offers no second publish.
    if (const auto& url = form->resultURL()) {
        content.push_back(publishedBlock(c, *url));
    } else {
        // The progress state comes from the store and not from this form, so it follows whatever
        // operation the store reports as running.
        content.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Publish now", "نشر الآن"), .icon = "paperplane.fill",
                                                  .loading = store->isMutating(),
                                                  .action = [store, form] { publish(store, form).detach(); }})
                              .accessibilityIdentifier("publish.now"));
    }
    // The bar title is empty because the heading is the TalvoPageTitle at the top of the content.
    return formSheet("", tr(lang, "Close", "إغلاق"), c.environment().dismiss, 14, std::move(content))
        .onAppear([form, shown, store] { fillFromProject(*form, shown, *store); });
}

// Selection is worked out by comparing the form's kind with the tile's value. A project whose kind
// is not in releaseKinds() therefore lights no tile, and that kind is still what publish() sends
// until a tile is tapped.
View PublishProjectSheet::kindTile(Context& c, const std::shared_ptr<Form>& form, const Kind& kind) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const bool selected = form->releaseKind() == kind.value;
    const std::string value = kind.value;
    // Both branches are wrapped in ShapeStyle because a conditional expression needs one common
    // type, and a Color and a Hierarchy value are different types.
    const ShapeStyle ink = selected ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::primary);
    // Equal minimum and maximum heights fix the tile at 38, while the width fills the grid column.
    // The border is turned clear on a selected tile instead of being left out.
    const View label = Theme::surfaceWithHairline(HStack(VAlign::center, 6, {
                           Image(Symbol{kind.symbol}).font(Font::system(11, Weight::semibold)),
                           Text(tr(lang, kind.english, kind.arabic)).font(Font::system(12, Weight::semibold)),
                       })
                           .foregroundStyle(ink)
                           .frame({.maxWidth = Infinity, .minHeight = 38, .maxHeight = 38}), roundedBox(12),
                               {.fill = selected ? Theme::accent : Theme::surface,
                                .border = selected ? Color::clear : Theme::hairline});
    return Button(label, [form, value] { form->releaseKind = value; })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier(std::string("publish.kind.") + kind.value);
}

// Used by body() once a publish has a result. The address and its button need a non-empty URL,
// while Unpublish is offered in both cases.
View PublishProjectSheet::publishedBlock(Context& c, const std::string& url) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const EnvironmentAction dismiss = c.environment().dismiss;
    std::vector<View> block{View(TalvoNoticeBanner{tr(lang, "Published.", "تم النشر."), Theme::success})};
    if (!url.empty()) {
        const OpenURLAction open = c.environment().openURL;
        const std::optional<std::string> target = projectLinkURL(store->api(), url);
        block.push_back(Text(url)
                            .font(Font::system(10.5, Weight::regular, Design::monospaced))
                            .foregroundStyle(Hierarchy::secondary)
                            .textSelection(TextSelection::enabled));
        block.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Open link", "فتح الرابط"), .icon = "safari",
                                                .action = [open, target] {
                                                    if (target) open(*target);
                                                }})
                            .accessibilityIdentifier("publish.open"));
    }
    block.push_back(Button(Text(tr(lang, "Unpublish", "إلغاء النشر"))
                               .font(Font::system(12, Weight::semibold))
                               .foregroundStyle(Theme::danger),
                           [store, dismiss] { unpublishAndClose(store, dismiss).detach(); })
                        .buttonStyle(ButtonStyle::plain())
                        .accessibilityIdentifier("publish.unpublish"));
    return VStack(HAlign::leading, 14, std::move(block));
}

// ---- edit details

void EditProjectSheet::fillFromProject(Form& form, const ProjectSummary& project, ProjectsStore& store) {
    form.title = project.title;
    form.summary = project.summary.value_or("");
    form.description = project.description.value_or("");
    // Cleared so that an error copied by save() comes from this sheet's own attempt.
    store.error = std::nullopt;
}

// Sends all three texts whether or not they were changed. On failure the sheet stays open with the
// typed text intact and the store's error in the form.
Task<void> EditProjectSheet::save(ProjectsStore* store, std::shared_ptr<Form> form, EnvironmentAction dismiss) {
    const bool saved = co_await store->updateDetails(form->title.peek(), form->summary.peek(), form->description.peek());
    if (saved) dismiss();
    else form->error = store->error.peek();
}

View EditProjectSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Form> form = s.form;
    const ProjectSummary shown = project;
    const EnvironmentAction dismiss = c.environment().dismiss;
    std::vector<View> content{
        View(TalvoField{.label = tr(lang, "Title", "الاسم"), .text = Binding<std::string>::of(form->title), .ltr = false})
            .accessibilityIdentifier("edit.title"),
        View(TalvoField{.label = tr(lang, "Summary", "الملخص"), .text = Binding<std::string>::of(form->summary),
                        .axis = Axis::vertical, .ltr = false})
            .accessibilityIdentifier("edit.summary"),
        View(TalvoField{.label = tr(lang, "Description", "الوصف"), .text = Binding<std::string>::of(form->description),
                        .axis = Axis::vertical, .ltr = false})
            .accessibilityIdentifier("edit.description"),
    };
    if (const auto& error = form->error()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    // dismiss goes into the coroutine by value, because save() calls it only after the store has
    // answered.
    content.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Save", "حفظ"), .icon = "checkmark", .loading = store->isMutating(),
                                              .action = [store, form, dismiss] { save(store, form, dismiss).detach(); }})
                          .accessibilityIdentifier("edit.save"));
    // Cancel needs no undo step: until Save is tapped, the fields have written only to the form,
    // never to the store.
    return formSheet(tr(lang, "Edit project", "تعديل المشروع"), tr(lang, "Cancel", "إلغاء"), dismiss, 13,
                     std::move(content))
        .onAppear([form, shown, store] { fillFromProject(*form, shown, *store); });
}

}  // namespace talvo
