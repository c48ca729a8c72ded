/*
 * Builds the rows of the settings screen, from chat options to the about section, and holds
 * several of the actions behind them. The section methods fetch stores from the environment,
 * resolve the interface language once and pass both to row builders; the returned vectors give the
 * rows in order. Simple controls bind straight to AppSettings, while the connection key and the
 * web address are first edited as drafts in the view's State. Destructive rows just raise a flag
 * in State. The connection test runs detached and reports through the shared testState. Row
 * actions hold AppSettings and State as bare pointers, so both must outlive the rows.
 */
#include "TalvoChat/shell/settings_sections.h"

#include <filesystem>
#include <memory>

#include <unicode/brkiter.h>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/foundation/icu_support.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/net/url_parts.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/ui/bidi.h"
#include "platform/ui/binding.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/link.h"
#include "platform/ui/list.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "talvo_build_config.h"

namespace talvo {

using namespace ui;

namespace {

// The stored setting may be `system`, which has no texts of its own, so it is resolved to a
// concrete language before any tr() call. The sections resolve it once and pass it down, which
// keeps the rows of a section in one language.
ResolvedLanguage languageOf(const AppSettings& settings) { return resolved(settings.language()); }

// A symbol and a title side by side, as the list rows label their controls. A row's symbol
// takes the list's accent tint (a button's takes its role's colour); status lines colour
// the whole label.
View label(const std::string& symbol, const std::string& title, std::optional<Color> symbolColor = std::nullopt) {
    View image = Image(Symbol{symbol});
    if (symbolColor) image = image.foregroundStyle(*symbolColor);
    return HStack(VAlign::center, 8, {image, Text(title)});
}

// A picker whose label carries a symbol: the symbol leading, the picker filling the row.
View symbolPicker(const std::string& symbol, View picker) {
    return HStack(VAlign::center, 8, {Image(Symbol{symbol}).foregroundStyle(Theme::accent), picker});
}

}  // namespace

// Counts grapheme clusters, the units a reader sees as characters, instead of bytes. An Arabic
// letter with a vowel mark takes four bytes in UTF-8 but adds 1 to the count.
std::int64_t characterCount(std::string_view text) { return static_cast<std::int64_t>(graphemeCount(text)); }

// Pure formatting, kept apart from the build macros so that it can be called with chosen values:
// "2.3" and "41" give "2.3 (41)", and two absent values give "1.0 (1)". The defaults replace
// absent values alone; an empty string that is present is printed as it is.
std::string appVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    return shortVersion.value_or("1.0") + " (" + build.value_or("1") + ")";
}

// Feeds the build configuration into the formatter above. The build number macro is optional:
// without it the formatter falls back to "1", so version "2.3" reads "2.3 (1)". The version macro
// has no such guard and must be defined for this to compile.
std::string appVersionText() {
#ifdef TALVO_BUILD_NUMBER
    return appVersionText(std::string(TALVO_APP_VERSION), std::string(TALVO_BUILD_NUMBER));
#else
    return appVersionText(std::string(TALVO_APP_VERSION), std::nullopt);
#endif
}

// Decides whether a typed address may replace the web base URL. The structural checks come first
// because they need the parsed parts; the client's own rule has the last word. Whitespace around
// the text is ignored for the decision.
bool isAcceptableWebBaseURL(std::string_view raw) {
    const std::string text = trimmed(raw);
    // Blank input is acceptable, so emptying the field and committing it stores an empty setting
    // instead of showing the error line.
    if (text.empty()) return true;
    // A complete address as typed: a host not cut at a dot, no user part, no empty port.
    const auto parts = platform::parseURL(text);
    // The parse result is tested first, since the other conditions dereference it, and the empty
    // test must come before front() and back(), which are undefined on an empty string. A host
    // such as "example." is refused because it ends at a dot, as half-typed names often do.
    if (!parts || parts->host.empty() || parts->host.front() == '.' || parts->host.back() == '.') return false;
    // A port that is announced but has no digits, as in "example.com:", sets hasPort with an empty
    // port and is refused; an address with no colon after the host passes this test.
    if (parts->hasUserInfo || (parts->hasPort && parts->port.empty())) return false;
    // Then the client's own rule: https, or plain http to this machine only.
    return TalvoAppAPI::isSecureBaseURL(text);
}

// Deletes at once and asks nothing: the row in the data section raises showDeleteChats, so any
// confirmation has to happen before this is called. The haptic follows the deletion because it
// signals that the work is done.
void deleteAllChats(ChatStore& chats, AppSettings& settings) {
    chats.deleteAllConversations();
    if (settings.hapticsEnabled()) platform::notificationHaptic(platform::NotificationFeedback::success);
}

