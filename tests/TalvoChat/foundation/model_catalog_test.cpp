/*
 * Checks how reported models are merged with the built-in ones, and how model lists are written to
 * and read from JSON. Most tests pass a list of reports to TalvoModel::catalog and look at the
 * result by position, so they check the merge and the sort together: flash models first, then
 * balanced, then deep, by English name within a speed. With no reports, flash holds index 0,
 * balanced 1 to 4 and deep 5 to 7, and the expected indexes below follow from that. The remaining
 * tests cover strict decoding, equality, hashing and speed labels.
 */
#include "TalvoChat/foundation/model_catalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace talvo {
namespace {

using Speed = TalvoModel::Speed;

// Keeps the order of the models, so comparing two results checks the sorting as well as the
// membership.
std::vector<std::string> ids(const std::vector<TalvoModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.id);
    return out;
}

// Leaves the Arabic name, both taglines and the colour empty. In a merge an empty text keeps what
// is already held, so such a report changes at most the English name and the speed of a known
// model.
TalvoModel reported(std::string id, std::string englishName, Speed speed, bool isCustom = true) {
    return {std::move(id), "", std::move(englishName), "", "", speed, "", isCustom};
}

TEST(ModelCatalog, BuiltInsInCatalogOrder) {
    EXPECT_EQ(ids(TalvoModel::catalog({})),
              (std::vector<std::string>{"talvo-sorvik", "talvo-dravel", "talvo-kalvek", "talvo-pulsek", "talvo-trevan",
                                        "talvo-bexlan", "talvo-fennor", "talvo-glovik"}));
    ASSERT_EQ(TalvoModel::builtIns().size(), 8u);
    const TalvoModel& first = TalvoModel::builtIns().front();
    EXPECT_EQ(first, (TalvoModel{"talvo-sorvik", "سورفك", "Sorvik", "أسرع طريق من السؤال إلى الجواب.",
                                 "The fastest route from question to answer.", Speed::flash, "#7CD4FF", false}));
    EXPECT_EQ(TalvoModel::builtIn("talvo-kalvek")->taglineEn, "Code that passes tests, not guesses.");
    // Ids match exactly: neither a difference in case nor a leading space is forgiven.
    EXPECT_EQ(TalvoModel::builtIn("Talvo-Kalvek"), std::nullopt);
    EXPECT_EQ(TalvoModel::builtIn(" talvo-kalvek"), std::nullopt);
    for (const auto& m : TalvoModel::builtIns()) EXPECT_FALSE(m.isCustom) << m.id;
}

TEST(ModelCatalog, ReportedBuiltInKeepsItsTextsButTakesTheSpeed) {
    TalvoModel bexlan{"talvo-bexlan", "", "", "", "", Speed::flash, "", true};
    const auto merged = TalvoModel::catalog({bexlan});
    ASSERT_EQ(merged.size(), 8u);
    // Bexlan sorts before Sorvik by name, yet talvo-sorvik stays in front: the default model leads
    // its speed group whatever the names are.
    EXPECT_EQ(merged[0].id, "talvo-sorvik");
    EXPECT_EQ(merged[1].id, "talvo-bexlan");
    TalvoModel expected = *TalvoModel::builtIn("talvo-bexlan");
    expected.speed = Speed::flash;
    EXPECT_EQ(merged[1], expected);  // own texts and colour, isCustom still false
}

TEST(ModelCatalog, NonEmptyReportedTextsReplaceHeldOnes) {
    TalvoModel update{"talvo-dravel", " ", "Zeta", "", "New tagline", Speed::balanced, "#000000", false};
    const auto merged = TalvoModel::catalog({update});
    // Looked up by id because the new name also changes the model's place in the list.
    const auto it = std::find_if(merged.begin(), merged.end(), [](auto& m) { return m.id == "talvo-dravel"; });
    ASSERT_NE(it, merged.end());
    EXPECT_EQ(it->arabicName, " ");  // a text of spaces counts as not empty
    EXPECT_EQ(it->englishName, "Zeta");
    EXPECT_EQ(it->taglineAr, TalvoModel::builtIn("talvo-dravel")->taglineAr);
    EXPECT_EQ(it->taglineEn, "New tagline");
    EXPECT_EQ(it->colorHex, "#000000");
    EXPECT_EQ(merged[4].id, "talvo-dravel");  // re-sorted by its new name: last balanced
}

TEST(ModelCatalog, NewModelsAreSortedInAndEmptyIdsSkipped) {
    // Aardvark comes first by name but is a deep model, so it lands at index 6, after the flash
    // and balanced groups and just before Bexlan.
    const auto merged = TalvoModel::catalog({
        reported("vendor-b", "Beta", Speed::flash),
        reported("", "Nameless", Speed::flash),
        reported("vendor-z", "Aardvark", Speed::deep, false),
    });
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"talvo-sorvik", "vendor-b", "talvo-dravel", "talvo-kalvek",
                                                     "talvo-pulsek", "talvo-trevan", "vendor-z", "talvo-bexlan",
                                                     "talvo-fennor", "talvo-glovik"}));
    EXPECT_TRUE(merged[1].isCustom);
    EXPECT_FALSE(merged[6].isCustom);  // a new model keeps its own flag
}

