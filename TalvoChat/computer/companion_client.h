#pragma once
// ComputerAPI: the HTTP client of the companion program on the user's computer,
// reached directly or through the service's relay (the caller gives the base URL
// and the bearer token either way), and CompanionError, its one error.
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TalvoChat/computer/computer_records.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/task.h"
#include "platform/net/http.h"

namespace talvo {

class CompanionError : public std::exception {
public:
    // insecureURL: a plain http address outside this machine and the private networks,
    // where the pairing token would travel unencrypted.
    // tooLarge: an answer past the transport's size cap.
    enum class Kind { http, transport, decoding, invalidURL, insecureURL, notConnected, tooLarge };

    static CompanionError http(int status, std::optional<std::string> message = std::nullopt,
                               std::optional<std::string> code = std::nullopt);
    // `detail` is the transport's English text; an Arabic message says `failure` instead.
    static CompanionError transport(std::string detail, platform::TransportFailure failure = platform::TransportFailure::other);
    static CompanionError decoding(std::string detail);
    static CompanionError invalidURL();
    static CompanionError insecureURL();
    static CompanionError notConnected();
    // The answer passed `limitBytes`; `file` when it was a file's content.
    static CompanionError tooLarge(std::size_t limitBytes, bool file);
    // The error of an answer outside 200-299: the envelope's "error" object, else the
    // body's text (trimmed, at most 300 characters).
    static CompanionError fromAnswer(int status, std::string_view body);

    Kind kind() const { return kind_; }
    // http only.
    int status() const { return status_; }
    const std::optional<std::string>& serverMessage() const { return message_; }
    const std::optional<std::string>& code() const { return code_; }
    // transport and decoding.
    const std::string& detail() const { return detail_; }
    // tooLarge.
    std::size_t limitBytes() const { return limitBytes_; }
    bool aboutFile() const { return aboutFile_; }

    // The user's text.
    std::string message(ResolvedLanguage language) const;
    const char* what() const noexcept override;

private:
    explicit CompanionError(Kind kind) : kind_(kind) {}
    Kind kind_;
    int status_ = 0;
    std::optional<std::string> message_;
    std::optional<std::string> code_;
    std::string detail_;
    platform::TransportFailure failure_ = platform::TransportFailure::other;
    std::size_t limitBytes_ = 0;
    bool aboutFile_ = false;
    mutable std::string what_;
};

using CompanionQueryItems = std::vector<std::pair<std::string, std::string>>;

class ComputerAPI {
public:
    static constexpr std::chrono::milliseconds requestTimeout{45'000};
    static constexpr std::chrono::milliseconds resourceTimeout{240'000};
    static constexpr std::chrono::milliseconds statusTimeout{20'000};
    static constexpr std::chrono::milliseconds listTimeout{30'000};
    static constexpr std::chrono::milliseconds writeTimeout{60'000};
    // A command may run at most this long, so that its request (the time plus 20 s)
    // stays inside the whole-request limit.
    static constexpr std::int64_t maxCommandMs = 220'000;

    explicit ComputerAPI(platform::HttpClientOptions options = {});
    ~ComputerAPI();
    ComputerAPI(const ComputerAPI&) = delete;
    ComputerAPI& operator=(const ComputerAPI&) = delete;

    struct RequestOptions {
        std::string path;  // appended to the base as it stands ("/v1/status")
        std::string method = "GET";
        CompanionQueryItems query;
        std::optional<std::string> jsonBody;  // serialised JSON
        std::chrono::milliseconds timeout = requestTimeout;
    };
    // Builds a companion request; throws CompanionError invalidURL, or insecureURL for
    // plain http outside loopback and the private networks.
    static platform::HttpRequest makeRequest(std::string_view baseURL, std::string_view token, const RequestOptions& options);
    // "/v1/workspaces/" + the id as one path segment + suffix; invalidURL for an id that
    // cannot be one ("", ".", "..").
    static std::string workspacePath(std::string_view workspaceID, std::string_view suffix);
    // The command's time limit, clamped to 0 ... maxCommandMs.
    static std::int64_t clampedCommandMs(std::int64_t timeoutMs);

    struct Answer {
        int status = 0;
        std::string body;
    };
    // Performs the request; the status and body of a 2xx answer. Throws CompanionError,
    // or platform::Cancelled when the awaiting task is cancelled.
    platform::Task<Answer> send(platform::HttpRequest request);

    // GET /v1/status. An answer with "ok": false is a failure.
    platform::Task<ComputerStatus> status(std::string baseURL, std::string token);
    // GET /v1/workspaces.
    platform::Task<std::vector<RemoteWorkspace>> workspaces(std::string baseURL, std::string token);
    // POST .../mkdir {"path"}.
    platform::Task<void> mkdir(std::string baseURL, std::string token, std::string workspaceID, std::string path);
    // GET .../files?path=.
    platform::Task<RemoteDirectory> listDirectory(std::string baseURL, std::string token, std::string workspaceID,
                                                  std::string path);
    // GET .../file?path=.
    platform::Task<RemoteFile> readFile(std::string baseURL, std::string token, std::string workspaceID, std::string path);
    // PUT .../file {"path", "content"[, "createOnly": true]}.
    platform::Task<RemoteSaveResult> writeFile(std::string baseURL, std::string token, std::string workspaceID,
                                               std::string path, std::string content, bool createOnly);
    // POST .../rename {"from", "to"}.
    platform::Task<void> rename(std::string baseURL, std::string token, std::string workspaceID, std::string from,
                                std::string to);
    // DELETE .../entry?path=&recursive=1|0.
    platform::Task<void> deleteItem(std::string baseURL, std::string token, std::string workspaceID, std::string path,
                                    bool recursive);
    // POST .../exec {"command", "timeoutMs"}; the time limit is clamped (clampedCommandMs)
    // and the request waits for it plus 20 s.
    platform::Task<RemoteCommandResult> runCommand(std::string baseURL, std::string token, std::string workspaceID,
                                                   std::string command, std::int64_t timeoutMs);

private:
    template <class R>
    static platform::Task<R> call(std::shared_ptr<platform::HttpClient> client, std::string baseURL, std::string token,
                                  RequestOptions options, R (*decodeAnswer)(std::string_view));
    static platform::Task<Answer> perform(std::shared_ptr<platform::HttpClient> client, platform::HttpRequest request);
    std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace talvo
