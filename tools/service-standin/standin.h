#pragma once
// The service stand-in: the REST interface and event streams of the service over
// in-memory demo data, on 127.0.0.1 only. Tests embed it (start/stop on a free port),
// script the next answer of a path and read back the requests it received; the
// service-standin program runs the same server for the demo.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo::standin {

class DeviceLinks;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;   // as sent, still percent-encoded
    std::string query;  // raw text after "?", empty when none
    bool hasQuery = false;
    Headers headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
    // Query items in order, names and values decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::string>> queryItems() const;
};

// Hands out the chunks of one scripted answer one at a time, so a test can look at
// the client between two chunks without racing the server.
class ChunkGate {
public:
    // Lets that many more chunks go out.
    void release(int count = 1);
    // Waits for a released chunk; false when giveUp() holds first (asked now and then).
    bool take(const std::function<bool()>& giveUp);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    int released_ = 0;
};

// One scripted answer for the next call of a method and path.
struct ScriptedAnswer {
    int status = 200;
    Headers headers;
    std::string body;
    std::string contentType = "application/json";
    // When not empty the body is sent chunked, one chunk at a time, chunkDelay apart.
    std::vector<std::string> chunks;
    std::chrono::milliseconds chunkDelay{0};
    // Wait before the answer's head is sent.
    std::chrono::milliseconds delay{0};
    // After the body (or the chunks): keep the connection open without sending more,
    // until the client goes away or the server stops.
    bool stall = false;
    // Close the connection in the middle of the body.
    bool drop = false;
    // When set, each chunk waits until the gate releases it.
    std::shared_ptr<ChunkGate> gate;
};

class ServiceStandin {
public:
    ServiceStandin();
    ~ServiceStandin();
    ServiceStandin(const ServiceStandin&) = delete;
    ServiceStandin& operator=(const ServiceStandin&) = delete;

    // Binds 127.0.0.1 on a free port (or the given one) and serves on a thread of its own.
    // Returns the port, or 0 when binding failed or the port is outside 0 to 65535.
    int start(int port = 0);
    // Where the projects' databases are kept, one file a project, made anew from the demo data
    // (set before start; without it they are kept in memory).
    void setDataFolder(const std::string& folder);
    void stop();
    int port() const;
    std::string baseURL() const;  // "http://127.0.0.1:PORT"

    // The next call of method (or "*") on path (as sent, e.g. "/api/projects") gets this
    // answer instead of the demo data's. Several scripts for one path are used in order.
    void script(const std::string& method, const std::string& path, ScriptedAnswer answer);
    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest() const;
    // The newest request of a method and path, and how many of them came.
    std::optional<RecordedRequest> lastRequest(const std::string& method, const std::string& path) const;
    std::size_t requestCount(const std::string& method, const std::string& path) const;
    void clearRequests();
    // How many streamed answers the client broke off before their end.
    int abortedStreams() const;
    // Demo data, sessions, scripts and the request log back to their first state.
    void reset();
    // Registers a companion the relay can reach (its loopback address and pairing token);
    // the code that pairs it with an account through "/api/computers/pair".
    std::string registerComputer(const std::string& url, const std::string& token,
                                 const std::string& name = "Demo computer", const std::string& platform = "linux");
    // The device links, web sign-in sessions and signed model endpoints (device_links.h).
    DeviceLinks& deviceLinks();

    // The seeded sessions.
    static constexpr const char* memberToken = "demo-member-token";
    static constexpr const char* adminToken = "demo-admin-token";
    static constexpr const char* memberEmail = "demo@talvo.example";
    static constexpr const char* memberPassword = "talvo-demo";
    static constexpr const char* adminEmail = "admin@talvo.example";
    static constexpr const char* emailCode = "123456";

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::standin
