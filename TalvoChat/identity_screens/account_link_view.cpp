// The look of the account link screen and its sheet; what it does is in account_link_model.cpp.
#include "TalvoChat/identity_screens/account_link_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity_screens/text_inputs.h"
#include "platform/ui/binding.h"
#include "platform/ui/link.h"
#include "platform/ui/navigation.h"
#include "platform/ui/progress.h"
#include "talvo_build_config.h"
#include "platform/ui/keyboard.h"

namespace talvo {

using namespace ui;

namespace {

using Model = AccountLinkView::Model;
using Step = AccountLinkView::Step;
using Field = AccountLinkView::Field;

Shape rounded(double radius) { return RoundedRectangle(radius, RoundedCornerStyle::continuous); }

// The padding is inside the full-width frame, so the surface spans the column while the controls
// stay 16 from its edge. All three step cards are built on this, and each adds its own id.
View stepCard(double spacing, std::vector<View> controls) {
    const View content = VStack(HAlign::leading, spacing, std::move(controls))
        .padding(16)
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading});
    return Theme::surfaceWithHairline(content, rounded(22), {.fill = Theme::surface.opacity(0.55)});
}

// The trailing Spacer takes the leftover width and keeps the icon and texts at the leading edge.
// The subtitle may be squeezed in width but not in height, so a long translation wraps instead of
// being cut off.
View stepHeader(const std::string& symbol, const std::string& title, const std::string& subtitle) {
    return HStack(VAlign::top, 11, {
        Image(Symbol{symbol})
            .font(Font::system(16, Weight::semibold))
            .foregroundStyle(Theme::accent)
            .frame(38, 38)
            .background(Circle().fill(Theme::accent.opacity(0.1))),
        VStack(HAlign::leading, 3, {
            Text(title).font(Font::system(15, Weight::semibold)),
            Text(subtitle).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary).fixedSize(false, true),
        }),
        Spacer(),
    });
}

// Without a tint the spinner keeps its default colour, as on the waiting card; a filled button
// asks for white to stand out from its gradient.
View smallSpinner(std::optional<Color> tint) {
    View spinner = ProgressView().controlSize(ControlSize::small);
    return tint ? spinner.tint(*tint) : spinner;
}

// ready governs only the look and disabled only whether a press counts, so the two can differ. On
// the email card with an address typed and a request running, both are true: the button keeps
// opacity 1.0 and shows the spinner in place of the symbol. With the field empty ready is false
// and the opacity falls to 0.5.
View primaryButton(const std::string& symbol, const std::string& title, bool busy, bool ready, bool disabled,
                   std::function<void()> action, const std::string& identifier) {
    const View label = HStack(VAlign::center, 7, {
                           busy ? smallSpinner(Color::white)
                                : Image(Symbol{symbol}).font(Font::system(13, Weight::semibold)),
                           Text(title).font(Font::system(15, Weight::semibold)),
                       })
                           .foregroundStyle(Color::white)
                           .frame({.maxWidth = Infinity})
                           .frame({.height = 46})
                           .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::accentGradient()))
                           .opacity(ready ? 1.0 : 0.5)
                           // The opacity above says whether it is ready; the layer's own dimming stays out.
                           .transformEnvironment([](Environment& env) { env.enabled = true; });
    // disabled is applied outside the label, so the enabled flag set inside the label changes its
    // look and does not bring the press back.
    return Button(label, std::move(action))
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .disabled(disabled)
        .accessibilityIdentifier(identifier);
}

