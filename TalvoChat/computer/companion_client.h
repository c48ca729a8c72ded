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
    enum class Kind { http, transport, decoding, invalidURL, notConnected };

    static CompanionError http(int status, std::optional<std::string> message = std::nullopt,
                               std::optional<std::string> code = std::nullopt);
    static CompanionError transport(std::string detail);
    static CompanionError decoding(std::string detail);
    static CompanionError invalidURL();
    static CompanionError notConnected();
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
    mutable std::string what_;
};

using CompanionQueryItems = std::vector<std::pair<std::string, std::string>>;

class ComputerAPI {
public:
    static constexpr std::chrono::milliseconds requestTimeout{45'000};
    static constexpr std::chrono::milliseconds resourceTimeout{240'000};
    static constexpr std::chrono::milliseconds statusTimeout{20'000};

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
    // Builds a companion request; throws CompanionError invalidURL. Plain http carries
    // the token only to loopback and private-network hosts.
    static platform::HttpRequest makeRequest(std::string_view baseURL, std::string_view token, const RequestOptions& options);

    // Performs the request; the body of a 2xx answer. Throws CompanionError, or
    // platform::Cancelled when the awaiting task is cancelled.
    platform::Task<std::string> send(platform::HttpRequest request);

    // GET /v1/status.
    platform::Task<ComputerStatus> status(std::string baseURL, std::string token);

private:
    static platform::Task<std::string> perform(std::shared_ptr<platform::HttpClient> client, platform::HttpRequest request);
    static platform::Task<ComputerStatus> fetchStatus(std::shared_ptr<platform::HttpClient> client,
                                                      std::string baseURL, std::string token);
    std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace talvo
