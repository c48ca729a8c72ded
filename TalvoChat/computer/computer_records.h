#pragma once
// What the companion program on the user's computer answers, and how the app
// remembers the paired computer.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "TalvoChat/model/record_fields.h"

namespace talvo {

enum class ComputerConnectionMode { local, cloud };

// "local" or "cloud".
std::string_view rawValue(ComputerConnectionMode mode);
// The mode whose raw value equals the text exactly (letter case included), else none.
std::optional<ComputerConnectionMode> computerConnectionMode(std::string_view text);

// One network interface of the computer.
struct ComputerNetworkAddress {
    std::string name;
    std::string address;
    std::string id() const { return name + "-" + address; }
    bool operator==(const ComputerNetworkAddress&) const = default;

    static constexpr std::string_view recordName = "ComputerNetworkAddress";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("name", &ComputerNetworkAddress::name),
                               field("address", &ComputerNetworkAddress::address));
    }
};

// Answer of GET /v1/status.
struct ComputerStatus {
    bool ok = false;
    std::optional<std::string> version;
    std::string hostname;
    std::string platform;
    std::string osName;
    std::string arch;
    std::int64_t uptimeSeconds = 0;
    std::int64_t cpuCount = 0;
    double cpuLoad = 0;
    std::int64_t memoryTotal = 0;
    std::int64_t memoryFree = 0;
    std::int64_t memoryUsed = 0;
    std::optional<std::int64_t> diskTotal;
    std::optional<std::int64_t> diskFree;
    std::optional<std::int64_t> batteryPercent;
    std::optional<bool> batteryCharging;
    std::vector<ComputerNetworkAddress> addresses;
    bool readOnly = false;
    std::vector<std::string> roots;
    std::string now;
    bool operator==(const ComputerStatus&) const = default;

    static constexpr std::string_view recordName = "ComputerStatus";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using S = ComputerStatus;
        return std::make_tuple(
            field("ok", &S::ok), field("version", &S::version), field("hostname", &S::hostname),
            field("platform", &S::platform), field("osName", &S::osName), field("arch", &S::arch),
            field("uptimeSeconds", &S::uptimeSeconds), field("cpuCount", &S::cpuCount),
            field("cpuLoad", &S::cpuLoad), field("memoryTotal", &S::memoryTotal),
            field("memoryFree", &S::memoryFree), field("memoryUsed", &S::memoryUsed),
            field("diskTotal", &S::diskTotal), field("diskFree", &S::diskFree),
            field("batteryPercent", &S::batteryPercent), field("batteryCharging", &S::batteryCharging),
            field("addresses", &S::addresses), field("readOnly", &S::readOnly), field("roots", &S::roots),
            field("now", &S::now));
    }
};

// One project folder that the companion offers. Its id is one path segment of every
// per-workspace request, so "", "." and ".." are refused when it is read.
struct RemoteWorkspace {
    std::string id;
    std::string name;
    std::string path;
    bool isGit = false;
    std::optional<std::string> gitBranch;
    std::map<std::string, std::string> scripts;
    std::string modifiedAt;
    bool operator==(const RemoteWorkspace&) const = default;

    static constexpr std::string_view recordName = "RemoteWorkspace";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using W = RemoteWorkspace;
        return std::make_tuple(field("id", &W::id), field("name", &W::name), field("path", &W::path),
                               field("isGit", &W::isGit), field("gitBranch", &W::gitBranch),
                               field("scripts", &W::scripts), field("modifiedAt", &W::modifiedAt));
    }
};

// Answer of GET /v1/workspaces.
struct WorkspacesEnvelope {
    std::vector<RemoteWorkspace> workspaces;
    static constexpr std::string_view recordName = "WorkspacesEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("workspaces", &WorkspacesEnvelope::workspaces));
    }
};

// One entry of a directory listing; identified by its path.
struct RemoteFileEntry {
    std::string name;
    std::string path;
    bool isDirectory = false;
    std::int64_t size = 0;
    std::string modifiedAt;
    std::string fileExtension;  // travels as "extension"
    const std::string& id() const { return path; }
    bool operator==(const RemoteFileEntry&) const = default;

    static constexpr std::string_view recordName = "RemoteFileEntry";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using E = RemoteFileEntry;
        return std::make_tuple(field("name", &E::name), field("path", &E::path), field("isDirectory", &E::isDirectory),
                               field("size", &E::size), field("modifiedAt", &E::modifiedAt),
                               field("extension", &E::fileExtension));
    }
};

// Answer of the directory listing.
struct RemoteDirectory {
    std::string path;
    std::vector<RemoteFileEntry> entries;
    bool operator==(const RemoteDirectory&) const = default;

    static constexpr std::string_view recordName = "RemoteDirectory";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("path", &RemoteDirectory::path), field("entries", &RemoteDirectory::entries));
    }
};

// A text file read from the companion.
struct RemoteFile {
    std::string path;
    std::string content;
    std::string language;
    std::int64_t size = 0;
    std::string modifiedAt;
    bool readOnly = false;
    bool operator==(const RemoteFile&) const = default;

