/*
 * Builds a project's settings page as a column of cards and runs the edits, uploads and removals
 * started from them. Assets, domains, users and builds are read from ProjectsStore, while field
 * texts, picker flags, design choices and the notice live in a shared Model. A tap either sets a
 * flag that opens a picker or a sheet, or starts a detached store call. Saved details and finished
 * uploads write a notice into the model, which body() shows below the cards, after the store's
 * error. Tasks share ownership of the model but hold the store as a raw pointer, so the store must
 * outlive them.
 */
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/image_downscaler.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/ui/bidi.h"
#include "platform/async/clock.h"
#include "platform/system/haptics.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/system_sheets.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Photos are re-encoded to this longest side and quality before they travel.
constexpr double uploadMaxDimension = 2000;
constexpr double uploadQuality = 0.85;

using Model = ProjectSettingsTab::Model;

// The inner frame takes the full width and aligns to the leading edge, so a card with narrow
// content is as wide as the others.
View card(std::vector<View> items) {
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(items))
                                  .frame({.maxWidth = Infinity, .alignment = Alignment::leading})});
}

View note(const std::string& text) { return Text(text).font(Font::system(11)).foregroundStyle(Hierarchy::secondary); }

// Lists repeat this button once per row, so callers end the identifier with the row's id or domain
// to keep the buttons distinct.
View trashButton(std::function<void()> action, const std::string& identifier) {
    return Button(Image(Symbol{"trash"}).font(Font::system(11)).foregroundStyle(Theme::danger), std::move(action),
                  ButtonRole::destructive)
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier(identifier);
}

// A one-line field on the inset surface (domain, branch, commit message).
View insetField(const std::string& placeholder, Binding<std::string> text, double height, double inset) {
    // The order matters: padding comes before the background, so the inset lies inside the filled
    // surface and not around it.
    return TextField(placeholder, std::move(text))
        .padding(Edges::horizontal, inset)
        .frame({.height = height})
        .background(RoundedRectangle(10, RoundedCornerStyle::continuous).fill(Theme::insetSurface));
}

// Serves the coroutines, which have no Context to read the language from and pass
// resolvedLanguageFromDefaults() instead.
std::string text(ResolvedLanguage lang, const char* english, const char* arabic) { return tr(lang, english, arabic); }

// Sends all three texts, changed or not. A failure writes no notice here; it shows through the
// store's error banner in body(), and the typed text stays in the model.
Task<void> saveDetails(ProjectsStore* store, std::shared_ptr<Model> model) {
    const bool saved = co_await store->updateDetails(model->title.peek(), model->summary.peek(), model->description.peek());
    // The language is looked up after the await, so the notice follows the setting in force when
    // the save ended.
    if (saved) model->notice = text(resolvedLanguageFromDefaults(), "Details saved.", "حُفظت التفاصيل.");
}

}  // namespace

// Runs each time the tab appears and replaces unsaved text in the three detail fields. The new
// domain, branch and commit message are not touched.
void ProjectSettingsTab::fillFromProject(Model& model, const ProjectSummary& project,
                                         const std::optional<JSONValue>& designSettings) {
    model.title = project.title;
    model.summary = project.summary.value_or("");
    model.description = project.description.value_or("");
    // Without settings, the chips and the toggle keep their current state, which for a new model
    // is "balanced" and on.
    if (!designSettings) return;
    const JSONValue* effort = designSettings->member("effort");
    // A missing "effort" member and one without scalar text both give "balanced". A text that is
    // not among designEfforts is kept as it is, and then no chip is selected.
    model.effort = effort ? effort->scalarText().value_or("balanced") : std::string("balanced");
    // Only a Boolean or a number can turn the review off; any other value leaves it on.
    bool enabled = true;
    if (const JSONValue* flag = designSettings->member("enabled")) {
        // The Boolean is tried first, then the number: false and 0 turn the review off, 0.5 leaves
        // it on, and so does the string "false", which is neither.
        if (const bool* b = flag->boolPayload()) enabled = *b;
        else if (const double* n = flag->number()) enabled = *n != 0;
    }
    model.visionEnabled = enabled;
}

// The time is in whole seconds: 1700000000 gives "screenshot-1700000000.jpg".
std::string ProjectSettingsTab::screenshotName(std::int64_t unixSeconds) {
    return "screenshot-" + std::to_string(unixSeconds) + ".jpg";
}

