/*
 * Drives the chat message bar: a shared model holds the pictures, an error text and the dictation,
 * and the views below draw it and call back into it. Picked, pasted and dropped pictures all end
 * in runLoad, which downscales them in the background, while a camera photo joins the list
 * directly; both ways check the same limit. sendOrStop then passes the draft and the pictures to
 * the chat store or, for a signed-in user who cannot chat yet, to the studio. ComposerView::body
 * reads the state once per evaluation, builds the rows from it and ties the sheets, popover, alert
 * and change handlers to the model's flags.
 */
#include "TalvoChat/chat_screens/composer_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/chat_text.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/image_downscaler.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/system/scene.h"
#include "platform/system/haptics.h"
#include "platform/system/open_url.h"
#include "platform/ui/bidi.h"
#include "platform/ui/presentation.h"
#include "platform/ui/system_sheets.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace talvo {

using namespace ui;
namespace tp = talvo::platform;

ResolvedLanguage chatLanguage(const AppSettings& settings) { return resolved(settings.language()); }

// The shared gate for light taps: with haptics turned off the call does nothing. addCapturedPhoto
// tests the same setting itself because it plays a different haptic.
void chatTapHaptic(const AppSettings& settings) {
    if (settings.hapticsEnabled.peek()) tp::impactHaptic(tp::ImpactStyle::light);
}

// Both users test the result for emptiness: microphoneAlertActions leaves its settings button out,
// and openAppSettings skips the opening but still clears the error.
std::string appSettingsURL() {
    // A desktop keeps no settings page per app; the microphone permission lives with the
    // desktop's own sound settings, which no URL we may open reaches.
    return {};
}

// ---- the model ----

bool ComposerModel::canSend(const ChatStore& chat) const {
    // A draft of nothing but whitespace counts as empty, and one picture is enough without any
    // text. The same test colours and enables the send button, guards Return and is repeated
    // inside sendOrStop.
    return !chat_text::trimmed(chat.draft()).empty() || !attachments().empty();
}

// One action with four outcomes, tried in this order: stop a streaming reply, do nothing because
// there is nothing to send, move the message to the studio, or offer it to the chat store. State
// is read at the moment of the tap, not taken from the last drawing.
void ComposerModel::sendOrStop(const Environment& holders) {
    AppSettings& settings = holderIn<AppSettings>(holders);
    ChatStore& chat = holderIn<ChatStore>(holders);
    // This must come before the canSend test. The draft is usually empty while a reply streams, so
    // with the order reversed the function would return early and the stop button would do
    // nothing.
    if (chat.isStreaming.peek()) {
        chat.stopStreaming();
        chatTapHaptic(settings);
        return;
    }
    if (!canSend(chat)) return;
    // Stopped before the draft is read and cleared, because applyTranscript rewrites the whole
    // draft: a transcript arriving after the clearing would put the words just sent back into the
    // field.
    if (dictation.isListening.peek()) dictation.stop();

    // Holds only for a user with a token who still cannot chat. Without a token the code goes on
    // to chat.send, which may refuse the turn and so leave everything in place.
    if (!settings.canChat() && holderIn<AccountStore>(holders).token.peek().has_value()) {
        StudioStore& studio = holderIn<StudioStore>(holders);
        // The draft replaces whatever text the studio held, whereas the pictures are added to
        // those already there.
        studio.draft = chat.draft.peek();
        // The studio takes at most three images and refuses what it cannot use; what it
        // refused stays here so that nothing the user attached is lost.
        std::vector<ImageAttachment> refused;
        for (const ImageAttachment& image : attachments.peek()) {
            // A refusal is recognised by the list not growing. If the studio already holds one
            // picture and three are offered, the sizes go 1 to 2, 2 to 3, then stay at 3, so the
            // third is put in refused.
            const std::size_t before = studio.attachments.peek().size();
            studio.addAttachment(std::vector<std::uint8_t>(image.data.begin(), image.data.end()), "image.jpg");
            if (studio.attachments.peek().size() == before) refused.push_back(image);
        }
        chat.draft = std::string();
        // Assigned only after the loop, which is still walking the old list. When everything was
        // accepted, refused is empty and this clears the bar.
        attachments = std::move(refused);
        holderIn<AppNavigation>(holders).select(AppTab::studio);
        return;
    }

    // The store raises the scroll revision exactly when it takes the turn; a refused
    // turn (no way to chat yet) keeps the images for the next try.
    const std::int64_t revision = chat.scrollRevision.peek();
    // Taken before the send, since the send itself may create the conversation and change the
    // active id.
    const std::optional<UUID> conversationBefore = chat.activeConversationID.peek();
    chat.send(chat.draft.peek(), attachments.peek());
    if (chat.scrollRevision.peek() != revision) {
        attachments = std::vector<ImageAttachment>();
        attachError = std::string();
        // The first turn from the home screen creates the conversation: that is no switch
        // to another conversation, and the keyboard stays up for the next message.
        if (chat.activeConversationID.peek() != conversationBefore) ownConversation_ = chat.activeConversationID.peek();
    }
    // Reached after a refused turn too, so the field has the focus for the next try.
    chatTapHaptic(settings);
    focused.set(true);
}

