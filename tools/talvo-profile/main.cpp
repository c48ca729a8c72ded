// talvo-profile set KEY VALUE: stores a text value in the user defaults of the profile
// that XDG_CONFIG_HOME names, through the app's own store, so the file is exactly what
// the app reads. ./run uses it to point the demo profile at the local stand-in.
#include "platform/store/defaults.h"
#include "platform/store/folders.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "set") != 0 || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: talvo-profile set KEY VALUE\n");
        return 2;
    }
    auto& defaults = talvo::platform::Defaults::standard();
    defaults.set(argv[2], std::string(argv[3]));
    // A write that did not reach the file keeps the value in memory only: say so.
    auto reread = talvo::platform::Defaults::fileBacked(talvo::platform::configurationDirectory() / "defaults.json");
    if (reread->string(argv[2]) != std::string(argv[3])) {
        std::fprintf(stderr, "talvo-profile: could not write the user defaults\n");
        return 1;
    }
    return 0;
}
