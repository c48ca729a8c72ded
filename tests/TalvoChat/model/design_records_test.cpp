/*
 * Checks decoding of the design, brand kit and image generation records. designCases() lists the
 * record types for two table-driven tests, one reading the "design" fixture as it stands and one
 * spoiling a single place per row. The remaining test uses mostly one-line bodies to show which
 * fields may be absent and which accept any kind of JSON value.
 */
#include "TalvoChat/model/design_records.h"

#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

const std::vector<test::RecordCase>& designCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<DesignsEnvelope>(),     test::recordCase<DesignSummary>(),
        test::recordCase<DesignEnvelope>(),      test::recordCase<BrandKitsEnvelope>(),
        test::recordCase<BrandKit>(),            test::recordCase<BrandKitEnvelope>(),
        test::recordCase<ImageStatusEnvelope>(), test::recordCase<ImageCreditCosts>(),
        test::recordCase<ImageGenerationEnvelope>(), test::recordCase<ImageChargedCredits>(),
    };
    return cases;
}

TEST(DesignRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("design", designCases()); }

TEST(DesignRecords, BrokenAnswersFailAtTheBadKey) {
    // Each error must point at the innermost bad value: in "[\"ok\", 3]" the text is fine and the
    // number is reported as notes[1]. "/credits" is replaced by a bare 5 to show that
    // ImageGenerationEnvelope needs an object there.
    test::expectBroken("design", designCases(),
                       {
                           {"DesignsEnvelope", "/designs/1/id", std::nullopt, "DesignsEnvelope.designs[1].id"},
                           {"DesignsEnvelope", "/designs/0/width", set("1080.5"), "DesignsEnvelope.designs[0].width"},
                           {"DesignsEnvelope", "/designs/0/height", set("\"1920\""), "DesignsEnvelope.designs[0].height"},
                           {"DesignEnvelope", "/notes", set("[\"ok\", 3]"), "DesignEnvelope.notes[1]"},
                           {"DesignEnvelope", "/ms", set("12.5"), "DesignEnvelope.ms"},
                           {"BrandKitsEnvelope", "/kits/0/id", set("null"), "BrandKitsEnvelope.kits[0].id"},
                           {"ImageStatusEnvelope", "/credits/hq", set("true"), "ImageStatusEnvelope.credits.hq"},
                           {"ImageGenerationEnvelope", "/credits", set("5"), "ImageGenerationEnvelope.credits"},
                       });
}

TEST(DesignRecords, DecodedValues) {
    EXPECT_FALSE(decode<DesignsEnvelope>("{}").designs.has_value());
    // id alone is enough for a summary; the other fields tested here must stay empty instead of
    // becoming zero or an empty text.
    const auto only = decode<DesignSummary>(R"({"id": "d"})");
    EXPECT_FALSE(only.width || only.height || only.title);
    // A whole number written with a fraction part is accepted, whereas 1080.5 in the table above
    // is refused.
    EXPECT_EQ(decode<DesignSummary>(R"({"id": "d", "width": 1080.0})").width, 1080);
    // document is free-form, so a number, a list or null must not make the envelope fail.
    for (const char* document : {"3", "[1]", "null"})
        EXPECT_NO_THROW(decode<DesignEnvelope>(std::string(R"({"document": )") + document + "}"));
    const auto charged = decode<ImageGenerationEnvelope>(R"({"credits": {"charged": 4}})");
    EXPECT_EQ(charged.credits->charged, 4);
    // The object may be partial: remaining stays empty while charged is read.
    EXPECT_FALSE(charged.credits->remaining.has_value());
    EXPECT_FALSE(decode<ImageGenerationEnvelope>(R"({"credits": null})").credits.has_value());
    // tokens is expected to be an object but may be a bare text. member() then returns nullptr, so
    // callers have to check the pointer before using it.
    const auto kit = decode<BrandKit>(R"({"id": "k", "tokens": "legacy"})");
    EXPECT_EQ(kit.tokens->member("fontBody"), nullptr);
    const auto fixture = test::loadFixture("design");
    const auto kits = decode<BrandKitsEnvelope>(fixture["BrandKitsEnvelope"].dump());
    EXPECT_EQ((*kits.kits)[0].tokens->member("fontDisplay")->scalarText(), "Noto Kufi Arabic");
}

}  // namespace
}  // namespace talvo
