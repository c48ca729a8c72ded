/*
 * Delivers named notifications to registered callbacks through a registry that the centre owns and
 * that tokens and queued deliveries hold only weakly, so either may outlive the centre. A post on
 * the application's thread calls the matching observers directly; one from another thread goes
 * through Qt's event queue and joins the same path there. Callbacks run with the registry mutex
 * released, so an observer may post, add or remove observers during its call.
 */
#include "platform/store/notifications.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

namespace talvo::platform {

using Callback = std::function<void(const Notification&)>;

struct ObserverToken::Registry {
    struct Entry {
        std::string name;
        // Shared so that a running callback stays alive when its own entry is erased during the
        // call.
        std::shared_ptr<const Callback> callback;
    };

    std::mutex mutex;
    // Starts at 1 because a token with id 0 is empty. Ids grow, so the map's order is the order of
    // registration.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries;

    std::shared_ptr<const Callback> callbackFor(std::uint64_t id) {
        std::lock_guard lock(mutex);
        const auto it = entries.find(id);
        return it == entries.end() ? nullptr : it->second.callback;
    }

    void deliver(const Notification& notification) {
        // The ids are fixed before the first call, so an observer added during this delivery does
        // not get this notification.
        std::vector<std::uint64_t> ids;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, entry] : entries)
                if (entry.name == notification.name) ids.push_back(id);
        }
        // Looked up again before each call: an observer removed by an earlier one
        // during this delivery is not called.
        for (const auto id : ids) {
            if (const auto callback = callbackFor(id)) (*callback)(notification);
        }
    }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ObserverToken::reset() {
    if (id_ == 0) return;
    if (const auto registry = registry_.lock()) {
        // Declared before the guard and so destroyed after it: a callback may own another token,
        // whose reset would lock this same mutex.
        std::shared_ptr<const Callback> removed;  // released outside the lock
        std::lock_guard lock(registry->mutex);
        const auto it = registry->entries.find(id_);
        if (it != registry->entries.end()) {
            removed = std::move(it->second.callback);
            registry->entries.erase(it);
        }
    }
    registry_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so it can still be used while other static objects are being torn down.
    static NotificationCenter* const center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, std::function<void(const Notification&)> observer) {
    std::lock_guard lock(registry_->mutex);
    const std::uint64_t id = registry_->nextId++;
    registry_->entries.emplace(id, ObserverToken::Registry::Entry{std::move(name),
                                                                  std::make_shared<const Callback>(std::move(observer))});
    return ObserverToken(registry_, id);
}

void NotificationCenter::post(std::string name, std::map<std::string, std::string> userInfo) {
    Notification notification{std::move(name), std::move(userInfo)};
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no loop to queue on, so observers run on the calling
    // thread.
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(notification);
        return;
    }
    std::weak_ptr<ObserverToken::Registry> registry = registry_;
    QMetaObject::invokeMethod(
        app,
        [registry = std::move(registry), notification = std::move(notification)] {
            if (const auto alive = registry.lock()) alive->deliver(notification);
        },
        Qt::QueuedConnection);
}

void NotificationCenter::deliver(const Notification& notification) { registry_->deliver(notification); }

}  // namespace talvo::platform
