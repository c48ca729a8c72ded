/*
 * Pins how the JSON answers of the companion and the pairing service are decoded, and how a
 * ComputerConnection is written and read back. The usual pattern is to start from a complete body,
 * change or remove one key, and expect either an empty optional or a DecodeError for the whole
 * record. The records keep their own rules on top of plain types, such as exact mode names, dates
 * counted from a reference date, and ids that can stand as a path segment.
 */
#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/model/decode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvo {
namespace {

using nlohmann::json;
using namespace std::chrono;

// A complete, valid body that the tests copy and alter, so a failed decode can be put down to the
// altered key. The explicit json::array calls keep the nested braces from being read as objects.
json fullStatus() {
    return {{"ok", true},           {"version", "1.4.0"},  {"hostname", "studio-mac"}, {"platform", "darwin"},
            {"osName", "macOS 15.1"}, {"arch", "arm64"},    {"uptimeSeconds", 3600},    {"cpuCount", 10},
            {"cpuLoad", 12.5},      {"memoryTotal", 1024}, {"memoryFree", 512},        {"memoryUsed", 512},
            {"diskTotal", 4096},    {"diskFree", 2048},    {"batteryPercent", 80},     {"batteryCharging", true},
            {"addresses", json::array({{{"name", "en0"}, {"address", "192.168.1.20"}}})},
            {"readOnly", false},    {"roots", json::array({"/Users/me/code"})},
            {"now", "2026-12-15T09:00:00.123Z"}};
}

TEST(ComputerStatusRecord, DecodesEveryFieldAndLeavesAbsentOrNullOptionalsEmpty) {
    const auto full = decode<ComputerStatus>(fullStatus().dump());
    EXPECT_EQ(full.hostname, "studio-mac");
    EXPECT_EQ(full.osName, "macOS 15.1");
    EXPECT_DOUBLE_EQ(full.cpuLoad, 12.5);
    EXPECT_EQ(full.diskFree, 2048);
    // Comparing the optional with true needs both a present value and a true one.
    EXPECT_EQ(full.batteryCharging, true);
    ASSERT_EQ(full.addresses.size(), 1u);
    // The id joins the interface name and the address with a hyphen.
    EXPECT_EQ(full.addresses[0].id(), "en0-192.168.1.20");
    EXPECT_EQ(full.roots, std::vector<std::string>{"/Users/me/code"});

    json missing = fullStatus();
    json nulls = fullStatus();
    // The same optional keys are removed from one body and set to null in the other; both must
    // decode alike.
    for (const char* key : {"diskTotal", "diskFree", "batteryPercent", "batteryCharging", "version"}) {
        missing.erase(key);
        nulls[key] = nullptr;
    }
    missing["unknownKey"] = "ignored";
    missing["cpuLoad"] = 12;  // a whole number is a Double too
    for (const json& body : {missing, nulls}) {
        const auto st = decode<ComputerStatus>(body.dump());
        // These are optionals, so the condition tests whether a value is present, not what it is.
        // A batteryCharging holding false would still fail here.
        EXPECT_FALSE(st.version || st.diskTotal || st.diskFree || st.batteryPercent || st.batteryCharging);
    }
    EXPECT_DOUBLE_EQ(decode<ComputerStatus>(missing.dump()).cpuLoad, 12.0);
}

TEST(ComputerStatusRecord, MissingRequiredOrWrongKindsFailTheWholeAnswer) {
    // A null in this table means "remove the key", except for hostname, which is sent as an
    // explicit null. The other rows give a value of the wrong kind; memoryTotal refuses a fraction
    // although cpuLoad accepts a whole number.
    const std::vector<std::pair<std::string, json>> broken = {
        {"roots", nullptr},         {"now", nullptr},           {"memoryTotal", 12.5},
        {"ok", "yes"},              {"hostname", nullptr},      {"addresses", json::array({{{"name", "en0"}}})},
        {"uptimeSeconds", "3600"}};
    for (const auto& [key, value] : broken) {
        json body = fullStatus();
        if (value.is_null() && key != "hostname") body.erase(key);
        else body[key] = value;
        EXPECT_THROW(decode<ComputerStatus>(body.dump()), DecodeError) << key;
    }
    // An empty body is an error, not a status with empty fields.
    EXPECT_THROW(decode<ComputerStatus>(""), DecodeError);
}

// Leaves mode and cloudComputerID unset, so the tests can see how absent optionals are stored.
ComputerConnection sample() {
    ComputerConnection c;
    c.baseURL = "http://192.168.1.20:4317";
    c.name = "studio-mac";
    c.platform = "macOS 15.1";
    // The extra 250 ms is a quarter of a second, which a double holds exactly, so the stored
    // number can be compared with 800,000,000.25.
    c.pairedAt = system_clock::time_point(seconds(referenceDateUnixSeconds) + seconds(800'000'000) + milliseconds(250));
    return c;
}

TEST(ComputerConnectionRecord, StoresPairedAtAsSecondsSince2001AndLeavesAbsentOptionalsOut) {
    const json stored = json::parse(encodeConnection(sample()));
    // The four keys are baseURL, name, platform and pairedAt; an optional written as null would
    // raise the count.
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_DOUBLE_EQ(stored["pairedAt"].get<double>(), 800'000'000.25);
    EXPECT_EQ(decodeConnection(stored.dump()), sample());

    ComputerConnection relay = sample();
    relay.mode = ComputerConnectionMode::cloud;
    relay.cloudComputerID = "cmp_123";
    relay.pairedAt = system_clock::now();
    // The date is stored as a double in seconds. At about 800 million seconds neighbouring doubles
    // lie roughly 0.12 microseconds apart, so microseconds can be recovered but finer clock ticks
    // cannot, and the comparison below would fail.
    relay.pairedAt = time_point_cast<microseconds>(relay.pairedAt);
    const json relayJSON = json::parse(encodeConnection(relay));
    EXPECT_EQ(relayJSON["mode"], "cloud");
    EXPECT_EQ(relayJSON["cloudComputerID"], "cmp_123");
    EXPECT_EQ(decodeConnection(relayJSON.dump()), relay);
}

TEST(ComputerConnectionRecord, ReadsWholeNumberDatesAndNullOptionalsButRefusesUnknownModes) {
    // The whole number 0 is a valid date, the reference date itself, and a null mode reads as an
    // absent one.
    json stored = {{"baseURL", "b"}, {"name", "n"}, {"platform", "p"}, {"pairedAt", 0}, {"mode", nullptr}};
    const auto c = decodeConnection(stored.dump());
    EXPECT_EQ(c.pairedAt, system_clock::time_point(seconds(referenceDateUnixSeconds)));
    EXPECT_FALSE(c.mode);
    stored["mode"] = "local";
    EXPECT_EQ(decodeConnection(stored.dump()).mode, ComputerConnectionMode::local);

    // Mode names must match exactly, letter case included, and an empty name is not treated as
    // absent.
    for (const char* mode : {"Cloud", "LOCAL", "relay", ""}) {
        stored["mode"] = mode;
        EXPECT_THROW(decodeConnection(stored.dump()), DecodeError) << mode;
    }
    // Puts a valid mode back after the loop left an empty one, so the failures below come from the
    // date or the removed key.
    stored["mode"] = "cloud";
    for (const char* key : {"baseURL", "name", "platform", "pairedAt"}) {
        json without = stored;
        without.erase(key);
        EXPECT_THROW(decodeConnection(without.dump()), DecodeError) << key;
    }
    stored["pairedAt"] = "2026-01-01T00:00:00Z";
    EXPECT_THROW(decodeConnection(stored.dump()), DecodeError);
    // A valid JSON number, but far beyond what a time_point can hold, so it has to be refused
    // before the conversion overflows.
    stored["pairedAt"] = 1e300;
    EXPECT_THROW(decodeConnection(stored.dump()), DecodeError);
    EXPECT_THROW(decodeConnection("not json"), DecodeError);
}

TEST(CompanionAnswers, DirectoryEntriesTravelTheirExtensionAsExtension) {
    const auto dir = decodeRemoteDirectory(R"({"path":"src","entries":[
        {"name":"a.cpp","path":"src/a.cpp","isDirectory":false,"size":12,"modifiedAt":"t","extension":"cpp"},
        {"name":"lib","path":"src/lib","isDirectory":true,"size":0,"modifiedAt":"t","extension":""}]})");
    ASSERT_EQ(dir.entries.size(), 2u);
    EXPECT_EQ(dir.entries[0].fileExtension, "cpp");
    EXPECT_EQ(dir.entries[0].id(), "src/a.cpp");
    // An empty extension is a value, as for a directory; a missing key is refused below.
    EXPECT_EQ(dir.entries[1].fileExtension, "");
    // The rows are a missing extension, the extension under its C++ member name, a fractional size
    // and a missing path.
    for (const char* bad : {
             R"({"path":"s","entries":[{"name":"a","path":"a","isDirectory":false,"size":1,"modifiedAt":"t"}]})",
             R"({"path":"s","entries":[{"name":"a","path":"a","isDirectory":false,"size":1,"modifiedAt":"t","fileExtension":"x"}]})",
             R"({"path":"s","entries":[{"name":"a","path":"a","isDirectory":false,"size":12.5,"modifiedAt":"t","extension":"x"}]})",
             R"({"entries":[]})"})
        EXPECT_THROW(decodeRemoteDirectory(bad), DecodeError) << bad;
}