// Starts or ends dictation. Starting fixes the text already in the field as a base, and each
// transcript then rebuilds the draft from that base through applyTranscript.
void ComposerModel::toggleDictation(const Environment& holders) {
    AppSettings& settings = holderIn<AppSettings>(holders);
    ChatStore& chat = holderIn<ChatStore>(holders);
    if (dictation.isListening.peek()) {
        dictation.stop();
        return;
    }
    // Set before start so that the first transcript already finds it. Trimming matters because
    // applyTranscript puts in its own space: "Hello " is kept as "Hello" and becomes "Hello
    // there", with a single space.
    dictationBase = std::string(chat_text::trimmed(chat.draft.peek()));
    chatTapHaptic(settings);
    const ResolvedLanguage lang = resolved(settings.language.peek());
    // The callback holds plain pointers to the store and to this model, so both have to outlive
    // any transcript still to come. The bar stops the dictation when it disappears.
    ChatStore* store = &chat;
    dictation.start(std::string(localeIdentifier(lang)), lang,
                    [this, store](const std::string& transcript) { applyTranscript(*store, transcript); });
}

void ComposerModel::toggleDeepThinking(const Environment& holders) {
    AppSettings& settings = holderIn<AppSettings>(holders);
    chatTapHaptic(settings);
    settings.deepThinking = !settings.deepThinking.peek();
}

// The transcript is joined to the stored base, not to the current draft, so each call has to carry
// everything said so far. With the base "Hello", the transcripts "how" and "how are" give "Hello
// how" and then "Hello how are"; appending to the draft would give "Hello how how are".
void ComposerModel::applyTranscript(ChatStore& chat, const std::string& transcript) {
    const std::string text(chat_text::trimmed(transcript));
    const std::string& base = dictationBase.peek();
    chat.draft = base.empty() ? text : base + " " + text;
}

namespace {
// "Open Settings" only where there is a settings page to open.
std::vector<AlertAction> microphoneAlertActions(const std::shared_ptr<ComposerModel>& m, ResolvedLanguage lang) {
    std::vector<AlertAction> actions;
    if (!appSettingsURL().empty())
        actions.push_back(
            AlertAction{tr(lang, "Open Settings", "فتح الإعدادات"), ButtonRole::none, [m] { m->openAppSettings(); }, false});
    // Clearing the error is what lets the alert return: the bar raises it when the message
    // changes, so if the old text stayed, the same failure a second time would be no change and
    // would show nothing.
    actions.push_back(AlertAction{tr(lang, "OK", "حسنًا"), ButtonRole::cancel, [m] { m->dictation.clearError(); }, false});
    return actions;
}
}  // namespace

void ComposerModel::openAppSettings() {
    if (const std::string url = appSettingsURL(); !url.empty()) tp::openURL(url);
    dictation.clearError();
}

// Picks carry no file names, and runLoad takes the missing list as a sign to skip an unreadable
// picture without a message. An empty pick returns before any load starts.
void ComposerModel::loadPickedPhotos(const AppSettings& settings, std::vector<std::string> items) {
    if (items.empty()) return;
    loads_.keep(runLoad(this, &settings, std::move(items)));
}

namespace {
std::string sheetLanguage(const AppSettings& settings) {
    return chatLanguage(settings) == ResolvedLanguage::arabic ? "ar" : "en";
}
}  // namespace

// Checks the picture before any load: a refused one only replaces the error text and leaves the
// attachments alone. An accepted one takes the same path as dropped files.
void ComposerModel::attachPastedImage(const AppSettings& settings, std::string image) {
    if (const std::optional<ui::PictureProblem> problem = ui::pictureProblem(image)) {
        attachError = ui::pictureProblemMessage(*problem, {}, sheetLanguage(settings));
        return;
    }
    std::vector<std::string> images;
    images.push_back(std::move(image));
    // The single empty name keeps the names parallel to the pictures. Because a list is present at
    // all, runLoad will report this picture if it turns out not to decode.
    offerPictures(settings, std::move(images), {std::string()}, {}, false);
}

// First half of the path for dropped files: readFiles reads and checks them in the background,
// then offerPictures applies the limit and starts the downscaling.
void ComposerModel::attachFiles(const AppSettings& settings, std::vector<std::string> paths) {
    if (paths.empty()) return;
    loads_.keep(readFiles(this, &settings, std::move(paths)));
}

