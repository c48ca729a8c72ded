/*
 * Pairs the phone with a computer, either through the cloud with a short code or directly with an
 * address and token. Typed, scanned, pasted and opened links end up in the Model's fields; a link
 * from the scanner, the paste button or the store's pending slot also sets `confirmation`, whose
 * card waits for one tap. Both ways of pairing run through runPairing(), which lasts beyond the
 * sheet and writes back only while the model's flag is alive. The layout functions read a Screen
 * during body() and hand taps to the Model, while the ComputerStore holds the connection and tells
 * whether a pairing is running.
 */
#include "TalvoChat/workspace/computer_connect_view.h"

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/qr_scanner_view.h"
#include "platform/net/url_parts.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/bidi.h"
#include "platform/ui/navigation.h"
#include "platform/ui/progress.h"
#include "talvo_build_config.h"

namespace talvo {

using namespace ui;
using Model = ComputerConnectView::Model;
using Surroundings = ComputerConnectView::Surroundings;
using Field = ComputerConnectView::Field;

namespace {

// The example address of the address field and of the invalid-address text.
constexpr const char* addressPlaceholder = "http://192.168.1.20:4317";
constexpr const char* tokenPlaceholder = "tc_pair_…";
constexpr const char* codePlaceholder = "ABCD-EFGH";

// The setting was read when the body ran and travels along in `s`, so a pairing that ends later
// still goes by the value it started with.
void haptic(const Surroundings& s, platform::Haptic h) {
    if (s.hapticsEnabled) platform::playHaptic(h);
}

// The host (and port) a direct link pairs with, as the confirming tap names it.
std::string hostOf(const std::string& baseURL) {
    const auto parts = platform::parseURL(trimmed(baseURL));
    if (parts && !parts->host.empty()) return parts->authority();
    return trimmed(baseURL);
}

// Runs one pairing outside the sheet's lifetime: closing the sheet does not stop it, and
// its result reaches the sheet only while the sheet is still there.
platform::Task<void> runPairing(platform::Task<bool> pairing, ComputerStore* computer, Model* model,
                                std::weak_ptr<bool> alive, Surroundings s) {
    // After this wait the sheet may be gone. `model` may be touched only behind the check of
    // `alive`; `computer` is used without one, so the store has to outlive the pairing.
    const bool paired = co_await pairing;
    if (paired) {
        // Played before the check, so the user feels the result even with the sheet closed.
        haptic(s, platform::Haptic::notificationSuccess);
        if (alive.lock()) s.dismiss();
        co_return;
    }
    // Copies the store's error into the sheet's own, which body() prefers, so this result replaces
    // any earlier message of the sheet.
    if (alive.lock()) model->localError = computer->lastError.peek();
    haptic(s, platform::Haptic::notificationWarning);
}

}  // namespace

// ---- state and actions ----

Model::Model(ComputerStore& computer) : computer_(computer) {}

// Pairings still running hold weak pointers to this flag, not to the model, and leave the model
// alone once the flag can no longer be locked.
Model::~Model() { *alive_ = false; }

// Takes the code from the field at the moment of the tap. Clearing the focus, the old error and
// the confirmation first means that the card is gone as soon as the attempt starts; after a
// failure the filled field is still there to try again.
void Model::linkThroughCloud(const Surroundings& s) {
    focusedField.set(std::nullopt);
    localError = std::nullopt;
    confirmation = std::nullopt;
    runPairing(computer_.pairThroughCloud(cloudCode.peek()), &computer_, this, alive_, s).detach();
}

// The direct twin of linkThroughCloud(), with the same clearing beforehand. Address and token are
// handed to the store as they stand in the fields; connectButton() trims them only to decide
// whether it can be tapped.
void Model::connectDirectly(const Surroundings& s) {
    focusedField.set(std::nullopt);
    localError = std::nullopt;
    confirmation = std::nullopt;
    runPairing(computer_.connect(baseURL.peek(), token.peek()), &computer_, this, alive_, s).detach();
}

// Writes only the fields of the link's own mode, so a code typed for the cloud survives a direct
// link and the other way round. Any mode but cloud counts as direct.
void Model::fillFrom(const ComputerPairingPayload& payload) {
    if (payload.mode == ComputerConnectionMode::cloud) {
        cloudCode = payload.cloudCode;
    } else {
        baseURL = payload.baseURL;
        token = payload.token;
    }
}

// Ends the scan without pairing: the fields are filled, the scanner closes and the confirmation
// card takes over.
void Model::handleScannedPayload(const ComputerPairingPayload& payload, const Surroundings& s) {
    fillFrom(payload);
    localError = std::nullopt;
    showScanner = false;
    // This success feedback means that the code was read, not that the computer is paired;
    // runPairing() gives its own later.
    haptic(s, platform::Haptic::notificationSuccess);
    // A code held up to the camera is not a decision: the user confirms with one tap.
    confirmation = payload;
}

// Accepts only a full pairing link. A clipboard that is empty or holds something else sets an
// error and returns before any field or an earlier confirmation is changed.
void Model::pastePairingLink(const Surroundings& s) {
    const auto text = platform::pasteboardString();
    // The model has no view context, so it reaches the language through the store's settings.
    const ResolvedLanguage lang = resolved(computer_.settings.language.peek());
    if (!text) {
        localError = tr(lang, "The clipboard is empty.", "الحافظة فارغة.");
        return;
    }
    const auto payload = ComputerPairingPayload::fromString(*text);
    if (!payload) {
        localError = tr(lang, "That link is invalid. Make sure it starts with talvo://pair or talvo://computer.",
                        "الرابط غير صالح. تأكد أنه يبدأ بـ talvo://pair أو talvo://computer.");
        haptic(s, platform::Haptic::notificationWarning);
        return;
    }
    // From here it goes as after a scan: fields filled, old error cleared, and the confirmation
    // card shown instead of connecting at once.
    fillFrom(*payload);
    localError = std::nullopt;
    confirmation = payload;
    haptic(s, platform::Haptic::notificationSuccess);
}

// Serves the small paste button beside the token field. Unlike pastePairingLink() it sets no
// confirmation and reports no error, because the Connect button is still to be tapped.
void Model::pasteToken(const Surroundings& s) {
    const auto text = platform::pasteboardString();
    if (!text) return;
    // The user may have copied the whole link instead of the token alone; then the address is
    // filled along with it.
    if (const auto payload = ComputerPairingPayload::fromString(*text)) {
        baseURL = payload->baseURL;
        token = payload->token;
    } else {
        // Anything that is no link is taken as the token itself. Trimming drops the line break
        // that text copied from a terminal often carries.
        token = trimmed(*text);
    }
    haptic(s, platform::Haptic::impactLight);
}

// Clears the token but leaves the address in its field, so pairing with the same computer again
// needs only a token. A waiting confirmation is dropped too.
void Model::disconnectComputer() {
    computer_.disconnect();
    token = std::string();
    localError = std::nullopt;
    confirmation = std::nullopt;
}

void Model::copyStartCommand(const Surroundings& s) {
    // The same constant that startCard() shows, so the copied command and the one on screen cannot
    // differ.
    platform::setPasteboardString(companionStartCommand);
    haptic(s, platform::Haptic::impactLight);
}

// Sets the fields up when the sheet appears. A link waiting in the store comes first, then the
// present connection; with neither, the fields stay as they are.
void Model::applyPendingPairing() {
    if (const auto& pending = computer_.pendingPairing.peek()) {
        fillFrom(*pending);
        // A link opened from outside gets no shortcut: like a scanned one it waits for the
        // confirming tap.
        confirmation = *pending;
        return;
    }
    const auto& connection = computer_.connection.peek();
    if (!connection) return;
    // A computer already linked through the cloud has no address and token to show, and its code
    // field starts empty, ready for a new code.
    if (connection->mode == ComputerConnectionMode::cloud && connection->cloudComputerID) {
        cloudCode = std::string();
        return;
    }
    // Puts back the address and token of the present connection, so that the user can change one
    // of them and connect again.
    baseURL = connection->baseURL;
    token = computer_.token.peek();
}

void Model::confirmPairing(const Surroundings& s) {
    // A copy, as both ways below clear the field. Only the mode is read from it; fillFrom() has
    // already put the other values into the fields the pairing reads.
    const auto pending = confirmation.peek();
    // Does nothing when the card's confirmation has been cleared meanwhile, for instance by a
    // pairing already started.
    if (!pending) return;
    if (pending->mode == ComputerConnectionMode::cloud)
        linkThroughCloud(s);
    else
        connectDirectly(s);
}

void Model::openScanner(const Surroundings& s) {
    haptic(s, platform::Haptic::impactLight);
    // Opens the full-screen cover bound to this field; handleScannedPayload() sets it back once a
    // code has been read.
    showScanner = true;
}

// ---- layout ----

namespace {

// Holds the language settled once per body, so that the parts of one screen cannot mix English and
// Arabic.
struct Texts {
    ResolvedLanguage lang;
    std::string t(std::string_view en, std::string_view ar) const { return tr(lang, en, ar); }
};

// What the layout functions need, for the length of one body() call. `tx` refers to a local of
// body(), so no closure may keep a Screen: buttons copy `m` and `s` out of it and capture those.
struct Screen {
    const Texts& tx;
    std::shared_ptr<Model> m;
    Surroundings s;
    ComputerStore& computer;
};

// The shared look of the cards and input fields. Callers hand in content that already has its
// padding, so each sets its own distance to the border.
View cardBox(View content, double radius, Color fill, Color stroke) {
    return Theme::surfaceWithHairline(content, roundedBox(radius), {.fill = fill, .border = stroke});
}

// Takes the place of a button's icon while a pairing runs; white because it stands where the white
// icon would.
View whiteSpinner() { return ProgressView().controlSize(ControlSize::small).tint(Color::white); }

// The 2 points of padding under the symbol add to the spacing of 9, so the title sits 11 below the
// circle while the two texts are 9 apart.
View header(const Screen& sc) {
    return VStack(HAlign::center, 9, {
                      Image(Symbol{"desktopcomputer"})
                          .font(Font::system(30, Weight::light))
                          .foregroundStyle(Theme::accent)
                          .frame(76, 76)
                          .background(Circle().fill(Theme::accent.opacity(0.1)))
                          .padding(Edge::bottom, 2),
                      Text(sc.tx.t("Pair this phone with your computer", "اربط هذا الهاتف بكمبيوترك"))
                          .font(Font::system(20, Weight::bold, Design::rounded))
                          .multilineTextAlignment(TextAlignment::center),
                      Text(sc.tx.t("Link through Talvo from anywhere with a short code, or use the address and token on a "
                                   "LAN or Tailscale.",
                                   "اربط عبر تالفو من أي مكان برمز قصير، أو استخدم العنوان والرمز على شبكة محلية أو "
                                   "Tailscale."))
                          .font(Font::system(12.5))
                          .foregroundStyle(Hierarchy::secondary)
                          .multilineTextAlignment(TextAlignment::center)
                          .padding(Edges::horizontal, 10),
                  })
        .padding(Edge::top, 4);
}

// The one tap that pairs with a link that was scanned, pasted or opened; it names the
// host or the code so the user sees where the phone is about to connect.
View confirmationCard(const Screen& sc, const ComputerPairingPayload& pending) {
    const bool relay = pending.mode == ComputerConnectionMode::cloud;
    // The code or host is wrapped as a left-to-right run, because in the Arabic title its digits,
    // dots and dashes could otherwise change places.
    const std::string title =
        relay ? sc.tx.t("Link with code ", "اربط بالرمز ") + leftToRightRun(pending.cloudCode)
              : sc.tx.t("Pair with ", "اربط مع ") + leftToRightRun(hostOf(pending.baseURL));
    // Starting a pairing removes this card, so the spinner is seen here only when a link came in
    // while the store was still connecting. The disabled button then keeps a second pairing from
    // starting on top of the first.
    const bool busy = sc.computer.isConnecting();
    const View label = HStack(VAlign::center, 8, {
                                  busy ? whiteSpinner() : Image(Symbol{"checkmark.shield.fill"}).font(Font::system(14, Weight::semibold)),
                                  Text(title).font(Font::system(14.5, Weight::semibold)).lineLimit(2),
                              })
                           .foregroundStyle(Color::white)
                           .padding(Edges::horizontal, 16)
                           .frame({.maxWidth = Infinity})
                           .frame({.height = 48})
                           .background(pill().fill(Theme::accentGradient()));
    // The closure shares ownership of the model, so a tap finds it alive although the Screen it
    // came from is long gone.
    auto m = sc.m;
    auto s = sc.s;
    return cardBox(VStack(HAlign::leading, 10, {
                              Text(sc.tx.t("Check that this is your computer, then confirm.",
                                           "تأكد أن هذا كمبيوترك، ثم أكّد."))
                                  .font(Font::system(11.5))
                                  .foregroundStyle(Hierarchy::secondary),
                              Button(label, [m, s] { m->confirmPairing(s); })
                                  .buttonStyle(TalvoPressStyle{.scale = 0.98})
                                  .disabled(busy)
                                  .accessibilityIdentifier("pairing.confirm"),
                          })
                       .padding(14),
                   20, Theme::accent.opacity(0.08), Theme::accent.opacity(0.25));
}

// The way through the cloud: the command to run on the computer, the field for the code it prints,
// and the link button.
View relayCard(const Screen& sc) {
    // Fixed by the build configuration, so the command shown names the web address this build was
    // made for.
    const std::string webAddress = TALVO_DEFAULT_WEB_BASE_URL;
    const bool busy = sc.computer.isConnecting();
    // Trimmed, so a field holding only spaces counts as empty and leaves the button disabled.
    const bool hasCode = !trimmed(sc.m->cloudCode()).empty();
    auto m = sc.m;
    auto s = sc.s;
    const View titleRow = HStack(VAlign::center, 11, {
                                     Image(Symbol{"cloud.fill"})
                                         .font(Font::system(17, Weight::semibold))
                                         .foregroundStyle(Theme::accent)
                                         .frame(36, 36)
                                         .background(Circle().fill(Theme::accent.opacity(0.12))),
                                     VStack(HAlign::leading, 2, {
                                         Text(sc.tx.t("Link through Talvo — from anywhere", "اربط عبر تالفو — من أي مكان"))
                                             .font(Font::system(14, Weight::semibold)),
                                         Text(sc.tx.t("No router port and no Tailscale.", "بدون فتح منفذ في الراوتر وبدون Tailscale."))
                                             .font(Font::system(10.5))
                                             .foregroundStyle(Hierarchy::secondary),
                                     }),
                                     Spacer(),
                                 });
    // Only the command is set left to right; the words around it follow the language. The text may
    // wrap and take the height it needs, since a command cut short would be of no use.
    const View instruction =
        Text(sc.tx.t("On the computer run: ", "على الكمبيوتر شغّل: ") +
             leftToRightRun("node server.mjs --cloud " + webAddress + " --root ~/Projects") +
             sc.tx.t(" then enter the code printed in the terminal.", " ثم أدخل الرمز الظاهر في الطرفية."))
            .font(Font::system(10.5, Weight::regular, Design::monospaced))
            .foregroundStyle(Hierarchy::secondary)
            .fixedSize(false, true);
    // Typing starts in capitals with autocorrection off, as a code like the placeholder is no word
    // to be corrected. The focus value is what linkThroughCloud() clears to put the keyboard away.
    const View field = cardBox(TextField(codePlaceholder, Binding<std::string>::of(m->cloudCode))
                                   .font(Font::system(17, Weight::semibold, Design::monospaced))
                                   .textInputAutocapitalization(TextInputAutocapitalization::characters)
                                   .autocorrectionDisabled()
                                   .focused(m->focusedField, Field::cloud)
                                   .onSubmit([m, s] { m->linkThroughCloud(s); })
                                   .padding(Edges::horizontal, 13)
                                   .frame({.height = 48}),
                               13, Theme::surface, Theme::hairline);
    // The background follows the code and not the pairing: with a code typed it keeps the accent
    // gradient while the spinner runs, and without one it falls back to the plain surface.
    const View linkFace = (busy ? whiteSpinner() : Image(Symbol{"link"}).font(Font::system(15, Weight::bold)))
                              .foregroundStyle(Color::white)
                              .frame(48, 48)
                              .background(hasCode ? roundedBox(13).fill(Theme::accentGradient())
                                                  : roundedBox(13).fill(Theme::surface));
    // The button's face is only an icon, so the accessibility label is the one text a screen
    // reader gets for it.
    const View linkButton = Button(linkFace, [m, s] { m->linkThroughCloud(s); })
                                .buttonStyle(TalvoPressStyle{})
                                .disabled(busy || !hasCode)
                                .accessibilityLabel(sc.tx.t("Link through Talvo", "ربط عبر تالفو"));
    return cardBox(VStack(HAlign::leading, 12, {
                              titleRow,
                              instruction,
                              HStack(VAlign::center, 8, {field, linkButton}),
                              Text(sc.tx.t("The computer stays reachable from any network while that command is running.",
                                           "يبقى الكمبيوتر متاحًا من أي شبكة طالما أن أمر التشغيل يعمل."))
                                  .font(Font::system(10))
                                  .foregroundStyle(Hierarchy::tertiary),
                          })
                       .padding(15),
                   22, Theme::accent.opacity(0.055), Theme::accent.opacity(0.18));
}

// Opens the scanner and nothing more, so it stays enabled while a pairing runs; what is scanned
// still has to be confirmed.
View scanButton(const Screen& sc) {
    auto m = sc.m;
    auto s = sc.s;
    // The content shape makes the whole rounded card take the tap, including the empty stretch
    // that the spacer leaves.
    const View label = HStack(VAlign::center, 12, {
                                  Image(Symbol{"qrcode.viewfinder"})
                                      .font(Font::system(22, Weight::medium))
                                      .foregroundStyle(Color::white)
                                      .frame(44, 44)
                                      .background(roundedBox(13).fill(Color::white.opacity(0.16))),
                                  VStack(HAlign::leading, 3, {
                                      Text(sc.tx.t("Scan QR code", "امسح رمز QR"))
                                          .font(Font::system(14.5, Weight::semibold))
                                          .foregroundStyle(Color::white),
                                      Text(sc.tx.t("Scan the pairing QR from your computer screen if one is shown.",
                                                   "امسح رمز الاقتران من شاشة الكمبيوتر إن كان معروضًا."))
                                          .font(Font::system(10.5))
                                          .foregroundStyle(Color::white.opacity(0.7))
                                          .fixedSize(false, true),
                                  }),
                                  Spacer(2),
                                  Image(Symbol{"camera.fill"})
                                      .font(Font::system(14, Weight::semibold))
                                      .foregroundStyle(Color::white.opacity(0.8)),
                              })
                           .padding(13)
                           .background(roundedBox(18).fill(Theme::accentGradient()))
                           .contentShape(roundedBox(18));
    // One sentence stands for the title, hint and two icons when the button is read aloud.
    return Button(label, [m, s] { m->openScanner(s); })
        .buttonStyle(TalvoPressStyle{.scale = 0.985})
        .accessibilityLabel(sc.tx.t("Scan a QR code to pair the computer", "مسح رمز QR لربط الكمبيوتر"));
}

// Stays enabled during a pairing, like the scan button, because pasting only fills fields and
// brings up the confirmation card.
View pasteLinkButton(const Screen& sc) {
    auto m = sc.m;
    auto s = sc.s;
    const View label = cardBox(HStack(VAlign::center, 9, {
                                          Image(Symbol{"doc.on.clipboard"})
                                              .font(Font::system(13, Weight::semibold))
                                              .foregroundStyle(Theme::accent),
                                          VStack(HAlign::leading, 2, {
                                              Text(sc.tx.t("Paste pairing link", "لصق رابط الاقتران"))
                                                  .font(Font::system(13, Weight::semibold))
                                                  .foregroundStyle(Hierarchy::primary),
                                              Text(sc.tx.t("Copy it from the computer terminal, or use Universal Clipboard.",
                                                           "انسخه من طرفية الكمبيوتر، أو استخدم الحافظة المشتركة."))
                                                  .font(Font::system(10.5))
                                                  .foregroundStyle(Hierarchy::secondary),
                                          }),
                                          Spacer(4),
                                          Image(Symbol{"arrow.down.doc"})
                                              .font(Font::system(12))
                                              .foregroundStyle(Hierarchy::tertiary),
                                      })
                                   .padding(12),
                               14, Theme::accent.opacity(0.06), Theme::accent.opacity(0.16));
    return Button(label, [m, s] { m->pastePairingLink(s); }).buttonStyle(ButtonStyle::plain());
}

// Tells two things apart: `connection` is the pairing as kept, and `connected` says whether the
// computer answers now. A paired computer that is switched off still has its row.
View statusRow(const Screen& sc) {
    const auto& connection = sc.computer.connection();
    const bool connected = sc.computer.isConnected();
    // The refresh closure captures a plain pointer to the store, as the Screen and its reference
    // end with the body.
    ComputerStore* computer = &sc.computer;
    const View refresh = Button(Image(Symbol{"arrow.clockwise"})
                                    .font(Font::system(13, Weight::semibold))
                                    .foregroundStyle(Theme::accent)
                                    .frame(32, 32)
                                    .background(Circle().fill(Theme::accent.opacity(0.1))),
                                [computer] { computer->refresh(false).detach(); })
                             .buttonStyle(ButtonStyle::plain())
                             .accessibilityLabel(sc.tx.t("Refresh", "تحديث"));
    // Only the icon and the second text tell a reachable computer from an unreachable one; the box
    // has the same colours for both.
    return cardBox(HStack(VAlign::center, 11, {
                              Image(Symbol{connected ? "checkmark.circle.fill" : "exclamationmark.circle.fill"})
                                  .font(Font::system(17))
                                  .foregroundStyle(connected ? Color::green : Color::orange),
                              VStack(HAlign::leading, 2, {
                                  Text(connection ? connection->name : std::string()).font(Font::system(14, Weight::semibold)),
                                  Text(connected ? sc.tx.t("Connected now", "متصل الآن")
                                                 : sc.tx.t("Paired, but currently unreachable", "مرتبط، لكنه غير متاح الآن"))
                                      .font(Font::system(11))
                                      .foregroundStyle(Hierarchy::secondary),
                              }),
                              Spacer(),
                              refresh,
                          })
                       .padding(12),
                   14, Color::green.opacity(0.07), Color::green.opacity(0.18));
}

// Gives the address and token fields one frame and padding; both pass a height of 46.
View inputBox(View field, double height) {
    return cardBox(field.padding(Edges::horizontal, 12).frame({.height = height}), 13, Theme::surface, Theme::hairline);
}

// The field is laid out left to right in Arabic too, since an address is read and typed that way.
// Capitals and autocorrection are off because either could change the address while it is typed.
View addressBlock(const Screen& sc) {
    auto m = sc.m;
    return VStack(HAlign::leading, 7, {
        Text(sc.tx.t("Computer address", "عنوان الكمبيوتر"))
            .font(Font::system(12, Weight::semibold))
            .foregroundStyle(Hierarchy::secondary),
        inputBox(TextField(addressPlaceholder, Binding<std::string>::of(m->baseURL))
                     .font(Font::system(13.5, Weight::regular, Design::monospaced))
                     .textInputAutocapitalization(TextInputAutocapitalization::never)
                     .autocorrectionDisabled()
                     .keyboardType(KeyboardType::URL)
                     .focused(m->focusedField, Field::url)
                     .environment(LayoutDirection::leftToRight),
                 46),
    });
}

// The token is entered in a secure field, which hides it on screen, so the paste button is the
// easy way to fill it without seeing what was typed.
View tokenBlock(const Screen& sc) {
    auto m = sc.m;
    auto s = sc.s;
    // pasteToken() also takes a whole pairing link, in which case this button changes the address
    // field above as well.
    const View paste = Button(HStack(VAlign::center, 4, {
                                         Image(Symbol{"doc.on.clipboard"}),
                                         Text(sc.tx.t("Paste", "لصق")),
                                     })
                                  .font(Font::system(11.5, Weight::medium))
                                  .foregroundStyle(Theme::accent),
                              [m, s] { m->pasteToken(s); })
                           .buttonStyle(ButtonStyle::plain());
    return VStack(HAlign::leading, 7, {
        HStack(VAlign::center, {
            Text(sc.tx.t("Pairing token", "رمز الاقتران"))
                .font(Font::system(12, Weight::semibold))
                .foregroundStyle(Hierarchy::secondary),
            Spacer(),
            paste,
        }),
        inputBox(SecureField(tokenPlaceholder, Binding<std::string>::of(m->token))
                     .font(Font::system(13, Weight::regular, Design::monospaced))
                     .textInputAutocapitalization(TextInputAutocapitalization::never)
                     .autocorrectionDisabled()
                     .focused(m->focusedField, Field::token)
                     .environment(LayoutDirection::leftToRight),
                 46),
    });
}

// The manual way to pair: it needs no confirmation card, because the user has put the address and
// token in place and taps to connect.
View connectButton(const Screen& sc) {
    auto m = sc.m;
    auto s = sc.s;
    const bool busy = sc.computer.isConnecting();
    const std::string address = m->baseURL();
    const std::string secret = m->token();
    const bool ready = !trimmed(address).empty() && !trimmed(secret).empty();
    // While the store is connecting, the spinner and "Connecting…" replace the icon and "Connect";
    // the height stays 48, so the cards below do not move.
    const View label = HStack(VAlign::center, 7, {
                                  busy ? whiteSpinner() : Image(Symbol{"link"}),
                                  Text(busy ? sc.tx.t("Connecting…", "نتصل…") : sc.tx.t("Connect", "اتصال")),
                              })
                           .font(Font::system(15, Weight::semibold))
                           .foregroundStyle(Color::white)
                           .frame({.maxWidth = Infinity})
                           .frame({.height = 48})
                           .background(pill().fill(Theme::accentGradient()));
    return Button(label, [m, s] { m->connectDirectly(s); })
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .disabled(busy || !ready)
        .opacity(!address.empty() && !secret.empty() ? 1 : 0.55)
        .accessibilityIdentifier("pairing.connect");
}

// Acts at once, without asking first; the destructive role and the danger colour are the only
// warning.
View disconnectButton(const Screen& sc) {
    auto m = sc.m;
    return Button(Text(sc.tx.t("Disconnect current computer", "قطع الاتصال الحالي"))
                      .font(Font::system(12.5, Weight::medium))
                      .foregroundStyle(Theme::danger)
                      .frame({.maxWidth = Infinity})
                      .frame({.height = 38}),
                  [m] { m->disconnectComputer(); }, ButtonRole::destructive)
        .buttonStyle(ButtonStyle::plain());
}

// Gathers the direct way in one card, the quick ways above the fields to type in. An unpaired
// phone gets five parts; a paired one with a connection gets seven, with the status row and the
// disconnect button added.
View directCard(const Screen& sc) {
    const bool paired = sc.computer.isPaired();
    std::vector<View> parts{scanButton(sc), pasteLinkButton(sc)};
    // Needs both: the row takes its name from the connection, and it says "Paired", which must not
    // appear without a pairing.
    if (sc.computer.connection() && paired) parts.push_back(statusRow(sc));
    parts.push_back(addressBlock(sc));
    parts.push_back(tokenBlock(sc));
    parts.push_back(connectButton(sc));
    // Asks only for the pairing, so the user can disconnect even when there is no connection to
    // show in a status row.
    if (paired) parts.push_back(disconnectButton(sc));
    return cardBox(VStack(HAlign::leading, 14, std::move(parts)).padding(16), 22, Theme::surface.opacity(0.65),
                   Theme::hairline);
}

// The message comes ready in the user's language or from the store and is shown unchanged. Icon
// and text are aligned at the top, so the icon stays by the first line when a long message wraps.
View errorBanner(const std::string& message) {
    return cardBox(HStack(VAlign::top, 9, {
                              Image(Symbol{"exclamationmark.triangle.fill"})
                                  .font(Font::system(13))
                                  .foregroundStyle(Theme::danger)
                                  .padding(Edge::top, 1),
                              Text(message).font(Font::system(12)).foregroundStyle(Hierarchy::primary).fixedSize(false, true),
                              Spacer(),
                          })
                       .padding(12),
                   14, Theme::danger.opacity(0.07), Theme::danger.opacity(0.2))
        .accessibilityIdentifier("pairing.error");
}

// Explains how to start the companion by hand. Its text sends the user to the fields "above", so
// this card has to stay below directCard() in the column.
View startCard(const Screen& sc) {
    auto m = sc.m;
    auto s = sc.s;
    // Copies the whole command in one tap, which saves selecting a text that runs over several
    // lines.
    const View copy = Button(Image(Symbol{"doc.on.doc"})
                                 .font(Font::system(11.5))
                                 .foregroundStyle(Hierarchy::secondary)
                                 .frame(28, 28),
                             [m, s] { m->copyStartCommand(s); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityLabel(sc.tx.t("Copy command", "نسخ الأمر"));
    // The whole row is laid out left to right, so in Arabic the command keeps its order and the
    // copy button stays at its right end.
    const View command = HStack(VAlign::center, 8, {
                                    Text(companionStartCommand)
                                        .font(Font::system(10, Weight::regular, Design::monospaced))
                                        .lineLimit(5)  // the whole command, which binds one interface
                                        .textSelection(TextSelection::enabled),
                                    Spacer(2),
                                    copy,
                                })
                             .environment(LayoutDirection::leftToRight)
                             .padding(Edges::horizontal, 11)
                             .padding(Edges::vertical, 8)
                             .background(roundedBox(10).fill(Theme::insetSurface));
    return cardBox(VStack(HAlign::leading, 12, {
                              HStack(VAlign::center, 6, {
                                  Image(Symbol{"terminal"}),
                                  Text(sc.tx.t("On your computer", "على الكمبيوتر")),
                              })
                                  .font(Font::system(13.5, Weight::semibold)),
                              Text(sc.tx.t("From the project folder, start the Talvo companion:",
                                           "من مجلد المشروع، شغّل مساعد تالفو:"))
                                  .font(Font::system(11.5))
                                  .foregroundStyle(Hierarchy::secondary),
                              command,
                              Text(sc.tx.t("The companion prints the App URL and pairing token. Copy them into the fields "
                                           "above.\nOutside home, use Tailscale — never expose the port to the public "
                                           "internet.",
                                           "سيطبع المساعد عنوان App URL ورمز الاقتران. انسخهما إلى الحقول أعلاه.\nخارج "
                                           "المنزل استخدم Tailscale — لا تفتح المنفذ للإنترنت العام."))
                                  .font(Font::system(11))
                                  .foregroundStyle(Hierarchy::secondary)
                                  .lineSpacing(3)
                                  .fixedSize(false, true),
                          })
                       .padding(16)
                       .frame({.maxWidth = Infinity, .alignment = Alignment::leading}),
                   20, Theme::surface.opacity(0.55), Theme::hairline);
}

// Shown whether or not a computer is paired, so the user reads what the token allows before
// entering one.
View securityNote(const Screen& sc) {
    return HStack(VAlign::top, 9, {
                      Image(Symbol{"lock.shield.fill"}).font(Font::system(13)).foregroundStyle(Theme::accent),
                      Text(sc.tx.t("The pairing token grants full workspace and terminal access. Keep it secret and "
                                   "disconnect immediately if it leaks.",
                                   "رمز الاقتران يمنح وصولًا كاملًا لمساحة العمل والطرفية. احتفظ به سرًا، وألغِ الاتصال "
                                   "فورًا إذا انكشف."))
                          .font(Font::system(10.5))
                          .foregroundStyle(Hierarchy::secondary)
                          .fixedSize(false, true),
                      Spacer(),
                  })
        .padding(Edges::horizontal, 6);
}

}  // namespace

// Runs again whenever something it shows changes, so it only describes the screen; what has to
// last is kept in the Model or the store.
View ComputerConnectView::body(Context& c, State& state) const {
    auto& computer = c.env<ComputerStore>();
    const auto& settings = c.env<AppSettings>();
    // Made on the first run and kept in the state. A new model on each run would throw away the
    // typed fields, the error and a waiting confirmation.
    if (!state.model) state.model = std::make_shared<Model>(computer);
    const auto& m = state.model;
    const Texts tx{resolved(settings.language())};
    const EnvironmentAction dismiss = c.environment().dismiss;
    // Copied into the button closures and into running pairings, so that they can play haptics and
    // close the sheet without the view's context.
    const Surroundings s{settings.hapticsEnabled(), dismiss};
    // Refers to `tx` and `computer`, which is fine as long as the layout functions are all called
    // before this body returns.
    const Screen sc{tx, m, s, computer};

    std::vector<View> column{header(sc)};
    // Placed right under the header, ahead of both ways of pairing, so a link that has just come
    // in is seen without scrolling.
    if (const auto pending = m->confirmation()) column.push_back(confirmationCard(sc, *pending));
    column.push_back(relayCard(sc));
    column.push_back(directCard(sc));
    // The sheet's own message wins over the store's last error, so a fresh "clipboard is empty" is
    // not hidden behind an older failed connection, and one banner at most is shown.
    if (const auto error = m->localError() ? m->localError() : computer.lastError()) column.push_back(errorBanner(*error));
    column.push_back(startCard(sc));
    column.push_back(securityNote(sc));

    // The first frame caps the column at 560 and the second takes the full width, which centres
    // it. On a screen 1024 wide, 1024 - 36 = 988 is left inside the padding, so 214 stays free on
    // each side; on one 390 wide the column simply gets 354.
    const View content = VStack(HAlign::center, 16, std::move(column))
                             .frame({.maxWidth = 560})
                             .frame({.maxWidth = Infinity})
                             .padding(Edges::horizontal, 18)
                             .padding(Edge::top, 8)
                             .padding(Edge::bottom, 30);
    // The handlers below are kept by the view and may be called late; with a weak pointer they do
    // not hold the model, and do nothing once it is gone.
    std::weak_ptr<Model> weak = m;
    const View scroll = ScrollView(Axes::vertical, content).scrollIndicators(Visibility::hidden);
    // While the store is connecting, a swipe cannot close the sheet, but the Done button still
    // does; the pairing then runs on without it.
    return NavigationStack(
               scroll.background(Fill(Theme::background).ignoresSafeArea())
                   .navigationTitle(tx.t("Connect computer", "ربط الكمبيوتر"))
                   .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                   .toolbar({ToolbarItem{ToolbarPlacement::topBarTrailing,
                                         Button(Text(tx.t("Done", "تم")).font(Font::body().weighted(Weight::semibold)),
                                                [dismiss] { dismiss(); })
                                             .accessibilityIdentifier("pairing.done")}}))
        .tint(Theme::accent)
        .interactiveDismissDisabled(computer.isConnecting())
        .fullScreenCover(Binding<bool>::of(m->showScanner),
                         [weak, s] {
                             // The payload goes to the model, which closes the cover itself
                             // through showScanner, so the scanner needs to know nothing about
                             // this sheet.
                             return View(QRScannerView{[weak, s](const ComputerPairingPayload& payload) {
                                 if (auto model = weak.lock()) model->handleScannedPayload(payload, s);
                             }});
                         })
        .onAppear([weak] {
            // The waiting link stays in the store while the sheet is open and is cleared when it
            // disappears; left there, the next opening would offer the same link again.
            if (auto model = weak.lock()) model->applyPendingPairing();
        })
        .onDisappear([&computer] { computer.pendingPairing = std::nullopt; });
}

}  // namespace talvo
