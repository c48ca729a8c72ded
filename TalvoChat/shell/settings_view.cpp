/*
 * Builds the settings sheet out of a form of sections, the dialogs over it and the navigation
 * stack around it. The body has sectionList make the form, then passes it through a chain of
 * helpers that each hang one presentation on it, opened by its own flag in State. Stores come from
 * the environment, and button actions keep pointers to them, so the stores must outlive the sheet.
 * An action that leads elsewhere in the app closes the sheet first and goes on after a short
 * delay.
 */
#include <chrono>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/model_picker.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/segmented_avatar.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity_screens/device_link_section.h"
#include "TalvoChat/shell/settings_sections.h"
#include "platform/ui/bidi.h"
#include "platform/async/clock.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;

namespace {

// Behind the inset-grouped list, whose cards are white in light appearance: the grouped
// background they stand out from (in dark the theme's background already does).
constexpr Color groupedBackground = Color::dynamic(Color::rgb255(242, 242, 247), Color::rgb255(5, 5, 7));

}  // namespace

// The follow-up is scheduled and not called here, so it runs after this function has returned and
// perhaps after the view that asked for it is gone. Whatever it captures must still be alive by
// then.
void dismissThen(const EnvironmentAction& dismiss, std::function<void()> then) {
    dismiss();
    // A fixed wait, not a signal that the sheet has finished closing: with a slower closing
    // animation, the follow-up would start while the sheet is still moving.
    platform::currentClock().schedule(std::chrono::milliseconds(250), std::move(then));
}

// Returns a single row with the mark, the name and the connection state. Its clear row background
// takes away the white card, so the content stands directly on the grouped background.
std::vector<View> SettingsView::headerCard(Context& c) const {
    const AppSettings& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = resolved(settings.language());
    // Read once for both the dot and the words beside it, so green goes with the connected text
    // and orange with the prompt to connect.
    const bool canChat = settings.canChat();
    return {VStack(HAlign::center, 10, {
               View(TalvoMark{62}),
               VStack(HAlign::center, 4, {
                   Text("talvo").font(Font::system(21, Weight::bold, Design::rounded)),
                   Text(tr(lang, "Your personal assistant", "مساعدك الشخصي")).font(Font::system(12.5)).foregroundStyle(Hierarchy::secondary),
               }),
               HStack(VAlign::center, 5, {
                   Circle().fill(canChat ? Color::green : Color::orange).frame(6, 6),
                   Text(canChat ? tr(lang, "Talvo connected", "تالفو متصل") : tr(lang, "Connect your account", "اربط حسابك"))
                       .font(Font::system(11.5, Weight::medium))
                       .foregroundStyle(Hierarchy::secondary),
               }),
           })
        .frame({.maxWidth = Infinity})
        .padding(Edges::vertical, 8)
        .listRowBackground(Fill(Color::clear))};
}

namespace {

// The label of a web-account button: a symbol and a title at the rows' size.
View accountButtonLabel(const std::string& symbol, const std::string& title) {
    // The font is set on the stack and so reaches the symbol as well as the title, which keeps the
    // two at one size.
    return HStack(VAlign::center, 8, {Image(Symbol{symbol}), Text(title)}).font(Font::system(13.5));
}

// Shows who is signed in. A missing email turns into an empty text, so the row keeps its three
// lines.
View identityRow(AccountStore& session, const ServiceImageSource& images) {
    const auto& account = session.account();
    // Stays empty without an account, and the avatar view then gets just the name. With an
    // account, its avatar address is made absolute first.
    std::optional<std::string> avatar;
    if (account) avatar = images.absoluteURL(account->avatarUrl);
    // The order of the tests matters: a session that counts as both admin and observer is shown as
    // admin, and one that is neither falls through to member.
    const std::string role = session.isAdmin() ? "admin" : session.isObserver() ? "observer" : "member";
    return HStack(VAlign::center, 10, {
               View(TalvoAvatar{session.displayName(), avatar, 36}),
               VStack(HAlign::leading, 2, {
                   Text(outsideText(session.displayName())).font(Font::system(13.5, Weight::semibold)),
                   Text(outsideText(session.email().value_or(""))).font(Font::system(10.5, Weight::regular, Design::monospaced)).foregroundStyle(Hierarchy::secondary),
                   Text(session.planName() + " · " + role).font(Font::system(10)).foregroundStyle(Hierarchy::tertiary),
               }),
               Spacer(),
           })
        .padding(Edges::vertical, 3);
}

View dashboardButton(ResolvedLanguage lang, std::function<void()> toAccount) {
    return Button(accountButtonLabel("rectangle.grid.2x2", tr(lang, "Open account dashboard", "فتح لوحة الحساب")), std::move(toAccount));
}

// Signs out on the tap itself, with no question asked first. The sheet is left open, and the
// section goes back to the sign-in rows when it is next built without a token.
View signOutButton(ResolvedLanguage lang, AccountStore& session) {
    AccountStore* store = &session;
    // Signing out gives back a task. Detaching it lets the work run on by itself, since the
    // button's action is a plain function that cannot wait for it.
    return Button(accountButtonLabel("rectangle.portrait.and.arrow.right", tr(lang, "Sign out of the web account", "تسجيل الخروج من الويب")),
                  [store] { store->signOut().detach(); }, ButtonRole::destructive);
}

View signInButton(ResolvedLanguage lang, std::function<void()> toAccount) {
    return Button(accountButtonLabel("person.crop.circle.badge.checkmark", tr(lang, "Sign in to Talvo", "تسجيل الدخول إلى تالفو")),
                  std::move(toAccount));
}

View signInNote(ResolvedLanguage lang) {
    return Text(tr(lang, "Unlocks the studio, projects and explore. Sign-in keeps a session token in the system keyring "
                         "(or a protected file).",
                   "يفتح الاستوديو والمشاريع والاستكشاف. الدخول هنا يحفظ توكن الجلسة في حلقة مفاتيح النظام "
                   "(أو في ملف محمي)."))
        .font(Font::system(10.5))
        .foregroundStyle(Hierarchy::secondary);
}

}  // namespace