TEST(CompanionAnswers, WorkspaceAndComputerIdsMustBeUsableAsOnePathSegment) {
    // The id is spliced into the JSON text unescaped, so test ids must not contain quotes or
    // backslashes.
    const auto ws = [](const std::string& id) {
        return R"({"workspaces":[{"id":")" + id +
               R"(","name":"n","path":"/p","isGit":true,"gitBranch":null,"scripts":{"test":"ctest"},"modifiedAt":"t"}]})";
    };
    const auto list = decodeWorkspacesEnvelope(ws("w/1"));
    EXPECT_EQ(list.workspaces.at(0).id, "w/1");
    EXPECT_FALSE(list.workspaces.at(0).gitBranch);
    EXPECT_EQ(list.workspaces.at(0).scripts.at("test"), "ctest");
    // A slash can be percent-encoded into one segment, as "w/1" above, but encoding leaves dots as
    // they are and an empty id leaves no segment, so these would change the request path.
    for (const char* id : {"", ".", ".."}) EXPECT_THROW(decodeWorkspacesEnvelope(ws(id)), DecodeError) << id;
    EXPECT_THROW(decodeWorkspacesEnvelope(R"({"workspaces":[{"id":"w","name":"n","path":"/p","isGit":true,"modifiedAt":"t"}]})"),
                 DecodeError);  // scripts are required

    const auto pair = decodeCloudPairEnvelope(R"({"computer":{"id":"pc-1","name":"Box","platform":"linux"}})");
    // A missing ok reads as false, which ComputerStore takes as a refusal to link; a missing
    // online reads as false too.
    EXPECT_FALSE(pair.ok);
    EXPECT_EQ(pair.computer.id, "pc-1");
    EXPECT_FALSE(pair.computer.online);
    EXPECT_THROW(decodeCloudPairEnvelope(R"({"ok":true})"), DecodeError);
    EXPECT_THROW(decodeCloudPairEnvelope(R"({"computer":{"id":"..","name":"Box","platform":"linux"}})"), DecodeError);
}