// A coroutine that takes the paths by value, so they stay valid across the suspension. The model
// and the settings are plain pointers used again after it, so both must still exist when the
// reading ends.
tp::Task<void> ComposerModel::readFiles(ComposerModel* self, const AppSettings* settings, std::vector<std::string> paths) {
    const std::size_t count = self->attachments.peek().size();
    // The sizes are unsigned, so a plain subtraction with a count above the limit would wrap to a
    // huge number; the test turns that case into zero. With the limit of 4, three attached
    // pictures leave room for one.
    const std::size_t room = count >= maxAttachments ? 0 : maxAttachments - count;
    const std::string lang = sheetLanguage(*settings);
    struct Read {
        std::vector<std::string> images, names;
        std::string problem;  // the first file refused
        bool pastRoom = false;
    };
    // Files are read only until the room is filled: a drop of a whole folder's files reads four.
    auto work = [paths = std::move(paths), room, lang] {
        // Runs in the background, so it works only on its own copies of the paths, the room and
        // the language, and touches nothing of the model.
        Read r;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // Room is used up by pictures read, not by files tried. With room for two and the
            // files good, bad, good, good, the first three are opened and the fourth only sets
            // pastRoom. With no room at all, the first file already ends the loop unopened.
            if (r.images.size() == room) {
                r.pastRoom = true;
                break;
            }
            ui::PictureFile file = ui::readPicture(paths[i]);
            if (file.problem) {
                if (r.problem.empty())
                    r.problem = ui::pictureProblemMessage(*file.problem, std::filesystem::path(paths[i]).filename().string(), lang);
                continue;
            }
            // Picture and name are added together and a refused file adds neither, so the same
            // index means the same file later in runLoad.
            r.images.push_back(std::move(file.bytes));
            r.names.push_back(std::filesystem::path(paths[i]).filename().string());
        }
        return r;
    };
    Read read = co_await tp::runInBackground(std::move(work));
    // The list may have changed during the reading, so offerPictures counts the room afresh
    // instead of relying on the figure used above.
    self->offerPictures(*settings, std::move(read.images), std::move(read.names), std::move(read.problem), read.pastRoom);
}

// The common step for pasted and dropped pictures: cuts them to the room left, settles the error
// text and starts the load. With three of 4 places taken and two pictures offered, one is kept,
// the other is cut and the limit message is due.
void ComposerModel::offerPictures(const AppSettings& settings, std::vector<std::string> images, std::vector<std::string> names,
                                  std::string problem, bool pastRoom) {
    const std::size_t count = attachments.peek().size();
    const std::size_t room = count >= maxAttachments ? 0 : maxAttachments - count;
    if (images.size() > room) {
        images.resize(room);
        pastRoom = true;
    }
    // Cut along with the pictures so that the two lists stay the same length.
    names.resize(images.size());
    // A problem with a particular file wins over the general limit message, since only one text
    // can be shown.
    if (problem.empty() && pastRoom)
        problem = tr(chatLanguage(settings), "A message takes at most 4 pictures.", "تحمل الرسالة 4 صور على الأكثر.");
    // Written before runLoad starts, because that fills the text only when it is empty. It is also
    // written when there is no problem, which removes the message left by an earlier attempt.
    attachError = std::move(problem);
    if (images.empty()) return;
    loads_.keep(runLoad(this, &settings, std::move(images), std::move(names)));
}

// Covers the reading of dropped files as well as the downscaling, since both kinds of task are
// kept in the same loads_.
bool ComposerModel::isLoadingPhotos() const {
    return loads_.running();
}

// Downscales the pictures one after another and adds the results in a single change at the end, in
// the order given. The names are absent for library picks and present for pasted or dropped
// pictures, and only then does a failure produce a message.
tp::Task<void> ComposerModel::runLoad(ComposerModel* self, const AppSettings* settings, std::vector<std::string> items,
                                      std::optional<std::vector<std::string>> names) {
    const std::size_t count = self->attachments.peek().size();
    const std::size_t room = count >= maxAttachments ? 0 : maxAttachments - count;
    if (items.size() > room) items.resize(room);
    std::vector<ImageAttachment> loaded;
    std::string problem;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The bytes are moved into the job, so the item is spent after this line; what follows
        // uses only its index and name.
        auto work = [bytes = std::move(items[i])] { return downscaledJPEG(bytes, photoMaxDimension, photoQuality); };
        std::optional<DownscaledJPEG> jpeg = co_await tp::runInBackground(std::move(work));
        if (!jpeg) {
            // A header that promised a picture over data that is none (a cut-off file).
            if (names && problem.empty() && i < names->size())
                problem = ui::pictureProblemMessage(ui::PictureProblem::unreadable, (*names)[i], sheetLanguage(*settings));
            // One unreadable picture does not end the batch: the others still load.
            continue;
        }
        loaded.push_back(ImageAttachment{UUID::random(), std::move(jpeg->data), "image/jpeg", jpeg->width, jpeg->height});
    }
    // A message already showing is kept, so the one set by offerPictures, or by an attempt made
    // meanwhile, is not replaced.
    if (!problem.empty() && self->attachError.peek().empty()) self->attachError = problem;
    // Another pick or a camera photo may have landed while this one loaded: the room is
    // taken again here so the list never grows past the limit.
    if (!loaded.empty()) {
        self->attachments.mutate([&](std::vector<ImageAttachment>& list) {
            for (ImageAttachment& image : loaded) {
                // With the limit of 4, suppose two pictures were attached when a load of two
                // began. A camera photo taken meanwhile makes three, so only the first loaded
                // picture is added and the loop stops.
                if (list.size() >= maxAttachments) break;
                list.push_back(std::move(image));
            }
        });
    }
    chatTapHaptic(*settings);
}

// Checks the limit again although the camera buttons are disabled or hidden when the list is full,
// because a load can fill the last place while the camera is open. The photo is then not added and
// no success haptic plays.
void ComposerModel::addCapturedPhoto(const AppSettings& settings, ImageAttachment photo) {
    if (attachments.peek().size() >= maxAttachments) return;
    withAnimation(Animation::spring(0.35, 0.8),
                  [&] { attachments.mutate([&](std::vector<ImageAttachment>& list) { list.push_back(std::move(photo)); }); });
    if (settings.hapticsEnabled.peek()) tp::notificationHaptic(tp::NotificationFeedback::success);
}

