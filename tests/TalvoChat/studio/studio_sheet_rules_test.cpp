// The rules of the studio's sheets that need no screen: how the question sheet reads its
// options and builds its answers, the design preview's zoom and address, and the checked,
// cached decoding of inline pictures.
#include "TalvoChat/chat/base64.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/design_preview_sheet.h"
#include "TalvoChat/studio/studio_attachment_image.h"
#include "TalvoChat/studio/studio_question_sheet.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace talvo {
namespace {

StudioOption option(std::optional<std::string> id, std::optional<std::string> label, std::optional<std::string> value = {}) {
    StudioOption o;
    o.id = std::move(id);
    o.label = std::move(label);
    o.value = std::move(value);
    return o;
}

StudioAssistantQuestion question(std::vector<StudioOption> options, std::optional<bool> multiple) {
    StudioAssistantQuestion q;
    q.question = "What should the site have?";
    q.options = std::move(options);
    q.multiple = multiple;
    return q;
}

std::string dataURL(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return "data:image/png;base64," + base64::encode(data);
}

TEST(StudioQuestionRules, NoneMeaningOptionsAreFoundByTheirLeadingWordsOnly) {
    struct Case {
        std::string text;
        bool none;
    } cases[] = {
        {"  no need for a blog", true},  // leading white space is trimmed
        {"NONE of these", true},         // Latin words in any case
        {"Without a database", true},
        {"بدون قاعدة بيانات", true},
        {"ما أحتاج شيئًا", true},
        {"لا احتاج", true},
        {"لااحتاج", false},              // the two words joined are not the phrase
        {"I need none", false},          // only a prefix counts
        {"A contact form", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(StudioQuestionSheet::meansNone(option(std::nullopt, c.text)), c.none) << c.text;
    // The label wins over the value; the value stands in when there is no label.
    EXPECT_TRUE(StudioQuestionSheet::meansNone(option(std::nullopt, std::nullopt, "none")));
    EXPECT_FALSE(StudioQuestionSheet::meansNone(option(std::nullopt, "Blog", "none")));
}

TEST(StudioQuestionRules, ANoneChoiceExcludesEveryOtherAndAnswersKeepTheQuestionsOrder) {
    const auto q = question({option("blog", "Blog"), option("shop", "Shop"), option("nothing", "Without extras"),
                             option("form", "Contact form")},
                            true);
    const auto& o = *q.options;
    ASSERT_TRUE(StudioQuestionSheet::isMultipleChoice(q));
    std::set<std::string> picked;
    StudioQuestionSheet::toggle(q, picked, o[3]);
    StudioQuestionSheet::toggle(q, picked, o[0]);
    EXPECT_EQ(picked, (std::set<std::string>{"blog", "form"}));
    // Sent in the question's order, not the order of ticking, joined by the Arabic comma.
    EXPECT_EQ(StudioQuestionSheet::choicesAnswer(q, picked), "Blog، Contact form");
    StudioQuestionSheet::toggle(q, picked, o[2]);
    EXPECT_EQ(picked, (std::set<std::string>{"nothing"}));
    StudioQuestionSheet::toggle(q, picked, o[1]);
    EXPECT_EQ(picked, (std::set<std::string>{"shop"}));
    StudioQuestionSheet::toggle(q, picked, o[1]);
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(StudioQuestionSheet::choicesAnswer(q, picked), std::nullopt);

    // Options without any text tick together by the empty key and add an empty piece.
    const auto blank = question({option(std::nullopt, std::nullopt), option(std::nullopt, std::nullopt), option("a", "A")}, true);
    std::set<std::string> both;
    StudioQuestionSheet::toggle(blank, both, (*blank.options)[0]);
    EXPECT_EQ(both, (std::set<std::string>{""}));
    StudioQuestionSheet::toggle(blank, both, (*blank.options)[2]);
    EXPECT_EQ(StudioQuestionSheet::choicesAnswer(blank, both), "، ، A");
}

TEST(StudioQuestionRules, ModesAndSingleAnswers) {
    EXPECT_FALSE(StudioQuestionSheet::isMultipleChoice(question({option("a", "A")}, true)));  // one option: single choice
    EXPECT_FALSE(StudioQuestionSheet::isMultipleChoice(question({option("a", "A"), option("b", "B")}, std::nullopt)));
    EXPECT_FALSE(StudioQuestionSheet::isMultipleChoice(question({}, true)));
    EXPECT_EQ(StudioQuestionSheet::pickAnswer(option("x", "  Blue  ")), "Blue");
    EXPECT_EQ(StudioQuestionSheet::pickAnswer(option("x", " \n")), std::nullopt);
    EXPECT_EQ(StudioQuestionSheet::typedAnswer("  make it teal\n"), "make it teal");
    EXPECT_EQ(StudioQuestionSheet::typedAnswer(" \n\t"), std::nullopt);
}

TEST(DesignPreviewRules, ZoomStaysWithinItsLimitsAndTheIdIsOneSegment) {
    double scale = 1.0;
    for (int i = 0; i < 10; ++i) scale = DesignPreviewSheet::zoomedIn(scale);
    EXPECT_NEAR(scale, 3.0, 1e-9);
    EXPECT_EQ(DesignPreviewSheet::zoomedIn(scale), 3.0);
    scale = DesignPreviewSheet::zoomedOut(DesignPreviewSheet::zoomedOut(1.0));
    EXPECT_NEAR(scale, 0.6, 1e-9);
    EXPECT_EQ(DesignPreviewSheet::zoomedOut(scale), 0.6);

    EXPECT_EQ(TalvoAppAPI::designExportPath("d-1", 2), "/api/designs/d-1/export?format=png&scale=2");
    // An id cannot change the rest of the path or the query.
    EXPECT_EQ(TalvoAppAPI::designExportPath("a/../b?x#y", 1), "/api/designs/a%2F..%2Fb%3Fx%23y/export?format=png&scale=1");
    EXPECT_EQ(TalvoAppAPI::designExportPath("..", 2), std::nullopt);
    EXPECT_EQ(TalvoAppAPI::designExportPath("", 2), std::nullopt);
}

TEST(InlineImage, DecodesOncePerAddressWithinItsCaps) {
    const std::string small = dataURL(3, 2);
    const std::size_t before = inlineImageDecodeCount();
    const auto bytes = inlineImageBytes(small);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(inlineImageBytes(small), bytes);  // the same decoded bytes, not a second decode
    EXPECT_EQ(inlineImageDecodeCount(), before + 1);

    std::string broken = small;
    broken.insert(broken.size() - 8, "\n");
    EXPECT_FALSE(inlineImageBytes(broken));                            // Base64 with a line break
    EXPECT_FALSE(inlineImageBytes("data:image/png;base64"));           // no comma
    EXPECT_FALSE(inlineImageBytes("data:image/png;base64,aGVsbG8="));  // bytes that are no picture
    // Past the caps: too many pixels, too much text.
    EXPECT_FALSE(inlineImageBytes(dataURL(64, 64), {.maxBase64Chars = 12'000'000, .maxPixels = 64 * 63}));
    EXPECT_FALSE(inlineImageBytes(dataURL(8, 8), {.maxBase64Chars = 16, .maxPixels = 1'000'000}));
}

}  // namespace
}  // namespace talvo
