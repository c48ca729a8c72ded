// The computer tab's screens without a dashboard: the onboarding page and the reaching and
// unreachable screens; and the helpers every workspace screen shares.
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/computer_connect_view.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;

// The view functions below call this once per build and hand the result to tr, so all the texts of
// one build come out in a single language.
ResolvedLanguage workspaceLanguage(Context& c) { return resolved(c.env<AppSettings>().language()); }

// The switch is read at the moment of the tap, not when the view is built, so turning haptics off
// also silences buttons that are already on screen. Callers don't need a check of their own.
void workspaceHaptic(const AppSettings& settings, platform::Haptic haptic) {
    if (settings.hapticsEnabled.peek()) platform::playHaptic(haptic);
}

// Overrides the layout direction for this view and what it contains, whatever the interface
// language. Commands, addresses, paths and file text go through it, because their order would be
// wrong in the mirrored Arabic layout.
View leftToRight(View v) { return v.environment(LayoutDirection::leftToRight); }

// The text must already be translated, since no language is passed in to look it up.
View loadingState(const std::string& text) {
    return VStack(HAlign::center, 10, {ProgressView().controlSize(ControlSize::small),
                                       Text(text).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary)});
}

// Only the button label is translated here; the message is shown as given. The retry callback is
// moved into the button and runs on a later tap, long after the caller has returned, so it must
// capture copies or objects that outlive the view, never references to the caller's locals.
View failedState(ResolvedLanguage lang, const std::string& symbol, double symbolSize, const std::string& message,
                 std::function<void()> retry) {
    return VStack(HAlign::center, 11,
                  {Image(Symbol{symbol}).font(Font::system(symbolSize, Weight::light)).foregroundStyle(Theme::danger),
                   Text(message)
                       .font(Font::system(12.5))
                       .foregroundStyle(Hierarchy::secondary)
                       .multilineTextAlignment(TextAlignment::center)
                       .padding(Edges::horizontal, 26),
                   Button(Text(tr(lang, "Retry", "إعادة المحاولة"))
                              .font(Font::system(13, Weight::semibold))
                              .foregroundStyle(Color::white)
                              .padding(Edges::horizontal, 18)
                              .frame({.height = 38})
                              .background(Theme::capsule().fill(Theme::accent)),
                          std::move(retry))
                       .buttonStyle(ButtonStyle::plain())});
}

// Calls such as mono(11) leave the weight out and rely on the default given where the function is
// declared.
Font mono(double size, Weight weight) { return Font::system(size, weight, Design::monospaced); }