// Removes by id, not by position, since positions may have shifted between the drawing of the tile
// and the tap. An id no longer in the list removes nothing.
void ComposerModel::removeAttachment(const AppSettings& settings, const UUID& id) {
    chatTapHaptic(settings);
    withAnimation(Animation::easeOut(0.15), [&] {
        attachments.mutate([&](std::vector<ImageAttachment>& list) {
            std::erase_if(list, [&](const ImageAttachment& a) { return a.id == id; });
        });
    });
}

// Tells a conversation the bar itself just started from a real switch. The remembered id is taken
// out on every call, so it excuses one change only: after a first send creates A, the change to A
// keeps the bar as it is, while a later change to B clears it. Testing now first makes a change to
// no conversation always clear, as two empty ids would otherwise compare equal.
void ComposerModel::activeConversationChanged(const std::optional<UUID>& now) {
    const std::optional<UUID> own = std::exchange(ownConversation_, std::nullopt);
    if (now && own == now) return;
    conversationChanged();
}

// Clears what belonged to the conversation left behind: pictures, error, focus and dictation. The
// draft lives in the chat store and is not touched here.
void ComposerModel::conversationChanged() {
    attachments = std::vector<ImageAttachment>();
    attachError = std::string();
    focused.set(false);
    dictation.stop();
}

// ---- views ----