View plainButton(View label, std::function<void()> action, bool disabled, const std::string& identifier) {
    return Button(std::move(label), std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .disabled(disabled)
        .accessibilityIdentifier(identifier);
}

// The e-mail and code fields' box: its border follows the focus.
View fieldBox(View input, double height, bool focused) {
    const View content = input.padding(Edges::horizontal, 13)
        .frame({.height = height});
    // Focus changes the border from the 0.8 hairline to a 1.2 accent line, and the animation is
    // tied to that one value, so typing does not set it off. Left to right is forced because an
    // e-mail address and a digit code read that way in an Arabic interface too.
    return Theme::surfaceWithHairline(content, rounded(14),
                                      {.border = focused ? Theme::accent.opacity(0.55) : Theme::hairline,
                                       .borderWidth = focused ? 1.2 : 0.8})
        .animation(Animation::easeOut(0.16), focused)
        .environment(LayoutDirection::leftToRight);
}

// Gives textInput a modifier to put on the input it builds, as the caller has no such view in hand
// yet. focus and field are captured by value, so the returned function may outlive this call.
std::function<View(const View&)> focusOn(const FocusState<Field>& focus, Field field) {
    return [focus, field](const View& v) { return v.focused(focus, field); };
}

// What every part of the screen reads.
struct Facts {
    // Button actions copy this pointer out instead of capturing Facts, which lives for one body
    // call only, whereas an action runs later.
    std::shared_ptr<Model> model;
    DeviceAuth& device;
    ResolvedLanguage lang;
    bool busy;
    std::optional<Field> focused;
    std::function<void()> onCompleted;
};

// Takes the place of the steps, the error and the note once the device is linked. A missing or
// empty account e-mail gives the general ready line instead of a blank row.
View linkedCard(const Facts& f) {
    const ResolvedLanguage lang = f.lang;
    const std::optional<std::string> accountEmail = f.device.accountEmail();
    std::vector<View> card{
        Image(Symbol{"checkmark.shield.fill"})
            .font(Font::system(34, Weight::medium))
            .foregroundStyle(Theme::success)
            .frame(68, 68)
            .background(Circle().fill(Theme::success.opacity(0.12))),
        VStack(HAlign::center, 4, {
            Text(tr(lang, "This device is linked", "تم ربط هذا الجهاز"))
                .font(Font::system(18, Weight::bold, Design::rounded)),
            accountEmail && !accountEmail->empty()
                ? Text(*accountEmail)
                      .font(Font::system(12.5, Weight::regular, Design::monospaced))
                      .foregroundStyle(Hierarchy::secondary)
                      .textSelection(TextSelection::enabled)
                : Text(tr(lang, "Your device is ready.", "جهازك جاهز للاستخدام."))
                      .font(Font::system(12.5))
                      .foregroundStyle(Hierarchy::secondary),
        }),
    };
    // deviceLinkChanged calls the same callback when the link is made; the button offers it by
    // hand while the card is still on screen. Without a callback there is nothing to continue to,
    // so no button is added.
    if (f.onCompleted) {
        const std::function<void()> done = f.onCompleted;
        card.push_back(Button(Text(tr(lang, "Continue", "متابعة"))
                                  .font(Font::system(14.5, Weight::semibold))
                                  .foregroundStyle(Color::white)
                                  .frame({.maxWidth = Infinity})
                                  .frame({.height = 44})
                                  .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::accentGradient())),
                              [done] { done(); })
                           .buttonStyle(TalvoPressStyle{.scale = 0.98})
                           .accessibilityIdentifier("link.continue")
                           .padding(Edge::top, 2));
    }
    return VStack(HAlign::center, 13, std::move(card))
        .frame({.maxWidth = Infinity})
        .padding(20)
        .background(rounded(22).fill(Theme::surface.opacity(0.55)))
        .overlay(rounded(22).stroke(Theme::success.opacity(0.2), 0.8))
        .id("link.linked");
}

View emailDivider(ResolvedLanguage lang) {
    const View rule = Rectangle().fill(Theme::hairline).frame({.height = 0.7});
    return HStack(VAlign::center, 10, {
        rule,
        Text(tr(lang, "or", "أو")).font(Font::system(10.5, Weight::medium)).foregroundStyle(Hierarchy::tertiary),
        rule,
    });
}

