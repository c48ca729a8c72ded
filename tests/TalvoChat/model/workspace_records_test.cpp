/*
 * Feeds one list of record types to two sweeps over the "workspace" fixture: the first expects
 * each record to decode as stored, the second damages one place at a time and expects the error to
 * name that place. The remaining tests decode short inline JSON to pin down what the sweeps don't
 * cover: defaults for incomplete agent messages, row keys that survive a reload, and how missing,
 * null and zero values are told apart. An id made during decoding differs each time, so tests
 * compare its form or the row keys, not its text.
 */
#include "TalvoChat/model/workspace_records.h"

#include <regex>

#include "TalvoChat/model/row_key.h"
#include "tests/TalvoChat/model/record_test_support.h"

namespace talvo {
namespace {

using test::set;

const std::vector<test::RecordCase>& workspaceCases() {
    // Built once, on the first call, and kept for the whole run, so the returned reference stays
    // valid for later callers.
    static const std::vector<test::RecordCase> cases = {
        test::recordCase<WorkspaceEnvelope>(),  test::recordCase<WorkspaceProject>(),
        test::recordCase<WorkspaceStats>(),     test::recordCase<WorkspaceFileNode>(),
        test::recordCase<WorkspaceChat>(),      test::recordCase<AgentMessage>(),
        test::recordCase<WorkspaceModel>(),     test::recordCase<WorkspaceJob>(),
        test::recordCase<JobsEnvelope>(),       test::recordCase<JobEnvelope>(),
        test::recordCase<WorkspaceFile>(),      test::recordCase<WorkspaceFileEnvelope>(),
    };
    return cases;
}

// The match must cover the whole string, so extra characters on either side fail, and so do
// lowercase hex digits.
bool isUUIDText(const std::string& s) {
    static const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(s, form);
}

TEST(WorkspaceRecords, EveryRecordDecodesItsFixture) { test::expectFixturesDecode("workspace", workspaceCases()); }

TEST(WorkspaceRecords, BrokenAnswersFailAtTheBadKey) {
    // Each row holds the record, the JSON path to damage, the new value and the path the error
    // must report. std::nullopt takes the key out, which is a different case from set("null").
    // List positions change form on the way: "/files/1/path" is reported as
    // "WorkspaceEnvelope.files[1].path". The values probe near misses, such as a fractional size,
    // a number in quotes, and 1e30, which no 64-bit integer can hold.
    test::expectBroken("workspace", workspaceCases(),
                       {
                           {"WorkspaceEnvelope", "/files/1/path", std::nullopt, "WorkspaceEnvelope.files[1].path"},
                           {"WorkspaceEnvelope", "/files/0/size", set("2048.5"), "WorkspaceEnvelope.files[0].size"},
                           {"WorkspaceEnvelope", "/jobs/1/exitCode", set("\"-1\""), "WorkspaceEnvelope.jobs[1].exitCode"},
                           {"WorkspaceEnvelope", "/jobs/0/status", set("3"), "WorkspaceEnvelope.jobs[0].status"},
                           {"WorkspaceEnvelope", "/models/1/id", std::nullopt, "WorkspaceEnvelope.models[1].id"},
                           {"WorkspaceEnvelope", "/chat/messages/1", set("\"hello\""), "WorkspaceEnvelope.chat.messages[1]"},
                           {"WorkspaceEnvelope", "/chat/threadId", set("9"), "WorkspaceEnvelope.chat.threadId"},
                           {"WorkspaceEnvelope", "/stats/bytes", set("1e30"), "WorkspaceEnvelope.stats.bytes"},
                           {"WorkspaceEnvelope", "/runs", set("{}"), "WorkspaceEnvelope.runs"},
                           {"JobEnvelope", "/job/id", set("null"), "JobEnvelope.job.id"},
                           {"WorkspaceFileEnvelope", "/file/path", std::nullopt, "WorkspaceFileEnvelope.file.path"},
                           {"WorkspaceFileEnvelope", "/file/binary", set("\"false\""), "WorkspaceFileEnvelope.file.binary"},
                       });
}

// Unlike the records in the broken-answer table, a message with bad fields still decodes: each
// unusable field falls back on its own and the others keep their values.
TEST(WorkspaceRecords, AgentMessagesAreReadLeniently) {
    const auto empty = decode<AgentMessage>("{}");
    EXPECT_TRUE(isUUIDText(empty.id)) << empty.id;
    EXPECT_TRUE(empty.idGenerated);
    EXPECT_EQ(empty.role, "assistant");
    EXPECT_EQ(empty.content, "");
    EXPECT_FALSE(empty.images || empty.createdAt);
    EXPECT_NE(decode<AgentMessage>("{}").id, empty.id);

    // A value of the wrong type counts as missing: the id 7 gives way to a generated one, the null
    // role becomes "assistant", and the numeric createdAt is dropped, while "hi" is still read.
    const auto odd = decode<AgentMessage>(R"({"id": 7, "role": null, "content": "hi", "createdAt": 5})");
    EXPECT_TRUE(isUUIDText(odd.id));
    EXPECT_EQ(odd.role, "assistant");
    EXPECT_EQ(odd.content, "hi");
    EXPECT_FALSE(odd.createdAt.has_value());

    EXPECT_FALSE(decode<AgentMessage>(R"({"images": "a.png"})").images.has_value());
    // The list is taken whole or not at all: the 3 makes "a.png" go too.
    EXPECT_FALSE(decode<AgentMessage>(R"({"images": ["a.png", 3]})").images.has_value());
    // Defaults replace missing or mistyped values, not empty ones. An empty id stays empty and
    // isn't marked as generated, and an empty image list stays distinct from no list.
    const auto kept = decode<AgentMessage>(R"({"id": "", "role": "", "images": []})");
    EXPECT_EQ(kept.id, "");
    EXPECT_FALSE(kept.idGenerated);
    EXPECT_EQ(kept.role, "");
    EXPECT_EQ(kept.images->size(), 0u);

    // The leniency covers fields only; the outer value must still be an object.
    EXPECT_THROW(decode<AgentMessage>("[]"), DecodeError);
    EXPECT_THROW(decode<AgentMessage>("null"), DecodeError);

    AgentMessage made(newUUIDText(), "user", "Add a footer");
    made.content += " please";
    EXPECT_TRUE(isUUIDText(made.id));
    EXPECT_EQ(rowIdentity(made), made.id);
}

TEST(WorkspaceRecords, MessagesWithoutIdKeepTheirRowKeysAcrossReloads) {
    const char* answer = R"({"chat": {"messages": [{"id": "m1", "content": "a"}, {"content": "b"}, {"content": "c"}]}})";
    const auto first = decode<WorkspaceEnvelope>(answer);
    const auto second = decode<WorkspaceEnvelope>(answer);
    const auto& a = *first.chat->messages;
    const auto& b = *second.chat->messages;
    EXPECT_NE(a[1].id, b[1].id);  // the id is made afresh on every decode
    EXPECT_EQ(rowKeys(a), rowKeys(b));
    const auto keys = rowKeys(a);
    // A key pairs the row's identity with the number of earlier rows sharing it. Generated ids
    // count as no identity, so "b" and "c" both have std::nullopt and are told apart by 0 and 1.
    EXPECT_EQ(keys[0], (RowKey{"m1", 0}));
    EXPECT_EQ(keys[1], (RowKey{std::nullopt, 0}));
    EXPECT_EQ(keys[2], (RowKey{std::nullopt, 1}));
}

TEST(WorkspaceRecords, DecodedValues) {
    const auto fixture = test::loadFixture("workspace");
    const auto ws = decode<WorkspaceEnvelope>(fixture["WorkspaceEnvelope"].dump());
    // The value is above the 32-bit range, so a narrower field would fail here.
    EXPECT_EQ(ws.stats->bytes, 5000000000LL);
    ASSERT_EQ(ws.runs->size(), 3u);
    // A null inside the list is kept as an element, which is why the size above is three.
    EXPECT_TRUE((*ws.runs)[1].isNull());
    EXPECT_EQ((*ws.jobs)[0].exitCode, 0);
    EXPECT_EQ((*ws.jobs)[1].exitCode, -1);
    // A job without an exit code must not look like one that ended with 0.
    EXPECT_FALSE(decode<WorkspaceJob>(R"({"id": "j"})").exitCode.has_value());
    EXPECT_EQ((*ws.chat->messages)[1].role, "assistant");
    EXPECT_FALSE(decode<WorkspaceEnvelope>(R"({"settings": null})").settings.has_value());
    EXPECT_FALSE(decode<WorkspaceChat>(R"({"task": null})").task.has_value());
    EXPECT_FALSE(decode<WorkspaceEnvelope>(R"({"ok": true})").chat.has_value());
    // Every key is missing here, yet these records decode. Inner keys are required only once their
    // parent is present: JobEnvelope accepts "{}" but fails when job.id is null.
    for (auto empty : {"{}"}) {
        EXPECT_NO_THROW(decode<WorkspaceEnvelope>(empty));
        EXPECT_NO_THROW(decode<WorkspaceProject>(empty));
        EXPECT_NO_THROW(decode<WorkspaceStats>(empty));
        EXPECT_NO_THROW(decode<JobsEnvelope>(empty));
        EXPECT_NO_THROW(decode<JobEnvelope>(empty));
        EXPECT_NO_THROW(decode<WorkspaceFileEnvelope>(empty));
    }
}

}  // namespace
}  // namespace talvo