namespace {

// The content shape makes the whole rectangle of the row take the tap, including the empty stretch
// after the text.
View toolRow(const std::string& symbol, Color tint, const std::string& title, const std::string& subtitle) {
    return HStack(VAlign::center, 13, {
               View(ToolIcon{.symbol = symbol, .tint = tint, .size = 38, .iconScale = 0.46}),
               VStack(HAlign::leading, 2, {
                   Text(title).font(Font::system(14.5, Weight::medium)).foregroundStyle(Color::primary),
                   Text(subtitle).font(Font::system(12)).foregroundStyle(Color::secondary),
               }),
               Spacer(4),
           })
        .padding(Edges::horizontal, 16)
        .frame({.height = 62})
        .contentShape(Rectangle());
}

// Drawn in the popover, which shows in the environment of the bar that presents it.
struct ToolsPanel {
    std::shared_ptr<ComposerModel> model;
    View body(Context& c) const {
        const ResolvedLanguage lang = chatLanguage(c.env<AppSettings>());
        // True from the moment the limit is reached: with 4 allowed, three pictures still leave
        // both picture rows usable and four dim and disable them. The settings row does not depend
        // on it.
        const bool full = model->attachments().size() > ComposerModel::maxAttachments - 1;
        auto m = model;
        auto photo = Button(toolRow("photo", Theme::teal, tr(lang, "From photos", "من الصور"),
                                    tr(lang, "Pick an image from your library", "اختر صورة من مكتبتك")),
                            [m] { m->showPhotoPicker = true; })
                         .buttonStyle(ButtonStyle::plain())
                         .disabled(full)
                         .opacity(full ? 0.45 : 1)
                         .accessibilityIdentifier("composer.tools.photos");
        auto camera = Button(toolRow("camera", Theme::accent, tr(lang, "Take photo", "التقاط صورة"),
                                     tr(lang, "Snap one now and attach it", "صوّر الآن وأرفقها بالرسالة")),
                             [m] {
                                 // The popover's flag is lowered before the camera's is raised, so
                                 // the full-screen camera is not asked for while the tools are
                                 // still meant to show.
                                 m->showTools = false;
                                 m->showCamera = true;
                             })
                          .buttonStyle(ButtonStyle::plain())
                          .disabled(full)
                          .opacity(full ? 0.45 : 1)
                          .accessibilityIdentifier("composer.tools.camera");
        ChatStore* chat = &c.env<ChatStore>();
        auto settings = Button(toolRow("slider.horizontal.3", Theme::violet, tr(lang, "Settings", "الإعدادات"),
                                       tr(lang, "Account, model and appearance", "الحساب، النموذج، والمظهر")),
                               [m, chat] {
                                   m->showTools = false;
                                   // The bar does not present the settings itself; it only raises
                                   // this request on the chat store.
                                   chat->settingsRequested = true;
                               })
                            .buttonStyle(ButtonStyle::plain())
                            .accessibilityIdentifier("composer.tools.settings");
        const View panel = VStack(HAlign::leading, 2, {
                   Text(tr(lang, "Add to your message", "أضف إلى رسالتك"))
                       .font(Font::system(11, Weight::semibold))
                       .foregroundStyle(Color::tertiary)
                       .textCase(TextCase::uppercase)
                       .tracking(0.5)
                       .padding(EdgeInsets{10, 16, 4, 16}),
                   photo,
                   camera,
                   Divider().padding(EdgeInsets{4, 16, 4, 16}).opacity(0.5),
                   settings,
               })
            .padding(Edge::bottom, 8)
            .frame({.width = 300});
        // The card is the popover's surface: the popover draws no plate of its own around it,
        // only its arrow, in the card's fill and hairline.
        return presentationBackground(Theme::surfaceWithHairline(panel, Theme::rounded(24), {.fill = Theme::elevatedSurface})
                                          .shadow(Color::black.opacity(0.14), 22, 0, 8)
                                          .presentationCompactAdaptation(PresentationAdaptation::popover),
                                      Color::clear, PopoverArrow{.fill = Theme::elevatedSurface, .edge = Theme::hairline});
    }
};

// The row shown while dictation runs. Its checkmark only ends the listening: the words are already
// in the draft and nothing is sent.
View listeningRow(const std::shared_ptr<ComposerModel>& model, const AppSettings& settings, ResolvedLanguage lang) {
    auto m = model;
    const AppSettings* s = &settings;
    const View row = HStack(VAlign::center, 10, {
               View(DictationWave{{14, 20, 10, 18, 12}}).frame(34, 20),
               VStack(HAlign::leading, 1, {
                   Text(tr(lang, "Talvo is listening…", "تالفو يستمع…"))
                       .font(Font::system(10.5, Weight::semibold))
                       .foregroundStyle(Theme::accent),
               }),
               Spacer(4),
               Button(Image(Symbol{"checkmark.circle.fill"}).font(Font::system(21)).foregroundStyle(Theme::accent),
                      [m, s] {
                          chatTapHaptic(*s);
                          m->dictation.stop();
                      })
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityLabel(tr(lang, "Stop recording", "إيقاف التسجيل")),
           })
        .padding(Edges::horizontal, 12)
        .padding(Edges::vertical, 8);
    return Theme::surfaceWithHairline(row, Theme::rounded(15),
                                      {.fill = Theme::accent.opacity(0.07), .border = Theme::accent.opacity(0.25)});
}

View attachmentsStrip(const std::shared_ptr<ComposerModel>& model, const AppSettings& settings, ResolvedLanguage lang) {
    auto m = model;
    const AppSettings* s = &settings;
    std::vector<View> tiles;
    const auto& list = model->attachments();
    for (const ImageAttachment& a : list) {
        std::vector<View> layers;
        // Data that is no image draws nothing here, leaving only the remove button.
        layers.push_back(Theme::surfaceWithHairline(
            Image(ImageBytes{a.data.shared()}, {.resizable = true, .contentMode = ContentMode::fill}).frame(58, 58),
            Theme::rounded(13), {.fill = std::nullopt, .clipsContent = true}));
        // Copied for the button's action, which runs later, when the list element behind the
        // reference may have moved or gone.
        const UUID id = a.id;
        layers.push_back(Button(Image(Symbol{"xmark"})
                                    .font(Font::system(8, Weight::bold))
                                    .foregroundStyle(Color::white)
                                    .frame(18, 18)
                                    .background(Circle().fill(Color::black.opacity(0.65)))
                                    .overlay(Circle().stroke(Color::white.opacity(0.25), 0.6)),
                                [m, s, id] { m->removeAttachment(*s, id); })
                             .buttonStyle(ButtonStyle::plain())
                             .accessibilityLabel(tr(lang, "Remove", "إزالة"))
                             .offset(5, -5));
        // The tile takes its identity from the attachment, not from its place in the row, so
        // removing the second of three fades out that tile and the third keeps its own.
        tiles.push_back(ZStack(Alignment::topTrailing, std::move(layers))
                            .transition(Transition::fade().combined(Transition::scaled(0.7)))
                            .id(Id(a.id.uuidString())));
    }
    // The camera tile ends the strip while there is room: with the limit of 4 it follows one to
    // three pictures and is gone at four. With none attached, body does not build the strip at
    // all.
    if (list.size() <= ComposerModel::maxAttachments - 1) {
        StrokeStyle dashed;
        dashed.lineWidth = 1;
        dashed.dash = {4, 3};
        tiles.push_back(Button(Image(Symbol{"camera"})
                                   .font(Font::system(15, Weight::medium))
                                   .foregroundStyle(Theme::accent)
                                   .frame(58, 58)
                                   .background(Theme::rounded(13).fill(Theme::accent.opacity(0.08)))
                                   .overlay(Theme::rounded(13).stroke(
                                       LinearGradient{Gradient({Theme::accent.opacity(0.5), Theme::accentViolet.opacity(0.3)}),
                                                      UnitPoint::topLeading, UnitPoint::bottomTrailing},
                                       dashed)),
                               [m, s] {
                                   chatTapHaptic(*s);
                                   m->showCamera = true;
                               })
                            .buttonStyle(TalvoPressStyle{.scale = 0.94})
                            .accessibilityLabel(tr(lang, "Take photo", "التقاط صورة"))
                            .id("composer.cameraTile"));
    }
    return ScrollView(Axes::horizontal, HStack(VAlign::center, 8, std::move(tiles))
                                            .padding(Edge::top, 4)
                                            .padding(Edge::trailing, 4))
        .scrollIndicators(Visibility::hidden);
}

// What kept the last pasted or dropped picture out, above the field.
View attachErrorRow(const std::string& problem) {
    // Fixed in height but not in width, so a long message wraps within the bar and shows in full
    // instead of being cut. The icon and the text are read out as one element.
    return HStack(VAlign::top, 6, {
               Image(Symbol{"exclamationmark.triangle.fill"}).font(Font::system(12)).foregroundStyle(Theme::danger),
               Text(problem).font(Font::system(12.5)).foregroundStyle(Theme::danger).fixedSize(false, true),
               Spacer(0),
           })
        .padding(Edges::horizontal, 4)
        .accessibilityElement(AccessibilityChildBehavior::combine)
        .accessibilityIdentifier("composer.attachError");
}

}  // namespace

