/*
 * Runs the camera screen, from the live preview through the review of a shot to the finished
 * attachment. The view's state keeps one model across redraws, and its flags decide whether the
 * live camera, the review or the card for a missing camera is drawn. Taking a photo only posts a
 * notification; the picture or a failure comes back later through the two callbacks given to the
 * preview. A good shot fills the captured photo, which brings up the review, and from there it is
 * either cleared for a retake or encoded, handed to the caller and followed by closing the screen.
 * Button actions share the model and hold their own copy of the surroundings.
 */
#include "TalvoChat/chat_screens/camera_capture_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/image_downscaler.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/system/scene.h"
#include "platform/system/haptics.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::CameraAuthorization;
using platform::CameraPhoto;
using Surroundings = CameraCaptureView::Surroundings;

namespace {

// The model's actions send their haptics through here, so the user's setting is checked in one
// place.
void haptic(const Surroundings& s, platform::Haptic h) {
    if (s.hapticsEnabled) platform::playHaptic(h);
}

}  // namespace

// ---- state and actions ----

CameraCaptureView::Model::Model(platform::CameraSystem& camera) : CameraPermission(camera) {}

void CameraCaptureView::Model::takePhoto(const Surroundings& s) {
    // A tap is ignored while a shot is pending or a photo is under review, so one request at a
    // time is out. The pending flag is cleared by handleCapture() or cameraFailed(); until one of
    // them runs, further taps do nothing.
    if (isCapturing.peek() || captured.peek()) return;
    haptic(s, platform::Haptic::impactLight);
    withAnimation(Animation::easeOut(0.08), [&] { shutterPulse = true; });
    isCapturing = true;
    // No picture is returned here. It arrives through the callback that camera() gives to the
    // preview, which calls handleCapture().
    platform::NotificationCenter::defaultCenter().post(NotificationName::cameraCapture);
    // The white overlay stays up until the photo or a failure arrives, so it also covers the wait.
    withAnimation(Animation::easeIn(0.1), [&] { flashOverlay = true; });
}

void CameraCaptureView::Model::handleCapture(const CameraPhoto& photo, const Surroundings& s) {
    // Both sides must be at least 2 pixels. A photo of 1 by 1000 is treated like an empty one and
    // takes the failure path below.
    if (!photo.empty() && photo.width > 1 && photo.height > 1) {
        // The four changes share one animation, so the flash fades out while the review fades in,
        // and the pending flag drops only together with the photo being set. That leaves no gap in
        // which takePhoto() would accept another tap.
        withAnimation(Animation::easeOut(0.22), [&] {
            flashOverlay = false;
            shutterPulse = false;
            captured = photo;
            isCapturing = false;
        });
        haptic(s, platform::Haptic::notificationSuccess);
        return;
    }
    // The captured photo is not touched here, so the live camera stays on screen and the shutter
    // can be pressed again at once.
    withAnimation(Animation::easeOut(0.2), [&] {
        flashOverlay = false;
        shutterPulse = false;
        isCapturing = false;
    });
    haptic(s, platform::Haptic::notificationWarning);
}

// Called by the preview when the camera itself fails, which can happen with or without a shot
// pending, so the marks of a pending shot are cleared too. The raised flag makes body() draw the
// unavailable card instead of the camera, and none of the actions here lowers it again.
void CameraCaptureView::Model::cameraFailed() {
    withAnimation(Animation::easeOut(0.2), [&] {
        flashOverlay = false;
        shutterPulse = false;
        isCapturing = false;
        cameraUnavailable = true;
    });
}

void CameraCaptureView::Model::retake(const Surroundings& s) {
    haptic(s, platform::Haptic::impactLight);
    // Clearing the photo is enough to go back: camera() keeps the preview among its layers during
    // the review and only makes it transparent.
    withAnimation(Animation::easeOut(0.2), [&] { captured = std::nullopt; });
}

void CameraCaptureView::Model::usePhoto(const CameraPhoto& photo, const Surroundings& s) {
    // Encoded before anything is reported, so that a photo that cannot be attached keeps
    // the review on screen with a warning instead of closing as if it had worked.
    std::optional<DownscaledJPEG> jpeg;
    if (photo.bytes) jpeg = downscaledJPEG(std::string_view(*photo.bytes), 1600, 0.8);
    // Covers both a photo without bytes and one that could not be encoded. The return comes before
    // the callback and the dismissal, and the captured photo is left alone, so the user can still
    // retake or close.
    if (!jpeg) {
        haptic(s, platform::Haptic::notificationWarning);
        return;
    }
    haptic(s, platform::Haptic::notificationSuccess);
    // The size comes from the encoded JPEG, not from the photo, because downscaling may have
    // changed it. The type is fixed because the data has just been encoded as JPEG, whatever the
    // camera delivered.
    ImageAttachment attachment{UUID::random(), std::move(jpeg->data), "image/jpeg", jpeg->width, jpeg->height};
    // The attachment is handed over before the screen closes, so the receiver has it by the time
    // of the dismissal. Without a receiver the screen just closes.
    if (s.onCapture) s.onCapture(attachment);
    s.dismiss();
}