TEST(CompanionAnswers, ResultRecordsNeedTheirFields) {
    EXPECT_FALSE(decodeOKResult(R"({"ok":false,"x":1})").ok);
    // Here ok is required, unlike in the pairing envelope. The x and y values may be absent, but
    // when present must be whole numbers.
    for (const char* bad : {R"({})", R"({"ok":true,"x":1.5})", R"({"ok":true,"y":"2"})"})
        EXPECT_THROW(decodeOKResult(bad), DecodeError) << bad;
    const auto run = decodeRemoteCommandResult(
        R"({"command":"ls","stdout":"a\n","stderr":"","exitCode":2,"timedOut":false,"durationMs":15})");
    // The member has a trailing underscore because stdout is a macro in the C library. The output
    // keeps its final newline.
    EXPECT_EQ(run.stdout_, "a\n");
    EXPECT_EQ(run.exitCode, 2);
    // This answer lacks timedOut.
    EXPECT_THROW(decodeRemoteCommandResult(R"({"command":"ls","stdout":"","stderr":"","exitCode":0,"durationMs":1})"),
                 DecodeError);
    const auto file = decodeRemoteFile(R"({"path":"a","content":"x","language":"text","size":1,"modifiedAt":"t","readOnly":true})");
    EXPECT_TRUE(file.readOnly);
    EXPECT_EQ(decodeRemoteSaveResult(R"({"ok":true,"path":"a","size":3,"modifiedAt":"t"})").size, 3);
}

}  // namespace
}  // namespace talvo
