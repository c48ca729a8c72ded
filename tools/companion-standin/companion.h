#pragma once
// The companion stand-in: the companion program's HTTP interface over the workspaces of one
// root folder (each folder in it is a workspace, named and identified by the folder's
// name), on 127.0.0.1 only. Every call must carry the pairing token; every path is
// confined to its workspace's folder. Tests embed it (start/stop on a free port) and read
// back the requests it received; the companion-standin program runs the same server
// for the demo.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo::companion {

struct CompanionRequest {
    std::string method;
    std::string path;   // as sent, still percent-encoded
    std::string query;  // raw text after "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

struct CompanionOptions {
    std::filesystem::path root;    // the folder whose folders are the workspaces
    std::string token;             // the pairing token every call must carry
    std::string hostname = "demo-computer";
    bool readOnly = false;
    std::chrono::milliseconds delay{0};  // before every answer
};

class CompanionStandin {
public:
    explicit CompanionStandin(CompanionOptions options);
    ~CompanionStandin();
    CompanionStandin(const CompanionStandin&) = delete;
    CompanionStandin& operator=(const CompanionStandin&) = delete;

    // Binds 127.0.0.1 on a free port (or the given one); the port, or 0 when binding failed.
    int start(int port = 0);
    void stop();
    int port() const;
    std::string baseURL() const;  // "http://127.0.0.1:PORT"
    // "talvo://pair?url=...&token=...", the link the companion prints and shows as a QR code.
    std::string pairingLink() const;

    void setReadOnly(bool readOnly);
    // Extra wait before answers whose path ends with the suffix ("/v1/status", "/exec").
    void setDelay(const std::string& pathSuffix, std::chrono::milliseconds delay);

    std::vector<CompanionRequest> requests() const;
    void clearRequests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes everything but letters, digits and "-._~".
std::string encodeComponent(const std::string& text);

}  // namespace talvo::companion