namespace {

// Shared by the two wide onboarding buttons. They grow to 548 points at most (the 560 column less
// 6 on each side), so a scale of 0.98 already takes about 11 points off the width. The small
// capsules of unreachableScreen use a slightly stronger 0.97.
const TalvoPressStyle onboardingPress{.scale = 0.98, .pressedOpacity = 0.86};

// The layers are listed from back to front: glow, disc, symbol, dot. The dot's offset puts its
// centre about 78 points from the middle (62 across, 48 down), which is outside the disc's radius
// of 53 but still inside the glow's radius of 85. Resizing one of the circles means working out
// that offset again.
View heroSymbol() {
    return ZStack({
               Circle()
                   .fill(RadialGradient{Gradient(std::vector<Color>{Theme::accent.opacity(0.3), Theme::accent.opacity(0.02)}),
                                        UnitPoint::center, 4, 90})
                   .frame(170, 170)
                   .blur(2),
               Theme::surfaceWithHairline(Circle().fill(Theme::surface), Circle(),
                                          {.fill = std::nullopt, .borderWidth = 1})
                   .frame(106, 106),
               Image(Symbol{"desktopcomputer"}).font(Font::system(42, Weight::light)).foregroundStyle(Theme::accent),
               Circle()
                   .fill(Theme::accent)
                   .frame(10, 10)
                   .shadow(Theme::accent.opacity(0.8), 8, 0, 0)
                   .offset(62, 48),
           })
        .padding(Edge::bottom, 24);
}

// The number is a ready-made string, so it looks the same in both languages. The detail text is
// free to take the height it needs and wraps instead of being cut, and the closing spacer keeps a
// row with short text against the leading edge, in line with the others.
View stepRow(const std::string& number, const std::string& title, const std::string& detail) {
    return HStack(VAlign::top, 11,
                  {Text(number)
                       .font(Font::system(11, Weight::bold, Design::rounded))
                       .foregroundStyle(Color::white)
                       .frame(22, 22)
                       .background(Circle().fill(Theme::accent)),
                   VStack(HAlign::leading, 3,
                          {Text(title).font(Font::system(13.5, Weight::semibold)),
                           Text(detail)
                               .font(Font::system(11.5))
                               .foregroundStyle(Hierarchy::secondary)
                               .fixedSize(false, true)}),
                   Spacer(0)});
}

// Shows the command as selectable text with a copy button beside it, so it can be taken in part or
// whole.
View commandRow(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    // The button handler runs after this function has returned, so it captures a pointer to the
    // settings and not the context. The settings object has to outlive the view.
    AppSettings* settings = &c.env<AppSettings>();
    // Five lines, not three: binding one interface on a Mac or on Linux makes the command longer.
    View command = Text(companionStartCommand).font(mono(10.5)).lineLimit(5).fixedSize(false, true).textSelection(TextSelection::enabled);
    // The 30 by 30 frame gives the 12 point icon a larger area to press. With no text on the
    // button, the accessibility label is the only name a screen reader can speak.
    View copy = Button(Image(Symbol{"doc.on.doc"})
                           .font(Font::system(12, Weight::medium))
                           .foregroundStyle(Hierarchy::secondary)
                           .frame(30, 30),
                       [settings] {
                           // Copies the whole constant and not the text on display, so the line
                           // limit above can't shorten what lands on the pasteboard.
                           platform::setPasteboardString(companionStartCommand);
                           workspaceHaptic(*settings, platform::Haptic::impactLight);
                       })
                    .buttonStyle(ButtonStyle::plain())
                    .accessibilityLabel(tr(lang, "Copy command", "نسخ الأمر"));
    // The direction is fixed for the whole row, not just for the text: in Arabic too, the command
    // stays on the left and the copy button on the right.
    return leftToRight(Theme::surfaceWithHairline(HStack(VAlign::center, 8, {command, Spacer(2), copy})
                           .padding(Edges::horizontal, 12)
                           .padding(Edges::vertical, 9), Theme::rounded(11),
                               {.fill = Theme::insetSurface, .borderWidth = 0.7}));
}

// The texts depend on where the card sits: step 2 speaks of the Scan QR button "above", which
// holds only while computerOnboarding places that button before this card. The step numbers are
// written by hand, so adding or moving a step means renumbering the rest.
View stepsCard(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    const View content = VStack(HAlign::leading, 16,
                  {stepRow("1", tr(lang, "Run the companion on your computer", "شغّل المساعد على الكمبيوتر"),
                           tr(lang, "From the talvo-ios/companion folder in the Talvo project.",
                              "من مجلد talvo-ios/companion في مشروع تالفو.")),
                   commandRow(c),
                   stepRow("2", tr(lang, "Copy the pairing token", "انسخ رمز الاقتران"),
                           tr(lang, "The companion prints it in the terminal, or use the Scan QR button above.",
                              "يطبعه المساعد في الطرفية عند التشغيل، أو استخدم زر مسح QR أعلاه.")),
                   stepRow("3", tr(lang, "Paste it here and connect", "الصقه هنا واتصل"),
                           tr(lang, "Use the computer address shown next to App URL.",
                              "استخدم عنوان الكمبيوتر الظاهر بجانب App URL."))})
        .padding(18);
    // The 18 points of padding on the content lie inside the card's surface, while these 30 come
    // after the surface and separate the card from the buttons above it.
    return Theme::surfaceWithHairline(content, Theme::rounded(22), {.fill = Theme::surface.opacity(0.7)})
        .padding(Edge::top, 30);
}

// Last block of the page, so its bottom padding is also the space under the whole column. Top
// alignment keeps the icon beside the first line when the text wraps.
View privateNetworkTip(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    return HStack(VAlign::top, 9,
                  {Image(Symbol{"lock.shield.fill"}).font(Font::system(13)).foregroundStyle(Theme::accent),
                   Text(tr(lang,
                           "Outside your home? Use Tailscale between the computer and phone. Never expose the companion "
                           "port to the public internet.",
                           "خارج المنزل؟ استخدم Tailscale بين الكمبيوتر والهاتف. لا تفتح منفذ المساعد على الإنترنت العام."))
                       .font(Font::system(11.5))
                       .foregroundStyle(Hierarchy::secondary)
                       .fixedSize(false, true)})
        .padding(Edges::horizontal, 8)
        .padding(Edge::top, 22)
        .padding(Edge::bottom, 26);
}

}  // namespace

