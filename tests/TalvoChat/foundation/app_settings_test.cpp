/*
 * Checks the app's settings object: what it loads from the defaults store and the keychain, what
 * each assignment writes back, and what it derives for a chat request. Every test runs on an
 * in-memory store and a scripted keychain, which the fixture puts in place of the real ones before
 * any settings object is made. The web base URL also flows on to the shared service client, and
 * the device link flag follows a notification. Because that client is shared by the whole process,
 * tests first point it elsewhere when they need to see that a value was handed over.
 */
#include "TalvoChat/foundation/app_settings.h"

#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/store/notifications.h"
#include "platform/system/preferred_languages.h"
#include "talvo_build_config.h"

#include <gtest/gtest.h>

#include <memory>

namespace talvo {
namespace {

using platform::Defaults;

const std::string defaultAPI = TALVO_DEFAULT_API_BASE_URL;
const std::string defaultWeb = TALVO_DEFAULT_WEB_BASE_URL;

// The first-launch test goes through this list to show that loading stores nothing. A new
// persisted setting belongs here too, or that test will not notice it being written.
const std::vector<std::string> allKeys = {
    "talvo.baseURL",  "talvo.webBaseURL",   "talvo.modelID",        "talvo.customInstructions",
    "talvo.deepThinking", "talvo.language", "talvo.replyLanguage",  "talvo.appearance",
    "talvo.haptics",  "talvo.completedSetup", "talvo.discoveredModels",
};

class AppSettingsTest : public ::testing::Test {
protected:
    // AppSettings reads these globals while it is being constructed, so they must be set before
    // make(). The fixed en-US preference keeps the system language the same on every machine.
    void SetUp() override {
        Defaults::setStandardForTesting(store.get());
        platform::setSystemKeychainForTesting(&keychain);
        platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
    }
    // The globals hold plain pointers to members of this fixture and must be cleared before those
    // members are destroyed.
    void TearDown() override {
        platform::setPreferredLanguagesForTesting(std::nullopt);
        platform::setSystemKeychainForTesting(nullptr);
        Defaults::setStandardForTesting(nullptr);
    }

    // As the app makes them: handing the web base URL to the shared service client.
    std::unique_ptr<AppSettings> make() {
        auto settings = std::make_unique<AppSettings>();
        handWebBaseURL(*settings);
        return settings;
    }

    // Reads the keychain item itself, so tests can tell the stored text from the normalised key
    // that the settings hold in memory.
    std::optional<std::string> storedAPIKey() const { return keychain.item("app.talvo.chat", "talvo.api-key"); }

