/*
 * Sends the build activity's attributes and content state through the platform's activity coder
 * and back, and checks key lookup, equality and hashing. One fixed sample state feeds most cases.
 * The failure cases start from its encoded JSON and spoil one key at a time, so a throw can be put
 * down to that key. The types and the coder have to agree on exact key texts, since a key in other
 * letter case counts as missing.
 */
#include "TalvoChat/studio/build_activity_attributes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using Attributes = TalvoBuildActivityAttributes;
using State = Attributes::ContentState;

// The start time has a fraction down to single nanoseconds, so a coder that rounded to
// microseconds would turn .123456789 into .123457 and fail the round trip.
State sample() {
    return {.title = "متجر القهوة",
            .step = "",
            .status = "running",
            .startedAt = tp::ActivityDate(std::chrono::nanoseconds(1765850000123456789LL))};
}

TEST(BuildActivityAttributes, ContentStateRoundTripsThroughTheServiceCoder) {
    const State state = sample();
    const std::string coded = tp::encodeActivityValue(state);
    // Written in order, empty step kept as an empty string rather than left out.
    const auto json = nlohmann::json::parse(coded);
    ASSERT_TRUE(json.contains("step"));
    EXPECT_EQ(json["step"], "");
    const State back = tp::decodeActivityValue<State>(coded);
    EXPECT_EQ(back, state);
    EXPECT_EQ(back.startedAt, state.startedAt);

    const Attributes attributes{.projectID = "thread-1", .projectName = "Coffee"};
    const auto decoded = tp::decodeActivityValue<Attributes>(tp::encodeActivityValue(attributes));
    EXPECT_EQ(decoded.projectID, "thread-1");
    EXPECT_EQ(decoded.projectName, "Coffee");
}

TEST(BuildActivityAttributes, DecodingNeedsEveryKeyOfTheRightTypeAndIgnoresOthers) {
    const auto full = nlohmann::json::parse(tp::encodeActivityValue(sample()));
    for (const char* key : {"title", "step", "status", "startedAt"}) {
        auto without = full;
        // Missing and empty differ: the sample's empty step decodes, but a JSON without the step
        // key throws.
        without.erase(key);
        EXPECT_THROW(tp::decodeActivityValue<State>(without.dump()), tp::ActivityCodingError) << key;
        auto wrongType = full;
        // An array fits neither the texts nor the date, so one wrong value serves all four keys.
        wrongType[key] = nlohmann::json::array();
        EXPECT_THROW(tp::decodeActivityValue<State>(wrongType.dump()), tp::ActivityCodingError) << key;
    }
    auto extra = full;
    extra["progress"] = 0.5;
    EXPECT_EQ(tp::decodeActivityValue<State>(extra.dump()), sample());

    EXPECT_THROW(tp::decodeActivityValue<Attributes>(R"({"projectid":"a","projectName":"b"})"), tp::ActivityCodingError);
    // A number is not turned into text, even where the key is right.
    EXPECT_THROW(tp::decodeActivityValue<Attributes>(R"({"projectID":1,"projectName":"b"})"), tp::ActivityCodingError);
    EXPECT_THROW(tp::decodeActivityValue<Attributes>("not json"), tp::ActivityCodingError);
    EXPECT_EQ(tp::decodeActivityValue<Attributes>(R"({"projectID":"a","projectName":"b","x":1})").projectID, "a");
}

TEST(BuildActivityAttributes, KeysMatchTheirTextExactly) {
    EXPECT_EQ(Attributes::codingKey("projectID"), Attributes::CodingKeys::projectID);
    EXPECT_EQ(Attributes::codingKey("projectName"), Attributes::CodingKeys::projectName);
    EXPECT_FALSE(Attributes::codingKey("projectId"));
    EXPECT_FALSE(Attributes::codingKey("ProjectID"));
    EXPECT_FALSE(Attributes::codingKey(""));
    for (auto key : {State::CodingKeys::title, State::CodingKeys::step, State::CodingKeys::status,
                     State::CodingKeys::startedAt})
        EXPECT_EQ(State::codingKey(State::stringValue(key)), key);
    EXPECT_FALSE(State::codingKey("startedat"));
}

TEST(BuildActivityAttributes, EqualityAndHashCoverEveryField) {
    const State base = sample();
    EXPECT_EQ(std::hash<State>{}(base), std::hash<State>{}(sample()));
    std::vector<State> changed(4, base);
    changed[0].title = "x";
    changed[1].step = "x";
    changed[2].status = "done";
    // One nanosecond is enough to make another state, for equality and for the hash.
    changed[3].startedAt += std::chrono::nanoseconds(1);
    for (const State& other : changed) {
        EXPECT_FALSE(other == base);
        // Unequal values may share a hash in general; this holds the hash to telling these fixed
        // samples apart.
        EXPECT_NE(std::hash<State>{}(other), std::hash<State>{}(base));
    }
    // The same texts in other fields are another state.
    State swapped = base;
    // A hash that combined the fields without regard to their order, such as a plain XOR, would
    // give the same result after this swap.
    std::swap(swapped.title, swapped.status);
    EXPECT_NE(std::hash<State>{}(swapped), std::hash<State>{}(base));
}

}  // namespace
}  // namespace talvo