// Chooses between two sets of rows: identity, dashboard and sign-out for a session with a token,
// or the sign-in button and its note.
std::vector<View> SettingsView::webAccountSection(Context& c) const {
    const AppSettings& settings = c.env<AppSettings>();
    AccountStore& session = c.env<AccountStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    // The dismiss action is copied and the navigation kept as a pointer because the lambda below
    // outlives this call. Capturing the context by reference would leave it dangling when a button
    // is tapped.
    const EnvironmentAction dismiss = c.environment().dismiss;
    AppNavigation* nav = &c.env<AppNavigation>();
    // Both the dashboard and the sign-in button lead to the account tab.
    auto toAccount = [dismiss, nav] { dismissThen(dismiss, [nav] { nav->select(AppTab::account); }); };
    // The token alone decides, not the account. A token without an account still gives the
    // signed-in rows, which is why identityRow checks the account before it reads the avatar.
    if (session.token()) return {identityRow(session, c.env<ServiceImageSource>()), dashboardButton(lang, toAccount), signOutButton(lang, session)};
    return {signInButton(lang, toAccount), signInNote(lang)};
}

namespace {

// Gives a view and not a string because a section takes its header and footer as views.
View sectionText(ResolvedLanguage lang, const char* en, const char* ar) { return Text(tr(lang, en, ar)); }

// The link of this phone, which DeviceLinkSection shows and changes itself.
View accountSection(ResolvedLanguage lang) {
    return Section({View(DeviceLinkSection{})}, sectionText(lang, "Talvo account", "حساب تالفو"),
                   sectionText(lang, "Sign in with email and a code, or from the link page. Every request is signed with the device key.",
                               "سجّل بالبريد والرمز، أو من صفحة الربط. كل طلب يوقّع بمفتاح الجهاز."));
}

// The picker follows showModelPicker through a binding into the state, so that state must live as
// long as the returned view. It can be pulled between a medium and a large height.
View modelPickerSheet(View content, SettingsView::State& s) {
    return content.sheet(Binding<bool>::to(s.showModelPicker), [] {
        return View(ModelPickerView{})
            .presentationDetents({PresentationDetent::medium, PresentationDetent::large})
            .presentationDragIndicator(Visibility::visible);
    });
}

// Deletion happens in the destructive action alone, so cancelling leaves the chats as they are.
// The stores are captured as pointers because the action runs long after this function has
// returned.
View deleteChatsDialog(View content, ResolvedLanguage lang, SettingsView::State& s, ChatStore& chats, AppSettings& settings) {
    ChatStore* store = &chats;
    AppSettings* st = &settings;
    return content.confirmationDialog(tr(lang, "Delete all chats?", "حذف كل المحادثات؟"), Binding<bool>::to(s.showDeleteChats),
                                      DialogVisibility::visible,
                                      {
                                          AlertAction{tr(lang, "Delete all", "حذف الكل"), ButtonRole::destructive,
                                                      [store, st] { deleteAllChats(*store, *st); }},
                                          AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [] {}},
                                      },
                                      tr(lang, "Chat history will be removed from this device. This cannot be undone.",
                                         "سيُحذف سجل المحادثات من هذا الجهاز. لا يمكن التراجع."));
}

// Works like the dialog for deleting chats, with its own flag and a title but no message. The
// connection is dropped when the destructive action is chosen, not when the dialog opens.
View disconnectComputerDialog(View content, ResolvedLanguage lang, SettingsView::State& s, ComputerStore& computer) {
    ComputerStore* comp = &computer;
    return content.confirmationDialog(tr(lang, "Disconnect this computer?", "قطع اتصال الكمبيوتر؟"),
                                      Binding<bool>::to(s.showDisconnectComputer), DialogVisibility::visible,
                                      {
                                          AlertAction{tr(lang, "Disconnect", "قطع الاتصال"), ButtonRole::destructive,
                                                      [comp] { comp->disconnect(); }},
                                          AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [] {}},
                                      });
}

