/*
 * Checks how the app settles on Arabic or English, how its settings map to stored text, and how
 * the text helpers treat Unicode. A stored setting is matched against the known raw values; when
 * it is absent or unknown, the first preferred language of the system decides. Tests replace the
 * preferred languages and the standard defaults for the whole process, so each test that does so
 * puts them back at its end.
 */
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/text_utils.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvo {
namespace {

struct PreferredCase {
    std::vector<std::string> preferred;
    ResolvedLanguage expected;
};

TEST(LanguageResolution, SystemFollowsTheFirstPreferredLanguageByPrefix) {
    const std::vector<PreferredCase> cases = {
        {{"ar-EG", "en-US"}, ResolvedLanguage::arabic},
        {{"en-GB", "ar"}, ResolvedLanguage::english},  // only the first entry counts
        {{}, ResolvedLanguage::english},
        {{"AR"}, ResolvedLanguage::arabic},
        {{"fa-IR"}, ResolvedLanguage::arabic},
        {{"ur-PK"}, ResolvedLanguage::arabic},
        {{"he-IL"}, ResolvedLanguage::arabic},
        {{"fr-FR"}, ResolvedLanguage::english},
        {{"arn"}, ResolvedLanguage::arabic},  // a plain text prefix, not a language code
        {{"a"}, ResolvedLanguage::english},
    };
    // Each list is tried twice, once passed as an argument and once installed as the system's
    // list, so both overloads have to agree.
    for (const auto& c : cases) {
        // front() on an empty vector is undefined, so the empty list gets a label of its own.
        const std::string label = c.preferred.empty() ? "(none)" : c.preferred.front();
        EXPECT_EQ(resolved(AppLanguage::system, c.preferred), c.expected) << label;
        platform::setPreferredLanguagesForTesting(c.preferred);
        EXPECT_EQ(resolved(AppLanguage::system), c.expected) << label;
    }
    // An explicit choice wins: English stays English although the system prefers Arabic.
    platform::setPreferredLanguagesForTesting(std::vector<std::string>{"ar-SA"});
    EXPECT_EQ(resolved(AppLanguage::english), ResolvedLanguage::english);
    EXPECT_EQ(resolved(AppLanguage::arabic), ResolvedLanguage::arabic);
    platform::setPreferredLanguagesForTesting(std::nullopt);
}

// Under an Arabic system an unknown text and the real value both give Arabic. The English system
// below tells them apart: "arabic" still gives Arabic, while "Arabic" is unknown and falls to
// English.
TEST(LanguageResolution, StoredTextOtherThanARawValueCountsAsSystem) {
    platform::setPreferredLanguagesForTesting(std::vector<std::string>{"ar-SA"});
    EXPECT_EQ(resolvedLanguageFromStoredText(std::nullopt), ResolvedLanguage::arabic);
    EXPECT_EQ(resolvedLanguageFromStoredText("Arabic"), ResolvedLanguage::arabic);
    EXPECT_EQ(resolvedLanguageFromStoredText("ar"), ResolvedLanguage::arabic);
    EXPECT_EQ(resolvedLanguageFromStoredText("english"), ResolvedLanguage::english);
    platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
    EXPECT_EQ(resolvedLanguageFromStoredText("arabic"), ResolvedLanguage::arabic);
    EXPECT_EQ(resolvedLanguageFromStoredText("Arabic"), ResolvedLanguage::english);
    platform::setPreferredLanguagesForTesting(std::nullopt);
}

TEST(LanguageResolution, FromDefaultsReadsTheStoredSetting) {
    const auto store = platform::Defaults::inMemory();
    // The defaults are installed as a raw pointer while the test owns the store, so the pointer is
    // cleared before the store goes out of scope.
    platform::Defaults::setStandardForTesting(store.get());
    platform::setPreferredLanguagesForTesting(std::vector<std::string>{"ar-EG"});
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::arabic);  // absent: system
    store->set("talvo.language", "english");
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::english);
    store->set("talvo.language", "Arabic");
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::arabic);  // unrecognised: system
    // Only the system list changes here. The result turns English with it, which shows that the
    // stored "Arabic" was not taken as a choice.
    platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-GB"});
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::english);
    store->set("talvo.language", "arabic");
    EXPECT_EQ(resolvedLanguageFromDefaults(), ResolvedLanguage::arabic);
    platform::setPreferredLanguagesForTesting(std::nullopt);
    platform::Defaults::setStandardForTesting(nullptr);
}

