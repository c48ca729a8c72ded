/*
 * Draws the sign-in screen and the gate that shows it, and turns the typed input into calls on
 * AccountStore. The controls write into State through bindings, and the actions start store
 * operations without waiting for them. The body reads the outcome back from the store as a
 * code-sent flag, an error or a token, and chooses the form's parts from these and the mode. With
 * an e-mailed code the order is send, then verify, and emailCodeSent decides which of the two the
 * primary button does. AccountGate replaces the screen with its content once a token exists.
 */
#include "TalvoChat/identity_screens/login_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity_screens/text_inputs.h"
#include "platform/ui/binding.h"
#include "platform/ui/keyboard.h"

#include <memory>

namespace talvo {

using namespace ui;

namespace {

// Shared by the primary button and the password field's return key; both check canSubmit first.
// The task is detached, so success or failure is seen only through the store's token and
// loginError.
void startLogin(AccountStore& session, const LoginView::State& s) {
    session.login(s.email, s.password).detach();
}

}  // namespace

// Whatever is not password yields "emailCode", so a third mode would need its own branch here.
std::string_view LoginView::rawValue(Mode mode) { return mode == Mode::password ? "password" : "emailCode"; }

bool LoginView::canSubmit(const State& s, bool emailCodeSent) {
    const std::string e = trimmed(s.email);
    if (e.find('@') == std::string::npos || e.find('.') == std::string::npos) return false;
    if (s.mode == Mode::password) return !s.password.empty();
    if (!emailCodeSent) return true;
    return graphemeCount(trimmed(s.code)) > 3;
}

// The code-sent flag is read at the moment of the press, not taken from when the button was built,
// so a press after a successful send verifies instead of sending again. The code branch does not
// call canSubmit; there, primaryButton's enabled flag carries that condition.
void LoginView::submit(State& s, AccountStore& session) {
    s.focused.set(std::nullopt);
    if (s.mode == Mode::emailCode) {
        if (session.emailCodeSent.peek()) session.verifyEmailSignIn(s.email, s.code).detach();
        else session.startEmailSignIn(s.email).detach();
        return;
    }
    if (canSubmit(s, session.emailCodeSent.peek())) startLogin(session, s);
}

// The return key does not pass through the primary button and its enabled flag, so the check is
// made here. Unlike submit, this leaves the focus where it is.
void LoginView::submitPassword(const State& s, AccountStore& session) {
    if (canSubmit(s, session.emailCodeSent.peek())) startLogin(session, s);
}

// The same store call as the first send. It uses the address now in the field, which stays
// editable after a code was sent.
void LoginView::resendCode(const State& s, AccountStore& session) { session.startEmailSignIn(s.email).detach(); }

// Dropping the typed code means a later return to code mode starts with an empty field. The
// store's emailCodeSent is not touched, so that return can still show the code field. The mode
// picker, by contrast, changes only the mode and keeps the code.
void LoginView::usePassword(State& s) {
    s.mode = Mode::password;
    s.code.clear();
}

namespace {

// Holds both languages because the choice between them is made only when the tile is drawn. The
// pointers are not owned; string literals satisfy that, as they live for the whole program.
struct FeatureTile {
    const char* symbol;
    const char* titleEn;
    const char* titleAr;
    const char* lineEn;
    const char* lineAr;
};

// The array order is the order on screen, and featureTiles loops over it, so a new entry needs no
// other change.
constexpr FeatureTile kTiles[] = {
    {"sparkles", "Talvo Studio", "استوديو تالفو", "Saved threads, projects and designs.", "محادثات محفوظة ومشاريع وتصاميم."},
    {"square.grid.2x2", "Explore projects", "استكشف المشاريع", "Member projects and social.", "مشاريع الأعضاء وتفاعلهم."},
    {"hammer", "My projects", "مشاريعي", "Agent, files, data and publishing.", "وكيل، ملفات، بيانات ونشر."},
    {"person.2", "My team", "فريقي", "Digital employees with roles and shifts.", "موظفون رقميون بأدوار ودوام."},
};

// The trailing Spacer stretches the row, so the tiles share one width whatever the length of their
// text.
View featureTile(ResolvedLanguage lang, const FeatureTile& tile) {
    const View row = HStack(VAlign::center, 11, {
                          View(ToolIcon{.symbol = tile.symbol, .size = 34, .iconScale = 0.46}),
                          VStack(HAlign::leading, 1, {
                              Text(tr(lang, tile.titleEn, tile.titleAr)).font(Font::system(13, Weight::semibold)),
                              Text(tr(lang, tile.lineEn, tile.lineAr)).font(Font::system(11)).foregroundStyle(Hierarchy::secondary),
                          }),
                          Spacer(),
                      })
                         .padding(11);
    return Theme::surfaceWithHairline(row, Theme::rounded(15), {.fill = Theme::surface.opacity(0.55), .borderWidth = 0.7});
}

}  // namespace

// ---- the parts, outermost first ----

View LoginView::header(ResolvedLanguage lang) const {
    // Here compact only picks smaller sizes: the orb is 52 instead of 66 and the title 22 instead
    // of 25. The body also cuts the vertical padding, from 26 to 12.
    return VStack(HAlign::center, 10, {
                      View(TalvoOrb{compact ? 52.0 : 66.0, true}),
                      Text(tr(lang, "Sign in to Talvo", "ادخل إلى تالفو")).font(Font::system(compact ? 22 : 25, Weight::bold, Design::rounded)),
                      Text(tr(lang, "Your Talvo email and password, or a one-time code.", "بريد تالفو وكلمتك، أو رمز لمرة واحدة."))
                          .font(Font::system(13))
                          .foregroundStyle(Hierarchy::secondary)
                          .multilineTextAlignment(TextAlignment::center),
                  })
        .padding(Edge::top, 4);
}

// A linked device and a service session are separate conditions. The body adds this notice when
// the first holds, and the form still follows it, since linking alone does not pass AccountGate,
// which looks at the token.
View LoginView::linkedNotice(ResolvedLanguage lang) {
    return View(TalvoNoticeBanner{
        tr(lang,
           "Your device is linked for chat. This step also unlocks Studio and projects — once, and the session "
           "stays saved.",
           "جهازك مرتبط للمحادثة. هذه الخطوة تفتح الاستوديو والمشاريع أيضًا — مرة واحدة فقط، وستبقى الجلسة محفوظة."),
        Theme::accent});
}

// Writes straight into State's mode, which formCard, canSubmit and submit all branch on, so one
// tap changes the fields, the check and the action together.
View LoginView::modePicker(ResolvedLanguage lang, State& s) {
    return View(TalvoSegmented<Mode>{{{Mode::password, "lock.fill", tr(lang, "Password", "كلمة المرور")},
                                      {Mode::emailCode, "envelope.fill", tr(lang, "Email code", "رمز البريد")}},
                                     Binding<Mode>::to(s.mode),
                                     Theme::accent});
}

View LoginView::emailField(ResolvedLanguage lang, State& s) {
    return View(TalvoField{tr(lang, "Email", "البريد الإلكتروني"), Binding<std::string>::to(s.email), "name@example.com", false,
                           Axis::horizontal, KeyboardType::emailAddress, TextInputAutocapitalization::never, true})
        .focused(s.focused, Field::email)
        .accessibilityIdentifier("login.email");
}

// The secure field with its show/hide eye; return signs in.
View LoginView::passwordField(ResolvedLanguage lang, AccountStore& session, State& s) {
    // Kept as pointers because the closures below run after this function has returned. State
    // stays in place while the screen is in the view hierarchy.
    AccountStore* store = &session;
    State* state = &s;
    const FocusState<Field> focus = s.focused;
    // The eye only flips the secure flag; the text stays bound to the same string, so showing or
    // hiding the password does not lose what was typed.
    const View input = textInput({.text = Binding<std::string>::to(s.password),
                                  .placeholder = tr(lang, "Password", "كلمة المرور"),
                                  .secure = !s.showPassword,
                                  .font = Font::system(14, Weight::regular, Design::rounded),
                                  .submit = InputSubmit::go,
                                  .focus = [focus](const View& v) { return v.focused(focus, Field::password); },
                                  .onSubmit = [store, state] { submitPassword(*state, *store); },
                                  .identifier = "login.password"});
    const View box = HStack(VAlign::center, 8, {
                          input,
                          Button(Image(Symbol{s.showPassword ? "eye.slash" : "eye"}).font(Font::system(13)).foregroundStyle(Hierarchy::secondary),
                                 [state] { state->showPassword = !state->showPassword; })
                              .buttonStyle(ButtonStyle::plain())
                              .accessibilityIdentifier("login.eye"),
                      })
                         .padding(Edges::horizontal, 12)
                         .frame({.height = 42});
    return VStack(HAlign::leading, 6, {
        Text(tr(lang, "Password", "كلمة المرور")).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
        Theme::surfaceWithHairline(box, Theme::rounded(12)),
    });
}

View LoginView::codeField(ResolvedLanguage lang, State& s) {
    return View(TalvoField{tr(lang, "Sign-in code", "رمز الدخول"), Binding<std::string>::to(s.code), "123456", false,
                           Axis::horizontal, KeyboardType::numberPad, TextInputAutocapitalization::never, true})
        .focused(s.focused, Field::code)
        .accessibilityIdentifier("login.code");
}

// Sign in, send the code, or verify it, by mode and whether a code was sent.
View LoginView::primaryButton(ResolvedLanguage lang, AccountStore& session, bool codeSent, State& s) {
    // The starting title and icon serve password mode, and the two branches replace them for code
    // mode. These cases must match those in submit, or the label would promise a different action
    // from the one that runs.
    std::string title = tr(lang, "Sign in", "دخول");
    std::string icon = "arrow.right";
    if (s.mode == Mode::emailCode && !codeSent) {
        title = tr(lang, "Send code", "أرسل الرمز");
        icon = "paperplane.fill";
    } else if (s.mode == Mode::emailCode) {
        title = tr(lang, "Verify and sign in", "تحقق ودخول");
        icon = "checkmark.shield.fill";
    }
    AccountStore* store = &session;
    State* state = &s;
    View button = View(TalvoPrimaryButton{.title = title, .icon = icon, .loading = session.isSigningIn(), .enabled = canSubmit(s, codeSent), .action = [store, state] { submit(*state, *store); }})
                      .accessibilityIdentifier("login.primary");
    // Return in the code field verifies, once the code is long enough to.
    if (s.mode == Mode::emailCode && codeSent) button = button.keyboardShortcut(KeyboardShortcut::defaultAction);
    return button;
}

// formCard adds this row only in code mode after a code was sent, so "Resend code" cannot appear
// before the first send.
View LoginView::codeLinks(ResolvedLanguage lang, AccountStore& session, State& s) {
    AccountStore* store = &session;
    State* state = &s;
    return HStack(VAlign::center, {
        Button(Text(tr(lang, "Resend code", "إعادة إرسال الرمز")).font(Font::system(12, Weight::semibold)).foregroundStyle(Theme::accent),
               [store, state] { resendCode(*state, *store); })
            .buttonStyle(ButtonStyle::plain()),
        Spacer(),
        Button(Text(tr(lang, "Use password", "استخدام كلمة المرور")).font(Font::system(12, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
               [state] { usePassword(*state); })
            .buttonStyle(ButtonStyle::plain()),
    });
}

// The mode picker, the fields of the mode, the primary button and, once a code was sent, its links.
View LoginView::formCard(ResolvedLanguage lang, AccountStore& session, bool codeSent, State& s) {
    // The number of rows follows the mode: picker, email, password and button in password mode;
    // picker, email and button before a code is sent; picker, email, code, button and links
    // afterwards.
    std::vector<View> form{modePicker(lang, s), emailField(lang, s)};
    if (s.mode == Mode::password) form.push_back(passwordField(lang, session, s));
    else if (codeSent) form.push_back(codeField(lang, s));
    form.push_back(primaryButton(lang, session, codeSent, s));
    if (s.mode == Mode::emailCode && codeSent) form.push_back(codeLinks(lang, session, s));
    return talvoCardStyle(VStack(HAlign::center, 14, std::move(form)).padding(16), 22);
}

View LoginView::featureTiles(ResolvedLanguage lang) {
    std::vector<View> tiles;
    for (const auto& tile : kTiles) tiles.push_back(featureTile(lang, tile));
    return VStack(HAlign::center, 10, std::move(tiles));
}

View LoginView::footnote(ResolvedLanguage lang) {
    return Text(tr(lang,
                   "Signing in unlocks the studio, projects and explore on this computer with a session token "
                   "kept in the system keyring (or a protected file).",
                   "تسجيل الدخول هنا يفتح الاستوديو والمشاريع والاستكشاف على هذا الكمبيوتر بتوكن جلسة محفوظ في "
                   "حلقة مفاتيح النظام (أو في ملف محمي)."))
        .font(Font::system(10.5))
        .foregroundStyle(Hierarchy::tertiary)
        .multilineTextAlignment(TextAlignment::center)
        .padding(Edges::horizontal, 12);
}

View LoginView::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& session = c.env<AccountStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    // Read once and handed down, so the field, the button title, the links and the notice within
    // one build agree on whether a code was sent.
    const bool codeSent = session.emailCodeSent();
    const std::optional<std::string> loginError = session.loginError();
    const bool linked = c.env<DeviceAuth>().linked();
    const bool signedIn = session.token().has_value();

    std::vector<View> content{header(lang)};
    if (linked) content.push_back(linkedNotice(lang));
    content.push_back(formCard(lang, session, codeSent, s));
    if (loginError) content.push_back(View(TalvoErrorBanner{*loginError, {}}));
    // The mode is tested as well because the store's flag can stay set after a switch to the
    // password, where the notice would no longer fit the form.
    if (codeSent && s.mode == Mode::emailCode)
        content.push_back(View(TalvoNoticeBanner{
            tr(lang, "We sent a 6-digit code to your inbox.", "أرسلنا رمزًا من ٦ أرقام إلى بريدك. تحقق من صندوق الوارد."),
            Theme::success}));
    content.push_back(featureTiles(lang));
    content.push_back(footnote(lang));

    // Copied so that the change handler does not depend on this LoginView object still existing
    // when it runs.
    const std::function<void()> signedInAction = onSignedIn;
    // The inner frame caps the column at 520 and the outer one takes up the remaining width. With
    // the side padding of 18, a 400-wide screen gives a column of 364, while a 1000-wide one
    // leaves 964 and the column stops at 520.
    return dismissesKeyboardOnScroll(ScrollView(Axes::vertical, VStack(HAlign::center, 18, std::move(content))
                                                                    .frame({.maxWidth = 520})
                                                                    .frame({.maxWidth = Infinity})
                                                                    .padding(Edges::horizontal, 18)
                                                                    .padding(Edges::vertical, compact ? 12 : 26))
                                         .scrollIndicators(Visibility::hidden))
        .onChange<bool>(signedIn, [signedInAction](const bool& was, const bool& now) {
            // Reacts only to the step from no token to a token. Signing out, or replacing one
            // token with another, does not call it. The last test is needed because calling an
            // empty std::function throws, and AccountGate passes none.
            if (now && !was && signedInAction) signedInAction();
        });
}

// Only the presence of a token is tested, not its validity. If the store drops the token, the next
// build returns to the sign-in screen.
View AccountGate::body(Context& c) const {
    auto& session = c.env<AccountStore>();
    if (session.token().has_value()) return content.id("gate.content");
    // No completion callback is needed here, because the token that ends the sign-in also makes
    // the branch above win.
    return View(LoginView{false, {}}).id("gate.login");
}

}  // namespace talvo