    std::unique_ptr<Defaults> store = Defaults::inMemory();
    platform::ScriptedKeychain keychain;
};

// Counts the notifications of one field.
template <class T> struct Counter {
    // The observer captures this object's address, so a Counter must stay where it was made. The
    // count is declared before the token and is therefore set up before the observer exists.
    explicit Counter(platform::Field<T>& field) : token(field.observe([this] { ++count; })) {}
    int count = 0;
    platform::ObservationToken token;
};

TEST_F(AppSettingsTest, FirstLaunchUsesDefaultsAndWritesNothing) {
    // Set to a foreign address first, so that finding the default web URL there afterwards proves
    // that make() handed it over.
    TalvoAppAPI::shared().setBaseURL("https://elsewhere.example");
    const auto settings = make();
    EXPECT_EQ(settings->apiKey.peek(), "");
    EXPECT_FALSE(settings->deviceLinked.peek());
    EXPECT_EQ(settings->baseURL.peek(), defaultAPI);
    EXPECT_EQ(settings->webBaseURL.peek(), defaultWeb);
    EXPECT_EQ(settings->modelID.peek(), "talvo-sorvik");
    EXPECT_EQ(settings->customInstructions.peek(), "");
    EXPECT_FALSE(settings->deepThinking.peek());
    EXPECT_EQ(settings->language.peek(), AppLanguage::system);
    EXPECT_EQ(settings->replyLanguage.peek(), ReplyLanguage::auto_);
    EXPECT_EQ(settings->appearance.peek(), AppAppearance::system);
    EXPECT_TRUE(settings->hapticsEnabled.peek());
    EXPECT_FALSE(settings->hasCompletedSetup.peek());
    EXPECT_TRUE(settings->discoveredModels.peek().empty());
    EXPECT_FALSE(settings->canChat());
    EXPECT_EQ(TalvoAppAPI::shared().baseURL(), defaultWeb);
    for (const auto& key : allKeys) EXPECT_FALSE(store->has(key)) << key;
    // Neither an update nor an add: a missing key is not stored as an empty item.
    EXPECT_EQ(keychain.calls(platform::ScriptedKeychain::Operation::update), 0);
    EXPECT_EQ(keychain.calls(platform::ScriptedKeychain::Operation::add), 0);
}

TEST_F(AppSettingsTest, StoredAPIBaseURLIsTrimmedAndTheEarlierFormMigrated) {
    // The stored text before loading, the value the settings show, and the stored text afterwards.
    // The first and last differ only where the earlier form was migrated.
    struct Case {
        std::optional<std::string> stored;
        std::string loaded;
        std::optional<std::string> storedAfter;
    };
    const std::vector<Case> cases = {
        {std::nullopt, defaultAPI, std::nullopt},
        {defaultWeb + "/v1", defaultAPI, defaultAPI},
        {defaultWeb + "/v1/", defaultAPI, defaultAPI},
        {"  " + defaultWeb + "/v1/ \n", defaultAPI, defaultAPI},
        {"HTTPS://TALVO.EXAMPLE/V1 ", "HTTPS://TALVO.EXAMPLE/V1", "HTTPS://TALVO.EXAMPLE/V1 "},
        {defaultWeb + "/v2", defaultWeb + "/v2", defaultWeb + "/v2"},
        {"   ", defaultAPI, "   "},
        {" https://models.example/v1\t", "https://models.example/v1", " https://models.example/v1\t"},
    };
    for (const auto& c : cases) {
        // Each row starts without a stored value, so a migrated address from the row before cannot
        // leak into it.
        store->remove("talvo.baseURL");
        if (c.stored) store->set("talvo.baseURL", *c.stored);
        const auto settings = make();
        EXPECT_EQ(settings->baseURL.peek(), c.loaded) << c.stored.value_or("(absent)");
        EXPECT_EQ(store->string("talvo.baseURL"), c.storedAfter) << c.stored.value_or("(absent)");
    }
}

TEST_F(AppSettingsTest, StoredValuesLoadByTheirRules) {
    const std::string modelsJSON = R"([{"id":"vendor-x","arabicName":"إكس","englishName":"X","taglineAr":"",)"
                                   R"("taglineEn":"","speed":"deep","colorHex":"#000000","isCustom":true}])";
    store->set("talvo.webBaseURL", std::string(" https://staging.talvo.example \n"));
    store->set("talvo.modelID", std::string(""));
    store->set("talvo.customInstructions", std::string(" Be brief. "));
    store->set("talvo.deepThinking", true);
    store->set("talvo.language", std::string("arabic"));
    store->set("talvo.replyLanguage", std::string("english"));
    // Raw values are matched by exact case. The stored form is "dark", so "Dark" is unknown and
    // falls back to the system appearance.
    store->set("talvo.appearance", std::string("Dark"));
    store->set("talvo.completedSetup", true);
    // The model list is stored as JSON bytes, not as a text value.
    store->set("talvo.discoveredModels", Defaults::Bytes(modelsJSON.begin(), modelsJSON.end()));
    // The settings show the device as linked as soon as an id is stored under this key.
    store->set("talvo.device.id", std::string("device-1"));
    // Normalising trims the outer spaces, drops the Bearer prefix and then the pair of quotes,
    // which leaves sk-Abc.
    keychain.putItem("app.talvo.chat", "talvo.api-key", "  Bearer \"sk-Abc\" ");

    const auto settings = make();
    EXPECT_EQ(settings->webBaseURL.peek(), "https://staging.talvo.example");
    EXPECT_EQ(TalvoAppAPI::shared().baseURL(), "https://staging.talvo.example");
    EXPECT_EQ(settings->modelID.peek(), "");  // an empty stored id stays empty
    EXPECT_EQ(settings->customInstructions.peek(), " Be brief. ");
    EXPECT_TRUE(settings->deepThinking.peek());
    EXPECT_EQ(settings->language.peek(), AppLanguage::arabic);
    EXPECT_EQ(settings->replyLanguage.peek(), ReplyLanguage::english);
    EXPECT_EQ(settings->appearance.peek(), AppAppearance::system);
    EXPECT_TRUE(settings->hasCompletedSetup.peek());
    ASSERT_EQ(settings->discoveredModels.peek().size(), 1u);
    EXPECT_EQ(settings->discoveredModels.peek()[0].englishName, "X");
    EXPECT_TRUE(settings->deviceLinked.peek());
    EXPECT_EQ(settings->apiKey.peek(), "sk-Abc");
    EXPECT_EQ(storedAPIKey(), "  Bearer \"sk-Abc\" ");  // loading never rewrites the item
    // An empty stored id selects the default model, yet the request carries the empty id.
    EXPECT_EQ(settings->selectedModel().id, "talvo-sorvik");
    EXPECT_EQ(settings->chatConfiguration().modelID, "");
}

TEST_F(AppSettingsTest, WebBaseURLOfOnlySpacesGivesTheDefaultToTheServiceClient) {
    store->set("talvo.webBaseURL", std::string("   "));
    TalvoAppAPI::shared().setBaseURL("https://elsewhere.example");
    const auto settings = make();
    EXPECT_EQ(settings->webBaseURL.peek(), defaultWeb);
    EXPECT_EQ(TalvoAppAPI::shared().baseURL(), defaultWeb);
    // The fallback is used in memory and by the client only; the spaces stay in the store.
    EXPECT_EQ(store->string("talvo.webBaseURL"), "   ");
}

TEST_F(AppSettingsTest, HapticsLoadOnlyFromABooleanValue) {
    struct Case {
        std::optional<Defaults::Value> stored;
        bool expected;
    };
    // Of the stored values, false and the number 0 turn haptics off. A text or raw bytes count as
    // no value at all, so the default of true applies, even for the text "false" or a single zero
    // byte.
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {Defaults::Value(false), false},
        {Defaults::Value(true), true},
        {Defaults::Value(std::int64_t{0}), false},
        {Defaults::Value(std::int64_t{1}), true},
        {Defaults::Value(std::int64_t{7}), true},
        {Defaults::Value(std::string("false")), true},  // a text is no boolean
        {Defaults::Value(std::string("no")), true},
        {Defaults::Value(Defaults::Bytes{0}), true},
    };
    for (const auto& c : cases) {
        store->remove("talvo.haptics");
        if (c.stored) store->set("talvo.haptics", *c.stored);
        EXPECT_EQ(make()->hapticsEnabled.peek(), c.expected);
    }
}

// A value of another kind than its key's falls back to the key's default: a number is
// no text (a base URL "1" would go to the service client), and a text is no boolean.
TEST_F(AppSettingsTest, StoredValuesOfTheWrongKindGiveTheDefaults) {
    // A number, a fraction, a boolean and bytes: each kind is tried on every text key at once.
    const std::vector<Defaults::Value> notTexts = {Defaults::Value(std::int64_t{5}), Defaults::Value(42.5),
                                                   Defaults::Value(true), Defaults::Value(Defaults::Bytes{'1'})};
    for (const auto& wrong : notTexts) {
        for (const char* key : {"talvo.baseURL", "talvo.webBaseURL", "talvo.modelID", "talvo.customInstructions",
                                "talvo.language", "talvo.replyLanguage", "talvo.appearance", "talvo.device.id"})
            store->set(key, wrong);
        TalvoAppAPI::shared().setBaseURL("https://elsewhere.example");
        const auto settings = make();
        EXPECT_EQ(settings->baseURL.peek(), defaultAPI);
        EXPECT_EQ(settings->webBaseURL.peek(), defaultWeb);
        EXPECT_EQ(TalvoAppAPI::shared().baseURL(), defaultWeb);
        EXPECT_EQ(settings->modelID.peek(), "talvo-sorvik");
        EXPECT_EQ(settings->customInstructions.peek(), "");
        EXPECT_EQ(settings->language.peek(), AppLanguage::system);
        EXPECT_EQ(settings->replyLanguage.peek(), ReplyLanguage::auto_);
        EXPECT_EQ(settings->appearance.peek(), AppAppearance::system);
        EXPECT_FALSE(settings->deviceLinked.peek());
        // The link flag is read again by this call as well as at loading, and both must refuse an
        // id that is not text.
        settings->refreshDeviceLinked();
        EXPECT_FALSE(settings->deviceLinked.peek());
    }
    // For these two settings only 0 and 1 count among the numbers, so 7 and 0.5 give the default
    // of false. Haptics differ: there 7 reads as true, which is also the default.
    const std::vector<Defaults::Value> notBooleans = {
        Defaults::Value(std::string("true")), Defaults::Value(std::string("yes")), Defaults::Value(std::string("1")),
        Defaults::Value(std::int64_t{7}), Defaults::Value(0.5), Defaults::Value(Defaults::Bytes{1})};
    for (const auto& wrong : notBooleans) {
        store->set("talvo.deepThinking", wrong);
        store->set("talvo.completedSetup", wrong);
        const auto settings = make();
        EXPECT_FALSE(settings->deepThinking.peek());
        EXPECT_FALSE(settings->hasCompletedSetup.peek());
    }
    // Numbers that are exactly 0 or 1 read as booleans, as they do for haptics.
    store->set("talvo.deepThinking", std::int64_t{1});
    // A floating-point 1.0 counts just like the integer 1.
    store->set("talvo.completedSetup", 1.0);
    EXPECT_TRUE(make()->deepThinking.peek());
    EXPECT_TRUE(make()->hasCompletedSetup.peek());
}

TEST_F(AppSettingsTest, UndecodableDiscoveredModelsLoadEmptyAndStayStored) {
    // The bytes are [{}], which is valid JSON, but the object in it has none of a model's fields.
    // One such entry makes the whole list load as empty.
    const Defaults::Bytes broken = {'[', '{', '}', ']'};
    store->set("talvo.discoveredModels", broken);
    const auto settings = make();
    EXPECT_TRUE(settings->discoveredModels.peek().empty());
    // Loading does not write the empty list back, so the stored bytes survive a failed decode.
    EXPECT_EQ(store->data("talvo.discoveredModels"), broken);
}

TEST_F(AppSettingsTest, UnreadableKeychainGivesAnEmptyKey) {
    keychain.putItem("app.talvo.chat", "talvo.api-key", "secret");
    // The item exists but reading it fails. The settings then behave as if there were no key, and
    // loading still completes.
    keychain.script(platform::ScriptedKeychain::Operation::read, platform::KeychainStatus::failure);
    EXPECT_EQ(make()->apiKey.peek(), "");
}

TEST_F(AppSettingsTest, EveryAssignmentIsWrittenButOnlyChangesNotify) {
    const auto settings = make();
    Counter model(settings->modelID);

    // Loading has stored nothing under this key, so finding the text there afterwards shows that
    // assigning an equal value writes too, although no observer is told.
    settings->modelID = "talvo-sorvik";  // the current value
    EXPECT_EQ(store->string("talvo.modelID"), "talvo-sorvik");
    EXPECT_EQ(model.count, 0);
    settings->modelID = "talvo-kalvek";
    EXPECT_EQ(store->string("talvo.modelID"), "talvo-kalvek");
    EXPECT_EQ(model.count, 1);

    settings->baseURL = " https://models.example/v1 ";
    EXPECT_EQ(store->string("talvo.baseURL"), " https://models.example/v1 ");  // untrimmed
    // The text is kept exactly as typed, and white space is taken off only when the request
    // configuration is built.
    EXPECT_EQ(settings->chatConfiguration().baseURL, "https://models.example/v1");

    settings->language = AppLanguage::arabic;
    settings->replyLanguage = ReplyLanguage::auto_;
    settings->appearance = AppAppearance::dark;
    // This is already the current value, yet it must appear in the store as a boolean.
    settings->deepThinking = false;
    settings->hapticsEnabled = false;
    settings->hasCompletedSetup = true;
    settings->customInstructions = "Short answers.";
    EXPECT_EQ(store->string("talvo.language"), "arabic");
    EXPECT_EQ(store->string("talvo.replyLanguage"), "auto");
    EXPECT_EQ(store->string("talvo.appearance"), "dark");
    // Compares the stored object and its kind, so a number 0 in place of a boolean would fail.
    EXPECT_EQ(store->object("talvo.deepThinking"), Defaults::Value(false));
    EXPECT_EQ(store->object("talvo.haptics"), Defaults::Value(false));
    EXPECT_EQ(store->object("talvo.completedSetup"), Defaults::Value(true));
    EXPECT_EQ(store->string("talvo.customInstructions"), "Short answers.");
    // This function takes no settings object and works from the defaults store, so it sees the new
    // language only because the assignment was written at once.
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::arabic);