// Each upload is awaited before the next picture is encoded, so one batch has at most one upload
// running. The images are a by-value parameter and live in the coroutine frame, which keeps the
// loop's references valid across the awaits.
Task<void> ProjectSettingsTab::uploadPickedImages(ProjectsStore* store, std::shared_ptr<Model> model,
                                                  std::vector<std::string> images, std::string role) {
    for (const std::string& image : images) {
        // A picture that does not decode or encode is skipped without a word.
        const std::optional<DownscaledJPEG> jpeg = downscaledJPEG(image, uploadMaxDimension, uploadQuality);
        if (!jpeg) continue;
        // Read inside the loop, so a screenshot's name carries the time its own upload began and
        // not the time of picking. The cast drops the fraction of a second.
        const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                         platform::currentClock().wallTime().time_since_epoch())
                                         .count();
        // A cover has a fixed name, and every other role gets the timed one. The role itself is
        // passed on unchanged.
        const std::string name = role == "cover" ? "cover.jpg" : screenshotName(seconds);
        // The string is built from an iterator range, so zero bytes inside the JPEG data are kept
        // and do not end it early.
        const bool uploaded =
            co_await store->uploadAsset(std::string(jpeg->data.begin(), jpeg->data.end()), name, role);
        // One failed upload does not stop the batch; the remaining pictures are still tried.
        if (!uploaded) continue;
        // Notice and haptic come once per uploaded picture, so five shots that all succeed give
        // five haptics and the same notice text each time.
        model->notice = text(resolvedLanguageFromDefaults(), "Asset uploaded.", "رُفع الأصل.");
        platform::notificationHaptic(platform::NotificationFeedback::success);
    }
}

// Unlike picked photos, the file's bytes go up without re-encoding, under the file's own name and
// the role "download".
Task<void> ProjectSettingsTab::importDownload(ProjectsStore* store, std::shared_ptr<Model> model, FileImportResult result) {
    // A cancelled importer or an unreadable file says nothing.
    if (!result.ok) co_return;
    const std::string name = result.name;
    // The bytes are moved out to spare a copy of the whole file, so result.bytes must not be read
    // after this.
    const bool uploaded = co_await store->uploadAsset(std::move(result.bytes), name, "download");
    if (!uploaded) co_return;
    model->notice = text(resolvedLanguageFromDefaults(), "File uploaded.", "رُفع الملف.");
    platform::notificationHaptic(platform::NotificationFeedback::success);
}

// Works on the trimmed text, so " example.com " is sent as "example.com" and a field with nothing
// but blanks starts no call.
Task<void> ProjectSettingsTab::submitDomain(ProjectsStore* store, std::shared_ptr<Model> model) {
    const std::string domain = trimmed(model->newDomain.peek());
    if (domain.empty()) co_return;
    co_await store->addDomain(domain);
    // Emptied only after the call has ended, so the domain stays visible in the field while it
    // runs.
    model->newDomain = std::string();
}

View ProjectSettingsTab::body(Context& c, State& s) const {
    // The same store in two forms: a const reference for reading while the view is built, and a
    // pointer that the handlers below can capture.
    const ProjectsStore& store = c.env<ProjectsStore>();
    ProjectsStore* projects = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = s.model;
    std::vector<View> column{
        card({detailsSection(c, model)}),
        card({assetsSection(c, model)}),
        card({domainsSection(c, model)}),
        card({usersSection(c)}),
        card({githubSection(c, model)}),
        card({designReviewSection(c, model)}),
        card({dangerZoneSection(c)}),
    };
    // The two banners have separate sources, failures from the store and successes from the model,
    // so both can be on screen at once.
    if (const auto& error = store.error()) column.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& notice = model->notice()) column.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    // A copy for the appear handler, which runs after body() has returned.
    const ProjectSummary shown = project;
    // The pickers are attached to the whole scroll view, not to the buttons that open them. The
    // asset buttons only set a model flag, and the picker bound to that flag reacts. Design
    // settings are read when the handler runs, so it gets what the store holds at that moment.
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(column))
                                          .padding(Edges::horizontal, 16)
                                          .padding(Edge::bottom, 30))
        .scrollIndicators(Visibility::hidden)
        .onAppear([model, shown, projects] { fillFromProject(*model, shown, projects->designSettings.peek()); })
        .photosPicker(Binding<bool>::of(model->showCoverPicker), 1,
                      [projects, model](std::vector<std::string> images) {
                          // An empty list means nothing was picked, so no task is started. The
                          // check must also stay ahead of the resize, which would turn an empty
                          // list into one holding an empty picture.
                          if (images.empty()) return;
                          // The picker is already limited to one image; this keeps the cover to a
                          // single upload even if more were handed over.
                          images.resize(1);
                          uploadPickedImages(projects, model, std::move(images), "cover").detach();
                      })
        .photosPicker(Binding<bool>::of(model->showShotsPicker), 5,
                      [projects, model](std::vector<std::string> images) {
                          // Up to five pictures, the picker's limit, go into one task and are
                          // therefore uploaded in turn.
                          if (images.empty()) return;
                          uploadPickedImages(projects, model, std::move(images), "screenshot").detach();
                      })
        .fileImporter(Binding<bool>::of(model->showFileImporter), [projects, model](FileImportResult result) {
            // Moved in because the result carries the file's bytes. Cancelled imports are passed
            // along too, as importDownload() does that check itself.
            importDownload(projects, model, std::move(result)).detach();
        });
}