// This road needs no e-mail address, so busy alone disables it. The press leads to
// startBrowserLink, which changes the step only after the link request has been answered; until
// then the email card stays, with its buttons disabled.
View browserRoadButton(const Facts& f) {
    const ResolvedLanguage lang = f.lang;
    const std::shared_ptr<Model> model = f.model;
    return Button(Theme::surfaceWithHairline(HStack(VAlign::center, 11, {
                      Image(Symbol{"safari"})
                          .font(Font::system(15, Weight::medium))
                          .foregroundStyle(Theme::accent)
                          .frame(36, 36)
                          .background(Circle().fill(Theme::accent.opacity(0.1))),
                      VStack(HAlign::leading, 2, {
                          Text(tr(lang, "Link from the Talvo page", "الربط عبر صفحة تالفو"))
                              .font(Font::system(13.5, Weight::semibold))
                              .foregroundStyle(Hierarchy::primary),
                          Text(tr(lang, "Opens the sign-in and approval page, just like desktop.",
                                  "يفتح صفحة الدخول والموافقة، مثل نسخة سطح المكتب."))
                              .font(Font::system(10.5))
                              .foregroundStyle(Hierarchy::secondary)
                              .fixedSize(false, true),
                      }),
                      Spacer(),
                      Image(Symbol{"arrow.up.right"})
                          .font(Font::system(11, Weight::semibold))
                          .foregroundStyle(Hierarchy::tertiary),
                  })
                      .padding(11), rounded(15), {.fill = Theme::surface.opacity(0.65)})
                      .contentShape(rounded(15)),
                  [model] { model->startBrowserLink(); })
        .buttonStyle(TalvoPressStyle{.scale = 0.985})
        .disabled(f.busy)
        .accessibilityIdentifier("link.browser");
}

View invitationRow(ResolvedLanguage lang) {
    return HStack(VAlign::center, 6, {
               Image(Symbol{"lock"}).font(Font::system(9.5)),
               Text(tr(lang, "Invite-only access", "الوصول بالدعوة فقط")).font(Font::system(10.5, Weight::medium)),
               Spacer(),
               Link(Text(tr(lang, "Request access", "طلب دعوة"))
                        .font(Font::system(10.5, Weight::semibold))
                        .foregroundStyle(Theme::accent),
                    accessRequestMailURL())
                   .accessibilityIdentifier("link.requestAccess"),
           })
        .foregroundStyle(Hierarchy::tertiary);
}

View emailStep(const Facts& f) {
    const ResolvedLanguage lang = f.lang;
    const std::shared_ptr<Model> model = f.model;
    // Only blank input holds the button back, and spaces alone count as blank. Whether the text
    // looks like an address is decided in sendCode, which puts up an error and returns the focus
    // to this field.
    const bool ready = !trimmed(model->email()).empty();
    // The binding is the model's email itself, without the filter the code field has; sendCode
    // normalises a copy, and the field gets the result once the code has been sent. The submit key
    // calls sendCode as the button does, with false, so the code value is left alone.
    const View field = textInput({.text = Binding<std::string>::of(model->email),
                                  .placeholder = "name@example.com",
                                  .font = Font::system(15, Weight::regular, Design::rounded),
                                  .keyboard = InputKeyboard::email,
                                  .content = InputContent::emailAddress,
                                  .submit = InputSubmit::send,
                                  .focus = focusOn(model->focusedField, Field::email),
                                  .onSubmit = [model] { model->sendCode(false); },
                                  .identifier = "link.email"});
    return stepCard(14, {
                            stepHeader("envelope.badge.shield.half.filled", tr(lang, "Sign in to Talvo", "دخول بحساب تالفو"),
                                       tr(lang, "Enter your invited email and we'll send you a sign-in code.",
                                          "أدخل بريدك المدعو، وسنرسل لك رمز دخول.")),
                            Text(tr(lang, "Email address", "البريد الإلكتروني"))
                                .font(Font::system(11.5, Weight::semibold))
                                .foregroundStyle(Hierarchy::secondary),
                            fieldBox(field, 50, f.focused == Field::email),
                            primaryButton("paperplane.fill", tr(lang, "Send sign-in code", "أرسل رمز الدخول"), f.busy,
                                          ready, !ready || f.busy, [model] { model->sendCode(false); }, "link.send"),
                            emailDivider(lang),
                            browserRoadButton(f),
                            invitationRow(lang),
                        })
        .id("link.step.email");
}