// Matching is exact: a capital letter or a leading blank gives nullopt. The loop then checks that
// raw values survive the way to text and back.
TEST(LanguageVocabulary, RawValuesMatchExactly) {
    EXPECT_EQ(fromRawValue<AppAppearance>("Dark"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppAppearance>("dark"), AppAppearance::dark);
    EXPECT_EQ(fromRawValue<ReplyLanguage>("auto"), ReplyLanguage::auto_);
    EXPECT_EQ(fromRawValue<AppLanguage>(" english"), std::nullopt);
    for (AppLanguage value : allCases<AppLanguage>()) EXPECT_EQ(fromRawValue<AppLanguage>(rawValue(value)), value);
    EXPECT_EQ(allCases<AppLanguage>().front(), AppLanguage::system);
}

TEST(LanguageVocabulary, JsonIsTheRawTextAndUnknownTextsFail) {
    EXPECT_EQ(nlohmann::json(ReplyLanguage::auto_), "auto");
    EXPECT_EQ(nlohmann::json("light").get<AppAppearance>(), AppAppearance::light);
    EXPECT_THROW(nlohmann::json("Light").get<AppAppearance>(), nlohmann::json::exception);
    // A number is refused as well as an unknown text.
    EXPECT_THROW(nlohmann::json(1).get<AppLanguage>(), nlohmann::json::exception);
}

TEST(BilingualText, PicksTheLiteralAndLocaleOfTheLanguage) {
    EXPECT_EQ(tr(ResolvedLanguage::english, "Chat", "محادثة"), "Chat");
    EXPECT_EQ(tr(ResolvedLanguage::arabic, "Chat", "محادثة"), "محادثة");
    EXPECT_EQ(tr(Strings{ResolvedLanguage::arabic}, "Chat", "محادثة"), "محادثة");
    EXPECT_EQ(localeIdentifier(ResolvedLanguage::english), "en_US");
    EXPECT_EQ(localeIdentifier(ResolvedLanguage::arabic), "ar_SA");
    EXPECT_TRUE(isRightToLeft(ResolvedLanguage::arabic));
    EXPECT_FALSE(isRightToLeft(ResolvedLanguage::english));
}

TEST(TextUtils, TrimsUnicodeWhiteSpaceAndLineBreaksOnly) {
    EXPECT_EQ(trimmed("  abc \t\r\n"), "abc");
    // The no-break and ideographic spaces in front and the line separator and next-line character
    // behind are removed, while the space between the letters stays.
    EXPECT_EQ(trimmed("\u00A0\u3000a b\u2028\u0085"), "a b");
    EXPECT_EQ(trimmed("   "), "");
    EXPECT_EQ(trimmed("\u200Bx"), "\u200Bx");  // a zero-width space is no white space
    EXPECT_EQ(trimmed("عربي "), "عربي");
    // 0xC2 is also the first byte of the no-break space (C2 A0), so a careless check for white
    // space could cut it off.
    EXPECT_EQ(trimmed("x\xC2"), "x\xC2");  // a cut-off sequence is kept, not misread
}

// Malformed input gives U+FFFD with a length of 1, even when several bytes belong to the broken
// sequence. A loop that adds the length therefore always gets ahead and looks at the following
// byte afresh.
TEST(TextUtils, DecodesUTF8StrictlyAndAlwaysMovesOn) {
    struct Case { std::string bytes; char32_t scalar; std::size_t length; };
    const std::vector<Case> cases = {
        {"a", U'a', 1},
        {"\u00E9", 0xE9, 2},
        {"\u0639", 0x639, 2},
        {"\u20AC", 0x20AC, 3},
        {"\U0001F600", 0x1F600, 4},
        {"\xC2", 0xFFFD, 1},              // cut off at the end
        {"\xE2\x82", 0xFFFD, 1},
        {"\xC0\xAF", 0xFFFD, 1},          // overlong "/"
        {"\xED\xA0\x80", 0xFFFD, 1},      // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
        {"\x80", 0xFFFD, 1},              // a stray continuation byte
        {"\xE2\x28\xA1", 0xFFFD, 1},      // a broken continuation
    };
    for (const auto& c : cases) {
        // Starts at 0, which no case expects, so a call that left it unset would fail.
        std::size_t length = 0;
        EXPECT_EQ(decodeUTF8(c.bytes, 0, length), c.scalar) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
        // Here U+FFFD marks a malformed case, so the real character cannot stand in the table and
        // is checked on its own below.
        EXPECT_EQ(isValidUTF8(c.bytes), c.scalar != 0xFFFD) << c.bytes;
    }
    EXPECT_TRUE(isValidUTF8("\uFFFD"));  // the replacement character itself is valid text
    // Proves that decoding works at compile time; the lambda supplies the variable that the length
    // is written to.
    static_assert(U'\u20AC' == [] { std::size_t n = 0; return decodeUTF8("\u20AC", 0, n); }());
}

TEST(TextUtils, NormalisesAnEmailAddressByUnicodeRules) {
    EXPECT_EQ(normalisedEmail("  Someone@Example.COM\n"), "someone@example.com");
    // Trimming and lower-casing both reach beyond ASCII: the no-break and ideographic spaces go,
    // and the capital É becomes é.
    EXPECT_EQ(normalisedEmail("\u00A0\u00C9LODIE@EXAMPLE.FR\u3000"), "\u00E9lodie@example.fr");
    EXPECT_EQ(normalisedEmail("\u0130stanbul@x.tr"), "i\u0307stanbul@x.tr");  // language-neutral, not Turkish
    // Arabic letters have no case, so the address comes back unchanged.
    EXPECT_EQ(normalisedEmail("عنوان@مثال.com"), "عنوان@مثال.com");
}

}  // namespace
}  // namespace talvo