// Typing changes only the model; nothing reaches the store until Save starts saveDetails(). The
// fields' ltr flag follows the interface language, so it is false for Arabic and true for English.
View ProjectSettingsTab::detailsSection(Context& c, const std::shared_ptr<Model>& m) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = m;
    return VStack(HAlign::leading, 9, {
        View(TalvoSectionHeader{.title = tr(lang, "Details", "التفاصيل")}),
        View(TalvoField{.label = tr(lang, "Title", "الاسم"), .text = Binding<std::string>::of(m->title), .ltr = !isRightToLeft(lang)})
            .accessibilityIdentifier("settings.title"),
        View(TalvoField{.label = tr(lang, "Summary", "الملخص"), .text = Binding<std::string>::of(m->summary),
                        .axis = Axis::vertical, .ltr = !isRightToLeft(lang)})
            .accessibilityIdentifier("settings.summary"),
        View(TalvoField{.label = tr(lang, "Description", "الوصف"), .text = Binding<std::string>::of(m->description),
                        .axis = Axis::vertical, .ltr = !isRightToLeft(lang)})
            .accessibilityIdentifier("settings.description"),
        View(TalvoPrimaryButton{.title = tr(lang, "Save", "حفظ"), .icon = "checkmark", .loading = store->isMutating(),
                                .action = [store, model] { saveDetails(store, model).detach(); }})
            .accessibilityIdentifier("settings.save"),
    });
}

View ProjectSettingsTab::assetsSection(Context& c, const std::shared_ptr<Model>& m) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& assets = c.env<ProjectsStore>().assets();
    // Draws the capsule only. The opener lambda below turns it into a button, so the three picker
    // buttons share one look.
    const auto pickerLabel = [](const std::string& title, const std::string& icon) {
        return HStack(VAlign::center, 4, {
                   Image(Symbol{icon}).font(Font::system(9.5)),
                   Text(title).font(Font::system(10.5, Weight::semibold)),
               })
            .foregroundStyle(Theme::accent)
            .padding(Edges::horizontal, 9)
            .frame({.height = 30})
            .background(Capsule().fill(Theme::accent.opacity(0.09)));
    };
    // Capturing by reference works because opener is called only while this function runs. The
    // button's own handler outlives it and captures just the flag pointer, which points into the
    // model, so the view state has to keep that model alive.
    const auto opener = [&](platform::Field<bool>* flag, const std::string& title, const std::string& icon,
                            const std::string& id) {
        return Button(pickerLabel(title, icon), [flag] { flag->set(true); })
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier(id);
    };
    std::vector<View> items{
        View(TalvoSectionHeader{.title = tr(lang, "Assets", "الأصول"),
                                .subtitle = tr(lang, "Cover, screenshots and downloads.", "غطاء، لقطات، وملفات تنزيل.")}),
        HStack(VAlign::center, 7, {
            opener(&m->showCoverPicker, tr(lang, "Cover", "غلاف"), "photo", "settings.cover"),
            opener(&m->showShotsPicker, tr(lang, "Shots", "لقطات"), "photo.stack", "settings.shots"),
            opener(&m->showFileImporter, tr(lang, "Download", "تنزيل"), "doc.badge.plus", "settings.download"),
            Spacer(),
        }),
    };
    if (assets.empty()) items.push_back(note(tr(lang, "No assets uploaded.", "لا أصول مرفوعة.")));
    // Rows are keyed by asset id and not by position, so a deletion does not hand one asset's row
    // to the next.
    for (const ProjectAsset& asset : assets) items.push_back(assetRow(c, asset).id(Id(asset.id)));
    return VStack(HAlign::leading, 9, std::move(items));
}

