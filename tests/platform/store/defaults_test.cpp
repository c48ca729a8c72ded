/*
 * Tests a store of typed settings, kept either in a JSON file or in memory. Values are written
 * through one store object and read back through a second one on the same file, which proves that
 * the type survives as well as the value. Other tests cover the conversions made by the typed
 * reads, files that are damaged or cannot be written, and swapping the shared standard store. That
 * swap takes a plain pointer, so it has to be undone before the replacement goes away.
 */
#include "platform/store/defaults.h"

#include "platform/store/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using talvo::platform::Defaults;
using talvo::test::TempDir;

namespace {

// lstat looks at the path itself and does not follow a symbolic link. The mask drops the file type
// bits and keeps the permissions with the setuid, setgid and sticky bits, so an unexpected one of
// those shows up as well.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(Defaults, EveryKindSurvivesAReload) {
    TempDir dir;
    // Neither folder exists yet, so the first write has to create both.
    const auto file = dir.path() / "config" / "TalvoChat" / "defaults.json";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Covers zero and values on both sides of 127, which would suffer if the bytes were handled as
    // text.
    const Defaults::Bytes bytes{0, 1, 127, 128, 255};
    {
        auto d = Defaults::fileBacked(file);
        d->set("text", std::string("مرحبا \"hi\"\n"));
        d->set("empty", std::string());
        // A string literal is a pointer, and C++ prefers turning that into bool over building a
        // std::string. The reload below checks that it was stored as text.
        d->set("literal", "yes");
        d->set("yes", true);
        d->set("no", false);
        d->set("int", std::int64_t{-42});
        // The largest 64-bit integer has no exact double, so it would come back changed if the
        // number passed through one.
        d->set("max", std::numeric_limits<std::int64_t>::max());
        d->set("two", 2.0);
        d->set("half", 1.5);
        // JSON has no numbers for NaN and infinity, so these need a form of their own in the file.
        d->set("nan", nan);
        d->set("inf", -inf);
        d->set("bytes", bytes);
        d->set("noBytes", Defaults::Bytes{});
        d->set("gone", std::int64_t{1});
        d->remove("gone");
    }
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    auto d = Defaults::fileBacked(file);
    EXPECT_EQ(d->object("text"), Defaults::Value(std::string("مرحبا \"hi\"\n")));
    EXPECT_EQ(d->object("empty"), Defaults::Value(std::string()));
    EXPECT_EQ(d->object("literal"), Defaults::Value(std::string("yes")));
    EXPECT_EQ(d->object("yes"), Defaults::Value(true));
    EXPECT_EQ(d->object("no"), Defaults::Value(false));
    EXPECT_EQ(d->object("int"), Defaults::Value(std::int64_t{-42}));
    EXPECT_EQ(d->object("max"), Defaults::Value(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(d->object("two"), Defaults::Value(2.0));  // a double, not the integer 2
    EXPECT_EQ(d->object("half"), Defaults::Value(1.5));
    // NaN is not equal to itself, so the stored type and isnan are checked in place of a
    // comparison.
    ASSERT_TRUE(d->object("nan") && std::holds_alternative<double>(*d->object("nan")));
    EXPECT_TRUE(std::isnan(d->number("nan")));
    EXPECT_EQ(d->object("inf"), Defaults::Value(-inf));
    EXPECT_EQ(d->data("bytes"), bytes);
    EXPECT_EQ(d->data("noBytes"), Defaults::Bytes{});
    EXPECT_FALSE(d->has("gone"));
    EXPECT_FALSE(d->object("missing"));
}

TEST(Defaults, ConvertibleBool) {
    auto d = Defaults::inMemory();
    // Numbers are true when not zero. Text counts only as true, yes, 1, false, no or 0, in any
    // letter case and without surrounding spaces; other text and bytes give no answer at all.
    const std::vector<std::pair<Defaults::Value, std::optional<bool>>> cases = {
        {true, true},
        {false, false},
        {std::int64_t{0}, false},
        {std::int64_t{-3}, true},
        {0.0, false},
        {0.25, true},
        {std::string("TRUE"), true},
        {std::string("Yes"), true},
        {std::string("1"), true},
        {std::string("false"), false},
        {std::string("NO"), false},
        {std::string("0"), false},
        {std::string("on"), std::nullopt},
        {std::string(" true"), std::nullopt},
        {std::string("2"), std::nullopt},
        {std::string(), std::nullopt},
        {Defaults::Bytes{1}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [value, expected] = cases[i];
        // Reusing one key also shows that a new value replaces an old one of another type.
        d->set("k", value);
        EXPECT_EQ(d->convertibleBool("k"), expected) << "case " << i;
        // The plain read cannot report a missing answer, so it gives false where the convertible
        // one gives nullopt.
        EXPECT_EQ(d->boolean("k"), expected.value_or(false));
    }
    EXPECT_EQ(d->convertibleBool("absent"), std::nullopt);
    EXPECT_FALSE(d->boolean("absent"));
}

TEST(Defaults, TypedReadsConvertLikeThePhone) {
    auto d = Defaults::inMemory();
    d->set("int", std::int64_t{7});
    d->set("double", 2.75);
    d->set("whole", 3.0);
    d->set("bool", true);
    d->set("numeric", " 12 ");
    d->set("decimal", "-4.5");
    d->set("word", "abc");
    d->set("bytes", Defaults::Bytes{65});

    EXPECT_EQ(d->string("int"), "7");
    EXPECT_EQ(d->string("double"), "2.75");
    // A whole double is printed without a fraction, so 3.0 reads as "3".
    EXPECT_EQ(d->string("whole"), "3");
    EXPECT_EQ(d->string("bool"), "1");
    EXPECT_EQ(d->string("word"), "abc");
    EXPECT_EQ(d->string("bytes"), std::nullopt);
    EXPECT_EQ(d->string("absent"), std::nullopt);

    EXPECT_EQ(d->integer("double"), 2);
    EXPECT_EQ(d->integer("bool"), 1);
    EXPECT_EQ(d->integer("numeric"), 12);
    // Fractions are cut towards zero: -4.5 gives -4, where rounding down would give -5.
    EXPECT_EQ(d->integer("decimal"), -4);
    // Text that is not a number and a missing key both read as 0, so a caller who must tell them
    // apart needs has or object.
    EXPECT_EQ(d->integer("word"), 0);
    EXPECT_EQ(d->integer("absent"), 0);

    EXPECT_EQ(d->number("int"), 7.0);
    EXPECT_EQ(d->number("decimal"), -4.5);
    EXPECT_EQ(d->number("word"), 0.0);

    // Text is not converted to bytes; only a value stored as bytes comes back from data.
    EXPECT_EQ(d->data("word"), std::nullopt);
    EXPECT_TRUE(d->has("bytes"));
}

TEST(Defaults, CorruptFileStartsEmptyAndIsKeptUntilTheFirstWrite) {
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    // Broken JSON, a valid document that is not an object, an object whose values entry has the
    // wrong type, and plain bytes. The last one needs its length because it contains a NUL.
    const std::vector<std::string> garbages = {"{not json", "[1,2]", "{\"format\":1,\"values\":3}", std::string("\xff\x00", 2)};
    for (const auto& garbage : garbages) {
        talvo::test::writeFile(file, garbage);
        auto d = Defaults::fileBacked(file);
        EXPECT_FALSE(d->has("anything"));
        // Opening must not write, so the damaged content can still be recovered by hand until
        // something is set.
        EXPECT_EQ(talvo::test::readFile(file), garbage);
        d->set("k", "v");
        // The first store is still open here, so set itself must have saved the file.
        EXPECT_EQ(Defaults::fileBacked(file)->string("k"), "v");
    }

    // A damaged entry is dropped, its neighbours load.
    talvo::test::writeFile(
        file, R"({"format":1,"values":{"good":{"int":5},"bad":{"int":"five"},"odd":{"data":"**"},"two":{"a":1,"b":2}}})");
    // Each entry is an object whose one key names the type. "bad" holds text under int, "odd" has
    // data that is not base64, and "two" has two keys instead of one.
    auto d = Defaults::fileBacked(file);
    EXPECT_EQ(d->object("good"), Defaults::Value(std::int64_t{5}));
    EXPECT_FALSE(d->has("bad"));
    EXPECT_FALSE(d->has("odd"));
    EXPECT_FALSE(d->has("two"));
}

TEST(Defaults, UnreadableFileDoesNotCrash) {
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    std::filesystem::create_directories(file);  // a folder where the file should be
    auto d = Defaults::fileBacked(file);
    EXPECT_FALSE(d->has("k"));
    d->set("k", true);  // cannot be saved, still kept for this run
    EXPECT_TRUE(d->boolean("k"));
}

TEST(Defaults, StandardIsSavedInTheConfigurationFolderAndCanBeSwapped) {
    Defaults::standard().set("talvo.test", "saved");
    EXPECT_TRUE(std::filesystem::exists(talvo::platform::configurationDirectory() / "defaults.json"));
    EXPECT_EQ(Defaults::fileBacked(talvo::platform::configurationDirectory() / "defaults.json")->string("talvo.test"),
              "saved");

    auto memory = Defaults::inMemory();
    // The store is passed as a plain pointer and stays owned by this test, so it must live until
    // the reset below.
    Defaults::setStandardForTesting(memory.get());
    EXPECT_EQ(&Defaults::standard(), memory.get());
    EXPECT_FALSE(Defaults::standard().has("talvo.test"));
    Defaults::setStandardForTesting(nullptr);
    // The saved value is still there, so the swap did not touch the real store.
    EXPECT_EQ(Defaults::standard().string("talvo.test"), "saved");
}

}  // namespace
