#pragma once
// The one HTTP client of the service's REST interface. Every request is addressed
// under the web base URL followed by "/api"; relative media paths resolve against it.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talvo {

class TalvoAppAPI final {
public:
    // The shared client, created once on first use (thread-safe) and never replaced.
    static TalvoAppAPI& shared();

    TalvoAppAPI();
    TalvoAppAPI(const TalvoAppAPI&) = delete;
    TalvoAppAPI& operator=(const TalvoAppAPI&) = delete;

    // Trims white space and line breaks; an empty result sets the built-in web base
    // URL. Never fails: a base URL that is neither https nor plain http to a loopback
    // host is kept, but marked insecure so that requests refuse to carry credentials
    // to it and fail with an error naming it (see baseURLIsSecure).
    void setBaseURL(std::string_view text);
    std::string baseURL() const;

    // Whether the current base URL may carry credentials: https with a host, or
    // http to a loopback host (127.0.0.0/8, ::1, localhost).
    bool baseURLIsSecure() const;
    static bool isSecureBaseURL(std::string_view url);

    // An absent or empty text gives nullopt. A text starting with "http://" or
    // "https://" is taken as it is when it parses as a URL; any other text is a path
    // under the base URL (trimmed, trailing "/" removed, "/" put before the path).
    std::optional<std::string> absoluteURL(const std::optional<std::string>& text) const;

private:
    // Requests read the base URL off the main thread while the settings write it on
    // the main thread; the lock is held only while the text is copied or assigned.
    mutable std::mutex mutex_;
    std::string baseURL_;
    bool baseURLIsSecure_ = true;
};

}  // namespace talvo