    // Not persisted.
    settings->apiKey = "typed";
    settings->deviceLinked = true;
    // Assigning the field changes memory only; the key reaches the keychain through saveAPIKey.
    // The link flag likewise never creates a device id.
    EXPECT_FALSE(storedAPIKey());
    EXPECT_FALSE(store->has("talvo.device.id"));
}

TEST_F(AppSettingsTest, WebBaseURLIsHandedToTheServiceClientOnEveryAssignment) {
    const auto settings = make();
    Counter web(settings->webBaseURL);
    settings->webBaseURL = " https://staging.talvo.example ";
    EXPECT_EQ(store->string("talvo.webBaseURL"), " https://staging.talvo.example ");
    EXPECT_EQ(TalvoAppAPI::shared().baseURL(), "https://staging.talvo.example");

    // The client is moved away behind the settings' back. Assigning the same URL again has to
    // bring it back, so the hand-over cannot depend on the value having changed.
    TalvoAppAPI::shared().setBaseURL("https://elsewhere.example");
    settings->webBaseURL = " https://staging.talvo.example ";  // same value again
    EXPECT_EQ(TalvoAppAPI::shared().baseURL(), "https://staging.talvo.example");
    // Two assignments, one notification: the second brought no new value.
    EXPECT_EQ(web.count, 1);
}

