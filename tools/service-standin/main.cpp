// service-standin [PORT] [--data FOLDER]: serves the stand-in on 127.0.0.1 until SIGINT or SIGTERM.
// The first line on stdout names the address it bound (PORT 0 or none: a free port). With --data
// the projects' databases are files in FOLDER, made anew from the demo data.
#include "tools/service-standin/standin.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string dataFolder;
    if (argc > 2) {
        if (argc != 4 || std::string_view(argv[2]) != "--data" || !*argv[3]) {
            std::fprintf(stderr, "service-standin: usage: service-standin [PORT] [--data FOLDER]\n");
            return 2;
        }
        dataFolder = argv[3];
    }
    if (argc > 1) {
        // Digits only, and a port that exists: anything else would end up on some other port.
        const std::string_view text = argv[1];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
            port < 0 || port > 65535) {
            std::fprintf(stderr, "service-standin: the port must be a number from 0 to 65535\n");
            return 2;
        }
    }
    // Handlers first: a caller may stop us as soon as it has read the address.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    talvo::standin::ServiceStandin standin;
    if (!dataFolder.empty()) standin.setDataFolder(dataFolder);
    if (standin.start(port) == 0) {
        std::fprintf(stderr, "service-standin: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening 127.0.0.1:%d\n", standin.port());
    std::fflush(stdout);
    while (!stopRequested) usleep(50 * 1000);  // no window for a lost signal, unlike pause()
    standin.stop();
    return 0;
}
