/*
 * Turns camera frames into a pairing payload and draws the screen around them. Each frame goes to
 * the main thread as preview and, when the decode worker is free, to decodeQRCode; a decoded text
 * returns to the main thread, where the controller filters repeats and asks the model through
 * onCode. A true answer stops the session, a false one leaves it running under a banner. Creating,
 * configuring, starting and stopping the session are jobs on one serial queue, so later steps can
 * rely on earlier ones. Callbacks from the workers hold weak references and do nothing once the
 * controller is gone.
 */
#include "TalvoChat/workspace/qr_scanner_view.h"

#include <atomic>

#include <QByteArray>
#include <QImage>

// Texts as UTF-8 std::string (the library's coming default).
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/clock.h"
#include "platform/async/main_thread.h"
#include "platform/media/serial_queue.h"
#include "platform/system/haptics.h"
#include "platform/system/scene.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::CameraAuthorization;
using Surroundings = QRScannerView::Surroundings;

namespace {

// The camera reports the same code many times a second; it is handled again only after this.
constexpr auto repeatInterval = std::chrono::milliseconds(1200);
// How long the invalid-code banner stays after the last foreign code.
constexpr auto bannerTime = std::chrono::milliseconds(1600);
// The scan line sweeps this far above and below the frame's centre.
constexpr double sweep = 104;

void haptic(const Surroundings& s, platform::Haptic h) {
    if (s.hapticsEnabled) platform::playHaptic(h);
}

}  // namespace

// Uses only its argument and locals, so the decode worker can call it without locks. An unreadable
// picture, a picture without a valid code and a code with empty text all give nullopt, which the
// caller treats as nothing seen in this frame.
std::optional<std::string> decodeQRCode(const std::string& encodedPicture) {
    QImage picture;
    // fromRawData wraps the caller's bytes without copying them, so encodedPicture has to stay
    // unchanged until loading is done.
    if (!picture.loadFromData(QByteArray::fromRawData(encodedPicture.data(), static_cast<qsizetype>(encodedPicture.size()))))
        return std::nullopt;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // The reader looks straight into gray's pixels, so gray must outlive the read. The row stride
    // is passed because QImage pads rows to a multiple of four bytes: a picture 641 pixels wide
    // has 644 bytes per row, and without the stride each row would slip three more bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid()) return std::nullopt;
    std::string text = result.text();
    if (text.empty()) return std::nullopt;  // a code object without text is ignored
    return text;
}

// ---- the controller ----

struct QRScannerController::Session {
    std::unique_ptr<platform::CameraSession> session;
    // Stays false when setInput refuses the device; viewWillAppear then leaves the session
    // stopped.
    bool configured = false;
};

// Returns before the session exists, since creating it is the first job on the session worker. The
// frame handler gets the alive token, the decode queue and the busy flag instead of this, because
// frames can still arrive while the controller is being destroyed.
QRScannerController::QRScannerController(platform::CameraSystem& system)
    : system_(system), alive_(std::make_shared<Alive>(Alive{this})), session_(std::make_shared<Session>()),
      sessionQueue_(std::make_unique<platform::SerialQueue>("app.talvo.qr.session")),
      decodeQueue_(std::make_shared<platform::SerialQueue>("app.talvo.qr.decode")) {
    std::weak_ptr<Alive> alive = alive_;
    std::weak_ptr<platform::SerialQueue> decoder = decodeQueue_;
    auto busy = std::make_shared<std::atomic<bool>>(false);
    onSession([this, alive, decoder, busy](Session& s) {
        s.session = system_.makeSession();
        s.session->setFrameHandler([alive, decoder, busy](platform::CameraFrame frame) {
            // The preview takes each frame, decoded or not. The token is checked on the main
            // thread, where the destructor also clears it, so the controller cannot vanish between
            // the check and the write.
            platform::postToMain([alive, frame] {
                if (auto a = alive.lock()) a->controller->previewFrame = frame;
            });
            // One decode at a time; frames that arrive meanwhile are skipped.
            auto queue = decoder.lock();
            // The order of the tests matters: exchange raises the flag, so it comes last. Raised
            // for an empty frame, the flag would have no decode job to lower it and decoding would
            // stop.
            if (!queue || !frame || busy->exchange(true)) return;
            queue->async([alive, frame, busy] {
                std::optional<std::string> text = decodeQRCode(*frame);
                // Lowered before the text is looked at, so a frame without a code frees the worker
                // too.
                busy->store(false);
                if (!text) return;
                platform::postToMain([alive, text = std::move(*text)] {
                    if (auto a = alive.lock()) a->controller->handleDecodedText(text);
                });
            });
        });
    });
}