// ---- Chat ----

namespace {

View defaultModelRow(ResolvedLanguage lang, AppSettings& settings, SettingsView::State& s) {
    // The tap action runs long after this function has returned, so it captures pointers to the
    // settings and the state by value. Capturing the reference parameters by reference would tie
    // the action to this call.
    AppSettings* st = &settings;
    SettingsView::State* state = &s;
    // The rectangular content shape makes the whole row tappable, including the empty stretch made
    // by the Spacer, which has nothing drawn in it. The name shown is looked up from the selected
    // model's id on each build.
    return Button(HStack(VAlign::center, 10, {
                      Image(Symbol{"sparkles"}).foregroundStyle(Theme::accent),
                      Text(tr(lang, "Default model", "النموذج الافتراضي")).foregroundStyle(Hierarchy::primary),
                      Spacer(),
                      Text(outsideText(settings.modelName(settings.selectedModel().id))).foregroundStyle(Hierarchy::secondary),
                      Image(Symbol{"chevron.forward"}).font(Font::system(10, Weight::semibold)).foregroundStyle(Hierarchy::tertiary),
                  }).contentShape(Rectangle()),
                  [st, state] {
                      if (st->hapticsEnabled()) platform::impactHaptic(platform::ImpactStyle::light);
                      // The row does not present the picker itself; it raises this flag in the
                      // shared state for the presenting view to act on.
                      state->showModelPicker = true;
                  })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier("settings.defaultModel");
}

View deepThinkingToggle(ResolvedLanguage lang, AppSettings& settings) {
    return Toggle(HStack(VAlign::center, 8, {
                      Image(Symbol{"brain"}).foregroundStyle(Theme::accent),
                      VStack(HAlign::leading, 2, {
                          Text(tr(lang, "Think harder", "تفكير أعمق")),
                          Text(tr(lang, "Thinks longer before replying", "يفكّر أطول قبل الرد"))
                              .font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary),
                      }),
                  }),
                  Binding<bool>::of(settings.deepThinking))
        .tint(Theme::accent);
}

// Sets the language of the model's replies, which is independent of the interface language: a
// reader of the Arabic interface can ask for English replies. The choice is written straight to
// the setting through the binding. The connection test ignores it and uses auto_.
View replyLanguagePicker(ResolvedLanguage lang, AppSettings& settings) {
    return symbolPicker(
        "globe", Picker<ReplyLanguage>(tr(lang, "Reply language", "لغة الردود"), Binding<ReplyLanguage>::of(settings.replyLanguage),
                                       {
                                           {ReplyLanguage::auto_, tr(lang, "Auto (match my message)", "تلقائي (بلغة رسالتك)"), "arrow.triangle.2.circlepath"},
                                           {ReplyLanguage::arabic, tr(lang, "Always Arabic", "العربية دائمًا"), "character.arabic"},
                                           {ReplyLanguage::english, tr(lang, "Always English", "الإنجليزية دائمًا"), "textformat.abc"},
                                       })
                     .pickerStyle(PickerStyle::menu));
}

// The count is information for the reader: no limit is enforced here. It comes from
// characterCount, so an emoji built from several code points counts as one character.
View instructionsHeader(ResolvedLanguage lang, const std::string& instructions) {
    return HStack(VAlign::center, {
        Image(Symbol{"text.alignleft"}).foregroundStyle(Theme::accent),
        Text(tr(lang, "Custom instructions", "تعليمات مخصصة")),
        Spacer(),
        Text(std::to_string(characterCount(instructions)))
            .font(Font::system(10.5, Weight::regular, Design::monospaced))
            .foregroundStyle(Hierarchy::tertiary)
            .accessibilityIdentifier("settings.instructionsCount"),
    });
}

View instructionsEditor(ResolvedLanguage lang, AppSettings& settings) {
    const std::string& instructions = settings.customInstructions();
    // The placeholder layer stays in place (only hidden) so the editor keeps its identity,
    // and its focus, when the first character is typed.
    std::vector<View> layers;
    // Three properties switch together on whether the text is empty: the hint is drawn at full
    // opacity or none, and screen readers skip it once there is text. Hit testing is off
    // throughout, so a tap on the hint never lands on it.
    layers.push_back(Text(tr(lang, "Add a style or preferences Talvo should keep in every chat.",
                             "أضف أسلوبًا أو تفضيلات تريد أن يتذكرها تالفو في كل محادثة."))
                         .font(Font::system(12.5))
                         .foregroundStyle(Hierarchy::tertiary)
                         .padding(Edges::horizontal, 10)
                         .padding(Edges::vertical, 10)
                         .allowsHitTesting(false)
                         .opacity(instructions.empty() ? 1 : 0)
                         .accessibilityHidden(!instructions.empty()));
    // Pushed second, so it lies above the placeholder in the ZStack. Its own scroll background
    // must stay hidden, or it would cover the hint beneath; the visible surface is drawn behind
    // the whole stack instead.
    layers.push_back(TextEditor(Binding<std::string>::of(settings.customInstructions))
                         .font(Font::system(13))
                         .scrollContentBackground(Visibility::hidden)
                         .frame({.minHeight = 86})
                         .padding(4)
                         .accessibilityIdentifier("settings.instructions"));
    return ZStack(Alignment::topLeading, std::move(layers))
        .background(RoundedRectangle(11, RoundedCornerStyle::continuous).fill(Theme::surface));
}

