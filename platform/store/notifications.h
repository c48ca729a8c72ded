#pragma once
// The in-process notification centre: named signals with text user info,
// delivered on the main run loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace talvo::platform {

struct Notification {
    std::string name;
    std::map<std::string, std::string> userInfo;
};

class NotificationCenter;

// Keeps one registration alive; destroying or resetting it removes the observer
// (a delivery already queued for it is then dropped).
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    struct Registry;
    ObserverToken(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}

    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // The centre keeps only the callback, and only while the token lives.
    [[nodiscard]] ObserverToken addObserver(std::string name, std::function<void(const Notification&)> observer);
    // On the main thread observers run before post returns; from any other thread
    // the delivery is queued on the main run loop.
    void post(std::string name, std::map<std::string, std::string> userInfo = {});

private:
    void deliver(const Notification& notification);
    std::shared_ptr<ObserverToken::Registry> registry_;
};

}  // namespace talvo::platform