// The token goes first, so results already posted to the main thread find nothing to call. The
// strong reference to the session moves into a final job; jobs queued before it can still lock
// their weak pointers, because that reference lives in the queue until they have run.
QRScannerController::~QRScannerController() {
    alive_.reset();
    sessionQueue_->async([session = std::move(session_)]() mutable {
        if (session->session) {
            session->session->setFrameHandler({});
            if (session->session->isRunning()) session->session->stop();
        }
        // Releases the capture session here on its worker, not wherever the finished job happens
        // to be destroyed.
        session.reset();
    });
    sessionQueue_.reset();
    decodeQueue_.reset();
}

void QRScannerController::onSession(std::function<void(Session&)> work) {
    std::weak_ptr<Session> weak = session_;
    sessionQueue_->async([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(*s);
    });
}

void QRScannerController::viewDidLoad() {
    auto device = platform::cameraDevice(system_, platform::CameraPosition::back);
    if (!device) return;  // no camera: the screen stays black under its overlay
    onSession([device = *device](Session& s) { s.configured = s.session->setInput(device); });
}

// isRunning is asked inside the job, when earlier starts and stops have taken effect, so two
// appearances in a row start the camera once.
void QRScannerController::viewWillAppear() {
    onSession([](Session& s) {
        if (s.configured && !s.session->isRunning()) s.session->start();
    });
}

void QRScannerController::viewWillDisappear() { stopSession(); }

void QRScannerController::stopSession() {
    onSession([](Session& s) {
        if (s.session->isRunning()) s.session->stop();
    });
}

// lastAt_ moves only when a text is handled, not when a repeat is skipped. A code held in view is
// handled at 0 ms, skipped at 400 and 800 ms, and handled again from 1200 ms on; a different text
// passes at once.
void QRScannerController::handleDecodedText(const std::string& text) {
    if (didFindCode_ || text.empty()) return;
    const auto now = platform::currentClock().now();
    if (lastAt_ && text == lastValue_ && now - *lastAt_ < repeatInterval) return;
    lastValue_ = text;
    lastAt_ = now;
    if (!onCode) return;
    // Once a code is taken, texts still on their way from the decoder are dropped at the top of
    // this method, so one scan cannot hand on two payloads.
    if (onCode(text)) {
        didFindCode_ = true;
        stopSession();
    }
}

// Waits for the two queues only; what the workers posted to the main thread runs later, when that
// thread gets to it.
void QRScannerController::waitForWorkersForTesting() {
    sessionQueue_->waitUntilIdle();
    decodeQueue_->waitUntilIdle();
}

// ---- state and actions ----

QRScannerView::Model::Model(platform::CameraSystem& camera) : CameraPermission(camera) {}

// The flag falls before the task is destroyed, so a wait that resumes during teardown leaves the
// dying field alone.
QRScannerView::Model::~Model() {
    *alive_ = false;
    invalidTask_.reset();
}

namespace {

// Holds a raw pointer to the model's field, so alive decides whether it may be used: the weak
// pointer fails once the model is gone, and a false value means it is being destroyed.
platform::Task<void> hideBannerLater(platform::Field<bool>* invalidCode, std::weak_ptr<bool> alive) {
    bool cancelled = false;
    try {
        co_await platform::sleep(bannerTime);
    } catch (const platform::Cancelled&) {
        cancelled = true;
    }
    // A newer foreign code restarted the wait; that newer task hides the banner.
    if (cancelled || platform::isCurrentTaskCancelled()) co_return;
    if (auto a = alive.lock(); a && *a) withAnimation(Animation::easeIn(0.2), [&] { invalidCode->set(false); });
}

}  // namespace