View codeStep(const Facts& f) {
    const ResolvedLanguage lang = f.lang;
    const std::shared_ptr<Model> model = f.model;
    const bool busy = f.busy;
    const int seconds = model->resendSeconds();
    // Must match kCodeLength in the model. verifyCode repeats the test against that constant, so a
    // different number here would give a button that does nothing when pressed or one that is not
    // enabled at all.
    const bool codeReady = model->code().size() == 6;
    // Written through setCode, so the model holds at most six filtered digits whatever is typed or
    // pasted, and the getter hands that value back to the field.
    const View field = textInput({.text = Binding<std::string>([model] { return model->code.get(); },
                                                               [model](const std::string& v) { model->setCode(v); }),
                                  .placeholder = "000000",
                                  .font = Font::system(27, Weight::semibold, Design::monospaced),
                                  .keyboard = InputKeyboard::numberPad,
                                  .content = InputContent::oneTimeCode,
                                  .centered = true,
                                  .focus = focusOn(model->focusedField, Field::code),
                                  .identifier = "link.code"});
    // seconds >= 1 for the title and seconds > 0 for the button are the same test on an int, so
    // both change together. At 42 the title is "Resend in 42s" and the button is disabled; at 0 it
    // is "Resend code" and enabled unless a request is running.
    const bool counting = seconds >= 1;
    const std::string resendTitle =
        counting ? tr(lang, "Resend in ", "إعادة الإرسال بعد ") + std::to_string(seconds) + tr(lang, "s", " ث")
                 : tr(lang, "Resend code", "إعادة إرسال الرمز");
    // runSend writes the address back before it changes the step, so the subtitle names the
    // address the code was requested for. Every button on this card is disabled while a request
    // runs. Resending passes true to sendCode, which empties the code field before the new
    // request.
    return stepCard(14, {
                            plainButton(HStack(VAlign::center, 4, {
                                            Image(Symbol{"chevron.backward"}),
                                            Text(tr(lang, "Change email", "تغيير البريد")),
                                        })
                                            .font(Font::system(11.5, Weight::medium))
                                            .foregroundStyle(Hierarchy::secondary),
                                        [model] { model->changeEmail(); }, busy, "link.changeEmail"),
                            stepHeader("lock.shield.fill", tr(lang, "Enter the sign-in code", "أدخل رمز الدخول"),
                                       tr(lang, "If your email is invited, we sent a 6-digit code to ",
                                          "إذا كان بريدك مدعوًا، أرسلنا رمزًا من 6 أرقام إلى ") +
                                           model->email() + "."),
                            fieldBox(field, 58, f.focused == Field::code),
                            primaryButton("checkmark.shield.fill",
                                          tr(lang, "Verify and link this device", "تحقق واربط الجهاز"), busy, codeReady,
                                          !codeReady || busy, [model] { model->verifyCode(); }, "link.verify")
                                .keyboardShortcut(KeyboardShortcut::defaultAction),  // Return once six digits are in
                            HStack(VAlign::center, 8, {
                                plainButton(Text(resendTitle)
                                                .font(Font::system(11.5, Weight::medium))
                                                .foregroundStyle(counting ? ShapeStyle(Color::secondary)
                                                                          : ShapeStyle(Theme::accent)),
                                            [model] { model->sendCode(true); }, busy || seconds > 0, "link.resend"),
                                Spacer(),
                                plainButton(Text(tr(lang, "Or link from the page", "أو الربط عبر الصفحة"))
                                                .font(Font::system(11.5, Weight::medium))
                                                .foregroundStyle(Hierarchy::secondary),
                                            [model] { model->linkFromPage(); }, busy, "link.fromPage"),
                            }),
                        })
        .onAppear([model] { model->focusedField.set(Field::code); })
        .id("link.step.code");
}

View userCodeBox(ResolvedLanguage lang, const std::string& code) {
    const View content = VStack(HAlign::center, 4, {
                      Text(tr(lang, "Link code", "رمز الربط"))
                          .font(Font::system(10.5, Weight::medium))
                          .foregroundStyle(Hierarchy::tertiary),
                      Text(code)
                          .font(Font::system(26, Weight::bold, Design::monospaced))
                          .tracking(2)
                          .textSelection(TextSelection::enabled),
                  })
        .frame({.maxWidth = Infinity})
        .padding(Edges::vertical, 12);
    return Theme::surfaceWithHairline(content, rounded(14));
}

