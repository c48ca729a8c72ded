// service-standin [PORT]: serves the stand-in on 127.0.0.1 until SIGINT or SIGTERM. The first line on stdout names the address.
#include "tools/service-standin/standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    // Handlers first: a caller may stop us as soon as it has read the address.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    talvo::standin::ServiceStandin standin;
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
