#pragma once
// What the companion program on the user's computer answers, and how the app
// remembers the paired computer.
#include <chrono>
#include <cstdint>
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