// The payload is handed on before dismiss, so the presenter has it by the time the scanner closes.
// A text that does not parse counts as a foreign code.
bool QRScannerView::Model::handleScannedText(const std::string& text, const Surroundings& s) {
    if (const auto payload = ComputerPairingPayload::fromString(text)) {
        haptic(s, platform::Haptic::notificationSuccess);
        invalidTask_.reset();
        if (s.onCode) s.onCode(*payload);
        s.dismiss();
        return true;
    }
    // A foreign code held in view comes back after about 1200 ms, sooner than the banner's 1600
    // ms, so each repeat restarts the wait and the banner stays up without flicker.
    haptic(s, platform::Haptic::notificationWarning);
    withAnimation(Animation::easeOut(0.15), [&] { invalidCode = true; });
    // Without the cancel an older wait would hide a newer banner early: with foreign codes at 0
    // and 1000 ms it would go at 1600 ms instead of 2600.
    if (invalidTask_) invalidTask_->cancel();
    invalidTask_.emplace(hideBannerLater(&invalidCode, alive_));
    return false;
}

void QRScannerView::Model::close(const Surroundings& s) {
    haptic(s, platform::Haptic::impactLight);
    s.dismiss();
}

void QRScannerView::Model::disappeared() {
    if (invalidTask_) invalidTask_->cancel();
    invalidTask_.reset();
}

// ---- layout ----

namespace {

using Model = QRScannerView::Model;

struct Texts {
    ResolvedLanguage lang;
    std::string t(std::string_view en, std::string_view ar) const { return tr(lang, en, ar); }
};

View closeButton(const Texts& tx, std::function<void()> action) {
    const View label = Image(Symbol{"xmark"})
                           .font(Font::system(14, Weight::semibold))
                           .foregroundStyle(Color::white)
                           .frame(40, 40)
                           .background(Circle().fill(Color::black.opacity(0.35)))
                           .overlay(Circle().stroke(Color::white.opacity(0.18), 0.8));
    return Button(label, std::move(action)).buttonStyle(ButtonStyle::plain()).accessibilityLabel(tx.t("Close", "إغلاق"));
}

// The clear 40 by 40 block at the end matches the close button's size, so the two spacers share
// the rest equally and the title sits in the true middle.
View topBar(const Texts& tx, const std::shared_ptr<Model>& m, const Surroundings& s) {
    return HStack(VAlign::center, {
                      closeButton(tx, [m, s] { m->close(s); }),
                      Spacer(),
                      Text(tx.t("Scan pairing code", "مسح رمز الربط"))
                          .font(Font::system(15, Weight::semibold))
                          .foregroundStyle(Color::white),
                      Spacer(),
                      Fill(Color::clear).frame(40, 40),
                  })
        .padding(Edges::horizontal, 18)
        .padding(Edge::top, 10);
}

// The sweep stays inside the frame: half of 252 is 126, so at an offset of 104 the line is still
// 22 short of the edge. Under reduced motion it rests at its starting offset, slightly dimmed.
View scanFrame(const Model& m, bool reduceMotion) {
    const View line = Fill(LinearGradient{Gradient(std::vector<Color>{Color::clear, Theme::accent, Color::clear}),
                                          UnitPoint::leading, UnitPoint::trailing})
                          .frame(216, 2)
                          .shadow(Theme::accent.opacity(0.8), 6, 0, 0)
                          .offset(0, m.scanOffset())
                          .opacity(reduceMotion ? 0.8 : 1);
    return ZStack({
        roundedBox(28).stroke(Color::white.opacity(0.92), 2).frame(252, 252),
        roundedBox(28).stroke(Theme::accent.opacity(0.35), 6).frame(260, 260).blur(6),
        line,
    });
}

View invalidBanner(const Texts& tx) {
    return HStack(VAlign::center, 6, {
                      Image(Symbol{"exclamationmark.triangle.fill"}),
                      Text(tx.t("This isn't a Talvo pairing code", "هذا الرمز ليس رمز ربط تالفو")),
                  })
        .font(Font::system(11.5, Weight::medium))
        .foregroundStyle(Color::white)
        .padding(Edges::horizontal, 12)
        .frame({.height = 32})
        .background(pill().fill(Theme::danger.opacity(0.85)))
        .transition(Transition::moved(Edge::bottom).combined(Transition::fade()));
}

View centreColumn(const Texts& tx, const Model& m, bool reduceMotion) {
    std::vector<View> parts{
        scanFrame(m, reduceMotion),
        VStack(HAlign::center, 6, {
            Text(tx.t("Point the camera at the QR code on your computer screen.",
                      "وجّه الكاميرا نحو رمز QR الظاهر على شاشة الكمبيوتر."))
                .font(Font::system(13.5, Weight::medium))
                .foregroundStyle(Color::white.opacity(0.92)),
            Text(tx.t("Workspace → Connect computer → Scan QR code", "مساحة العمل ← ربط الكمبيوتر ← مسح رمز QR"))
                .font(Font::system(10.5))
                .foregroundStyle(Color::white.opacity(0.45)),
        })
            .multilineTextAlignment(TextAlignment::center)
            .padding(Edges::horizontal, 32),
    };
    if (m.invalidCode()) parts.push_back(invalidBanner(tx));
    return VStack(HAlign::center, 20, std::move(parts));
}

View privacyRow(const Texts& tx) {
    return HStack(VAlign::center, 7, {
                      Image(Symbol{"lock.shield.fill"}),
                      Text(tx.t("The code contains your pairing token. Keep it private.",
                                "الرمز يحتوي على مفتاح الاقتران. لا تشاركه.")),
                  })
        .font(Font::system(10.5))
        .foregroundStyle(Color::white.opacity(0.45))
        .padding(Edge::bottom, 22);
}

View cameraScreen(const Texts& tx, const std::shared_ptr<Model>& m, const std::shared_ptr<QRScannerController>& controller,
                  const Surroundings& s, bool reduceMotion) {
    View picture = Fill(Color::black);
    if (controller->previewFrame())
        picture = Fill(Color::black).overlay(
            Image(ImageBytes{controller->previewFrame()}, {.resizable = true, .contentMode = ContentMode::fill}));
    std::weak_ptr<QRScannerController> weak = controller;
    std::weak_ptr<Model> weakModel = m;
    const View vignette =
        Fill(RadialGradient{Gradient(std::vector<Color>{Color::black.opacity(0), Color::black.opacity(0.1),
                                                        Color::black.opacity(0.55)}),
                            UnitPoint::center, 115, 390})
            .ignoresSafeArea()
            .allowsHitTesting(false);
    return ZStack({
        picture.clipped()
            .ignoresSafeArea()
            .onAppear([weak] {
                if (auto c = weak.lock()) c->viewWillAppear();
            })
            .onDisappear([weak] {
                if (auto c = weak.lock()) c->viewWillDisappear();
            }),
        vignette,
        VStack(HAlign::center, 0, {
            topBar(tx, m, s),
            Spacer(),
            centreColumn(tx, *m, reduceMotion),
            Spacer(),
            privacyRow(tx),
        }),
    })
        .onAppear([weakModel, reduceMotion] {
            auto model = weakModel.lock();
            if (!model || reduceMotion) return;
            // The field starts at -104, so this one assignment makes the line run down to 104 and
            // back without end, 1.8 seconds each way; no timer is involved.
            withAnimation(Animation::easeInOut(1.8).repeatForever(true), [&] { model->scanOffset = sweep; });
        });
}

}  // namespace

