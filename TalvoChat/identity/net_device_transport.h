#pragma once
// The device identity's HTTP on the platform's client: a plain session, and a
// web session whose cookie jar is kept in a private file (0600).
#include "TalvoChat/identity/device_auth.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace talvo {

// cookieFile: where the web session keeps its cookies; none keeps them in memory.
std::shared_ptr<DeviceAuthTransport> makeNetDeviceTransport(std::optional<std::filesystem::path> cookieFile);

}  // namespace talvo
