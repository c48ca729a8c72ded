#pragma once
// What the companion program on the user's computer answers, and how the app
// remembers the paired computer.
#include <chrono>
#include <optional>
#include <string>

namespace talvo {

enum class ComputerConnectionMode { local, cloud };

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
    bool operator==(const ComputerStatus&) const = default;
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

}  // namespace talvo