// Reached from startBrowserLink, or from a code check that ended with the link still pending. The
// card has no button to confirm the approval: runApprovalWait notices it, and the screen then
// moves on through device.linked or goes back to the email step.
View waitingStep(const Facts& f) {
    const ResolvedLanguage lang = f.lang;
    const std::shared_ptr<Model> model = f.model;
    const bool busy = f.busy;
    std::vector<View> controls{
        stepHeader("safari.fill", tr(lang, "Finish linking in the browser", "أكمل الربط في المتصفح"),
                   tr(lang, "Complete sign-in and approval on the Talvo page, then return to the app.",
                      "أكمل الدخول والموافقة من صفحة تالفو، ثم ارجع إلى التطبيق.")),
    };
    if (const std::optional<std::string> pending = f.device.pendingCode()) controls.push_back(userCodeBox(lang, *pending));
    // ready is !busy here, so unlike on the other cards this button fades while a request runs.
    // Pressing it opens the page again and leaves the running wait as it is, so it can be pressed
    // more than once.
    controls.push_back(primaryButton("arrow.up.right", tr(lang, "Open approval page", "فتح صفحة الموافقة"), busy, !busy,
                                     busy, [model] { model->openApprovalPage(); }, "link.openPage"));
    // This spinner belongs to the card and does not follow busy, which is already false again
    // while the approval wait runs.
    controls.push_back(HStack(VAlign::center, 8, {
        smallSpinner(std::nullopt),
        Text(tr(lang, "Waiting for approval… return to the app when you're done.",
                "بانتظار الموافقة… ارجع إلى التطبيق بعد الموافقة."))
            .font(Font::system(11))
            .foregroundStyle(Hierarchy::secondary),
    }));
    controls.push_back(plainButton(Text(tr(lang, "Use email and code instead", "استخدم البريد والرمز بدلًا من ذلك"))
                                       .font(Font::system(11.5, Weight::medium))
                                       .foregroundStyle(Theme::accent),
                                   [model] { model->useEmailInstead(); }, busy, "link.useEmail"));
    return stepCard(15, std::move(controls)).id("link.step.waiting");
}

// The waiting case leaves the switch, so the last line serves it and every path returns a view. A
// step added without its own case would also show the waiting card.
View stepCardFor(const Facts& f) {
    switch (f.model->step()) {
    case Step::email: return emailStep(f);
    case Step::code: return codeStep(f);
    case Step::waiting: break;
    }
    return waitingStep(f);
}

// The text was put into words when the error occurred, so a later change of language leaves it as
// it is, while the labels around it are looked up in each pass. It stays until the model clears
// errorMessage, which a new request or the user's change of step does.
View errorBanner(const std::string& error) {
    return HStack(VAlign::top, 9, {
                      Image(Symbol{"exclamationmark.triangle.fill"})
                          .font(Font::system(12.5))
                          .foregroundStyle(Theme::danger)
                          .padding(Edge::top, 1),
                      Text(error).font(Font::system(11.5)).foregroundStyle(Hierarchy::primary).fixedSize(false, true),
                      Spacer(0),
                  })
        .padding(12)
        .background(rounded(14).fill(Theme::danger.opacity(0.07)))
        .overlay(rounded(14).stroke(Theme::danger.opacity(0.2), 0.8))
        .accessibilityIdentifier("link.error")
        .id("link.error");
}

View noteRow(ResolvedLanguage lang) {
    return HStack(VAlign::top, 8, {
                      Image(Symbol{"lock.shield.fill"})
                          .font(Font::system(11.5))
                          .foregroundStyle(Theme::accent)
                          .padding(Edge::top, 1),
                      Text(tr(lang, "The device key is a software key kept in the system keyring (or a protected file) on this "
                                    "computer. No password, and no data sharing.",
                              "مفتاح الجهاز مفتاح برمجي محفوظ في حلقة مفاتيح النظام (أو في ملف محمي) على هذا "
                              "الكمبيوتر. لا نطلب كلمة مرور ولا نشارك بياناتك."))
                          .font(Font::system(10.5))
                          .foregroundStyle(Hierarchy::secondary)
                          .fixedSize(false, true),
                      Spacer(0),
                  })
        .padding(Edges::horizontal, 6)
        .id("link.note");
}

}  // namespace