TEST_F(AppSettingsTest, DiscoveredModelsAreKeptWithoutBuiltInsAndWritten) {
    const auto settings = make();
    // The fields are given by position: id, Arabic name, English name, the two taglines, speed,
    // colour and the custom flag.
    const TalvoModel custom{"vendor-x", "", "X", "", "", TalvoModel::Speed::deep, "#000000", true};
    const TalvoModel other{"vendor-y", "", "Y", "", "", TalvoModel::Speed::flash, "", true};

    // The built-in model between the two others is dropped, and the rest keep the order in which
    // they were given.
    settings->updateDiscoveredModels({other, *TalvoModel::builtIn("talvo-bexlan"), custom});
    EXPECT_EQ(settings->discoveredModels.peek(), (std::vector<TalvoModel>{other, custom}));
    const auto stored = store->data("talvo.discoveredModels");
    ASSERT_TRUE(stored);
    EXPECT_EQ(decodeModelList(*stored), (std::vector<TalvoModel>{other, custom}));

    // An empty list is ignored, so the two known models stay. A list of built-ins only, as below,
    // is not empty on arrival: it is filtered down to nothing and does replace them.
    settings->updateDiscoveredModels({});  // ignored
    EXPECT_EQ(settings->discoveredModels.peek().size(), 2u);

    settings->updateDiscoveredModels({*TalvoModel::builtIn("talvo-sorvik")});
    EXPECT_TRUE(settings->discoveredModels.peek().empty());
    // The cleared list is stored as an encoded empty list; the key is not removed.
    EXPECT_EQ(decodeModelList(*store->data("talvo.discoveredModels")), std::vector<TalvoModel>{});

    // A list that cannot be encoded leaves the stored list as it was.
    const Defaults::Bytes before = *store->data("talvo.discoveredModels");
    // The byte FF cannot occur in valid UTF-8, so this id has no JSON form and encoding fails.
    settings->discoveredModels = {TalvoModel{"bad\xFF", "", "", "", "", TalvoModel::Speed::flash, "", true}};
    EXPECT_EQ(store->data("talvo.discoveredModels"), before);
}

