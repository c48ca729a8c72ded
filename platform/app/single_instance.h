#pragma once
// One running app per user and profile. The first start listens on a local socket
// that only this user can reach; a later start with the same profile hands its links
// to it and leaves, the way the phone hands a link to the app that is already open.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::platform {

class SingleInstance {
public:
    // What one forwarding connection may send; the rest of a longer one is dropped.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;

    // The socket of the current profile, named after its configuration folder: in
    // $XDG_RUNTIME_DIR, which must be a private folder of this user; without that
    // variable, in a folder of our own in the temporary folder ("talvochat-<uid>", made
    // 0700 and refused unless it is this user's and closed to others). None when no
    // such folder can be had; the profile lock then still keeps a second copy out.
    static std::optional<std::filesystem::path> defaultSocketPath();

    explicit SingleInstance(std::filesystem::path socketPath);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands the app links among `links` to the running instance; with none, it is left
    // as it is. False when none answers (then this start is the one to run).
    bool forward(const std::vector<std::string>& links,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    // forward, tried again for up to `patience` while nobody answers: a copy that holds
    // the profile may still be starting, before it listens.
    bool forwardPatiently(const std::vector<std::string>& links, std::chrono::milliseconds patience);

    // Becomes the running instance: a later start that forwards app links calls
    // onActivate and hands each link to onLink; a connection that brings anything but
    // whole app links is ignored. A socket left behind by an instance that ended
    // without cleaning up is replaced. False when listening failed.
    bool listen(std::function<void(const std::string&)> onLink, std::function<void()> onActivate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::platform
