/*
 * Edits the public profile, changes the e-mail address in two steps and lists account facts.
 * loadFields copies the store's values into the shared Form once; from then on the text fields
 * change only the form, until save sends it. save and submitEmail set the busy flag and clear old
 * messages at once, then start the detached coroutines runSave and runEmail, which write the
 * outcome back into the form. emailStage decides whether the e-mail button requests a code or
 * confirms one, and signedOut replaces the e-mail fields with a request to sign in again.
 */
#include "TalvoChat/account/profile_editor_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/bidi.h"
#include "platform/system/haptics.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Form = ProfileEditorView::Form;

// The profile's value when it has one, else the account's, else "".
std::string pick(const std::optional<std::string>& fromProfile, const std::optional<std::string>& fromAccount) {
    // What counts is whether a value is present, not whether it has text. A profile value of ""
    // wins over an account value of "Dana", so a field the profile holds as empty isn't filled
    // again from the account.
    if (fromProfile) return *fromProfile;
    return fromAccount.value_or("");
}

// Expects save to have raised saving and cleared the messages already. It owns a reference to the
// form, so the writes after the wait are valid even when the screen has closed.
Task<void> runSave(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage lang) {
    // The five values go out together, whether or not the user changed them, so the form has to be
    // filled by loadFields before a save makes sense.
    const bool saved = co_await session->saveProfile(form->firstName.peek(), form->lastName.peek(),
                                                     form->username.peek(), form->bio.peek(), form->avatarURL.peek());
    // Lowered before the outcome is looked at, so success and failure both release the button.
    form->saving.set(false);
    if (saved) {
        form->notice.set(tr(lang, "Profile saved.", "حُفظ الملف."));
        platform::notificationHaptic(platform::NotificationFeedback::success);
    } else {
        // Copied into the form, so the message appears in the profile card just above the button
        // that was pressed.
        form->error.set(session->actionError.peek());
    }
}

// Runs one step of the change per press. At stage 0 it asks for a code and success moves to stage
// 1; at stage 1 it verifies the code, and success sets signedOut and returns to 0. A failure
// leaves the stage as it was, so the next press repeats the same step.
Task<void> runEmail(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage lang) {
    // A copy of its own, so editing the field during the wait can't alter the address this step is
    // working with.
    const std::string address = form->newEmail.peek();
    bool done = false;
    if (form->emailStage.peek() != 0) {
        done = co_await session->verifyEmailChange(address, form->emailCode.peek());
        // signedOut is what emailCard tests first, so setting it removes the address and code
        // fields. Returning the stage to 0 ends the two-step sequence in the form as well.
        if (done) {
            form->signedOut.set(true);
            form->emailStage.set(0);
        }
    } else {
        done = co_await session->startEmailChange(address);
        if (done) {
            // From here on emailCard shows the code field and labels its button as a confirmation,
            // and the next press takes the branch above.
            form->emailStage.set(1);
            form->emailNotice.set(tr(lang, "We sent a code to the new address.", "أرسلنا رمزًا إلى البريد الجديد."));
        }
    }
    // A refused address or code is said here, next to the fields the user is correcting.
    if (!done)
        form->emailError.set(session->actionError.peek().value_or(
            tr(lang, "Something went wrong. Please try again.", "حدث خطأ ما. حاول مرة أخرى.")));
    // Reached from both steps, whatever their result. Without it the button would stay disabled.
    form->emailBusy.set(false);
}