// Five bars swing between 35 and 100 percent of their height. A single flip of the phase on
// appearing starts them, and the repeating animation does the rest.
View DictationWave::body(Context& c, State& s) const {
    std::vector<View> bars;
    for (int i = 0; i < 5; ++i) {
        // Fewer than five heights are allowed: a missing one counts as zero and its bar has no
        // height.
        const double full = i < int(heights.size()) ? heights[i] : 0;
        // A height of 20 swings between 7 and 20. Each bar starts 0.08 seconds after the one
        // before, so the fifth lags the first by 0.32 seconds and the row moves as a wave.
        bars.push_back(Theme::capsule()
                           .fill(Theme::accent.opacity(0.85))
                           .frame(3, s.phase ? full : full * 0.35)
                           .animation(Animation::easeInOut(0.45).repeatForever(true).delay(i * 0.08), s.phase));
    }
    const bool still = c.reduceMotion();
    return HStack(VAlign::center, 3, std::move(bars))
        .frame({.height = 20})
        .accessibilityHidden(true)
        .onAppear([&s, still] {
            // With reduced motion the phase is never flipped, so no animation starts and the bars
            // stay as first drawn.
            if (!still) s.phase = !s.phase;
        });
}

namespace {

// What the bar's parts share, read once per evaluation.
struct ComposerFacts {
    std::shared_ptr<ComposerModel> model;
    // The bar's own view: its actions find the holders in its environment when they run.
    Context bar;
    // Plain pointers to holders found in the environment. The button actions copy them and run
    // long after the evaluation is over, so the holders must outlive the bar.
    AppSettings* settings;
    ChatStore* chat;
    ResolvedLanguage lang;
    // Snapshots meant for drawing only. They may be out of date by the time of a tap, so the
    // actions ask the model and the store again.
    bool listening, streaming, canSend;
};

// The field is bound straight to the store's draft, so typing, dictated words and the clearing
// after a hand-over to the studio all show here without any copying.
View messageField(const ComposerFacts& f) {
    auto m = f.model;
    const Context bar = f.bar;
    ChatStore* chat = f.chat;
    return TextField(tr(f.lang, "Ask Talvo…", "اسأل تالفو…"), Binding<std::string>::of(chat->draft), Axis::vertical)
        .font(Font::system(16.5))
        .lineLimit(1, 8)
        // Past its eight lines the field follows the words being dictated; the bar, at its
        // full height by then, holds still.
        .keepsEndInView(f.listening)
        .focused(m->focused)
        .submitLabel(SubmitLabel::send)
        .textInputAutocapitalization(TextInputAutocapitalization::sentences)
        .padding(Edges::horizontal, 2)
        .onPasteImage([m, settings = f.settings](std::string image) { m->attachPastedImage(*settings, std::move(image)); })
        .onSubmit([m, bar, chat] {
            // The streaming test is needed because sendOrStop would take a call during a reply as
            // a request to stop it. Return therefore only sends; stopping is left to the button.
            if (m->canSend(*chat) && !chat->isStreaming.peek()) m->sendOrStop(bar.environment());
            else m->focused.set(true);  // nothing to send: Return leaves the field ready for typing
        });
}

// The plus button and the tools popover it opens.
View toolsButton(const ComposerFacts& f) {
    // The popover and the button share the showTools flag, so the plus sign, turned 45 degrees
    // into a cross while the flag is set, follows the popover however it is closed.
    auto m = f.model;
    AppSettings* settings = f.settings;
    const bool toolsShown = m->showTools();
    return Button(Image(Symbol{"plus"}).font(Font::system(22)).foregroundStyle(Color::primary).frame(32, 32).rotationEffect(toolsShown ? 45 : 0),
                  [m, settings] {
                      chatTapHaptic(*settings);
                      withAnimation(Animation::spring(0.3, 0.75), [&] { m->showTools = !m->showTools.peek(); });
                  })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityLabel(tr(f.lang, "Attach or tools", "إرفاق أو أدوات"))
        .popover(Binding<bool>::of(m->showTools), [m] { return View(ToolsPanel{m}); }, Edge::bottom);
}

// The current model; a tap opens the model picker.
View modelChip(const ComposerFacts& f) {
    auto m = f.model;
    AppSettings* settings = f.settings;
    const TalvoModel selected = settings->selectedModel();
    const View label = HStack(VAlign::center, 5, {
                               Circle().fill(colorFromHex(selected.colorHex)).frame(6, 6),
                               Text(ui::outsideText(f.lang == ResolvedLanguage::arabic ? selected.arabicName : selected.englishName))
                                   .font(Font::system(12, Weight::medium))
                                   .foregroundStyle(Color::secondary),
                               Image(Symbol{"chevron.down"}).font(Font::system(7.5, Weight::bold)).foregroundStyle(Color::tertiary),
                           })
                           .padding(Edges::horizontal, 8)
                           .frame({.height = 27});
    return Button(Theme::surfaceWithHairline(label, Theme::capsule(),
                                             {.fill = Theme::elevatedSurface.opacity(0.7), .border = Theme::faintHairline, .borderWidth = 0.7}),
                  [m, settings] {
                      chatTapHaptic(*settings);
                      // Only raises the flag; the sheet bound to it is attached in
                      // ComposerView::body.
                      m->showModelPicker = true;
                  })
        .buttonStyle(TalvoPressStyle{})
        .accessibilityLabel(tr(f.lang, "Current model", "النموذج الحالي"));
}

// The accessibility label is the same in both states and the value says On or Off, so the state
// does not depend on seeing the colour or the symbol.
View deepThinkingButton(const ComposerFacts& f) {
    auto m = f.model;
    const Context bar = f.bar;
    const bool deep = f.settings->deepThinking();
    return Button(Image(Symbol{deep ? "brain.fill" : "brain"})
                      .font(Font::system(16, Weight::medium))
                      .foregroundStyle(deep ? ShapeStyle(Theme::accent) : ShapeStyle(Color::secondary))
                      .frame(30, 30)
                      .background(Circle().fill(deep ? Theme::accent.opacity(0.12) : Color::clear))
                      .overlay(Circle().stroke(deep ? Theme::accent.opacity(0.3) : Color::clear, 0.8)),
                  [m, bar] { m->toggleDeepThinking(bar.environment()); })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityLabel(tr(f.lang, "Think harder", "تفكير أعمق"))
        .accessibilityValue(deep ? tr(f.lang, "On", "مفعّل") : tr(f.lang, "Off", "متوقف"));
}

// Disabled while a reply streams. sendOrStop ends a running dictation before it sends, so a reply
// asked for from this bar does not begin with the microphone in use.
View dictationButton(const ComposerFacts& f) {
    auto m = f.model;
    const Context bar = f.bar;
    const bool listening = f.listening;
    return Button(Image(Symbol{listening ? "waveform" : "mic"})
                      .font(Font::system(listening ? 15 : 18, Weight::medium))
                      .foregroundStyle(listening ? ShapeStyle(Theme::accent) : ShapeStyle(Color::primary))
                      .frame(32, 32)
                      .background(Circle().fill(listening ? Theme::accent.opacity(0.13) : Color::clear)),
                  [m, bar] { m->toggleDictation(bar.environment()); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(f.streaming)
        .opacity(f.streaming ? 0.4 : 1)
        .accessibilityLabel(tr(f.lang, "Dictate", "الإدخال الصوتي"));
}

// Sends, or stops the streaming reply.
View sendButton(const ComposerFacts& f) {
    auto m = f.model;
    const Context bar = f.bar;
    const bool streaming = f.streaming;
    // Streaming alone keeps the button active: the draft is usually empty during a reply, and
    // without this the stop button would be disabled just when it is needed.
    const bool active = f.canSend || streaming;
    return Button(Theme::surfaceWithHairline(Image(Symbol{streaming ? "stop.fill" : "arrow.up"})
                      .font(streaming ? Font::system(13, Weight::bold) : Font::system(18, Weight::semibold))
                      .foregroundStyle(active ? ShapeStyle(Color::white) : ShapeStyle(Color::secondary))
                      .frame(34, 34), Circle(),
                          {.fill = active ? ShapeStyle(Theme::accentGradient()) : ShapeStyle(Theme::surface),
                           .border = active ? Color::clear : Theme::hairline})
                      .shadow(active ? Theme::accent.opacity(0.3) : Color::clear, 8, 0, 3)
                      .scaleEffect(active ? 1.0 : 0.94)
                      .animation(Animation::spring(0.3, 0.72), f.canSend),
                  [m, bar] { m->sendOrStop(bar.environment()); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(!active)
        .accessibilityLabel(streaming ? tr(f.lang, "Stop response", "إيقاف الرد") : tr(f.lang, "Send", "إرسال"));
}

// The spacer takes up the spare width, keeping the tools and the model at the leading end and the
// other three buttons at the trailing end.
View buttonRow(const ComposerFacts& f) {
    return HStack(VAlign::center, 12, {toolsButton(f), modelChip(f), Spacer(2), deepThinkingButton(f), dictationButton(f), sendButton(f)});
}

}  // namespace

View ComposerView::body(Context& c, State& s) const {
    // A model handed in takes the place of the stored one on each evaluation. Otherwise one is
    // created the first time and kept in the state, so pictures and flags survive later
    // evaluations.
    if (model) s.model = model;
    if (!s.model) s.model = std::make_shared<ComposerModel>();
    const std::shared_ptr<ComposerModel> m = s.model;
    AppSettings* settings = &c.env<AppSettings>();
    ChatStore* chat = &c.env<ChatStore>();
    const ResolvedLanguage lang = chatLanguage(*settings);
    // Everything the rows need is read here once, so that all of them draw the same moment: the
    // listening row and the microphone button cannot disagree.
    const ComposerFacts facts{m, c, settings, chat, lang, m->dictation.isListening(), chat->isStreaming(), m->canSend(*chat)};
    const bool focused = m->focused.get();

    // The bar's parts, top to bottom. Each keeps its identity while the rows above come and
    // go, so that the field keeps its focus when a pasted picture brings the strip in.
    std::vector<View> rows;
    if (!m->attachments().empty()) rows.push_back(attachmentsStrip(m, *settings, lang).id("composer.strip"));
    if (!m->attachError().empty()) rows.push_back(attachErrorRow(m->attachError()).id("composer.attachError"));
    if (facts.listening) rows.push_back(listeningRow(m, *settings, lang).id("composer.listening"));
    rows.push_back(messageField(facts).id("composer.field"));
    rows.push_back(buttonRow(facts).id("composer.buttons"));
    const bool listening = facts.listening;

    // Copied into locals so that the sheet and camera closures own their content and do not reach
    // back into this view value when they run later.
    auto modelPickerContent = modelPicker;
    auto cameraContent = camera;
    // These are read during the evaluation because the change handlers below compare the value of
    // one evaluation with that of the next.
    const std::optional<UUID> activeID = chat->activeConversationID();
    const bool cameraRequested = chat->cameraRequested();
    const std::optional<std::string> dictationError = m->dictation.errorMessage();
    const platform::ScenePhase phase = c.env<platform::Scene>().phase();

    const View content = VStack(HAlign::center, 9, std::move(rows))
        .padding(Edges::horizontal, 12)
        .padding(Edges::vertical, 11)
        .animation(Animation::spring(0.35, 0.85), listening);
    // Two widths work together further down: the inner one caps the bar at 760 and the outer one
    // spreads its frame over the window, so on a 1000-wide window the bar sits in the middle
    // instead of stretching.
    return Theme::surfaceWithHairline(content, Theme::rounded(27),
                                      {.fill = Theme::raisedSurface,
                                       .border = focused ? Theme::accent.opacity(0.5) : Theme::hairline,
                                       .borderWidth = focused ? 1.2 : 0.9})
        .shadow(focused ? Theme::accent.opacity(0.12) : Color::black.opacity(0.06), focused ? 18 : 14, 0, 6)
        .animation(Animation::easeOut(0.18), focused)
        .frame({.maxWidth = 760})
        .frame({.maxWidth = Infinity})
        .padding(EdgeInsets{6, 14, 8, 14})
        .background(Fill(LinearGradient{Gradient({Theme::background.opacity(0), Theme::background}), UnitPoint::top,
                                        UnitPoint::center})
                        .ignoresSafeArea(Edge::bottom))
        // Pictures dropped anywhere on the chat screen are the bar's.
        .onDropFiles([m, settings](std::vector<std::string> paths) { m->attachFiles(*settings, std::move(paths)); },
                     DropArea::screen)
        .photosPicker(Binding<bool>::of(m->showPhotoPicker), int(ComposerModel::maxAttachments),
                      [m, settings](std::vector<std::string> picked) { m->loadPickedPhotos(*settings, std::move(picked)); })
        .onChange<std::optional<std::string>>(dictationError, [m](const std::optional<std::string>&, const std::optional<std::string>& now) {
            // Only a message raises the alert. Dismissing it clears the error, which is a change
            // too, but to nothing, and passes here without effect.
            if (now) m->showDictationError = true;
        })
        .onChange<std::optional<UUID>>(activeID, [m](const std::optional<UUID>&, const std::optional<UUID>& now) { m->activeConversationChanged(now); })
        .onChange<bool>(cameraRequested,
                  [m, chat](const bool&, const bool& now) {
                      // Lowering the request below is itself a change and calls this handler again
                      // with false; this line ends that second call. Without the lowering, a later
                      // request would be no change and would not open the camera.
                      if (!now) return;
                      chat->cameraRequested = false;
                      m->showCamera = true;
                  },
                  true)
        .onDisappear([m] { m->dictation.stop(); })
        // Leaving the foreground ends the dictation.
        .onChange<platform::ScenePhase>(phase, [m](const platform::ScenePhase&, const platform::ScenePhase& now) {
            // Tests for every phase other than active, so dictation ends as soon as the scene
            // stops being the active one.
            if (now != platform::ScenePhase::active) m->dictation.stop();
        })
        .sheet(Binding<bool>::of(m->showModelPicker),
               [modelPickerContent] {
                   // With no picker supplied the sheet comes up empty instead of calling a missing
                   // function.
                   View content = modelPickerContent ? modelPickerContent() : EmptyView();
                   return content.presentationDetents({PresentationDetent::medium, PresentationDetent::large})
                       .presentationDragIndicator(Visibility::visible);
               })
        .fullScreenCover(Binding<bool>::of(m->showCamera),
                         [cameraContent, m, settings] {
                             if (!cameraContent) return EmptyView();
                             // The camera content receives a callback and hands the finished photo
                             // to it. The photo goes through addCapturedPhoto, so the limit is
                             // checked at that moment and not when the camera was opened.
                             return cameraContent([m, settings](ImageAttachment photo) {
                                 m->addCapturedPhoto(*settings, std::move(photo));
                             });
                         })
        .alert(tr(lang, "Microphone", "الميكروفون"), Binding<bool>::of(m->showDictationError),
               microphoneAlertActions(m, lang), dictationError.value_or(std::string()));
}

}  // namespace talvo
