/*
 * Checks the decoding of studio threads, messages, tasks and questions, where some parts are
 * strict and others forgiving. The table tests over studioCases() cover the round trip and the
 * failures that must stop a whole answer. The later tests cover the forgiving side: messages fall
 * back to defaults, and a thread whose task can't be read simply has no pending question. They
 * also pin the identities built from options, questions and messages, which row keys depend on.
 */
#include "TalvoChat/model/studio_records.h"

#include <regex>

#include "TalvoChat/model/row_key.h"
#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

// Both table tests use this list, and each name in it must have an answer in the studio fixture.
const std::vector<test::RecordCase>& studioCases() {
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<ThreadsEnvelope>(),         test::recordCase<StudioThreadSummary>(),
        test::recordCase<StudioThreadEnvelope>(),    test::recordCase<StudioThread>(),
        test::recordCase<DesignCard>(),              test::recordCase<StudioMessage>(),
        test::recordCase<StudioMember>(),            test::recordCase<StudioImageRef>(),
        test::recordCase<StudioTaskInfo>(),          test::recordCase<StudioAssistantQuestion>(),
        test::recordCase<StudioOption>(),
    };
    return cases;
}

TEST(StudioRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("studio", studioCases()); }

TEST(StudioRecords, BrokenAnswersFailAtTheBadKey) {
    // Message fields are forgiving, but each message must still be an object: a string or null in
    // the list fails at its index. A task whose question is plain text fails here because
    // StudioTaskInfo is decoded directly; reached through a thread's pendingQuestion(), the same
    // text just gives no question.
    test::expectBroken("studio", studioCases(),
                       {
                           {"ThreadsEnvelope", "/threads/1/id", std::nullopt, "ThreadsEnvelope.threads[1].id"},
                           {"ThreadsEnvelope", "/threads/0/title", set("1"), "ThreadsEnvelope.threads[0].title"},
                           {"StudioThreadEnvelope", "/thread/design/id", std::nullopt, "StudioThreadEnvelope.thread.design.id"},
                           {"StudioThreadEnvelope", "/thread/design/width", set("1080.5"),
                            "StudioThreadEnvelope.thread.design.width"},
                           {"StudioThreadEnvelope", "/thread/id", set("null"), "StudioThreadEnvelope.thread.id"},
                           {"StudioThreadEnvelope", "/messages/0", set("\"hello\""), "StudioThreadEnvelope.messages[0]"},
                           {"StudioThreadEnvelope", "/messages/1", set("null"), "StudioThreadEnvelope.messages[1]"},
                           {"StudioImageRef", "/url", std::nullopt, "StudioImageRef.url"},
                           {"StudioAssistantQuestion", "/multiple", set("\"yes\""), "StudioAssistantQuestion.multiple"},
                           {"StudioAssistantQuestion", "/options/1/label", set("2"), "StudioAssistantQuestion.options[1].label"},
                           {"StudioTaskInfo", "/question", set("\"Which colour?\""), "StudioTaskInfo.question"},
                       });
}

TEST(StudioRecords, MessagesAreReadLeniently) {
    const auto thread = decode<StudioThreadEnvelope>(R"({"messages": [{}, {}]})");
    const auto& m = *thread.messages;
    // A message without an id gets a made-up one of 36 characters, different for each message.
    EXPECT_EQ(m[0].id.size(), 36u);
    EXPECT_NE(m[0].id, m[1].id);
    EXPECT_EQ(m[0].role, "assistant");
    EXPECT_EQ(m[0].content, "");
    EXPECT_FALSE(m[0].images || m[0].member || m[0].createdAt);

    // Values of the wrong kind are replaced or dropped, and the good createdAt is kept. The id 7
    // is not turned into text but replaced by a made-up id.
    const auto odd = decode<StudioMessage>(
        R"({"id": 7, "role": null, "content": 5, "createdAt": "t", "member": {"name": 3}, "images": [{"url": "u"}, {"name": "n"}]})");
    EXPECT_TRUE(odd.idGenerated);
    EXPECT_EQ(odd.role, "assistant");
    EXPECT_EQ(odd.content, "");
    EXPECT_EQ(odd.createdAt, "t");
    // A bad part drops the whole member: a numeric name loses the member object, and one image
    // without a url loses the list, including the image that had one.
    EXPECT_FALSE(odd.member.has_value());
    EXPECT_FALSE(odd.images.has_value());

    const auto empties = decodeArray<StudioMessage>(R"([{"id": ""}, {"id": ""}])");
    // An empty id was sent, so it is kept and not replaced. Two such messages share an identity,
    // and the second is told apart by occurrence 1.
    EXPECT_EQ(empties[0].id, "");
    EXPECT_EQ(rowIdentity(empties[0]), rowIdentity(empties[1]));
    EXPECT_EQ(rowKeys(empties)[1], (RowKey{"", 1}));

    // Reloading a thread keeps the row keys of messages whose id was made up.
    const char* answer = R"({"messages": [{"content": "a"}, {"id": "x"}, {"content": "b"}]})";
    // The two decodes make up different ids for "a" and "b", so the keys can match only if those
    // ids stay out of them.
    EXPECT_EQ(rowKeys(*decode<StudioThreadEnvelope>(answer).messages),
              rowKeys(*decode<StudioThreadEnvelope>(answer).messages));
}