TEST(ModelCatalog, SameNewIdTwiceMergesOntoTheFirst) {
    TalvoModel first{"vendor-x", "إكس", "X One", "ar", "en", Speed::flash, "#111111", true};
    TalvoModel second{"vendor-x", "", "X Two", "", "", Speed::deep, "", false};
    const auto merged = TalvoModel::catalog({first, second});
    // Eight built-ins plus one: the second report updates the entry the first one added.
    ASSERT_EQ(merged.size(), 9u);
    const auto& x = merged[8];  // moved to the deep group by the second report
    // The second report's name and speed win, its empty texts and colour leave the first's in
    // place, and its isCustom of false is ignored.
    EXPECT_EQ(x, (TalvoModel{"vendor-x", "إكس", "X Two", "ar", "en", Speed::deep, "#111111", true}));
}

TEST(ModelCatalog, NamesCompareCaseInsensitivelyWithNumbersByValueAndTiesById) {
    // Equal names never depend on the order they were reported in.
    const std::vector<TalvoModel> a = {reported("m-2", "Same", Speed::deep), reported("m-1", "same", Speed::deep)};
    const std::vector<TalvoModel> b = {a[1], a[0]};
    EXPECT_EQ(ids(TalvoModel::catalog(a)), ids(TalvoModel::catalog(b)));

    // Compared character by character, "Model 10" would come before "model 9", since '1' sorts
    // before '9'.
    const auto merged = TalvoModel::catalog({reported("v10", "Model 10", Speed::flash),
                                             reported("v9", "model 9", Speed::flash)});
    EXPECT_EQ(merged[1].id, "v9");
    EXPECT_EQ(merged[2].id, "v10");
}

TEST(ModelCatalog, DefaultLeadsTheSpeedItIsMovedTo) {
    // The empty name keeps "Sorvik", which would sort after Glovik. As the default it opens the
    // deep group instead, at index 4 because flash is now empty and balanced fills 0 to 3.
    const auto merged = TalvoModel::catalog({reported("talvo-sorvik", "", Speed::deep)});
    EXPECT_EQ(merged[0].id, "talvo-dravel");
    EXPECT_EQ(merged[4].id, "talvo-sorvik");
    EXPECT_EQ(merged[5].id, "talvo-bexlan");
}

TEST(ModelCatalog, JsonRoundTripAndStrictDecoding) {
    TalvoModel model{"vendor-x", "إكس", "X", "سطر", "line", Speed::balanced, "#123456", true};
    const nlohmann::json json = model;
    EXPECT_EQ(json["speed"], "balanced");
    EXPECT_EQ(json["isCustom"], true);
    EXPECT_EQ(json.get<TalvoModel>(), model);

    const auto bytes = encodeModelList({model, TalvoModel::builtIns()[1]});
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // Compares the text up to the first closing brace, which pins the order of the keys too. A
    // plain nlohmann::json object would write them alphabetically.
    EXPECT_EQ(text.substr(0, text.find('}') + 1),
              R"([{"id":"vendor-x","arabicName":"إكس","englishName":"X","taglineAr":"سطر","taglineEn":"line",)"
              R"("speed":"balanced","colorHex":"#123456","isCustom":true})");
    EXPECT_EQ(decodeModelList(*bytes), (std::vector<TalvoModel>{model, TalvoModel::builtIns()[1]}));

    // Starts from a valid model and applies a single change, so a failed decode can only come from
    // that change.
    auto broken = [&](auto change) {
        nlohmann::json j = model;
        change(j);
        const std::string text = nlohmann::json::array({j}).dump();
        return decodeModelList(std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    EXPECT_EQ(broken([](nlohmann::json& j) { j.erase("taglineEn"); }), std::nullopt);
    // The English label for flash is "Fast", but a label is not accepted as a stored speed.
    EXPECT_EQ(broken([](nlohmann::json& j) { j["speed"] = "fast"; }), std::nullopt);
    EXPECT_EQ(broken([](nlohmann::json& j) { j["isCustom"] = 1; }), std::nullopt);
    EXPECT_EQ(broken([](nlohmann::json& j) { j["id"] = nullptr; }), std::nullopt);
    EXPECT_TRUE(broken([](nlohmann::json& j) { j["extra"] = 1; }));  // unknown keys are ignored

    const std::string object = nlohmann::json(model).dump();
    // A lone model object is refused: the top level must be an array.
    EXPECT_EQ(decodeModelList(std::vector<std::uint8_t>(object.begin(), object.end())), std::nullopt);
    EXPECT_EQ(decodeModelList({'[', '{'}), std::nullopt);
    // The byte 0xFF never occurs in valid UTF-8, so the list can't be written as JSON and the
    // result is empty rather than an exception.
    EXPECT_EQ(encodeModelList({TalvoModel{"bad\xFF", "", "", "", "", Speed::flash, "", true}}), std::nullopt);
}

TEST(ModelCatalog, EqualityAndHashCoverEveryField) {
    TalvoModel a = TalvoModel::builtIns()[2];
    TalvoModel b = a;
    EXPECT_EQ(std::hash<TalvoModel>{}(a), std::hash<TalvoModel>{}(b));
    b.isCustom = true;
    EXPECT_NE(a, b);
    // The two iterators come from separate calls, which is valid only because builtIns() hands out
    // the same container each time.
    std::unordered_set<TalvoModel> set(TalvoModel::builtIns().begin(), TalvoModel::builtIns().end());
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(speedLabel(Speed::deep, ResolvedLanguage::arabic), "تفكير عميق");
    EXPECT_EQ(speedLabel(Speed::flash, ResolvedLanguage::english), "Fast");
}

}  // namespace
}  // namespace talvo