View customInstructionsBlock(ResolvedLanguage lang, AppSettings& settings) {
    return VStack(HAlign::leading, 8, {
                      instructionsHeader(lang, settings.customInstructions()),
                      instructionsEditor(lang, settings),
                  })
        .padding(Edges::vertical, 2);
}

}  // namespace

// Needs an AppSettings in the environment. The order in the vector is the order of the rows, and
// the rows keep pointers or bindings to the settings and the state, not copies of them.
std::vector<View> SettingsView::chatSection(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = languageOf(settings);
    return {
        defaultModelRow(lang, settings, s),
        deepThinkingToggle(lang, settings),
        replyLanguagePicker(lang, settings),
        customInstructionsBlock(lang, settings),
    };
}

// ---- Appearance & language ----

namespace {

View appearancePicker(ResolvedLanguage lang, AppSettings& settings) {
    return symbolPicker(
        "circle.lefthalf.filled",
        Picker<AppAppearance>(tr(lang, "Appearance", "المظهر"), Binding<AppAppearance>::of(settings.appearance),
                              {
                                  {AppAppearance::system, tr(lang, "System", "النظام"), ""},
                                  {AppAppearance::light, tr(lang, "Light", "فاتح"), ""},
                                  {AppAppearance::dark, tr(lang, "Dark", "داكن"), ""},
                              })
            .pickerStyle(PickerStyle::menu));
}

// Changing this setting changes the result of languageOf, so the rows, this picker's own options
// included, take their texts in the new language when the sections are next built.
View languagePicker(ResolvedLanguage lang, AppSettings& settings) {
    return symbolPicker(
        "globe", Picker<AppLanguage>(tr(lang, "Language", "اللغة"), Binding<AppLanguage>::of(settings.language),
                                     {
                                         {AppLanguage::system, tr(lang, "System", "النظام"), ""},
                                         {AppLanguage::arabic, tr(lang, "Arabic", "العربية"), ""},
                                         {AppLanguage::english, tr(lang, "English", "الإنجليزية"), ""},
                                     })
                     .pickerStyle(PickerStyle::menu));
}

// This setting gates the haptics triggered in the sections: the calls for picking a model, saving
// a key, testing a connection and deleting chats test hapticsEnabled first. A new haptic should do
// the same.
View hapticsToggle(ResolvedLanguage lang, AppSettings& settings) {
    return Toggle(label("hand.tap", tr(lang, "Haptics", "الاهتزاز"), Theme::accent), Binding<bool>::of(settings.hapticsEnabled))
        .tint(Theme::accent);
}

}  // namespace

// Takes no State, since these three controls write through bindings to the settings and need
// neither a draft nor a flag.
std::vector<View> SettingsView::appearanceSection(Context& c) const {
    AppSettings& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = languageOf(settings);
    return {appearancePicker(lang, settings), languagePicker(lang, settings), hapticsToggle(lang, settings)};
}

// ---- Advanced connection ----