// The two buttons open nothing themselves, they only raise flags: the first sets showPairingSheet
// in the store, the second sets the caller's showScanner binding. Whoever watches those flags
// presents the sheet or the scanner.
View computerOnboarding(Context& c, Binding<bool> showScanner) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    AppSettings* settings = &c.env<AppSettings>();
    // Held as a pointer for the same reason as the settings: the handlers below copy it and use it
    // long after the context parameter is gone.
    ComputerStore* computer = &c.env<ComputerStore>();
    View primary = Button(HStack(VAlign::center, 7,
                                 {Image(Symbol{"link"}), Text(tr(lang, "Connect computer", "ربط الكمبيوتر"))})
                              .font(Font::system(15.5, Weight::semibold))
                              .foregroundStyle(Color::white)
                              .frame({.maxWidth = Infinity})
                              .frame({.height = 50})
                              .background(Capsule().fill(Theme::accentGradient())),
                          [settings, computer] {
                              workspaceHaptic(*settings, platform::Haptic::impactLight);
                              // Written only when it is still false, so a second quick tap doesn't
                              // set the flag again.
                              if (!computer->showPairingSheet.peek()) computer->showPairingSheet = true;
                          })
                       .buttonStyle(onboardingPress)
                       .padding(Edge::top, 26)
                       .padding(Edges::horizontal, 6);
    // Styled more quietly than the button above, with a hairline surface for the accent gradient
    // and a height of 44 for 50, so that connecting stays the main action.
    View secondary = Button(Theme::surfaceWithHairline(HStack(VAlign::center, 7,
                                   {Image(Symbol{"qrcode.viewfinder"}), Text(tr(lang, "Scan QR code", "مسح رمز QR"))})
                                .font(Font::system(14.5, Weight::semibold))
                                .foregroundStyle(Hierarchy::primary)
                                .frame({.maxWidth = Infinity})
                                .frame({.height = 44}), Theme::capsule()),
                            [settings, showScanner] {
                                workspaceHaptic(*settings, platform::Haptic::impactLight);
                                showScanner.set(true);
                            })
                         .buttonStyle(onboardingPress)
                         .padding(Edge::top, 10)
                         .padding(Edges::horizontal, 6);
    // The stack adds no spacing, so each block brings its own top padding. The first frame caps
    // the column at 560 and the second spreads over the full width, which centres the column. In a
    // 1000 point window 956 remain after the side padding, leaving 198 free on each side of the
    // column; on a 390 point phone the cap has no effect and the column gets 346.
    return VStack(HAlign::center, 0,
                  {Spacer(38), heroSymbol(),
                   Text(tr(lang, "Your computer, in your pocket", "كمبيوترك، في جيبك"))
                       .font(Font::system(29, Weight::bold, Design::rounded))
                       .multilineTextAlignment(TextAlignment::center),
                   Text(tr(lang,
                           "Connect Talvo to your machine to browse files, run commands and code on your projects — from "
                           "anywhere.",
                           "اربط تالفو بجهازك لتصفح الملفات، تشغّل الأوامر، وتبرمج على مشاريعك — من أي مكان."))
                       .font(Font::system(14.5))
                       .foregroundStyle(Hierarchy::secondary)
                       .multilineTextAlignment(TextAlignment::center)
                       .lineSpacing(3)
                       .fixedSize(false, true)
                       .padding(Edge::top, 9)
                       .padding(Edges::horizontal, 16),
                   primary, secondary, stepsCard(c), privateNetworkTip(c)})
        .frame({.maxWidth = 560})
        .frame({.maxWidth = Infinity})
        .padding(Edges::horizontal, 22);
}