View ProjectSettingsTab::assetRow(Context& c, const ProjectAsset& asset) const {
    ProjectsStore* store = &c.env<ProjectsStore>();
    return HStack(VAlign::center, 7, {
        Image(Symbol{asset.role == "cover" ? "photo" : "doc"}).font(Font::system(11)).foregroundStyle(Hierarchy::secondary),
        VStack(HAlign::leading, 1, {
            Text(asset.filename.value_or(asset.id)).font(Font::system(11, Weight::medium)).lineLimit(1),
            Text(asset.role.value_or("") + " · " + projectSizeText(asset.size))
                .font(Font::system(9))
                .foregroundStyle(Hierarchy::tertiary),
        }),
        Spacer(),
        trashButton([store, asset] { store->deleteAsset(asset).detach(); }, "settings.asset.delete." + asset.id),
    });
}

View ProjectSettingsTab::domainsSection(Context& c, const std::shared_ptr<Model>& m) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = m;
    // Capitals and autocorrection are switched off because they would alter a typed host name, and
    // the field runs left to right even in the Arabic interface.
    std::vector<View> items{
        View(TalvoSectionHeader{.title = tr(lang, "Domains", "النطاقات")}),
        HStack(VAlign::center, 7, {
            insetField("example.com", Binding<std::string>::of(m->newDomain), 36, 10)
                .font(Font::system(12.5))
                .textInputAutocapitalization(TextInputAutocapitalization::never)
                .autocorrectionDisabled()
                .keyboardType(KeyboardType::URL)
                .environment(LayoutDirection::leftToRight)
                .accessibilityIdentifier("settings.domain"),
            Button(Text(tr(lang, "Add", "إضافة")).font(Font::system(11.5, Weight::semibold)).foregroundStyle(Theme::accent),
                   [store, model] { submitDomain(store, model).detach(); })
                .buttonStyle(ButtonStyle::plain())
                .accessibilityIdentifier("settings.domain.add"),
        }),
    };
    const auto& domains = store->domains();
    if (domains.empty()) items.push_back(note(tr(lang, "No custom domains.", "لا نطاقات مخصصة.")));
    // A domain without a status reads "pending". The name serves as row key and as the end of the
    // remove button's identifier, so it has to be unique within the list.
    for (const ProjectDomain& domain : domains)
        items.push_back(HStack(VAlign::center, {
                                   VStack(HAlign::leading, 1, {
                                       Text(domain.domain).font(Font::system(11.5, Weight::regular, Design::monospaced)),
                                       Text(domain.status.value_or("pending"))
                                           .font(Font::system(9))
                                           .foregroundStyle(Hierarchy::tertiary),
                                   }),
                                   Spacer(),
                                   trashButton([store, domain] { store->removeDomain(domain).detach(); },
                                               "settings.domain.remove." + domain.domain),
                               })
                            .id(Id(domain.domain)));
    return VStack(HAlign::leading, 9, std::move(items));
}

View ProjectSettingsTab::usersSection(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "Project users", "مستخدمو المشروع")})};
    const auto& users = store->projectUsers();
    if (users.empty()) items.push_back(note(tr(lang, "No app users yet.", "لا مستخدمين مسجلين في التطبيق.")));
    // A user without an email is listed by id, and a missing username leaves the second line
    // empty. Revoke and delete are separate store calls, and each handler keeps its own copy of
    // the user, so it does not depend on the store's list staying unchanged until the tap.
    for (const ProjectUser& user : users)
        items.push_back(HStack(VAlign::center, {
                                   VStack(HAlign::leading, 1, {
                                       Text(outsideText(user.email.value_or(user.id))).font(Font::system(11.5)),
                                       Text(user.username.value_or("")).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary),
                                   }),
                                   Spacer(),
                                   Button(Text(tr(lang, "Revoke", "إبطال")).font(Font::system(10)),
                                          [store, user] { store->revokeUser(user).detach(); })
                                       .accessibilityIdentifier("settings.user.revoke." + user.id),
                                   trashButton([store, user] { store->deleteUser(user).detach(); },
                                               "settings.user.delete." + user.id),
                               })
                            .id(Id(user.id)));
    return VStack(HAlign::leading, 9, std::move(items));
}