std::string accessRequestMailURL() {
    // The service's own domain receives access requests.
    std::string host = TALVO_DEFAULT_WEB_BASE_URL;
    // The scheme goes first because its colon is among the characters the next search cuts at. In
    // the other order only the scheme's own name, such as https, would be left as the host.
    if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    // Whatever follows the host is dropped: a port such as :8443, a path, a query or a fragment. A
    // bare host has none of these and is used whole.
    if (const auto end = host.find_first_of("/:?#"); end != std::string::npos) host.erase(end);
    return "mailto:access@" + host + "?subject=Talvo%20access";
}

// Root, outermost first: the linked card once the device is linked; before that the
// step card, the error banner while there is an error, and the note row.
View AccountLinkView::body(Context& c, State& s) const {
    auto& settings = c.env<AppSettings>();
    auto& session = c.env<AccountStore>();
    auto& device = c.env<DeviceAuth>();
    // Built on the first pass and then kept in the state, so the typed text and the current step
    // survive each redraw. It has to be owned by a shared_ptr, as the model calls
    // shared_from_this() for its detached requests.
    if (!s.model) s.model = std::make_shared<Model>(settings, session, device);
    const std::shared_ptr<Model> model = s.model;
    const Facts facts{model, device, resolved(settings.language()), model->busy(), model->focusedField(), onCompleted};
    const bool linked = device.linked();

    std::vector<View> root;
    if (linked) {
        root.push_back(linkedCard(facts));
    } else {
        root.push_back(stepCardFor(facts));
        if (const std::optional<std::string> error = model->errorMessage()) root.push_back(errorBanner(*error));
        root.push_back(noteRow(facts.lang));
    }

    const std::function<void()> completed = onCompleted;
    // The handler follows device.linked itself, so it serves the code road and the browser road
    // alike: the model drops its tasks and then calls the callback. Leaving the screen unlinked
    // goes through disappear() instead, which stops the countdown and the wait without calling it.
    return VStack(HAlign::center, 14, std::move(root))
        .onChange<bool>(linked, [model, completed](const bool&, const bool& now) {
            model->deviceLinkChanged(now, completed);
        })
        .onDisappear([model] { model->disappear(); });
}

}  // namespace talvo

namespace talvo {

using namespace ui;

// Puts the link screen in a scrolling sheet with a title bar of its own. The dismiss action is
// handed over as onCompleted, so the sheet closes by itself when the device becomes linked, and
// the Continue button closes it too. Done closes it at any step, linked or not.
View AccountLinkSheet::body(Context& c) const {
    auto& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = resolved(settings.language());
    const EnvironmentAction dismiss = c.environment().dismiss;
    // The first frame caps the column at 520, its side padding included, and the second centres it
    // in whatever width there is. In a sheet 800 wide the cards get 520 - 36 = 484 and 140 is left
    // free on each side of the column; at 390 the cap has no effect and they get 354.
    const View scroll = dismissesKeyboardOnScroll(
        ScrollView(Axes::vertical, View(AccountLinkView{[dismiss] { dismiss(); }})
                                       .padding(Edges::horizontal, 18)
                                       .padding(Edge::top, 8)
                                       .padding(Edge::bottom, 26)
                                       .frame({.maxWidth = 520})
                                       .frame({.maxWidth = Infinity}))
            .scrollIndicators(Visibility::hidden));
    // The background ignores the safe area while the scroll view keeps to it, so the colour
    // reaches the edges and the controls stay clear of them.
    return NavigationStack(
               scroll.background(Fill(Theme::background).ignoresSafeArea())
                   .navigationTitle(tr(lang, "Talvo account", "حساب تالفو"))
                   .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                   .toolbar({ToolbarItem{ToolbarPlacement::topBarTrailing,
                                         Button(Text(tr(lang, "Done", "تم")).font(Font::body().weighted(Weight::semibold)),
                                                [dismiss] { dismiss(); })
                                             .accessibilityIdentifier("linkSheet.done")}}))
        .tint(Theme::accent);
}

}  // namespace talvo
