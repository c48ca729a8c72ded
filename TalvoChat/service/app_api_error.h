#pragma once
// The one error of the service client: an HTTP status and the service's code and
// message, or one of the client's own codes, with the user's text in either language.
#include "TalvoChat/foundation/language.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace talvo {

namespace platform {
class HttpError;
enum class TransportFailure;
}

struct AppAPIError : std::exception {
    std::optional<std::int64_t> status;
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::int64_t> retryAfter;
    // A network failure's kind: its message is the transport's English text.
    std::optional<platform::TransportFailure> transportFailure;

    AppAPIError() = default;
    AppAPIError(std::optional<std::int64_t> status, std::optional<std::string> code, std::optional<std::string> message,
                std::optional<std::int64_t> retryAfter = std::nullopt);

    // The message, else the code, else "HTTP " and the status (0 when none).
    std::string errorDescription() const;
    const char* what() const noexcept override {
        description_ = errorDescription();
        return description_.c_str();
    }
    // What the user reads, in the given language.
    std::string localizedMessage(ResolvedLanguage language) const;

    // The client's own failures.
    static AppAPIError invalidURL() { return {std::nullopt, "invalid_url", "Invalid API URL."}; }
    static AppAPIError invalidImageURL() { return {std::nullopt, "invalid_url", "Invalid image URL."}; }
    static AppAPIError noResponse() { return {std::nullopt, "no_response", "No HTTP response."}; }
    static AppAPIError network(std::string description) { return {std::nullopt, "network", std::move(description)}; }
    // An answer, or one line of a stream, past the transport's size cap.
    static AppAPIError tooLarge() { return {std::nullopt, "too_large", "The answer was too large to show."}; }
    // The transport's failure: a size cap is said as such, anything else is the network's.
    static AppAPIError fromTransport(const platform::HttpError& error);
    static AppAPIError decodingFailed(const std::string& description) {
        return {std::nullopt, "decoding_failed", "Unreadable response: " + description};
    }
    // A base URL that may not carry the session (neither https nor http to this device).
    static AppAPIError insecureURL(const std::string& url);
    // A value that cannot stand as one path segment ("." or ".." or empty).
    static AppAPIError invalidPath(const std::string& value);
    // A header value that would break the request (control characters).
    static AppAPIError invalidHeader(const std::string& name);

private:
    mutable std::string description_;
};

}  // namespace talvo