platform::Task<void> SettingsView::runConnectionTest(
    AppSettings* settings, std::string draftKey, std::shared_ptr<platform::Field<ConnectionTestState>> testState,
    std::function<void()> clearDraft) {
    // A non-empty draft takes precedence over the saved key, and a draft that normalizes to
    // nothing means "test what is saved". The draft, the result field and the callback are passed
    // by value because this is a coroutine: its copies stay valid across the await below. The
    // settings pointer is not owned, so the object must live until the test ends.
    const std::string typed = AppSettings::normalizedAPIKey(draftKey);
    const std::string key = typed.empty() ? settings->apiKey() : typed;
    const bool deviceLinked = settings->deviceLinked();
    const ResolvedLanguage startLang = languageOf(*settings);
    // The test needs either a key or a stored device ID; with one of them it goes ahead. A typed
    // key is never empty at this point, so this exit concerns saved credentials alone. It leaves
    // before the testing state is set and before any request is made.
    if (key.empty() && !settings->defaults.storedText(deviceIDDefaultsKey)) {
        testState->set(ConnectionTestState::failure(
            tr(startLang, "Link your device to your Talvo account first.", "اربط جهازك بحساب تالفو أولًا.")));
        co_return;
    }
    // Set before the await so that the button is disabled and shows its spinner while the request
    // is under way. Each path after this must replace the state, or the button would stay
    // disabled.
    testState->set(ConnectionTestState{ConnectionTestState::Kind::testing, {}});

    ChatConfiguration configuration;
    configuration.apiKey = key;
    // A typed key is tested on its own: with the device signature the answer would
    // not depend on the key, and an unchecked key would be saved.
    configuration.deviceLinked = typed.empty() ? deviceLinked : false;
    configuration.baseURL = settings->baseURL();
    configuration.modelID = settings->modelID();
    configuration.replyLanguage = ReplyLanguage::auto_;
    configuration.temperature = AppSettings::chatTemperature;
    configuration.maxContextMessages = AppSettings::maxContextMessages;
    configuration.maxContextCharacters = AppSettings::maxContextCharacters;

    // With no typed key the client is built with its defaults. For a typed key it gets a signer
    // that does nothing, which goes together with deviceLinked being false above: both keep the
    // device's identity out of the answer.
    std::unique_ptr<TalvoAPI> api = typed.empty() ? std::make_unique<TalvoAPI>()
                                                  : std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {}));
    const bool english = startLang == ResolvedLanguage::english;
    // The language is handed over because the failure text comes back ready to show and is
    // displayed unchanged below.
    const ConnectionTestResult result = co_await api->testConnection(std::move(configuration), english);
    if (!result.ok) {
        // A failed test leaves the saved key and the draft untouched, so the typed key stays in
        // the field for correction and the previous key remains in use.
        testState->set(ConnectionTestState::failure(result.failure));
        if (settings->hapticsEnabled()) platform::notificationHaptic(platform::NotificationFeedback::warning);
        co_return;
    }
    // The typed key is saved only now that the service has accepted it. When the saved credentials
    // were tested, there is nothing to save or clear. The callback may be empty, so it is tested
    // before the call.
    if (!typed.empty()) {
        settings->saveAPIKey(typed);
        if (clearDraft) clearDraft();
    }
    // The language is read again because it can have changed during the await; the success text
    // follows the present setting, not the one at the start.
    const ResolvedLanguage nowLang = languageOf(*settings);
    const std::string count = std::to_string(result.modelCount);
    const std::string ms = std::to_string(result.elapsedMilliseconds);
    // For 12 models in 340 milliseconds the English text is "Connected ✓ 12 models · 340ms". The
    // finished string is stored, not its parts.
    testState->set(ConnectionTestState::success(nowLang == ResolvedLanguage::english
                                                    ? "Connected ✓ " + count + " models · " + ms + "ms"
                                                    : "متصل ✓ " + count + " نموذجًا · " + ms + "ms"));
    if (settings->hapticsEnabled()) platform::notificationHaptic(platform::NotificationFeedback::success);
}

// Saves the draft without contacting the service, unlike the connection test, which saves after an
// accepted answer. A draft of nothing but whitespace is ignored, with no haptic. On success the
// shared string is emptied in place, so the field and this method keep using the same object.
void SettingsView::saveDraftKey(AppSettings& settings, State& s) {
    const std::string text = trimmed(*s.draftKey);
    if (text.empty()) return;
    settings.saveAPIKey(text);
    s.draftKey->clear();
    if (settings.hapticsEnabled()) platform::notificationHaptic(platform::NotificationFeedback::success);
}

// The key exists both in the settings object and in the keychain, and both are cleared: otherwise
// the value could still be used from memory or remain stored. The test result goes too, because it
// may describe the key just removed. Resetting to a default state brings back the idle line.
void SettingsView::clearConnectionKey(AppSettings& settings, State& s) {
    settings.apiKey = std::string();
    settings.keychain.delete_();
    s.draftKey->clear();
    s.testState->set(ConnectionTestState{});
}