View ProjectSettingsTab::githubSection(Context& c, const std::shared_ptr<Model>& m) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = m;
    // Both buttons only start store calls. The build kind is fixed to "site" here and does not
    // depend on the project's release kind.
    std::vector<View> items{
        View(TalvoSectionHeader{.title = "GitHub", .subtitle = tr(lang, "Build and push from the workspace.", "بناء ودفع من مساحة العمل.")}),
        HStack(VAlign::center, 7, {
            View(TalvoSecondaryButton{tr(lang, "Build status", "حالة البناء"), "arrow.clockwise", std::nullopt,
                                      [store] { store->loadGitHubBuilds().detach(); }})
                .accessibilityIdentifier("settings.github.status"),
            View(TalvoSecondaryButton{tr(lang, "Start build", "بدء بناء"), "hammer", std::nullopt,
                                      [store] { store->startGitHubBuild("site").detach(); }})
                .accessibilityIdentifier("settings.github.build"),
        }),
    };
    // Left out until the store holds a build answer; there is no placeholder for the empty case.
    if (const auto& builds = store->githubBuilds()) items.push_back(View(TalvoJSONView{*builds, 160}));
    // Push reads branch and message at the tap, not when the view was built, so the latest text is
    // sent. Both go out exactly as typed, without trimming or an empty check; the branch starts as
    // "main".
    items.push_back(HStack(VAlign::center, 7, {
        insetField(tr(lang, "Branch", "الفرع"), Binding<std::string>::of(m->buildBranch), 34, 9)
            .font(Font::system(11.5, Weight::regular, Design::monospaced))
            .textInputAutocapitalization(TextInputAutocapitalization::never)
            .autocorrectionDisabled()
            .accessibilityIdentifier("settings.github.branch"),
        insetField(tr(lang, "Commit message", "رسالة الدفع"), Binding<std::string>::of(m->pushMessage), 34, 9)
            .font(Font::system(11.5))
            .accessibilityIdentifier("settings.github.message"),
        Button(Text(tr(lang, "Push", "دفع")).font(Font::system(11, Weight::semibold)).foregroundStyle(Theme::accent),
               [store, model] { store->pushToGitHub(model->buildBranch.peek(), model->pushMessage.peek()).detach(); })
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("settings.github.push"),
    }));
    return VStack(HAlign::leading, 9, std::move(items));
}

// Two controls save at once, with no Save button. Each updates the model first, so the chip or
// switch changes without waiting for the store, and then sends only its own setting.
View ProjectSettingsTab::designReviewSection(Context& c, const std::shared_ptr<Model>& m) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = m;
    std::vector<View> chips;
    for (const char* effort : designEfforts) {
        const std::string value = effort;
        // The value is at once the chip's title, the saved setting and the end of its identifier,
        // which is why it is not translated.
        chips.push_back(View(TalvoChip{value, "gauge", m->effort() == value, Theme::accent,
                                       [store, model, value] {
                                           model->effort = value;
                                           // The second argument is left empty because this tap
                                           // concerns the effort alone; the toggle below does the
                                           // reverse.
                                           store->saveDesignSettings(value, std::nullopt).detach();
                                       }})
                            .accessibilityIdentifier("settings.effort." + value));
    }
    // Written by hand instead of with Binding::of because flipping the switch must also save.
    // fillFromProject() writes the field directly, past this setter, so loading the settings does
    // not send them back.
    const Binding<bool> vision([model] { return model->visionEnabled(); },
                               [store, model](const bool& on) {
                                   model->visionEnabled = on;
                                   store->saveDesignSettings(std::nullopt, on).detach();
                               });
    return VStack(HAlign::leading, 9, {
        View(TalvoSectionHeader{.title = tr(lang, "Design review", "مراجعة التصميم"),
                                .subtitle = tr(lang, "The agent's visual review effort after builds.", "جودة مراجعة الوكيل بعد البناء.")}),
        HStack(VAlign::center, 7, std::move(chips)),
        Toggle(Text(tr(lang, "Visual review", "مراجعة بصرية")).font(Font::system(11.5)), vision)
            .tint(Theme::accent)
            .accessibilityIdentifier("settings.vision"),
    });
}

// Deletes nothing itself. It sets the showDelete flag handed in by the page, which presents the
// next step.
View ProjectSettingsTab::dangerZoneSection(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // A copy of the binding for the handler, so that a tap does not reach back into this tab
    // value.
    const Binding<bool> confirm = showDelete;
    return VStack(HAlign::leading, 9, {
        View(TalvoSectionHeader{.title = tr(lang, "Danger zone", "منطقة الخطر")}),
        View(TalvoSecondaryButton{tr(lang, "Delete project", "حذف المشروع"), "trash", ButtonRole::destructive,
                                  [confirm] { confirm.set(true); }})
            .accessibilityIdentifier("settings.delete"),
    });
}

}  // namespace talvo