void CameraCaptureView::Model::flipCamera(const Surroundings& s) {
    haptic(s, platform::Haptic::selection);
    withAnimation(Animation::spring(0.42, 0.8), [&] {
        // Only the mode changes here; camera() reads it on the next draw and passes the new facing
        // to the preview.
        cameraMode = cameraMode.peek() == CameraFacing::back ? CameraFacing::front : CameraFacing::back;
    });
}

void CameraCaptureView::Model::toggleTorch(const Surroundings& s) {
    haptic(s, platform::Haptic::impactLight);
    // The model keeps no torch state and only posts the request, so the button looks the same
    // whether the light is on or off.
    platform::NotificationCenter::defaultCenter().post(NotificationName::cameraTorch);
}

// Shared by the live top bar and the review. Nothing is reported to the caller, so a photo under
// review is dropped.
void CameraCaptureView::Model::close(const Surroundings& s) {
    haptic(s, platform::Haptic::impactLight);
    s.dismiss();
}

// ---- layout ----

namespace {

using Model = CameraCaptureView::Model;

// Carries the language through the layout functions, so that the two wordings of a text stand side
// by side where it is used.
struct Texts {
    ResolvedLanguage lang;
    std::string t(std::string_view en, std::string_view ar) const { return tr(lang, en, ar); }
};

// The opacities are parameters because the backdrop differs: 0.35 and 0.18 over the live picture,
// 0.4 and 0.22 over the review. The icon has no text, so the accessibility label is what names the
// button.
View closeButton(const Texts& tx, double fillOpacity, double strokeOpacity, std::function<void()> action) {
    const View label = Image(Symbol{"xmark"})
                           .font(Font::system(14, Weight::semibold))
                           .foregroundStyle(Color::white)
                           .frame(40, 40)
                           .background(Circle().fill(Color::black.opacity(fillOpacity)))
                           .overlay(Circle().stroke(Color::white.opacity(strokeOpacity), 0.8));
    return Button(label, std::move(action)).buttonStyle(ButtonStyle::plain()).accessibilityLabel(tx.t("Close", "إغلاق"));
}

View roundControl(const std::string& symbol, double size, Color tint, Color stroke, std::string label,
                  std::function<void()> action) {
    const View face = Image(Symbol{symbol})
                          .font(Font::system(size, Weight::medium))
                          .foregroundStyle(tint)
                          .frame(52, 52)
                          .background(Circle().fill(Color::black.opacity(0.35)))
                          .overlay(Circle().stroke(stroke, 0.8));
    return Button(face, std::move(action))
        .buttonStyle(TalvoPressStyle{.scale = 0.92})
        .accessibilityLabel(std::move(label));
}

View shutter(const Texts& tx, const Model& m, std::function<void()> action) {
    const bool pulse = m.shutterPulse();
    const bool capturing = m.isCapturing();
    // During the pulse the disc shrinks from 68 to 62 and the whole label is also scaled by 0.9,
    // so the disc ends at about 56 and the 82 ring at about 74. The disc therefore shrinks more
    // than the ring, which reads as a press.
    const double inner = pulse ? 62 : 68;
    const View label = ZStack({
                           Circle().stroke(Color::white.opacity(0.35), 2.5).frame(82, 82),
                           Circle().fill(Color::white).frame(inner, inner).shadow(Color::white.opacity(0.55), 12, 0, 0),
                       })
                           .scaleEffect(pulse ? 0.9 : 1);
    // Disabling the button while a shot is pending shows the user what takePhoto() enforces with
    // its own check.
    return Button(label, std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .disabled(capturing)
        .opacity(capturing ? 0.55 : 1)
        .accessibilityLabel(tx.t("Take photo", "التقاط صورة"));
}

View review(const Texts& tx, const std::shared_ptr<Model>& m, const CameraPhoto& photo, const Surroundings& s) {
    const View retakeLabel = HStack(VAlign::center, 7, {
                                        Image(Symbol{"arrow.counterclockwise"}).font(Font::system(13, Weight::semibold)),
                                        Text(tx.t("Retake", "إعادة")).font(Font::system(14, Weight::semibold)),
                                    })
                                 .foregroundStyle(Color::white)
                                 .padding(Edges::horizontal, 16)
                                 .frame({.height = 42})
                                 .background(pill().fill(Color::black.opacity(0.4)))
                                 .overlay(pill().stroke(Color::white.opacity(0.22), 0.8));
    const View retake = Button(retakeLabel, [m, s] { m->retake(s); })
                            .buttonStyle(TalvoPressStyle{})
                            .accessibilityLabel(tx.t("Retake photo", "إعادة الالتقاط"));
    const View attachLabel = HStack(VAlign::center, 8, {
                                         Image(Symbol{"paperclip"}).font(Font::system(14, Weight::semibold)),
                                         Text(tx.t("Attach to message", "إرفاق بالرسالة")).font(Font::system(15, Weight::semibold)),
                                     })
                                  .foregroundStyle(Color::white)
                                  .frame({.maxWidth = Infinity})
                                  .frame({.height = 52})
                                  .background(roundedBox(26).fill(Theme::accentGradient()));
    // The action holds a copy of the photo being drawn, so what is attached is the picture on
    // screen, even if the model's photo has changed since.
    const View attach = Button(attachLabel, [m, photo, s] { m->usePhoto(photo, s); })
                            .buttonStyle(TalvoPressStyle{.scale = 0.97})
                            .shadow(Theme::accent.opacity(0.42), 16, 0, 6)
                            .accessibilityLabel(tx.t("Use photo", "استخدام الصورة"));
    // Layers run from back to front: black, the fitted photo, the gradient, then the buttons. The
    // gradient darkens the top and bottom so that white text stays readable over a bright photo,
    // leaves the middle clear and lets touches through.
    return ZStack({
        Fill(Color::black).ignoresSafeArea(),
        Image(ImageBytes{photo.bytes}, {.resizable = true, .contentMode = ContentMode::fit})
            .frame({.maxWidth = Infinity, .maxHeight = Infinity})
            .padding(Edges::horizontal, 6),
        Fill(LinearGradient{Gradient(std::vector<Color>{Color::black.opacity(0.45), Color::clear, Color::clear,
                                                        Color::black.opacity(0.6)}),
                            UnitPoint::top, UnitPoint::bottom})
            .ignoresSafeArea()
            .allowsHitTesting(false),
        VStack(HAlign::center, 0, {
            HStack({retake, Spacer(), closeButton(tx, 0.4, 0.22, [m, s] { m->close(s); })})
                .padding(Edges::horizontal, 18)
                .padding(Edges::top, 10),
            Spacer(),
            VStack(HAlign::center, 10, {
                attach,
                Text(tx.t("Attach it, then ask your question about the photo.", "أرفقها ثم اكتب سؤالك عن الصورة."))
                    .font(Font::system(11.5, Weight::medium))
                    .foregroundStyle(Color::white.opacity(0.55)),
            })
                .padding(Edges::horizontal, 24)
                .padding(Edges::bottom, 16),
        }),
    });
}

View camera(const Texts& tx, const std::shared_ptr<Model>& m, const Surroundings& s) {
    const auto captured = m->captured();
    std::vector<View> layers;
    // The preview is in the list in both states and only turns transparent during the review.
    // Removing it instead would tear it down for each shot and start it again on each retake.
    layers.push_back(View(CameraPreview{m->cameraMode(), [m, s](const CameraPhoto& photo) { m->handleCapture(photo, s); },
                                        [m] { m->cameraFailed(); }})
                         .ignoresSafeArea()
                         .opacity(captured ? 0 : 1));
    if (m->flashOverlay()) layers.push_back(Fill(Color::white).ignoresSafeArea().transition(Transition::fade()));
    // The raised z-index is needed because the column with the top bar is added after this layer.
    // Without it that column would lie over the review, and its hidden close button over the
    // review's own controls.
    if (captured) layers.push_back(review(tx, m, *captured, s).transition(Transition::fade()).zIndex(2));

    // The clear 40 by 40 block at the end matches the close button's size, so the two spacers come
    // out equal and the title stays centred.
    const View topBar = HStack(VAlign::center, {
                                   closeButton(tx, 0.35, 0.18, [m, s] { m->close(s); }),
                                   Spacer(),
                                   Text(tx.t("Talvo camera", "كاميرا تالفو"))
                                       .font(Font::system(15, Weight::semibold))
                                       .foregroundStyle(Color::white)
                                       .shadow(Color::black.opacity(0.4), 4, 0, 0),
                                   Spacer(),
                                   Fill(Color::clear).frame(40, 40),
                               })
                            .padding(Edges::horizontal, 18)
                            .padding(Edges::top, 10)
                            .opacity(captured ? 0 : 1);
    std::vector<View> column{topBar, Spacer()};
    // During the review the shutter, flip and flash controls are left out altogether, so none of
    // them can act on the camera behind the photo.
    if (!captured) {
        column.push_back(
            VStack(HAlign::center, 22, {
                Text(tx.t("Snap something and ask Talvo about it", "صوّر شيئًا واسأل تالفو عنه"))
                    .font(Font::system(13.5, Weight::medium))
                    .foregroundStyle(Color::white.opacity(0.92))
                    .multilineTextAlignment(TextAlignment::center)
                    .padding(Edges::horizontal, 32)
                    .shadow(Color::black.opacity(0.45), 5, 0, 0),
                HStack(VAlign::center, 44, {
                    roundControl("arrow.triangle.2.circlepath.camera", 19, Color::white, Color::white.opacity(0.18),
                                 tx.t("Flip camera", "تبديل الكاميرا"), [m, s] { m->flipCamera(s); }),
                    shutter(tx, *m, [m, s] { m->takePhoto(s); }),
                    roundControl("bolt.fill", 17, Theme::cyan, Theme::cyan.opacity(0.5), tx.t("Flash", "الفلاش"),
                                 [m, s] { m->toggleTorch(s); }),
                })
                    .padding(Edges::bottom, 8),
            })
                .padding(Edges::bottom, 14));
    }
    layers.push_back(VStack(HAlign::center, 0, std::move(column)));
    return ZStack(std::move(layers));
}

// In place of the camera where none works (none attached, busy, or its driver failed).
View unavailableCard(const Texts& tx, const Surroundings& s) {
    const View closeLabel = Text(tx.t("Close", "إغلاق"))
                                .font(Font::system(14.5, Weight::semibold))
                                .foregroundStyle(Color::white)
                                .padding(Edges::horizontal, 22)
                                .frame({.height = 44})
                                .background(pill().fill(Color::white.opacity(0.14)));
    // Only the dismiss action is copied, since this card needs no model: no photo exists here and
    // closing it plays no haptic.
    auto dismiss = s.dismiss;
    return VStack(HAlign::center, 16, {
                      Image(Symbol{"video.slash"})
                          .font(Font::system(32, Weight::light))
                          .foregroundStyle(Theme::accent)
                          .frame(72, 72)
                          .background(Circle().fill(Theme::accent.opacity(0.12))),
                      Text(tx.t("No camera available", "لا تتوفر كاميرا"))
                          .font(Font::system(21, Weight::bold, Design::rounded))
                          .foregroundStyle(Color::white),
                      Text(tx.t("Talvo couldn't open a camera on this computer. Connect one, or close any app that is "
                                "using it, then try again.",
                                "تعذّر على تالفو فتح كاميرا على هذا الكمبيوتر. صِل كاميرا أو أغلق أي تطبيق يستخدمها، "
                                "ثم حاول مرة أخرى."))
                          .font(Font::system(13))
                          .foregroundStyle(Color::white.opacity(0.6))
                          .multilineTextAlignment(TextAlignment::center)
                          .padding(Edges::horizontal, 28),
                      Button(closeLabel, [dismiss] { dismiss(); })
                          .buttonStyle(TalvoPressStyle{.scale = 0.97})
                          .padding(Edges::top, 4),
                  })
        .padding(24)
        .accessibilityIdentifier("camera.unavailable");
}

}  // namespace

View CameraCaptureView::body(Context& c, State& state) const {
    // The view is const and body() runs again on each redraw, so the model lives in the state and
    // is made only the first time. A fresh one per call would lose the captured photo and the
    // flags.
    if (!state.model) state.model = std::make_shared<Model>();
    const auto& m = state.model;
    const auto* settings = c.envIf<AppSettings>();
    const Texts tx{componentLanguage(c)};
    // Without settings in the environment, haptics default to on. The value is built anew on each
    // call and copied into the button actions, so an action uses the surroundings of the draw that
    // created it.
    Surroundings s{settings ? settings->hapticsEnabled() : true, c.environment().dismiss, c.environment().openURL,
                   onCapture};

    const CameraScreenFrame frame{
        .lang = tx.lang, .arabicTitle = "نحتاج الكاميرا للتصوير", .dismiss = s.dismiss, .openURL = s.openURL};
    // The lambda borrows body()'s locals by reference, so it must be called before body() returns
    // and never stored. The button actions made inside it copy what they need and may outlive the
    // call.
    return cameraPermissionGate(c, m, frame,
                                [&] { return m->cameraUnavailable() ? unavailableCard(tx, s) : camera(tx, m, s); });
}

}  // namespace talvo