// The model and the controller live in State, so later builds reuse them and the camera session is
// not created anew each time.
View QRScannerView::body(Context& c, State& state) const {
    if (!state.model) state.model = std::make_shared<Model>();
    const auto& m = state.model;
    const auto* settings = c.envIf<AppSettings>();
    const Texts tx{componentLanguage(c)};
    Surroundings s{settings ? settings->hapticsEnabled() : true, c.environment().dismiss, c.environment().openURL,
                   onCode};

    const CameraScreenFrame frame{
        .lang = tx.lang, .arabicTitle = "نحتاج الكاميرا للمسح", .dismiss = s.dismiss, .openURL = s.openURL};
    std::weak_ptr<Model> weak = m;
    // The builder creates the controller on its first call, so no capture session exists until the
    // gate asks for the camera screen. It captures locals by reference and is therefore valid only
    // while body runs.
    return cameraPermissionGate(c, m, frame,
                                [&] {
                                    if (!state.controller) {
                                        state.controller = std::make_shared<QRScannerController>();
                                        state.controller->viewDidLoad();
                                    }
                                    // Set again on each build so that the handler carries the
                                    // current surroundings. If the model is gone the answer is
                                    // false, and the code does not count as taken.
                                    state.controller->onCode = [weak, s](const std::string& text) {
                                        auto model = weak.lock();
                                        return model && model->handleScannedText(text, s);
                                    };
                                    return cameraScreen(tx, m, state.controller, s, c.reduceMotion());
                                })
        .onDisappear([weak] {
            if (auto model = weak.lock()) model->disappeared();
        });
}

}  // namespace talvo
