/*
 * Draws the welcome page as three layers, a plain background, two soft glows and a scrolling
 * column, with its texts in English or Arabic by the language in the settings. The "Later" button
 * and the embedded account link are handed the same closure, so both ways out run through finish.
 * That sets hasCompletedSetup, the flag RootView reads to decide whether the cover shows, and then
 * calls the environment's dismiss action.
 */
#include "TalvoChat/shell/onboarding_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity_screens/account_link_view.h"
#include "TalvoChat/identity_screens/text_inputs.h"

namespace talvo {

using namespace ui;

// The flag is set first, so RootView's binding for the cover already reads false when the
// dismissal runs.
void OnboardingView::finish(AppSettings& settings, const EnvironmentAction& dismiss) {
    settings.hasCompletedSetup.set(true);
    dismiss();
}

View OnboardingView::body(Context& c) const {
    AppSettings* settings = &c.env<AppSettings>();
    const ResolvedLanguage lang = resolved(settings->language());
    const EnvironmentAction dismiss = c.environment().dismiss;
    // The closure runs long after body has returned, so it holds a pointer to the settings and its
    // own copy of dismiss, not the context. The settings object must outlive the view.
    auto done = [settings, dismiss] { finish(*settings, dismiss); };

    // Each glow fades from a faint tint to clear. The spacer pushes the second one down into a
    // strip 300 high at the bottom edge.
    View glows = ZStack({
        Fill(RadialGradient{Gradient({Theme::accent.opacity(0.13), Color::clear}), UnitPoint::top, 10, 420}),
        VStack(HAlign::center, 0,
               {Spacer(), Fill(RadialGradient{Gradient({Theme::accentViolet.opacity(0.08), Color::clear}),
                                              UnitPoint::bottom, 10, 380})
                              .frame({.height = 300})}),
    }).ignoresSafeArea();

    // Padding and height come before the background, so the capsule fills the padded shape, 34
    // high, instead of hugging the word.
    View later = Button(Text(tr(lang, "Later", "لاحقًا"))
                            .font(Font::system(13, Weight::medium))
                            .foregroundStyle(Color::secondary)
                            .padding(Edges::horizontal, 14)
                            .frame({.height = 34})
                            .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::surface)),
                        done)
                     .buttonStyle(ButtonStyle::plain())
                     .accessibilityIdentifier("onboarding.later");

    // The inner frame caps the column at 480 and the outer one centres it in the width left. In a
    // window 1000 wide, the padding leaves 956 and the column takes 480 of it; at 390 it gets 346.
    View column =
        VStack(HAlign::center, 0,
               {
                   HStack({Spacer(), later}).padding(Edge::top, 14),
                   Spacer(28),
                   View(TalvoOrb{96, true}).padding(Edge::bottom, 22),
                   Text(tr(lang, "Welcome to Talvo", "أهلًا بك في تالفو"))
                       .font(Font::system(31, Weight::bold, Design::rounded))
                       .multilineTextAlignment(TextAlignment::center),
                   Text(tr(lang, "Sign in, then chat with Talvo or reach your computer's files from your phone.",
                           "ادخل بحسابك، وتكلم مع تالفو أو وصل لملفات كمبيوترك من هاتفك."))
                       .font(Font::system(14.5))
                       .foregroundStyle(Color::secondary)
                       .multilineTextAlignment(TextAlignment::center)
                       .lineSpacing(3)
                       .fixedSize(false, true)
                       .padding(Edge::top, 8)
                       .padding(Edges::horizontal, 12),
                   View(AccountLinkView{done}).padding(Edge::top, 26).frame({.maxWidth = 480}),
                   Text(tr(lang, "You can change the account or unlink later in Settings.",
                           "يمكنك تغيير الحساب أو إلغاء الربط لاحقًا من الإعدادات."))
                       .font(Font::system(10.5))
                       .foregroundStyle(Color::tertiary)
                       .multilineTextAlignment(TextAlignment::center)
                       .padding(Edge::top, 16)
                       .padding(Edge::bottom, 26),
               })
            .frame({.maxWidth = 480})
            .frame({.maxWidth = Infinity})
            .padding(Edges::horizontal, 22);

    // "Later" is part of the column, so it scrolls away with the rest.
    View scroll = dismissesKeyboardOnScroll(ScrollView(Axes::vertical, column).scrollIndicators(Visibility::hidden));

    // Later layers are drawn over earlier ones, so the scrolling column has to come last to stay
    // above the glows.
    return ZStack(Alignment::center, {Fill(Theme::background).ignoresSafeArea(), glows, scroll});
}

}  // namespace talvo