TEST_F(AppSettingsTest, DeviceLinkSignalFlipsTheLinkedFlag) {
    const auto settings = make();
    Counter linked(settings->deviceLinked);
    // Changing the store is not enough for the flag to follow. The settings look at the id again
    // when the notification is posted.
    store->set("talvo.device.id", std::string("device-1"));
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
    EXPECT_TRUE(settings->deviceLinked.peek());
    EXPECT_TRUE(settings->canChat());
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
    EXPECT_EQ(linked.count, 1);  // unchanged value, no second notification

    store->remove("talvo.device.id");
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
    EXPECT_FALSE(settings->deviceLinked.peek());
    EXPECT_FALSE(settings->canChat());
    // One notification for linking and one for unlinking; the repeated signal in between added
    // none.
    EXPECT_EQ(linked.count, 2);
}

TEST_F(AppSettingsTest, SubscriptionEndsWithTheHolder) {
    // Makes a settings object and destroys it at once, which must also end its subscription to the
    // notification centre.
    make().reset();
    store->set("talvo.device.id", std::string("device-1"));
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);  // reaches no dead holder

    // A holder made later follows the signal on its own subscription.
    const auto second = make();
    // The id is already stored when this holder loads, so it starts out linked, and removing the
    // id gives exactly one change.
    Counter linked(second->deviceLinked);
    store->remove("talvo.device.id");
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
    EXPECT_FALSE(second->deviceLinked.peek());
    EXPECT_EQ(linked.count, 1);
}

