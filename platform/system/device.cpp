/*
 * Answers what the app tells about its machine and build: host name at run time, version from a
 * build macro.
 */
#include "platform/system/device.h"

#include "talvo_build_config.h"

#include <climits>
#include <unistd.h>

namespace talvo::platform {

std::string deviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back from gethostname, so in the zero-filled buffer even a truncated name
    // stays terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
    return name;
}

std::string appVersion() { return TALVO_APP_VERSION; }

}  // namespace talvo::platform