// Returns a Group without a stack of its own, so the container it is placed in decides arrangement
// and spacing. unreachableScreen does the same.
View reachingScreen(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    return Group({ProgressView().controlSize(ControlSize::large),
                  Text(tr(lang, "Reaching your computer…", "نتصل بكمبيوترك…"))
                      .font(Font::system(13))
                      .foregroundStyle(Hierarchy::secondary)});
}

// Offers two ways on: try the same connection again, or open the pairing sheet to change it.
View unreachableScreen(Context& c) {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    ComputerStore* store = &computer;
    const TalvoPressStyle press{.scale = 0.97, .pressedOpacity = 0.86};
    // Without a text colour the label keeps the colour it inherits. Edit connection uses that on
    // its plain surface, while Retry asks for white on the accent fill.
    auto capsuleLabel = [](const std::string& title, std::optional<Color> text, Color fill) {
        View label = Text(title).font(Font::system(14, Weight::semibold));
        if (text) label = label.foregroundStyle(*text);
        return label.padding(Edges::horizontal, 18).frame({.height = 42}).background(Theme::capsule().fill(fill));
    };
    std::vector<View> parts{
        Image(Symbol{"wifi.exclamationmark"}).font(Font::system(38, Weight::light)).foregroundStyle(Color::orange),
        Text(tr(lang, "Computer is unreachable", "الكمبيوتر غير متاح"))
            .font(Font::system(21, Weight::bold, Design::rounded)),
        Text(tr(lang, "Make sure Talvo Companion is running on the computer and the phone can reach it.",
                "تأكد أن Talvo Companion يعمل على الكمبيوتر، وأن الهاتف يستطيع الوصول إليه."))
            .font(Font::system(13))
            .foregroundStyle(Hierarchy::secondary)
            .multilineTextAlignment(TextAlignment::center)
            .fixedSize(false, true)
            .padding(Edges::horizontal, 30)};
    // The address row appears only when the store holds a connection; otherwise the buttons follow
    // directly after the explanation.
    if (const auto& connection = computer.connection())
        parts.push_back(leftToRight(
            Text(connection->baseURL).font(mono(11)).foregroundStyle(Hierarchy::tertiary).accessibilityIdentifier("computer.address")));
    // The coroutine in Retry is a lambda without captures that takes the store as a parameter.
    // Parameters are copied into the coroutine's frame, but captures live in the lambda object,
    // which is gone once the statement ends, while the coroutine may still be suspended. Detaching
    // lets the tap return at once, so the store must outlive the refresh.
    parts.push_back(HStack(VAlign::center, 10,
                           {Button(capsuleLabel(tr(lang, "Retry", "إعادة المحاولة"), Color::white, Theme::accent),
                                   [store] { [](ComputerStore* s) -> platform::Task<void> { co_await s->refresh(false); }(store).detach(); })
                                .buttonStyle(press),
                            Button(capsuleLabel(tr(lang, "Edit connection", "تعديل الاتصال"), std::nullopt, Theme::surface),
                                   [store] { store->showPairingSheet = true; })
                                .buttonStyle(press)})
                        .padding(Edge::top, 4));
    return Group(std::move(parts));
}

}  // namespace talvo