namespace {

View urlRow(ResolvedLanguage lang, std::string title, const std::string& defaultURL, View field) {
    // An address reads left to right in both languages and ends at the row's trailing edge
    // (the left one in Arabic); the field takes its width first and the titles wrap beside it.
    const bool arabic = lang == ResolvedLanguage::arabic;
    // Alignment inside the field is relative to the left-to-right environment set on it, not to
    // the row. Leading therefore means left even on an Arabic row, where left is the outer edge;
    // in English the outer edge is the trailing one. The field's priority and its 190 point
    // maximum let it take its width before the titles.
    return HStack(VAlign::center, 8, {
        VStack(HAlign::leading, 2, {
            Text(std::move(title)).font(Font::system(13.5, Weight::medium)),
            Text(tr(lang, "Defaults to ", "افتراضيًا ") + leftToRightRun(defaultURL)).font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary),
        }),
        Spacer(),
        field.font(Font::system(12, Weight::regular, Design::monospaced))
            .multilineTextAlignment(arabic ? TextAlignment::leading : TextAlignment::trailing)
            .textInputAutocapitalization(TextInputAutocapitalization::never)
            .autocorrectionDisabled()
            .keyboardType(KeyboardType::URL)
            .environment(LayoutDirection::leftToRight)
            .frame({.maxWidth = 190})
            .layoutPriority(1),
    });
}

View keyTitleLine(ResolvedLanguage lang, bool saved) {
    std::vector<View> title = {
        Image(Symbol{"key.fill"}).font(Font::system(14)).foregroundStyle(Theme::accent),
        Text(tr(lang, "Manual connection key", "مفتاح اتصال يدوي")).font(Font::system(14, Weight::semibold)),
        Spacer(),
    };
    // The badge reflects a stored key, not a draft: the caller passes whether the saved key has
    // anything left after trimming. Typing in the field does not make it appear.
    if (saved)
        title.push_back(Text(tr(lang, "Saved", "محفوظ"))
                            .font(Font::system(10.5, Weight::semibold))
                            .foregroundStyle(Color::green)
                            .padding(Edges::horizontal, 7)
                            .frame({.height = 20})
                            .background(Capsule().fill(Color::green.opacity(0.1))));
    return HStack(VAlign::center, 8, std::move(title));
}

// The placeholder tells whether a key is needed: when chatting is already possible a new one is
// optional, otherwise the expected prefix is shown. The field edits the string behind draftKey,
// the same object that saving, testing and clearing read or empty.
View keyField(ResolvedLanguage lang, bool canChat, SettingsView::State& s) {
    return SecureField(canChat ? tr(lang, "Enter a new key (optional)", "أدخل مفتاحًا جديدًا (اختياري)") : "tv_…",
                       Binding<std::string>::to(*s.draftKey))
        .font(Font::system(14, Weight::regular, Design::monospaced))
        .textInputAutocapitalization(TextInputAutocapitalization::never)
        .autocorrectionDisabled()
        .keyboardType(KeyboardType::asciiCapable)
        .padding(Edges::horizontal, 12)
        .frame({.height = 42})
        .background(RoundedRectangle(11, RoundedCornerStyle::continuous).fill(Theme::surface))
        .accessibilityIdentifier("settings.keyField");
}

// The disabled condition uses the same trimming as saveDraftKey, so the button is inactive exactly
// when that method would return without saving.
View saveKeyButton(ResolvedLanguage lang, AppSettings& settings, SettingsView::State& s) {
    AppSettings* st = &settings;
    SettingsView::State* state = &s;
    return Button(Text(tr(lang, "Save key", "حفظ المفتاح"))
                      .font(Font::system(13.5, Weight::semibold))
                      .foregroundStyle(Color::white)
                      .padding(Edges::horizontal, 14)
                      .frame({.height = 36})
                      .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::accent)),
                  [st, state] { SettingsView::saveDraftKey(*st, *state); })
        .buttonStyle(ButtonStyle::plain())
        .disabled(trimmed(*s.draftKey).empty())
        .accessibilityIdentifier("settings.saveKey");
}

// Disabled during a test, which prevents a second one from being started here, and when there is
// nothing to test. If chatting is possible, an empty draft is fine, because the test falls back on
// the saved credentials; if not, a typed draft enables it.
View testConnectionButton(ResolvedLanguage lang, AppSettings& settings, SettingsView::State& s, bool testing, bool canChat) {
    AppSettings* st = &settings;
    SettingsView::State* state = &s;
    std::vector<View> testLabel;
    if (testing) testLabel.push_back(ProgressView().controlSize(ControlSize::small));
    testLabel.push_back(Text(tr(lang, "Test connection", "اختبار الاتصال")));
    return Button(HStack(VAlign::center, 5, std::move(testLabel))
                      .font(Font::system(13.5, Weight::semibold))
                      .padding(Edges::horizontal, 14)
                      .frame({.height = 36})
                      .background(Capsule(RoundedCornerStyle::continuous).fill(Theme::surface)),
                  [st, state] {
                      // The test may outlive this presentation: it clears the field only
                      // while the view's state still exists.
                      std::weak_ptr<std::string> draft = state->draftKey;
                      auto task = SettingsView::runConnectionTest(st, *state->draftKey, state->testState, [draft] {
                          if (auto d = draft.lock()) d->clear();
                      });
                      // Detached so that the tap action returns at once and the test runs on by
                      // itself. It holds its own copy of the draft and a share of testState, so it
                      // can report even if the screen has gone; the settings are borrowed and must
                      // still exist.
                      task.detach();
                  })
        .buttonStyle(ButtonStyle::plain())
        .disabled(testing || (!canChat && s.draftKey->empty()))
        .accessibilityIdentifier("settings.testConnection");
}