TEST_F(AppSettingsTest, CanChatAndItsChangeTracking) {
    const auto settings = make();
    // Set directly on the field, with no id in the store. Either a linked device or a usable key
    // is enough to chat.
    settings->deviceLinked = true;
    EXPECT_TRUE(settings->canChat());  // linked, empty key
    settings->deviceLinked = false;
    settings->apiKey = "   ";
    EXPECT_FALSE(settings->canChat());  // a key of spaces counts as none
    settings->apiKey = "sk";
    EXPECT_TRUE(settings->canChat());

    // With the key empty and the device unlinked, canChat() has to read the link flag to reach its
    // answer, and that read is what the tracking records.
    settings->apiKey = "";
    int redraws = 0;
    // The first function runs under tracking, and the second is called when a field that it read
    // changes. The token is kept so that the tracking lasts until the link flag is set.
    const auto token = platform::withObservationTracking([&] { (void)settings->canChat(); }, [&] { ++redraws; });
    settings->deviceLinked = true;
    EXPECT_EQ(redraws, 1);
}

TEST_F(AppSettingsTest, ChatConfigurationSnapshot) {
    const auto settings = make();
    settings->apiKey = "  Bearer key ";
    settings->baseURL = " https://models.example/v1\n";
    // The spaces around the model id are expected in the snapshot as well: the key, URL and
    // instructions are cleaned, the id is passed on untouched.
    settings->modelID = " talvo-kalvek ";
    settings->customInstructions = "\n Be kind. \t";
    settings->deepThinking = true;
    settings->replyLanguage = ReplyLanguage::arabic;
    // The temperature and the two context limits are not set by this test; they are the values
    // every field assigned above leaves alone.
    const ChatConfiguration expected{
        .apiKey = "key",
        .deviceLinked = false,
        .baseURL = "https://models.example/v1",
        .modelID = " talvo-kalvek ",
        .customInstructions = "Be kind.",
        .thinkHarder = true,
        .replyLanguage = ReplyLanguage::arabic,
        .temperature = 0.7,
        .maxContextMessages = 40,
        .maxContextCharacters = 60000,
    };
    EXPECT_EQ(settings->chatConfiguration(), expected);
}

