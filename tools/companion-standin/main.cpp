// companion-standin --root DIR [--token T] [--port N] [--read-only] [--delay-ms N] [--cloud URL] [--hostname NAME]
// Serves the companion's interface over the workspaces in DIR (each folder in it is one) on 127.0.0.1 until SIGINT or SIGTERM. The first line
// on stdout names the address it bound; then the pairing link, and with --cloud (the service's
// web address) the code that pairs through the service's relay.
#include "tools/companion-standin/companion.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {
// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the wait loop at the end of main polls it and does the real shutdown.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Accepts only text that is a number from start to end: "80x" stops before the end and "70000"
// fails a high of 65535. The out value may already be overwritten when this returns false, so
// callers must not use it then.
bool readNumber(std::string_view text, int low, int high, int& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Turns 18 random bytes into 36 hex digits after the 8-character prefix, 44 characters in all.
std::string randomToken() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[18] = {};
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "tc_pair_";
    for (unsigned char b : bytes) {
        // High half first, so the byte 0xa7 becomes "a7".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: companion-standin --root DIR [--token T] [--port N] [--read-only] [--delay-ms N] "
                 "[--cloud URL] [--hostname NAME]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    talvo::companion::CompanionOptions options;
    int port = 0;
    std::string cloud;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value matches no branch below and ends in the usage
        // text. A value is taken as it stands, even if it begins with "--".
        const bool hasValue = i + 1 < argc;
        if (arg == "--read-only") {
            options.readOnly = true;
        } else if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (arg == "--token" && hasValue) {
            options.token = argv[++i];
        } else if (arg == "--hostname" && hasValue) {
            options.hostname = argv[++i];
        } else if (arg == "--cloud" && hasValue) {
            cloud = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!readNumber(argv[++i], 0, 65535, port)) {
                std::fprintf(stderr, "companion-standin: the port must be a number from 0 to 65535\n");
                return 2;
            }
        } else if (arg == "--delay-ms" && hasValue) {
            int ms = 0;
            if (!readNumber(argv[++i], 0, 600000, ms)) return usage();
            options.delay = std::chrono::milliseconds(ms);
        } else {
            return usage();
        }
    }
    // With the error code, is_directory reports a failed lookup as false instead of throwing.
    std::error_code ec;
    if (options.root.empty() || !std::filesystem::is_directory(options.root, ec)) {
        std::fprintf(stderr, "companion-standin: --root must name a folder\n");
        return 2;
    }
    // Must be settled before the server is built from these options, because the registration
    // below sends the same token.
    if (options.token.empty()) options.token = randomToken();
    // Installed before the server starts, so a signal during startup or registration is remembered
    // and ends the wait loop at its first check.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    talvo::companion::CompanionStandin companion(options);
    if (companion.start(port) == 0) {
        std::fprintf(stderr, "companion-standin: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    // Asks the server for the port, because with the default of 0 the real one is known only after
    // binding.
    std::printf("listening 127.0.0.1:%d\n", companion.port());
    std::printf("pairing link %s\n", companion.pairingLink().c_str());
    // Piped output is buffered, so without this a waiting program would not see the address until
    // after the registration call.
    std::fflush(stdout);
    if (!cloud.empty()) {
        // The relay learns where this computer is and hands out the code that pairs it.
        httplib::Client service(cloud);
        service.set_connection_timeout(5);
        const nlohmann::json body = {{"url", companion.baseURL()}, {"token", options.token}, {"name", options.hostname},
                                     {"platform", "linux"}};
        const auto res = service.Post("/api/computers/register", body.dump(), "application/json");
        // Parsing without exceptions turns a malformed body into a discarded value, which fails
        // the is_object test like the null used when no response came.
        const nlohmann::json answer = res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
        if (res && res->status == 200 && answer.is_object() && answer.contains("code") && answer["code"].is_string()) {
            std::printf("code %s\n", answer["code"].get<std::string>().c_str());
        } else {
            // A failed registration is not fatal: the server keeps running and the pairing link
            // printed above still stands.
            std::fprintf(stderr, "companion-standin: the service at %s did not register this computer\n", cloud.c_str());
        }
        std::fflush(stdout);
    }
    while (!stopRequested) usleep(50 * 1000);
    companion.stop();
    return 0;
}
