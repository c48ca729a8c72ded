/*
 * Reads the JSON answers of the companion and the relay into records, and converts the paired
 * computer to and from its stored form. The readers rely on the generic decode; the two whose ids
 * later become path segments check those ids as well. A stored connection is first read into
 * StoredConnection, where mode and date are still plain values, and then checked and converted.
 * The two reference-date functions must stay inverses of each other to the microsecond, or a saved
 * pairing date would change when it is read back.
 */
#include "TalvoChat/computer/computer_records.h"

#include "platform/net/url_parts.h"

#include <cmath>

#include "TalvoChat/model/decoder.h"

namespace talvo {

TALVO_DECODABLE(ComputerStatus)
TALVO_DECODABLE(WorkspacesEnvelope)
TALVO_DECODABLE(RemoteDirectory)
TALVO_DECODABLE(RemoteFile)
TALVO_DECODABLE(RemoteSaveResult)
TALVO_DECODABLE(RemoteCommandResult)
TALVO_DECODABLE(OKResult)
TALVO_DECODABLE(CloudPairEnvelope)

bool isPathSegmentValue(std::string_view text) { return platform::encodePathSegment(text).has_value(); }

ComputerStatus decodeComputerStatus(std::string_view json) { return decode<ComputerStatus>(json); }

WorkspacesEnvelope decodeWorkspacesEnvelope(std::string_view json) {
    auto envelope = decode<WorkspacesEnvelope>(json);
    // One unusable id rejects the entire list. The index in the error is zero-based: a second
    // workspace with the id ".." is reported as WorkspacesEnvelope.workspaces[1].id.
    for (std::size_t i = 0; i < envelope.workspaces.size(); ++i)
        if (!isPathSegmentValue(envelope.workspaces[i].id))
            throw DecodeError("WorkspacesEnvelope", "WorkspacesEnvelope.workspaces[" + std::to_string(i) + "].id",
                              "not a usable workspace id");
    return envelope;
}

RemoteDirectory decodeRemoteDirectory(std::string_view json) { return decode<RemoteDirectory>(json); }
RemoteFile decodeRemoteFile(std::string_view json) { return decode<RemoteFile>(json); }
RemoteSaveResult decodeRemoteSaveResult(std::string_view json) { return decode<RemoteSaveResult>(json); }
RemoteCommandResult decodeRemoteCommandResult(std::string_view json) { return decode<RemoteCommandResult>(json); }
OKResult decodeOKResult(std::string_view json) { return decode<OKResult>(json); }

CloudPairEnvelope decodeCloudPairEnvelope(std::string_view json) {
    auto envelope = decode<CloudPairEnvelope>(json);
    if (!isPathSegmentValue(envelope.computer.id))
        throw DecodeError("CloudPairEnvelope", "CloudPairEnvelope.computer.id", "not a usable computer id");
    return envelope;
}

std::string_view rawValue(ComputerConnectionMode mode) {
    return mode == ComputerConnectionMode::cloud ? "cloud" : "local";
}

std::optional<ComputerConnectionMode> computerConnectionMode(std::string_view text) {
    if (text == "local") return ComputerConnectionMode::local;
    if (text == "cloud") return ComputerConnectionMode::cloud;
    return std::nullopt;
}

double secondsSinceReferenceDate(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceReference = time.time_since_epoch() - seconds(referenceDateUnixSeconds);
    // floor rounds towards the past, so the rest is not negative even before 2001: 0.25 s before
    // the reference gives whole = -1 and a rest of 750,000,000 ns, which add up to -0.25.
    const auto whole = floor<seconds>(sinceReference);
    const auto rest = duration_cast<nanoseconds>(sinceReference - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

std::chrono::system_clock::time_point timeFromReferenceSeconds(double value) {
    using namespace std::chrono;
    // A double near today's values is exact to about a tenth of a microsecond;
    // rounding to the microsecond gives back what secondsSinceReferenceDate wrote.
    double whole = std::floor(value);
    auto micros = std::llround((value - whole) * 1e6);
    // Rounding can fill the second: 1.9999999 leaves 999,999.9 microseconds, which round to
    // 1,000,000 and are carried over, giving 2 s and 0 microseconds.
    if (micros >= 1'000'000) {
        whole += 1;
        micros -= 1'000'000;
    }
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(static_cast<std::int64_t>(whole) + referenceDateUnixSeconds) + microseconds(micros)));
}

namespace {

// The stored connection as the generic decoder reads it; mode and date are checked after.
struct StoredConnection {
    std::string baseURL;
    std::string name;
    std::string platform;
    double pairedAt = 0;
    // Kept as text so that decodeConnection can tell an absent mode, which is allowed, from an
    // unknown one, which is an error.
    std::optional<std::string> mode;
    std::optional<std::string> cloudComputerID;

    // Carries the public type's name, so that decoding errors speak of ComputerConnection and not
    // of this helper.
    static constexpr std::string_view recordName = "ComputerConnection";
    static constexpr auto fields() {
        using namespace recordfields;
        using C = StoredConnection;
        return std::make_tuple(field("baseURL", &C::baseURL), field("name", &C::name),
                               field("platform", &C::platform), field("pairedAt", &C::pairedAt),
                               field("mode", &C::mode), field("cloudComputerID", &C::cloudComputerID));
    }
};

}  // namespace

std::string encodeConnection(const ComputerConnection& connection) {
    nlohmann::json out = {
        {"baseURL", connection.baseURL},
        {"name", connection.name},
        {"platform", connection.platform},
        {"pairedAt", secondsSinceReferenceDate(connection.pairedAt)},
    };
    if (connection.mode) out["mode"] = std::string(rawValue(*connection.mode));
    if (connection.cloudComputerID) out["cloudComputerID"] = *connection.cloudComputerID;
    return out.dump();
}

ComputerConnection decodeConnection(std::string_view json) {
    // The date has to pass the range check before timeFromReferenceSeconds casts it to a 64-bit
    // integer; for NaN, infinity or a huge number that cast is undefined behaviour.
    auto stored = decodeValue<StoredConnection>(parseAnswer(json, StoredConnection::recordName));
    // About 250 years either way, what the clock's nanoseconds can hold.
    if (!std::isfinite(stored.pairedAt) || std::fabs(stored.pairedAt) > 8e9)
        throw DecodeError("ComputerConnection", "ComputerConnection.pairedAt", "date out of range");
    ComputerConnection out;
    out.baseURL = std::move(stored.baseURL);
    out.name = std::move(stored.name);
    out.platform = std::move(stored.platform);
    out.pairedAt = timeFromReferenceSeconds(stored.pairedAt);
    if (stored.mode) {
        out.mode = computerConnectionMode(*stored.mode);
        if (!out.mode) throw DecodeError("ComputerConnection", "ComputerConnection.mode", "unknown connection mode");
    }
    // Nothing here ties this id to the mode, so code that uses a connection must be ready for
    // cloud mode without an id.
    out.cloudComputerID = std::move(stored.cloudComputerID);
    return out;
}

}  // namespace talvo