// The first `count` characters (code points) of a UTF-8 text.
std::string prefixOf(const std::string& text, std::size_t count) {
    // i counts bytes and taken counts characters, so the cut can't fall inside a multi-byte
    // character of valid UTF-8. A text with fewer than count characters ends the loop at its size
    // and is returned whole.
    std::size_t i = 0;
    for (std::size_t taken = 0; i < text.size() && taken < count; ++taken) {
        // One step over the first byte, then over the continuation bytes, whose top two bits are
        // 10. For "éab" (C3 A9 61 62) and a count of 2, i goes to 2 after "é" and to 3 after "a",
        // giving "éa".
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// Having TalvoField as the parameter type lets callers pass a bare braced list of named options.
View field(TalvoField options) { return View(std::move(options)); }

}  // namespace

Task<void> ProfileEditorView::loadFields(std::shared_ptr<Form> form, AccountStore* session) {
    if (form->loaded) co_return;
    // Before anything is awaited, so that showing the screen again meanwhile does nothing.
    form->loaded = true;
    // Loaded only when the store holds no profile yet. The outcome isn't tested here: if there is
    // still no profile afterwards, the fields fall back to the account record.
    if (!session->profile.peek()) co_await session->loadProfile();
    // Both references are taken after the wait, so they see what the load has just stored.
    const auto& profile = session->profile.peek();
    const auto& account = session->account.peek();
    // Takes one pointer to member for each record type, so each field below needs a single line. A
    // missing record is treated like a missing value: with no profile the account's value is used,
    // and with neither the result is "".
    const auto of = [&](auto profileMember, auto accountMember) {
        return pick(profile ? (*profile).*profileMember : std::nullopt,
                    account ? (*account).*accountMember : std::nullopt);
    };
    form->firstName.set(of(&ProfileRecord::firstName, &AccountRecord::firstName));
    form->lastName.set(of(&ProfileRecord::lastName, &AccountRecord::lastName));
    form->username.set(of(&ProfileRecord::username, &AccountRecord::username));
    form->bio.set(of(&ProfileRecord::bio, &AccountRecord::bio));
    form->avatarURL.set(of(&ProfileRecord::avatarUrl, &AccountRecord::avatarUrl));
}

// Changes the flags before the coroutine starts, so the loading state is set by the time this
// returns. Nothing waits for the detached task; its result comes back through the form.
void ProfileEditorView::save(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage lang) {
    form->saving.set(true);
    // Both messages are cleared, or the notice of an earlier save could stand beside the error of
    // this one.
    form->error.set(std::nullopt);
    form->notice.set(std::nullopt);
    runSave(std::move(form), session, lang).detach();
}

// The single entry for both steps of the e-mail change; runEmail picks the step from emailStage.
// emailBusy is raised here because emailCard disables the button on it, which holds back a second
// press while a step is running.
void ProfileEditorView::submitEmail(std::shared_ptr<Form> form, AccountStore* session, ResolvedLanguage lang) {
    form->emailBusy.set(true);
    form->emailNotice.set(std::nullopt);
    form->emailError.set(std::nullopt);
    runEmail(std::move(form), session, lang).detach();
}

View ProfileEditorView::factRow(const std::string& label, const std::string& value) {
    return HStack(VAlign::center, {
        Text(label).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary),
        Spacer(),
        Text(value).font(Font::system(11.5, Weight::medium)),
    });
}

std::string ProfileEditorView::idFact(const std::optional<std::string>& email) {
    // An address of fewer than four characters is kept whole, so "ab" gives "ab…". With no address
    // only "…" is left.
    return (email ? prefixOf(*email, 4) : std::string()) + "…";
}

View ProfileEditorView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* session = &c.env<AccountStore>();
    // The profile and e-mail cards and the load task share this one form. The facts card gets
    // none, as it reads the store alone.
    const std::shared_ptr<Form> form = s.form;
    return accountPage({.navigationTitle = tr(lang, "Profile", "ملفي")},
                       {
                           View(TalvoPageTitle{tr(lang, "My profile", "ملفي"),
                                               tr(lang, "The name, handle and picture shown to the community.",
                                                  "الاسم والمعرّف والصورة الظاهرة للمجتمع."),
                                               "person.text.rectangle", std::nullopt}),
                           profileCard(c, form),
                           emailCard(c, form),
                           factsCard(c),
                       })
        .task([form, session] { return loadFields(form, session); });
}

View ProfileEditorView::profileCard(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;

    // Built from the fields being edited, so the avatar's name follows the typing. The text lines
    // beside it come from the store and show the stored values instead.
    std::string avatarName = form->firstName();
    // The space is added only between two names: "Dana" and "Levi" give "Dana Levi", while an
    // empty first name gives "Levi" with no leading space.
    if (!form->lastName().empty()) avatarName += (avatarName.empty() ? "" : " ") + form->lastName();
    const auto& account = session.account();
    const std::string typedAvatar = form->avatarURL();
    // The typed address comes first, then the account's, then none. Clearing the field therefore
    // previews the account's picture when it has one. The explicit optional gives both branches of
    // the conditional the same type.
    const std::optional<std::string> avatar = c.env<TalvoAppAPI>().absoluteURL(
        !typedAvatar.empty() ? std::optional<std::string>(typedAvatar) : account ? account->avatarUrl : std::nullopt);

    std::vector<View> identity{
        Text(outsideText(session.displayName())).font(Font::system(15, Weight::semibold)),
        Text(outsideText(session.email().value_or("")))
            .font(Font::system(10.5, Weight::regular, Design::monospaced))
            .foregroundStyle(Hierarchy::secondary),
    };
    // The handle line is left out altogether when there is no username, so a lone "@" isn't shown
    // for a missing one.
    if (const auto handle = session.username())
        identity.push_back(Text("@" + *handle)
                               .font(Font::system(10.5, Weight::regular, Design::monospaced))
                               .foregroundStyle(Hierarchy::tertiary));

    using Caps = TextInputAutocapitalization;
    // The handle and the picture address are set left to right in both languages and are never
    // capitalised, since a changed letter could make either of them a different value. The names
    // and bio take sentence capitals.
    std::vector<View> rows{
        HStack(VAlign::center, 12, {View(TalvoAvatar{avatarName, avatar, 58}), VStack(HAlign::leading, 2, std::move(identity)),
                                    Spacer()}),
        field({.label = tr(lang, "First name", "الاسم الأول"), .text = Binding<std::string>::of(form->firstName),
               .autocapitalization = Caps::sentences, .ltr = false}),
        field({.label = tr(lang, "Last name", "اسم العائلة"), .text = Binding<std::string>::of(form->lastName),
               .autocapitalization = Caps::sentences, .ltr = false}),
        field({.label = tr(lang, "Username", "المعرّف"), .text = Binding<std::string>::of(form->username),
               .placeholder = "dana", .autocapitalization = Caps::never, .ltr = true}),
        field({.label = tr(lang, "Bio", "نبذة"), .text = Binding<std::string>::of(form->bio),
               .placeholder = tr(lang, "A short bio…", "وصف قصير…"), .axis = Axis::vertical,
               .autocapitalization = Caps::sentences, .ltr = false}),
        field({.label = tr(lang, "Avatar URL", "رابط الصورة"), .text = Binding<std::string>::of(form->avatarURL),
               .placeholder = "https://…", .keyboard = KeyboardType::URL, .autocapitalization = Caps::never,
               .ltr = true}),
    };
    if (const auto& notice = form->notice()) rows.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    if (const auto& error = form->error()) rows.push_back(View(TalvoErrorBanner{*error, {}}));
    rows.push_back(View(TalvoPrimaryButton{.title = tr(lang, "Save profile", "حفظ الملف"), .icon = "checkmark", .loading = form->saving(),
                                           .action = [form, store, lang] { save(form, store, lang); }})
                       .accessibilityIdentifier("profile.save"));
    return View(TalvoCard{16, VStack(HAlign::leading, 10, std::move(rows))});
}