TEST_F(AppSettingsTest, SaveAPIKeyNormalisesStoresAndDeletes) {
    const auto settings = make();
    // The key is normalised first and the result goes to both places, so memory and keychain hold
    // the same sk-1.
    settings->saveAPIKey("  Bearer \"sk-1\" ");
    EXPECT_EQ(settings->apiKey.peek(), "sk-1");
    EXPECT_EQ(storedAPIKey(), "sk-1");
    // A key that is blank after trimming deletes the keychain item, so no empty text is left
    // stored.
    settings->saveAPIKey("  ");
    EXPECT_EQ(settings->apiKey.peek(), "");
    EXPECT_FALSE(storedAPIKey());
}

TEST(AppSettingsNormalisation, APIKeyTable) {
    // The text is trimmed, a Bearer prefix in any case is dropped with the spaces after it, and
    // one pair of double quotes is removed. The prefix needs a following space: "Bearer" alone
    // stays, and so does the form with a tab. A lone quote is no pair, and single quotes are kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  abc  ", "abc"},
        {"Bearer   abc", "abc"},
        {"BEARER abc", "abc"},
        {"\"abc\"", "abc"},
        {"'abc'", "'abc'"},
        {"\"", "\""},
        {"Bearer", "Bearer"},
        {"Bearer \"abc\"", "abc"},
        {"\"\"abc\"\"", "\"abc\""},  // one pair only
        {"\" abc \"", " abc "},      // not trimmed again
        {"bearer\tabc", "bearer\tabc"},
        {"Bearer AbC", "AbC"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(AppSettings::normalizedAPIKey(input), expected) << input;
}

TEST_F(AppSettingsTest, ModelNamesAndSelection) {
    const auto settings = make();
    // No language has been stored yet, so both ways must resolve the system setting to the same
    // result.
    EXPECT_EQ(resolved(settings->language.peek()), resolvedLanguageFromDefaults());
    // An id that no model has is shown as it is.
    EXPECT_EQ(settings->modelName("unknown-model"), "unknown-model");
    EXPECT_EQ(settings->modelName("talvo-sorvik"), "Sorvik");
    settings->language = AppLanguage::arabic;
    // The name is looked up in the current language at each call, so the change takes effect
    // without reloading.
    EXPECT_EQ(settings->modelName("talvo-sorvik"), "سورفك");

    // Names and selection must find discovered models as well as built-in ones.
    settings->updateDiscoveredModels({TalvoModel{"vendor-x", "إكس", "X", "", "", TalvoModel::Speed::deep, "", true}});
    EXPECT_EQ(settings->modelName("vendor-x"), "إكس");
    settings->modelID = "vendor-x";
    EXPECT_EQ(settings->selectedModel().englishName, "X");
    settings->modelID = "talvo-glovik";
    EXPECT_EQ(settings->selectedModel(), *TalvoModel::builtIn("talvo-glovik"));
    // An id that is neither built in nor discovered selects the first built-in model, so there is
    // always a model to show.
    settings->modelID = "gone";
    EXPECT_EQ(settings->selectedModel(), TalvoModel::builtIns().front());
}

}  // namespace
}  // namespace talvo