// The idle state yields an empty view. The progress text is translated on each build, while the
// success and failure texts are shown as the test stored them, in the language it used then.
View testResultLine(ResolvedLanguage lang, const ConnectionTestState& test) {
    View line = EmptyView();
    switch (test.kind) {
    case ConnectionTestState::Kind::idle: break;
    case ConnectionTestState::Kind::testing:
        line = label("arrow.triangle.2.circlepath", tr(lang, "Reaching Talvo…", "نتصل بتالفو…")).foregroundStyle(Hierarchy::secondary);
        break;
    case ConnectionTestState::Kind::success:
        line = label("checkmark.circle.fill", test.text).foregroundStyle(Color::green);
        break;
    case ConnectionTestState::Kind::failure:
        line = label("exclamationmark.triangle.fill", test.text).foregroundStyle(Theme::danger);
        break;
    }
    return line.font(Font::system(11.5)).accessibilityIdentifier("settings.testResult");
}

View keyBlock(ResolvedLanguage lang, AppSettings& settings, SettingsView::State& s) {
    // The test state is read once and shared by the button and the result line, so that both
    // describe the same moment: the spinner and the progress text appear together.
    const ConnectionTestState test = s.testState->get();
    const bool testing = test.kind == ConnectionTestState::Kind::testing;
    const bool canChat = settings.canChat();
    return VStack(HAlign::leading, 10, {
                      keyTitleLine(lang, !trimmed(settings.apiKey()).empty()),
                      keyField(lang, canChat, s),
                      HStack(VAlign::center, 10, {saveKeyButton(lang, settings, s), testConnectionButton(lang, settings, s, testing, canChat)}),
                      testResultLine(lang, test),
                  })
        .padding(Edges::vertical, 4);
}

// Bound directly to the setting, without the draft used by the website row: what is typed here is
// what the next connection test takes as its base URL.
View apiBaseURLRow(ResolvedLanguage lang, AppSettings& settings) {
    return urlRow(lang, tr(lang, "API base URL", "عنوان API"), TALVO_DEFAULT_API_BASE_URL,
                  TextField(TALVO_DEFAULT_API_BASE_URL, Binding<std::string>::of(settings.baseURL))
                      .accessibilityIdentifier("settings.apiBaseURL"));
}

// The field shows the draft if there is one and the saved address otherwise. Typing creates the
// draft and leaves the setting alone; commitWebDraft moves it over on Return or on loss of focus.
View webBaseURLRow(ResolvedLanguage lang, AppSettings& settings, SettingsView::State& s) {
    AppSettings* st = &settings;
    SettingsView::State* state = &s;
    auto commitWeb = [st, state] { SettingsView::commitWebDraft(*st, *state); };
    const View webField =
        TextField(TALVO_DEFAULT_WEB_BASE_URL,
                  Binding<std::string>([st, state] { return state->webDraft.value_or(st->webBaseURL()); },
                                       [state](const std::string& v) {
                                           state->webDraft = v;
                                           // Any edit withdraws the error line, since the
                                           // rejection concerned the previous text. The new text
                                           // is judged at the next commit.
                                           state->webDraftRejected = false;
                                       }))
            .focused(s.webFocus)
            .onSubmit(commitWeb)
            .accessibilityIdentifier("settings.webBaseURL");
    std::vector<View> rows = {urlRow(lang, tr(lang, "Talvo website", "موقع تالفو"), TALVO_DEFAULT_WEB_BASE_URL, webField)};
    if (s.webDraftRejected)
        rows.push_back(label("exclamationmark.triangle.fill",
                             tr(lang, "Enter a full https:// address. This one was not applied.",
                                "أدخل عنوانًا كاملًا يبدأ بـ https://. لم يُطبَّق هذا العنوان."))
                           .font(Font::system(11.5))
                           .foregroundStyle(Theme::danger)
                           .accessibilityIdentifier("settings.webBaseURLError"));
    return VStack(HAlign::leading, 4, std::move(rows)).onChange<bool>(s.webFocus.get(), [commitWeb](const bool& was, const bool& now) {
        // Acts on the change from focused to unfocused and not on gaining focus. If Return has
        // already committed the text, the second call is harmless: an accepted draft is gone, and
        // a rejected one is judged again with the same result.
        if (was && !now) commitWeb();
    });
}

