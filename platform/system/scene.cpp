/*
 * Passes opened URLs to handlers kept under rising ids, so the map's order is the order of
 * registration.
 */
#include "platform/system/scene.h"

#include <vector>

namespace talvo::platform {

Scene& Scene::shared() {
    static Scene scene;
    return scene;
}

std::shared_ptr<void> Scene::onOpenURL(std::function<void(const std::string&)> handler) {
    const std::uint64_t id = next_++;
    handlers_.emplace(id, std::move(handler));
    if (!pending_.empty()) {
        std::vector<std::string> urls;
        // Emptied before the loop, or a handler that registers another receiver would replay the
        // same URLs.
        urls.swap(pending_);
        for (const auto& url : urls) open(url);
    }
    // The pointer is null and serves only its deleter, which removes the handler when the last
    // copy goes.
    return std::shared_ptr<void>(nullptr, [this, id](void*) { handlers_.erase(id); });
}

void Scene::open(const std::string& url) {
    if (handlers_.empty()) {
        pending_.push_back(url);
        return;
    }
    // A handler may register or drop receivers; walk a copy.
    const auto receivers = handlers_;
    // The id is looked up again to skip a receiver that an earlier one dropped during this loop.
    for (const auto& [id, handler] : receivers)
        if (handlers_.count(id)) handler(url);
}

}  // namespace talvo::platform