    static constexpr std::string_view recordName = "RemoteFile";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using F = RemoteFile;
        return std::make_tuple(field("path", &F::path), field("content", &F::content), field("language", &F::language),
                               field("size", &F::size), field("modifiedAt", &F::modifiedAt),
                               field("readOnly", &F::readOnly));
    }
};

// Answer of a file write.
struct RemoteSaveResult {
    bool ok = false;
    std::string path;
    std::int64_t size = 0;
    std::string modifiedAt;
    bool operator==(const RemoteSaveResult&) const = default;

    static constexpr std::string_view recordName = "RemoteSaveResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using R = RemoteSaveResult;
        return std::make_tuple(field("ok", &R::ok), field("path", &R::path), field("size", &R::size),
                               field("modifiedAt", &R::modifiedAt));
    }
};

// Answer of a command run.
struct RemoteCommandResult {
    std::string command;
    std::string stdout_;  // "stdout"
    std::string stderr_;  // "stderr"
    std::int64_t exitCode = 0;
    bool timedOut = false;
    std::int64_t durationMs = 0;
    bool operator==(const RemoteCommandResult&) const = default;

    static constexpr std::string_view recordName = "RemoteCommandResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using R = RemoteCommandResult;
        return std::make_tuple(field("command", &R::command), field("stdout", &R::stdout_),
                               field("stderr", &R::stderr_), field("exitCode", &R::exitCode),
                               field("timedOut", &R::timedOut), field("durationMs", &R::durationMs));
    }
};

// Answer of the new-folder, rename and delete requests.
struct OKResult {
    bool ok = false;
    std::optional<std::int64_t> x;
    std::optional<std::int64_t> y;

    static constexpr std::string_view recordName = "OKResult";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("ok", &OKResult::ok), field("x", &OKResult::x), field("y", &OKResult::y));
    }
};

// A computer linked to the account on the service. Its id is one path segment of the
// relay's address, so "", "." and ".." are refused when it is read.
struct CloudComputer {
    std::string id;
    std::string name;
    std::string platform;
    std::optional<std::string> version;
    std::optional<std::string> status;
    std::optional<bool> online;
    std::optional<std::string> pairedAt;
    std::optional<std::string> lastSeenAt;
    std::optional<std::string> createdAt;

    static constexpr std::string_view recordName = "CloudComputer";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        using C = CloudComputer;
        return std::make_tuple(field("id", &C::id), field("name", &C::name), field("platform", &C::platform),
                               field("version", &C::version), field("status", &C::status),
                               field("online", &C::online), field("pairedAt", &C::pairedAt),
                               field("lastSeenAt", &C::lastSeenAt), field("createdAt", &C::createdAt));
    }
};

// Answer of the service's relay pairing.
struct CloudPairEnvelope {
    std::optional<bool> ok;
    CloudComputer computer;

    static constexpr std::string_view recordName = "CloudPairEnvelope";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("ok", &CloudPairEnvelope::ok), field("computer", &CloudPairEnvelope::computer));
    }
};

// Whether a text may stand as one path segment: not empty, not "." or "..".
bool isPathSegmentValue(std::string_view text);

// The strict readers of the companion's and the relay's answers; DecodeError when an
// answer does not fit its record (ids that cannot be a path segment included).
ComputerStatus decodeComputerStatus(std::string_view json);
WorkspacesEnvelope decodeWorkspacesEnvelope(std::string_view json);
RemoteDirectory decodeRemoteDirectory(std::string_view json);
RemoteFile decodeRemoteFile(std::string_view json);
RemoteSaveResult decodeRemoteSaveResult(std::string_view json);
RemoteCommandResult decodeRemoteCommandResult(std::string_view json);
OKResult decodeOKResult(std::string_view json);
CloudPairEnvelope decodeCloudPairEnvelope(std::string_view json);

// The paired computer; stored under "talvo.computer.connection".
struct ComputerConnection {
    std::string baseURL;
    std::string name;
    std::string platform;
    std::chrono::system_clock::time_point pairedAt;
    std::optional<ComputerConnectionMode> mode;
    std::optional<std::string> cloudComputerID;
    bool operator==(const ComputerConnection&) const = default;
};

// The stored form of a connection: a JSON object with the field names as keys,
// "pairedAt" as seconds since 2001-01-01 00:00:00 UTC (fractions kept, read back to
// the microsecond), "mode" as its raw value, absent optionals left out.
std::string encodeConnection(const ComputerConnection& connection);
// Throws DecodeError when a required field is missing or of the wrong kind, or when
// "mode" holds any other text than the two raw values.
ComputerConnection decodeConnection(std::string_view json);

// Reference instant of the stored "pairedAt" numbers.
inline constexpr std::int64_t referenceDateUnixSeconds = 978307200;  // 2001-01-01 00:00:00 UTC
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timeFromReferenceSeconds(double seconds);

}  // namespace talvo