// The link is built from the compiled default address, so editing the website setting does not
// redirect it. The clear button appears only when a key is saved, and it raises showClearKey
// instead of erasing anything itself.
View dashboardRow(ResolvedLanguage lang, bool saved, SettingsView::State& s) {
    SettingsView::State* state = &s;
    std::vector<View> row = {
        Link(label("safari", tr(lang, "Dashboard", "لوحة التحكم")).font(Font::system(13)),
             std::string(TALVO_DEFAULT_WEB_BASE_URL) + "/dashboard"),
        Spacer(),
    };
    if (saved)
        row.push_back(Button(Text(tr(lang, "Clear key", "مسح المفتاح")).font(Font::system(12.5)),
                             [state] { state->showClearKey = true; }, ButtonRole::destructive)
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityIdentifier("settings.clearKey"));
    return HStack(std::move(row));
}

}  // namespace

// The web base URL decides where the session token goes, so a half-typed or insecure
// address must never reach the service client: the field edits a draft that is applied
// on Return or when the field loses focus, and only when acceptable.
void SettingsView::commitWebDraft(AppSettings& settings, State& s) {
    // Without a draft nothing was edited, so moving focus in and out of the field neither rewrites
    // the setting nor touches the error flag.
    if (!s.webDraft) return;
    if (isAcceptableWebBaseURL(*s.webDraft)) {
        settings.webBaseURL = *s.webDraft;
        // Dropping the draft makes the field read from the setting again. This must come after the
        // assignment above, which copies from the draft.
        s.webDraft.reset();
        s.webDraftRejected = false;
    } else {
        // The rejected draft is kept so the user can correct it in place, and the setting still
        // holds the last accepted address.
        s.webDraftRejected = true;
    }
}

std::vector<View> SettingsView::advancedConnectionSection(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    const ResolvedLanguage lang = languageOf(settings);
    // A stored key made up of whitespace counts as not saved. keyBlock applies the same test for
    // its badge, so the badge and the clear button appear and vanish together.
    const bool saved = !trimmed(settings.apiKey()).empty();
    return {
        keyBlock(lang, settings, s),
        apiBaseURLRow(lang, settings),
        webBaseURLRow(lang, settings, s),
        dashboardRow(lang, saved, s),
    };
}

// ---- Computer ----

namespace {

// Text only: pairing happens on the workspace tab.
View noComputerRow(ResolvedLanguage lang) {
    return HStack(VAlign::center, 11, {
               Image(Symbol{"desktopcomputer"}).font(Font::system(16)).foregroundStyle(Hierarchy::secondary),
               VStack(HAlign::leading, 2, {
                   Text(tr(lang, "No computer connected", "لا يوجد كمبيوتر مرتبط")).font(Font::system(14, Weight::medium)),
                   Text(tr(lang, "Connect one from the Workspace tab.", "اربطه من تبويب مساحة العمل."))
                       .font(Font::system(11.5))
                       .foregroundStyle(Hierarchy::secondary),
               }),
               Spacer(),
           })
        .padding(Edges::vertical, 2);
}

View computerSummaryRow(ResolvedLanguage lang, const ComputerStore& computer) {
    // Read once, so the dot's colour and its accessibility identifier cannot disagree within one
    // build of the row.
    const bool connected = computer.isConnected();
    const std::optional<ComputerStatus> status = computer.status();
    // The status is optional, so it is dereferenced only after both the connection and its
    // presence have been tested; otherwise the offline text stands in.
    const std::string statusLine = connected && status ? status->osName : tr(lang, "Offline right now", "غير متصل الآن");
    return HStack(VAlign::top, 11, {
               Image(Symbol{"desktopcomputer"}).font(Font::system(16)).foregroundStyle(Theme::accent).frame({.width = 28}),
               VStack(HAlign::leading, 3, {
                   HStack(VAlign::center, 6, {
                       Text(computer.computerName()).font(Font::system(14, Weight::semibold)),
                       Circle()
                           .fill(connected ? Color::green : Color::orange)
                           .frame(6, 6)
                           .accessibilityIdentifier(connected ? "settings.computerOnline" : "settings.computerOffline"),
                   }),
                   Text(statusLine).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary),
                   Text(computer.connectionAddress())
                       .font(Font::system(10.5, Weight::regular, Design::monospaced))
                       .foregroundStyle(Hierarchy::tertiary)
                       .lineLimit(1)
                       .accessibilityIdentifier("settings.computerAddress"),
               }),
               Spacer(),
           })
        .padding(Edges::vertical, 2);
}