View ProfileEditorView::emailCard(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const auto& account = session.account();
    // An absent account counts as unlocked, so the form is offered until an account record says
    // otherwise.
    const bool locked = account && account->emailLocked == true;

    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Change email", "تغيير البريد"),
        .subtitle = locked ? tr(lang, "Email is locked for this account.", "البريد مقفل لهذا الحساب.")
               : tr(lang, "Requires a code and signs out old sessions.", "يتطلب رمزًا، ويُبطل الجلسات القديمة.")})};
    // Tested ahead of the lock, so the request to sign in again stays visible whatever the account
    // record says. A locked account that hasn't just changed its address gets the header and its
    // subtitle alone.
    if (form->signedOut()) {
        rows.push_back(View(TalvoNoticeBanner{tr(lang, "Email changed. Sign in again with the new address.",
                                                 "تم تغيير البريد. سجّل الدخول من جديد بالبريد الجديد."),
                                              Theme::warning}));
    } else if (!locked) {
        // The same test runEmail makes on the stage, which keeps the button's label and icon in
        // line with what a press will do.
        const bool codeSent = form->emailStage() != 0;
        const bool busy = form->emailBusy();
        rows.push_back(field({.label = tr(lang, "New email", "البريد الجديد"), .text = Binding<std::string>::of(form->newEmail),
                              .placeholder = "name@example.com", .keyboard = KeyboardType::emailAddress,
                              .autocapitalization = TextInputAutocapitalization::never, .ltr = true}));
        // The code field is added below the address instead of replacing it, because verification
        // sends both.
        if (codeSent)
            rows.push_back(field({.label = tr(lang, "Verification code", "رمز التحقق"),
                                  .text = Binding<std::string>::of(form->emailCode), .placeholder = "123456",
                                  .keyboard = KeyboardType::numberPad,
                                  .autocapitalization = TextInputAutocapitalization::never, .ltr = true}));
        if (const auto& notice = form->emailNotice()) rows.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
        if (const auto& error = form->emailError()) rows.push_back(View(TalvoErrorBanner{*error, {}}));
        std::vector<View> actions{
            View(TalvoSecondaryButton{codeSent ? tr(lang, "Confirm change", "تأكيد التغيير") : tr(lang, "Send code", "إرسال الرمز"),
                                      codeSent ? "checkmark.shield" : "paperplane", std::nullopt,
                                      [form, store, lang] { submitEmail(form, store, lang); }})
                .disabled(busy)
                .accessibilityIdentifier("profile.email"),
        };
        // The spinner sits beside the button, which stays in place but is disabled during the
        // wait.
        if (busy) actions.push_back(ProgressView().controlSize(ControlSize::small));
        rows.push_back(HStack(VAlign::center, 8, std::move(actions)));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

View ProfileEditorView::factsCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    const auto& account = session.account();
    // "member" and "active" are the service's own words, shown as they stand.
    const std::string role = account && account->role ? *account->role : "member";
    const std::string status = account && account->status ? *account->status : "active";
    return View(TalvoCard{16, VStack(HAlign::leading, 7, {
                                  View(TalvoSectionHeader{.title = tr(lang, "Account facts", "بيانات الحساب")}),
                                  factRow(tr(lang, "Plan", "الخطة"), session.planName()),
                                  factRow(tr(lang, "Role", "الدور"), role),
                                  factRow(tr(lang, "Status", "الحالة"), status),
                                  factRow(tr(lang, "Member since", "عضو منذ"),
                                          mediumDateText(account ? account->memberSince : std::nullopt)),
                                  factRow("ID", idFact(session.email())),
                              })});
}

}  // namespace talvo