// Puts the task text as it stands into a minimal thread, so a case can give a task of any JSON
// kind.
std::optional<StudioAssistantQuestion> pending(const char* task) {
    return decode<StudioThread>(std::string(R"({"id": "t", "task": )") + task + "}").pendingQuestion();
}

TEST(StudioRecords, PendingQuestion) {
    const auto fixture = test::loadFixture("studio");
    const auto thread = decode<StudioThreadEnvelope>(fixture["StudioThreadEnvelope"].dump()).thread;
    const auto question = thread->pendingQuestion();
    ASSERT_TRUE(question.has_value());
    // The identity is the question text, then #, then the option keys joined by |.
    EXPECT_EQ(question->id(), "Pick one#a|b");

    // The status must match waiting_for_user exactly, so a capital letter or a trailing space is
    // enough to miss. A task or question of the wrong shape gives no question and doesn't throw,
    // although the thread itself was decoded.
    EXPECT_FALSE(pending(R"({"status": "Waiting_for_user", "question": {}})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user ", "question": {}})"));
    EXPECT_FALSE(pending(R"({"status": true, "question": {}})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user"})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user", "question": null})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user", "question": "Which colour?"})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user", "question": {"options": {}}})"));
    EXPECT_FALSE(pending(R"({"status": "waiting_for_user", "question": {"multiple": 1}})"));
    EXPECT_FALSE(pending(R"([{"status": "waiting_for_user"}])"));
    const auto bare = pending(R"({"status": "waiting_for_user", "question": {}})");
    ASSERT_TRUE(bare.has_value());
    // An empty question object is still a question. With no text and no options, just the
    // separator is left.
    EXPECT_EQ(bare->id(), "#");
    EXPECT_FALSE(decode<StudioThread>(R"({"id": "t"})").pendingQuestion());
}

TEST(StudioRecords, TaskInfo) {
    const auto running = StudioTaskInfo::from(JSONValue(JSONValue::Object{
        {"status", "running"}, {"current_step", "Build"}, {"question", JSONValue::Object{{"question", "Go?"}}}}));
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->status, "running");
    // The question can be read from a running task too. It is pendingQuestion() that also asks for
    // the waiting status, as the thread below shows.
    EXPECT_EQ(running->question->question, "Go?");
    const auto thread = decode<StudioThread>(R"({"id": "t", "task": {"status": "running", "question": {}}})");
    EXPECT_FALSE(thread.pendingQuestion());

    // One unreadable field makes the whole task info absent, not just the question.
    EXPECT_FALSE(StudioTaskInfo::from(JSONValue(JSONValue::Object{{"question", "Which colour?"}})));
    EXPECT_FALSE(StudioTaskInfo::from(std::nullopt));
    const auto camel = StudioTaskInfo::from(JSONValue(JSONValue::Object{{"taskId", "x"}, {"currentStep", "y"}}));
    ASSERT_TRUE(camel.has_value());
    // The keys are task_id and current_step. The camel-case spellings are ignored as unknown keys,
    // so the result exists with both members unset.
    EXPECT_FALSE(camel->task_id || camel->current_step);
    EXPECT_FALSE(StudioTaskInfo::from(JSONValue(std::numeric_limits<double>::infinity())));
}

TEST(StudioRecords, OptionKeysAndQuestionIdentity) {
    // The key is the first of id, label and value that is present. An id of "" counts as present
    // and wins over the label "Red".
    const auto key = [](const char* json) { return decode<StudioOption>(json).key(); };
    EXPECT_EQ(key(R"({"id": "x", "label": "L"})"), "x");
    EXPECT_EQ(key(R"({"label": "Red", "value": "r"})"), "Red");
    EXPECT_EQ(key(R"({"value": "r"})"), "r");
    EXPECT_EQ(key("{}"), "");
    EXPECT_EQ(key(R"({"id": "", "label": "Red"})"), "");

    const auto q = [](const char* json) { return decode<StudioAssistantQuestion>(json).id(); };
    EXPECT_EQ(q(R"({"question": "Pick one", "options": [{"id": "a"}, {"id": "b"}]})"), "Pick one#a|b");
    // Option order is part of the identity, so swapping a and b makes another question. The
    // multiple flag isn't part of it.
    EXPECT_EQ(q(R"({"question": "Pick one", "options": [{"id": "b"}, {"id": "a"}]})"), "Pick one#b|a");
    EXPECT_EQ(q(R"({"question": "Pick one", "options": [{"id": "a"}, {"id": "b"}], "multiple": true})"), "Pick one#a|b");
    EXPECT_EQ(q(R"({"question": "Q"})"), "Q#");

    const auto options = decodeArray<StudioOption>(R"([{"label": "Red"}, {"label": "Blue"}, {"label": "Red"}])");
    // Both ids are unset and so equal, but the keys fall back to the labels. Row keys follow the
    // labels too: the second Red gets occurrence 1, and Blue between them doesn't count toward it.
    EXPECT_EQ(options[0].id, options[1].id);
    EXPECT_NE(options[0].key(), options[1].key());
    EXPECT_EQ(rowKeys(options)[2], (RowKey{"Red", 1}));
}

}  // namespace
}  // namespace talvo