// Raises a flag and leaves the pairing as it is; the disconnection itself is not done by this row.
View disconnectRow(ResolvedLanguage lang, SettingsView::State& s) {
    SettingsView::State* state = &s;
    return Button(label("wifi.slash", tr(lang, "Disconnect computer", "قطع اتصال الكمبيوتر")).font(Font::system(13.5)),
                  [state] { state->showDisconnectComputer = true; }, ButtonRole::destructive)
        .accessibilityIdentifier("settings.disconnectComputer");
}

}  // namespace

std::vector<View> SettingsView::computerSection(Context& c, State& s) const {
    const ResolvedLanguage lang = languageOf(c.env<AppSettings>());
    const ComputerStore& computer = c.env<ComputerStore>();
    // The choice depends on pairing, not on being connected: a paired computer that is offline
    // still gets its summary and the disconnect row, so it can be removed without being reachable.
    if (!computer.isPaired()) return {noComputerRow(lang)};
    return {computerSummaryRow(lang, computer), disconnectRow(lang, s)};
}

// ---- Data ----

namespace {

// The number is the count of conversations in the store, 0 when there are none. A tap only raises
// showDeleteChats, so building or tapping the row deletes nothing, which is why a const store is
// enough.
View deleteAllChatsRow(ResolvedLanguage lang, const ChatStore& chats, SettingsView::State& s) {
    SettingsView::State* state = &s;
    return Button(HStack(VAlign::center, {
                      label("trash", tr(lang, "Delete all chats", "حذف كل المحادثات")),
                      Spacer(),
                      Text(std::to_string(chats.conversations().size()))
                          .font(Font::system(12, Weight::regular, Design::monospaced))
                          .foregroundStyle(Hierarchy::tertiary)
                          .accessibilityIdentifier("settings.chatCount"),
                  }),
                  [state] { state->showDeleteChats = true; }, ButtonRole::destructive)
        .accessibilityIdentifier("settings.deleteChats");
}

}  // namespace

std::vector<View> SettingsView::dataSection(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    ChatStore& chats = c.env<ChatStore>();
    return {deleteAllChatsRow(languageOf(settings), chats, s)};
}

// ---- About ----

namespace {

View versionRow(ResolvedLanguage lang) {
    return HStack(VAlign::center, {
        label("info.circle", tr(lang, "Version", "الإصدار"), Theme::accent),
        Spacer(),
        Text(appVersionText())
            .font(Font::system(12, Weight::regular, Design::monospaced))
            .foregroundStyle(Hierarchy::secondary)
            .accessibilityIdentifier("settings.version"),
    });
}

// The service's public site, whatever the web base URL setting says.
View websiteRow(ResolvedLanguage lang) {
    return Link(HStack(VAlign::center, {
                    label("globe", tr(lang, "Talvo website", "موقع تالفو")),
                    Spacer(),
                    Image(Symbol{"arrow.up.right"}).font(Font::system(11)).foregroundStyle(Hierarchy::tertiary),
                }),
                TALVO_DEFAULT_WEB_BASE_URL)
        .accessibilityIdentifier("settings.website");
}

View disclaimerRow(ResolvedLanguage lang) {
    // The English sentence is split over two adjacent literals that the compiler joins, so the
    // space at the end of the first one is needed to keep "make" and "mistakes" apart. Top
    // alignment holds the shield beside the first line when the text wraps.
    return HStack(VAlign::top, 9, {
               Image(Symbol{"shield.lefthalf.filled"}).foregroundStyle(Theme::accent),
               Text(tr(lang,
                       "Talvo is an independent chat client that uses your Talvo account or a manual connection. The model can make "
                       "mistakes; verify important information.",
                       "تالفو تطبيق غير رسمي لواجهة محادثة، ويعمل بحساب تالفو أو اتصال يدوي. قد يخطئ النموذج؛ تحقق من المعلومات المهمة."))
                   .font(Font::system(11.5))
                   .foregroundStyle(Hierarchy::secondary),
           })
        .padding(Edges::vertical, 2);
}

}  // namespace

// Takes no State: the version and the disclaimer are plain text, and the website row is a Link
// that carries its own destination, so no flag or draft is needed.
std::vector<View> SettingsView::aboutSection(Context& c) const {
    const ResolvedLanguage lang = languageOf(c.env<AppSettings>());
    return {versionRow(lang), websiteRow(lang), disclaimerRow(lang)};
}

}  // namespace talvo