// Keeps a pointer to the state as well as to the settings, since clearing the key also touches
// what this presentation holds, such as the typed draft. Both must outlive the alert.
View clearKeyAlert(View content, ResolvedLanguage lang, SettingsView::State& s, AppSettings& settings) {
    AppSettings* st = &settings;
    SettingsView::State* state = &s;
    return content.alert(tr(lang, "Clear the connection key?", "مسح مفتاح الاتصال؟"), Binding<bool>::to(s.showClearKey),
                         {
                             AlertAction{tr(lang, "Clear", "مسح"), ButtonRole::destructive,
                                         [st, state] { SettingsView::clearConnectionKey(*st, *state); }},
                             AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [] {}},
                         });
}

// The dismiss action is captured by copy, as the reference passed in need not last until the tap.
ToolbarItem doneButton(ResolvedLanguage lang, const EnvironmentAction& dismiss) {
    return ToolbarItem{ToolbarPlacement::topBarTrailing,
                       Button(Text(tr(lang, "Done", "تم")).font(Font::body().weighted(Weight::semibold)), [dismiss] { dismiss(); })};
}

// Observed like the holders: a link approved or undone while the sheet is open shows at once.
void observeDeviceLink(DeviceAuth& device) {
    (void)device.linked();
    (void)device.accountEmail();
    (void)device.pendingCode();
    (void)device.lastError();
}

}  // namespace

// The nine sections in their fixed order, each with its header and footer.
View SettingsView::sectionList(Context& c, State& s) const {
    // Resolved once here, so the headers and footers of one pass share a language.
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    auto text = [lang](const char* en, const char* ar) { return sectionText(lang, en, ar); };
    // The order carries meaning: the advanced section's footer points to device linking "above",
    // so that section must stay below the Talvo account. Hiding the form's own scroll background
    // is what lets the grouped colour behind it show, and that colour ignores the safe area to
    // reach the screen's edges.
    return Form({
                    Section(headerCard(c)),
                    accountSection(lang),
                    Section(webAccountSection(c), text("Web account", "حساب الويب")),
                    Section(chatSection(c, s), text("Chat", "المحادثة"),
                            text("Instructions are sent as a system message with every request.",
                                 "تُرسل التعليمات كنظام إلى النموذج مع كل رسالة.")),
                    Section(appearanceSection(c), text("Appearance & language", "المظهر واللغة")),
                    Section(computerSection(c, s), text("Computer", "الكمبيوتر"),
                            text("Workspace lets you browse files, run commands and edit code on your computer from your phone.",
                                 "مساحة العمل تتيح لك تصفح الملفات، تشغيل الأوامر، وتحرير الكود على كمبيوترك من هاتفك.")),
                    Section(dataSection(c, s), text("Data", "البيانات")),
                    Section(advancedConnectionSection(c, s), text("Advanced connection", "اتصال متقدم"),
                            text("Manual use only. Linking your device above is the easier path.",
                                 "للاستخدام اليدوي فقط. الأسهل ربط جهازك بحسابك من الأعلى.")),
                    Section(aboutSection(c), text("About", "حول")),
                })
        .scrollContentBackground(Visibility::hidden)
        .background(Fill(groupedBackground).ignoresSafeArea())
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively);
}

// Runs again when something it read has changed, so language, link state and sections are taken
// afresh on each pass.
View SettingsView::body(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    // Called for its reads, whose values are thrown away. Without them, a change in the device
    // link would not be tied to this body.
    observeDeviceLink(c.env<DeviceAuth>());
    const ResolvedLanguage lang = resolved(settings.language());
    // Outermost first: the navigation stack, the list's presentations, the list.
    View list = sectionList(c, s);
    // Each helper takes the view and returns it wrapped, so the result must be assigned back or
    // that presentation is lost. The flags are separate, so one dialog can open without the
    // others.
    list = modelPickerSheet(std::move(list), s);
    list = deleteChatsDialog(std::move(list), lang, s, c.env<ChatStore>(), settings);
    list = disconnectComputerDialog(std::move(list), lang, s, c.env<ComputerStore>());
    list = clearKeyAlert(std::move(list), lang, s, settings);
    // The title and the Done button are put on the list inside the stack, because a navigation
    // stack takes its bar from its content. The tint is set outside, so it covers the bar too.
    return NavigationStack(list.navigationTitle(tr(lang, "Settings", "الإعدادات"))
                               .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                               .toolbar({doneButton(lang, c.environment().dismiss)}))
        .tint(Theme::accent);
}

}  // namespace talvo
